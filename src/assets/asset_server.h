// How a request from a web view finds its packed file: path resolution with the index
// fallback, the content type, and the content policy sent with every page document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/assets/asset_table.h"

namespace vorlix::assets {

struct ResolvedAsset {
    std::string key;  // the table key that answered, for example "/search.html"
    std::string content_type;
    std::string body;
    // Set for page documents (.html): the Content-Security-Policy header value.
    std::optional<std::string> content_security_policy;
};

// The query and fragment are dropped, one trailing "/" removed, the rest percent-decoded
// (invalid UTF-8 becomes U+FFFD); then the path itself, path + ".html", path + "/index.html"
// and "/index.html" are tried in that order. Nothing when none of them decodes.
std::optional<ResolvedAsset> resolve(const AssetTable& table, std::string_view request);

// The decoded path step of resolve(), without the leading "/": "/a%20b/" gives "a b".
std::string request_path(std::string_view request);

// By extension; a file without a known one is told apart by its first bytes.
std::string content_type_for(std::string_view key, std::string_view body);

// Scripts only from the program's own origin or with one of the table's hashes; no plug-ins,
// no base element, and connections only to the origin and the vendor's services, so a script
// that gets into a page cannot reach the bridge's native powers from elsewhere.
std::string content_security_policy(const AssetTable& table);

}  // namespace vorlix::assets
