// Where the program keeps its files, the name of the local day, and the small path splitting
// that the walk and the watcher run for every file.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::utils {

// $HOME + "/Library/Application Support/com.vorlix", read anew at every call and not
// normalised. Stops the thread when HOME is unset or not UTF-8: start-up checks it first
// (init_log), so every later caller can rely on a path.
std::string data_dir();

// The local date as "%Y-%m-%d" now; local_date for a given instant.
std::string today();
std::string local_date(std::time_t instant);

// The last component after turning every backslash into a slash; "" for a path ending in
// "/" and for "".
std::string path2name(std::string_view path);

// The text after the last ".", "" when there is none; a view into `name`. Give it a file
// name, not a path: a dot in a folder name would be taken for the extension's.
std::string_view file_ext(std::string_view name);

// The full paths of the folder's entries in the order the system lists them; empty when the
// folder cannot be listed. Entries that cannot be read or are not UTF-8 are left out.
std::vector<std::string> subs(const std::string& folder);

// Not a code point: added to a byte that does not start a well-formed UTF-8 sequence.
inline constexpr uint32_t NOT_UTF8 = 0x110000;

// The code point that starts at `at`, moving `at` past it; a byte that does not start a
// well-formed sequence gives NOT_UTF8 | byte and moves one byte.
uint32_t next_code_point(std::string_view text, size_t& at);

// A-Z turned into a-z, every other byte kept: for the case-blind parts of addresses and
// headers.
std::string ascii_lowercase(std::string_view text);

// True when the bytes form UTF-8 text (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view text);

}  // namespace vorlix::utils
