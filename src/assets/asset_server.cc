/*
 * Turns a request target into a packed file with its content type and, for pages, its content
 * policy. resolve() reduces the target to a plain path with request_path(), tries up to four keys
 * in the table and builds the answer from the first that gives a body. The type comes from the
 * key's extension or else from the leading bytes, and the policy from the table's script hashes.
 * Nothing is kept between calls; the table is passed in each time.
 */
#include "src/assets/asset_server.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "engine/common/log.h"

#ifndef VORLIX_API_BASE_URL
// Goes into connect-src of the page policy; a build may define another value beforehand.
#define VORLIX_API_BASE_URL "https://api.vorlix.app"
#endif

namespace vorlix::assets {
namespace {

constexpr std::string_view LOG_TARGET = "vorlix::assets";
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Decodes in one pass and never looks at its own output again, so "%2520" becomes "%20" and not a
// space. A "%" without two hex digits after it is copied as it stands.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            uint8_t byte = 0;
            const char* digits = text.data() + i + 1;
            const auto [end, error] = std::from_chars(digits, digits + 2, byte, 16);
            // from_chars stops at the first character that is no hex digit and still reports
            // success, so the end check is what refuses "%4G" instead of reading it as 4.
            if (error == std::errc() && end == digits + 2) {
                out.push_back(static_cast<char>(byte));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is not one (overlong forms,
// surrogates and values past U+10FFFF included).
size_t utf8_sequence(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        return 1;
    }
    size_t length = 0;
    // These bounds apply to the second byte alone; later ones take the full 0x80 to 0xBF. E0 and
    // F0 raise the floor against overlong forms, ED lowers the ceiling against surrogates, and F4
    // lowers it to stay within U+10FFFF. ED A0 80 fails because A0 is above 9F.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    // C0 and C1 are left out since they could only begin overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a sequence that is cut
    // short.
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const uint8_t b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = utf8_sequence(text, i);
        if (length == 0) {
            out += REPLACEMENT;
            // Steps over one byte only, so the next one is judged afresh: C3 28 gives one
            // replacement and then "(", while ED A0 80 gives three replacements.
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The dot is searched after the last "/", so one in a directory name does not count. "/.DS_Store"
// gives "DS_Store"; a name without a dot gives an empty view, which matches no known type.
std::string_view extension_of(std::string_view key) {
    const size_t slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string sniff(std::string_view body) {
    const auto starts = [&](std::string_view prefix) { return body.starts_with(prefix); };
    if (starts("\x89PNG\r\n\x1a\n")) {
        return "image/png";
    }
    if (starts("<!doctype html") || starts("<!DOCTYPE html") || starts("<html")) {
        return "text/html";
    }
    if (starts("<svg") || starts("<?xml")) {
        return "image/svg+xml";
    }
    // An MP4 file opens with a four-byte box size, so its marker sits at offset 4.
    if (body.size() >= 8 && body.substr(4, 4) == "ftyp") {
        return "video/mp4";
    }
    return "application/octet-stream";
}

}  // namespace

std::string request_path(std::string_view request) {
    // Cut before decoding, so an escaped "?" or "#" (%3F, %23) stays part of the path. Without
    // either character, end is npos and substr takes the whole text.
    const size_t end = request.find_first_of("?#");
    std::string_view path = request.substr(0, end);
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::string decoded = replace_invalid_utf8(percent_decode(path));
    if (decoded.starts_with('/')) {
        decoded.erase(0, 1);
    }
    return decoded;
}

std::optional<ResolvedAsset> resolve(const AssetTable& table, std::string_view request) {
    const std::string path = request_path(request);
    std::array<std::string, 4> candidates{"/index.html", "", "", "/index.html"};
    if (!path.empty()) {
        // For "docs" this tries /docs, /docs.html and /docs/index.html; the last entry lets an
        // unknown path answer with the start page.
        candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    }
    for (std::string& key : candidates) {
        std::optional<std::string> body = lookup(table, key);
        if (!body) {
            QX_LOG(quarrix::Level::Debug, LOG_TARGET, "asset not found: {}", key);
            continue;
        }
        ResolvedAsset asset;
        asset.content_type = content_type_for(key, *body);
        if (ends_with(key, ".html")) {
            asset.content_security_policy = content_security_policy(table);
        }
        // The key and body are moved out last because the type and the .html test above still read
        // them.
        asset.key = std::move(key);
        asset.body = std::move(*body);
        return asset;
    }
    return std::nullopt;
}

std::string content_type_for(std::string_view key, std::string_view body) {
    static constexpr std::pair<std::string_view, std::string_view> TYPES[] = {
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"txt", "text/plain"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/vnd.microsoft.icon"},
        {"mp4", "video/mp4"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"wasm", "application/wasm"},
    };
    // The comparison is case-sensitive, so "PNG" is not found in the list and falls through to
    // sniff().
    const std::string_view extension = extension_of(key);
    for (const auto& [known, type] : TYPES) {
        if (extension == known) {
            return std::string(type);
        }
    }
    return sniff(body);
}

std::string content_security_policy(const AssetTable& table) {
    std::string policy = "script-src 'self'";
    for (const std::string_view hash : table.script_hashes) {
        policy += ' ';
        policy += hash;
    }
    // The ";" closes script-src, so the hashes have to be appended before it to count as script
    // sources.
    policy += "; object-src 'none'; base-uri 'none'; connect-src 'self' ";
    policy += VORLIX_API_BASE_URL;
    return policy;
}

}  // namespace vorlix::assets
