/*
 * Small helpers without shared state, on which the walk and the settings rely for paths.
 * Everything that judges text goes through next_code_point: is_utf8 runs it to the end of the
 * text, and data_dir and subs use is_utf8 to refuse or drop names that are not UTF-8. The path
 * splitters look only for single ASCII bytes, which cannot occur inside a multi-byte UTF-8
 * character.
 */
#include "src/utils.h"

#include <cstdlib>

#include <dirent.h>
#include <fmt/format.h>

#include "engine/common/panic.h"

namespace vorlix::utils {

std::string data_dir() {
    const char* home = std::getenv("HOME");
    QX_CHECK(home != nullptr, "HOME is not set: there is no data folder");
    QX_CHECK(is_utf8(home), "HOME is not UTF-8 text: there is no data folder");
    return std::string(home) + "/Library/Application Support/com.vorlix";
}

std::string today() {
    return local_date(std::time(nullptr));
}

std::string local_date(std::time_t instant) {
    std::tm local{};
    // Fills the caller's own struct, so threads asking for the date at once share no buffer.
    localtime_r(&instant, &local);
    // tm_year counts from 1900 and tm_mon from 0: 124, 11 and 31 give "2024-12-31".
    return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string path2name(std::string_view path) {
    // Splitting at the last separator of either kind is the same as replacing backslashes
    // first; only the last piece needs its backslashes replaced, and it has none.
    const size_t slash = path.find_last_of("/\\");
    // With the separator as the last character, slash + 1 equals the length, which substr accepts
    // and answers with "".
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view file_ext(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::vector<std::string> subs(const std::string& folder) {
    std::vector<std::string> paths;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return paths;
    }
    // Drops one trailing slash so that the join adds exactly one: "/" becomes "" and gives "/usr",
    // not "//usr".
    const std::string_view prefix = !folder.empty() && folder.back() == '/'
                                        ? std::string_view(folder).substr(0, folder.size() - 1)
                                        : std::string_view(folder);
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !is_utf8(name)) {
            continue;
        }
        paths.push_back(fmt::format("{}/{}", prefix, name));
    }
    closedir(dir);
    return paths;
}

// `at` must be below text.size(): the first byte is read unchecked.
uint32_t next_code_point(std::string_view text, size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    size_t length = 0;
    uint32_t code = 0;
    uint32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, min = 0x10000;
    }
    // Length 0 means a stray continuation byte or a lead of F8 and above. The subtraction cannot
    // wrap, as `at` is inside the text.
    if (length == 0 || text.size() - at < length) {
        ++at;
        return NOT_UTF8 | lead;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            // Moves past the lead byte only, so a good character right after a broken one is still
            // read.
            ++at;
            return NOT_UTF8 | lead;
        }
        // Each byte adds six bits: C3 BC gives 3, then 3 * 64 + 60 = 252, which is U+00FC.
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++at;
        return NOT_UTF8 | lead;
    }
    at += length;
    return code;
}

bool is_utf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        if (next_code_point(text, at) >= NOT_UTF8) {
            return false;
        }
    }
    return true;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace vorlix::utils
