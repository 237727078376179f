// The exclusion test of the settings, run by the watcher for every event: text prefixes and
// the globs of the patterns, compiled anew at each call so that a changed list applies at once.
#include <string>
#include <utility>

#include "engine/common/log.h"

#include "src/user_setting.h"

namespace vorlix::user_setting {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::user_setting";

// The length of the white-space character at the start of `text` (Unicode's White_Space
// property), or 0.
size_t leading_space(std::string_view text) {
    static constexpr std::string_view SPACES[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                                  "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                                  "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                                  "\u2029", "\u202F", "\u205F", "\u3000"};
    if (text.empty()) {
        return 0;
    }
    const auto c = static_cast<unsigned char>(text.front());
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        return 1;
    }
    // The listed characters begin with byte 0xC2 or higher in UTF-8, so other ASCII characters and
    // continuation bytes are turned away before the search.
    if (c < 0xC2) {
        return 0;
    }
    for (std::string_view space : SPACES) {
        if (text.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

size_t trailing_space(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const char c = text.back();
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        return 1;
    }
    // Every other white-space character is two or three bytes long.
    for (size_t length : {2, 3}) {
        // The match must fill the whole tail: the last two bytes of U+3000 (E3 80 80) give 0, and
        // the three-byte try then finds it.
        if (text.size() >= length && leading_space(text.substr(text.size() - length)) == length) {
            return length;
        }
    }
    return 0;
}

std::string_view trim(std::string_view text) {
    while (size_t n = leading_space(text)) {
        text.remove_prefix(n);
    }
    while (size_t n = trailing_space(text)) {
        text.remove_suffix(n);
    }
    return text;
}

}  // namespace

Result<glob::Glob, glob::GlobError> UserSetting::create_glob_matcher(std::string_view pattern) {
    const std::string_view text = trim(pattern);
    if (text.empty()) {
        return glob::Glob::compile("**/");
    }
    if (text.starts_with('/')) {
        return glob::Glob::compile(std::string(text.substr(1)));
    }
    if (text.ends_with('/')) {
        std::string glob;
        glob.reserve(text.size() + 5);
        glob.append("**/").append(text).append("**");
        return glob::Glob::compile(std::move(glob));
    }
    if (text.find("**") != std::string_view::npos) {
        return glob::Glob::compile(std::string(text));
    }
    std::string glob;
    glob.reserve(text.size() + 3);
    glob.append("**/").append(text);
    return glob::Glob::compile(std::move(glob));
}

bool UserSetting::should_exclude_path(std::string_view path) const {
    for (const std::string& pattern : exclude_index_path) {
        // A plain text prefix, with no stop at a folder boundary: "/Users/ann/Downloads" also
        // excludes "/Users/ann/Downloads2/b.zip", and an empty pattern excludes every path.
        if (path.starts_with(pattern)) {
            return true;
        }
        if (pattern.starts_with('/')) {
            const std::string_view relative = path.starts_with('/') ? path.substr(1) : path;
            auto rooted = create_glob_matcher(std::string_view(pattern).substr(1));
            if (rooted && rooted->is_match(relative)) {
                return true;
            }
        }
        auto matcher = create_glob_matcher(pattern);
        if (!matcher) {
            QX_LOG(quarrix::Level::Warn, LOG_TARGET, "Invalid glob pattern: {}", pattern);
            continue;
        }
        if (matcher->is_match(path)) {
            return true;
        }
    }
    return false;
}

}  // namespace vorlix::user_setting
