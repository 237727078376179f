#include "src/ui/command_table.h"

#include "src/ui/settings_commands.h"

namespace vorlix::ui {

namespace {

std::vector<CommandEntry> build_table() {
    std::vector<CommandEntry> table;
    table.push_back(pending("search"));
    table.push_back(pending("search_local_paginated"));
    table.push_back(pending("search_content"));
    table.push_back(pending("suggest"));
    table.push_back(pending("start_indexing"));
    table.push_back(pending("reindex"));
    table.push_back(pending("walk_metrics"));
    table.push_back(pending("show_main_window"));
    table.push_back(pending("is_window_visible"));
    table.push_back(pending("open_file"));
    table.push_back(pending("open_file_path"));
    table.push_back(pending("open_file_directory"));
    table.push_back(pending("open_file_in_terminal"));
    table.push_back(pending("copy_to_clipboard"));
    table.push_back(pending("get_theme"));
    table.push_back(pending("change_theme"));
    table.push_back(pending("get_lang"));
    table.push_back(pending("change_lang"));
    table.push_back(pending("get_server_url"));
    table.push_back(pending("change_server_url"));
    table.push_back(pending("get_max_search_results"));
    table.push_back(pending("change_max_search_results"));
    table.push_back(pending("get_index_file_content"));
    table.push_back(pending("change_index_file_content"));
    table.push_back(pending("get_max_read_content_file_size"));
    table.push_back(pending("change_max_read_content_file_size"));
    table.push_back(pending("get_exclude_paths"));
    table.push_back(pending("add_exclude_path"));
    table.push_back(pending("remove_exclude_path"));
    table.push_back(pending("get_auto_update"));
    table.push_back(pending("set_auto_update"));
    table.push_back(
        command("get_app_version", &settings_commands::get_app_version, {{"", ArgKind::App}}));
    table.push_back(pending("store_token"));
    table.push_back(pending("get_stored_token"));
    table.push_back(pending("clear_stored_tokens"));
    table.push_back(pending("log_from_frontend"));
    table.push_back(pending("get_current_log_file"));
    table.push_back(pending("upload_logs"));
    return table;
}

}  // namespace

std::span<const CommandEntry> command_table() {
    static const std::vector<CommandEntry> TABLE = build_table();
    return TABLE;
}

}  // namespace vorlix::ui
