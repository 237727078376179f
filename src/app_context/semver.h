// Semantic versions as release manifests and the package write them, ordered by the
// semantic-versioning rules (a pre-release sorts before its release; build parts are ignored).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix::app_context {

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre_release;  // dot-separated identifiers, empty for a release
    std::string build;

    // "1.2.3", "1.2.3-rc.1+abc"; a leading "v" is accepted. Nothing for any other text.
    static std::optional<Version> parse(std::string_view text);
    std::string text() const;
};

std::strong_ordering compare(const Version& a, const Version& b);
inline bool operator<(const Version& a, const Version& b) {
    return compare(a, b) < 0;
}
inline bool operator>(const Version& a, const Version& b) {
    return compare(a, b) > 0;
}

}  // namespace vorlix::app_context
