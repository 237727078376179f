// The user's settings: one record for the whole process behind USER_SETTING, saved whole to
// preference.json in the data folder after every change.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/io_error.h"
#include "engine/common/lazy.h"
#include "engine/common/result.h"
#include "engine/common/sync.h"

#include "src/glob.h"

namespace vorlix::user_setting {

using quarrix::IoError;
using quarrix::Result;

// The fields in the order of the keys in the file.
struct UserSetting {
    uint8_t theme = 0;
    std::string lang = "en";
    // Exclusion patterns in the order they were added (see should_exclude_path).
    std::vector<std::string> exclude_index_path = default_exclude_index_path();
    // Small extra values under free keys, such as "auto_update".
    std::map<std::string, std::string> ext;
    uint64_t max_search_results = 100;
    // Bytes; files above it are indexed by name only.
    uint64_t max_read_content_file_size = 256 * 1024;
    bool index_file_content = true;
    std::string server_url = "https://www.vorlix.com";

    static std::vector<std::string> default_exclude_index_path();

    // data_dir() + "/preference.json".
    static std::string build_conf_path();

    // Replaces preference.json with the whole record: a temporary file in the same folder,
    // synced, renamed over the old one, and the folder synced, so that a save cut short
    // leaves the previous file whole. A failure is logged at Error and returned; the record
    // in memory keeps its values either way. Callers hold USER_SETTING (exclusively when they
    // have just changed the record).
    [[nodiscard]] Result<void, IoError> store() const;

    // Removes every entry equal to `pattern` byte for byte, then saves (also when nothing was
    // removed).
    [[nodiscard]] Result<void, IoError> remove_exclude_index_path(std::string_view pattern);

    // True when `path` begins with one of the patterns as stored, or matches its glob (see
    // create_glob_matcher); a pattern that begins with "/" is also tried, without that "/",
    // against the path without its leading "/". An invalid pattern is skipped with a Warn
    // line each time a call reaches it. Callers hold USER_SETTING at least shared.
    bool should_exclude_path(std::string_view path) const;

    // The glob of one exclusion pattern, after trimming white space: "" gives "**/"; "/x"
    // gives "x"; "x/" gives "**/x/**"; a text holding "**" stays as it is; any other text x
    // gives "**/x".
    static Result<glob::Glob, glob::GlobError> create_glob_matcher(std::string_view pattern);

    friend bool operator==(const UserSetting&, const UserSetting&) = default;
};

// The JSON text of the file: two spaces per level, keys in field order, UTF-8 unescaped, no
// line feed at the end.
std::string to_file_text(const UserSetting& setting);

// Reads the file text strictly: exactly one object holding each of the eight keys once with a
// value of its form (no null, no fractions, exponents or negative numbers for the integers);
// other keys are skipped. The error says what was wrong.
Result<UserSetting, std::string> from_file_text(std::string_view text);

// Loads build_conf_path(); on any problem writes "load user setting failed, use default
// setting" to standard output, keeps a file that was there as preference.json.bak (logged at
// Warn), and saves and answers the defaults.
UserSetting load_or_default();

// The lock around load_or_default(): USER_SETTING's first use runs it.
quarrix::RwLock<UserSetting> open_user_setting();

// Created, and the file loaded, on first use; other first users wait for the load.
inline constinit quarrix::Lazy<quarrix::RwLock<UserSetting>> USER_SETTING{&open_user_setting};

}  // namespace vorlix::user_setting
