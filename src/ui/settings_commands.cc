/*
 * Reads and changes the one shared settings record for the pages. Most getters copy a field under
 * the shared lock, while changes take the exclusive lock and keep it until the record has been
 * saved. A poisoned lock or a failed save comes back as an error text. Excluded paths have their
 * own steps for duplicates and failed saves, and the auto-update switch is kept as text in the
 * record's ext map.
 */
#include "src/ui/settings_commands.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "src/ui/app_handle.h"
#include "src/user_setting.h"

namespace vorlix::ui::settings_commands {

namespace {

using quarrix::Err;
using user_setting::USER_SETTING;
using user_setting::UserSetting;

// The key in the ext map that the getter and the setter below must share.
constexpr std::string_view AUTO_UPDATE = "auto_update";

Reply<void> poisoned() {
    return Err{std::string(POISONED_LOCK)};
}

// Turns the record's I/O error into the text the page receives.
Reply<void> saved(quarrix::Result<void, quarrix::IoError> stored) {
    if (!stored) {
        return Err{fmt::format("failed to save settings: {}", stored.error().display())};
    }
    return {};
}

// A copy of what `read` takes from the record, under the shared lock.
template <class F>
auto read_setting(F read) -> Reply<std::invoke_result_t<F, const UserSetting&>> {
    auto guard = USER_SETTING->checked_read();
    if (!guard) {
        return Err{std::string(POISONED_LOCK)};
    }
    // The callers' lambdas return by value, so the copy is complete before the guard goes; a
    // reference would outlive the lock.
    return read(**guard);
}

// Applies `change` and saves the whole record while the lock is still held, so that saves
// never overlap and each one carries its change.
template <class F>
Reply<void> change_setting(F change) {
    auto guard = USER_SETTING->checked_write();
    if (!guard) {
        return poisoned();
    }
    // The change is made in memory first because store() writes the record itself. It stays there
    // when the save fails, unlike in add_exclude_path.
    change(**guard);
    return saved((*guard)->store());
}

}  // namespace

Reply<uint8_t> get_theme() {
    return read_setting([](const UserSetting& s) { return s.theme; });
}

Reply<void> change_theme(uint8_t theme) {
    return change_setting([&](UserSetting& s) { s.theme = theme; });
}

Reply<std::string> get_lang() {
    // Taken exclusively, as the language has always been read.
    auto guard = USER_SETTING->checked_write();
    if (!guard) {
        return Err{std::string(POISONED_LOCK)};
    }
    // The copy is made while the guard is still held.
    return (*guard)->lang;
}

Reply<void> change_lang(std::string lang) {
    // The text is moved out of the captured argument, which works because change_setting calls the
    // lambda once at most.
    return change_setting([&](UserSetting& s) { s.lang = std::move(lang); });
}

Reply<std::string> get_server_url() {
    return read_setting([](const UserSetting& s) { return s.server_url; });
}

Reply<void> change_server_url(std::string server_url) {
    return change_setting([&](UserSetting& s) { s.server_url = std::move(server_url); });
}

Reply<uint64_t> get_max_search_results() {
    return read_setting([](const UserSetting& s) { return s.max_search_results; });
}

Reply<void> change_max_search_results(uint64_t max_search_results) {
    return change_setting([&](UserSetting& s) { s.max_search_results = max_search_results; });
}

Reply<bool> get_index_file_content() {
    return read_setting([](const UserSetting& s) { return s.index_file_content; });
}

Reply<void> change_index_file_content(bool index_file_content) {
    return change_setting([&](UserSetting& s) { s.index_file_content = index_file_content; });
}

Reply<uint64_t> get_max_read_content_file_size() {
    return read_setting([](const UserSetting& s) { return s.max_read_content_file_size; });
}

Reply<void> change_max_read_content_file_size(uint64_t max_read_content_file_size) {
    return change_setting(
        [&](UserSetting& s) { s.max_read_content_file_size = max_read_content_file_size; });
}

Reply<std::vector<std::string>> get_exclude_paths() {
    return read_setting([](const UserSetting& s) { return s.exclude_index_path; });
}

// Answers 0 when the path was added and saved, and 1 when it was refused as the root or a
// duplicate; errors are left for the lock and the save.
Reply<uint64_t> add_exclude_path(std::string path) {
    // Excluding the root would leave nothing to index.
    if (path == "/") {
        return 1;
    }
    auto guard = USER_SETTING->checked_write();
    if (!guard) {
        return Err{std::string(POISONED_LOCK)};
    }
    UserSetting& setting = **guard;
    // Compares exact text, so "/a" and "/a/" count as two entries. The search and the insertion
    // share one exclusive lock, so two calls at once cannot both add the same path.
    if (std::ranges::find(setting.exclude_index_path, path) != setting.exclude_index_path.end()) {
        return 1;
    }
    setting.exclude_index_path.push_back(std::move(path));
    if (Reply<void> stored = saved(setting.store()); !stored) {
        // Taken back, so that the user's retry is not refused as a duplicate of a pattern
        // that no file holds.
        setting.exclude_index_path.pop_back();
        return Err{std::move(stored).error()};
    }
    return 0;
}

Reply<void> remove_exclude_path(std::string path) {
    auto guard = USER_SETTING->checked_write();
    if (!guard) {
        return poisoned();
    }
    // There is no store() call here: the record's own method returns the I/O outcome that becomes
    // the reply.
    return saved((*guard)->remove_exclude_index_path(path));
}

// Reads the text as a decimal number from 0 to 255 with one optional leading plus, and is on for
// the value 1 alone. "+01" drops the plus, runs through 0 and 1, and is on; "2", "true", "1 " and
// "++1" are off.
bool auto_update_text_is_on(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Covers both an empty text and a lone "+".
    if (text.empty()) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value is at most 255 before the next step and 2559 after
        // it, and a long text cannot overflow. "256" goes 2, 25, 256 and stops here.
        if (value > 255) {
            return false;
        }
    }
    return value == 1;
}

Reply<bool> get_auto_update() {
    return read_setting([](const UserSetting& s) {
        auto it = s.ext.find(std::string(AUTO_UPDATE));
        // A missing entry reads as off, the same as a text that does not parse.
        return it != s.ext.end() && auto_update_text_is_on(it->second);
    });
}

Reply<void> set_auto_update(bool enabled) {
    return change_setting([&](UserSetting& s) {
        // Creates the entry or overwrites it, leaving the other ext entries alone; "1" and "0" are
        // texts that the parser above reads back as on and off.
        s.ext.insert_or_assign(std::string(AUTO_UPDATE), std::string(enabled ? "1" : "0"));
    });
}

// Comes from the application handle, so it takes no settings lock and has no error to report.
std::string get_app_version(AppHandle& app) {
    return app.package_version();
}

}  // namespace vorlix::ui::settings_commands
