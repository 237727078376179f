// The commands through which the pages read and change the user's settings and learn the
// application version. Each change is saved to preference.json before the reply; a save that
// fails is answered as an error, so the page does not report a setting kept that the next
// start would not find.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/result.h"

namespace vorlix::ui {

class AppHandle;

namespace settings_commands {

template <class T>
using Reply = quarrix::Result<T, std::string>;

// What a settings command answers when a task failed while it held the settings lock
// exclusively: the record may be half changed, so nothing reads or changes it.
inline constexpr std::string_view POISONED_LOCK = "poisoned lock: another task failed inside";

Reply<uint8_t> get_theme();
Reply<void> change_theme(uint8_t theme);
Reply<std::string> get_lang();
Reply<void> change_lang(std::string lang);
Reply<std::string> get_server_url();
Reply<void> change_server_url(std::string server_url);
Reply<uint64_t> get_max_search_results();
Reply<void> change_max_search_results(uint64_t max_search_results);
Reply<bool> get_index_file_content();
Reply<void> change_index_file_content(bool index_file_content);
Reply<uint64_t> get_max_read_content_file_size();
Reply<void> change_max_read_content_file_size(uint64_t max_read_content_file_size);

Reply<std::vector<std::string>> get_exclude_paths();
// 0 when the pattern was appended; 1 for "/" and for a pattern already in the list.
Reply<uint64_t> add_exclude_path(std::string path);
// Removes every entry equal to `path` byte for byte.
Reply<void> remove_exclude_path(std::string path);

Reply<bool> get_auto_update();
Reply<void> set_auto_update(bool enabled);

std::string get_app_version(AppHandle& app);

// The stored `auto_update` text reads as on: an optional "+", then decimal digits whose value
// is at most 255 and equals 1 ("1", "+1", "001").
bool auto_update_text_is_on(std::string_view text);

}  // namespace settings_commands

}  // namespace vorlix::ui
