/*
 * Binds the command names the page uses to the functions that carry them out, and declares the
 * arguments each one takes. Most entries pair a name with a function and a list of argument names
 * and kinds, which `command` checks against the function's parameters. The table is built once, on
 * first use, and then shared by its callers as a read-only span.
 */
#include "src/ui/command_table.h"

#include "src/ui/indexing_commands.h"
#include "src/ui/log_commands.h"
#include "src/ui/log_upload.h"
#include "src/ui/search_commands.h"
#include "src/ui/settings_commands.h"
#include "src/ui/token_commands.h"
#include "src/ui/window_commands.h"

namespace vorlix::ui {

namespace {

namespace indexing = indexing_commands;
namespace log = log_commands;
namespace search = search_commands;
namespace settings = settings_commands;
namespace tokens = token_commands;
namespace window = window_commands;

// Argument lists follow the parameter order of the function, while the quoted names are the keys
// looked up in the page's call. Changing a key's spelling or case breaks the page's calls even
// though this still compiles.
std::vector<CommandEntry> build_table() {
    std::vector<CommandEntry> table;
    table.push_back(command("search", &search::search,
                            {{"kw", ArgKind::Text},
                             {"isDirOpt", ArgKind::OptionalFlag},
                             {"extOpt", ArgKind::OptionalText}}));
    // Order needs care here: the four optional counts in a row have the same kind, so swapping
    // `sizeMin` and `sizeMax` would pass the kind check and exchange their values.
    table.push_back(command("search_local_paginated", &search::search_local_paginated,
                            {{"kw", ArgKind::Text},
                             {"pageNo", ArgKind::Count},
                             {"pageSize", ArgKind::Count},
                             {"isDirOpt", ArgKind::OptionalFlag},
                             {"extOpt", ArgKind::OptionalText},
                             {"excludeExtOpt", ArgKind::OptionalText},
                             {"modifiedTimeStart", ArgKind::OptionalCount},
                             {"modifiedTimeEnd", ArgKind::OptionalCount},
                             {"sizeMin", ArgKind::OptionalCount},
                             {"sizeMax", ArgKind::OptionalCount},
                             {"sortField", ArgKind::OptionalText},
                             {"sortOrder", ArgKind::OptionalText}}));
    table.push_back(command("search_content", &search::search_content, {{"kw", ArgKind::Text}}));
    table.push_back(command("suggest", &search::suggest, {{"kw", ArgKind::Text}}));
    table.push_back(command("start_indexing", &indexing::start_indexing, {}));
    // An App argument has an empty name because the handler supplies the app handle itself; the
    // page sends nothing for it.
    table.push_back(command("reindex", &indexing::reindex, {{"", ArgKind::App}}));
    table.push_back(command("walk_metrics", &indexing::walk_metrics, {}));
    table.push_back(command("show_main_window", &window::show_main_window, {{"", ArgKind::App}}));
    table.push_back(command("is_window_visible", &window::is_window_visible, {{"", ArgKind::App}}));
    // This and the next command run the same function and differ only in the key that carries the
    // text, `path` here and `kw` there. A change to `open_folder` affects both.
    table.push_back(command("open_file", &window::open_folder, {{"path", ArgKind::Text}}));
    table.push_back(command("open_file_path", &window::open_folder, {{"kw", ArgKind::Text}}));
    // Another pair sharing one function: `open_terminal` serves this command with `path` and the
    // next one with `kw`.
    table.push_back(
        command("open_file_directory", &window::open_terminal, {{"path", ArgKind::Text}}));
    table.push_back(
        command("open_file_in_terminal", &window::open_terminal, {{"kw", ArgKind::Text}}));
    // The app handle comes first here and last in `store_token`; its place in the list follows the
    // function's own signature.
    table.push_back(command("copy_to_clipboard", &window::copy_to_clipboard,
                            {{"", ArgKind::App}, {"text", ArgKind::Text}}));
    table.push_back(command("get_theme", &settings::get_theme, {}));
    // SmallCount goes with a uint8_t parameter, so the largest theme number is 255. Count in its
    // place would be refused when the table is built.
    table.push_back(
        command("change_theme", &settings::change_theme, {{"theme", ArgKind::SmallCount}}));
    table.push_back(command("get_lang", &settings::get_lang, {}));
    table.push_back(command("change_lang", &settings::change_lang, {{"lang", ArgKind::Text}}));
    table.push_back(command("get_server_url", &settings::get_server_url, {}));
    table.push_back(
        command("change_server_url", &settings::change_server_url, {{"serverUrl", ArgKind::Text}}));
    table.push_back(command("get_max_search_results", &settings::get_max_search_results, {}));
    table.push_back(command("change_max_search_results", &settings::change_max_search_results,
                            {{"maxSearchResults", ArgKind::Count}}));
    table.push_back(command("get_index_file_content", &settings::get_index_file_content, {}));
    table.push_back(command("change_index_file_content", &settings::change_index_file_content,
                            {{"indexFileContent", ArgKind::Flag}}));
    table.push_back(
        command("get_max_read_content_file_size", &settings::get_max_read_content_file_size, {}));
    table.push_back(command("change_max_read_content_file_size",
                            &settings::change_max_read_content_file_size,
                            {{"maxReadContentFileSize", ArgKind::Count}}));
    table.push_back(command("get_exclude_paths", &settings::get_exclude_paths, {}));
    table.push_back(
        command("add_exclude_path", &settings::add_exclude_path, {{"path", ArgKind::Text}}));
    table.push_back(
        command("remove_exclude_path", &settings::remove_exclude_path, {{"path", ArgKind::Text}}));
    table.push_back(command("get_auto_update", &settings::get_auto_update, {}));
    table.push_back(
        command("set_auto_update", &settings::set_auto_update, {{"enabled", ArgKind::Flag}}));
    table.push_back(command("get_app_version", &settings::get_app_version, {{"", ArgKind::App}}));
    // Only `token` is read from the page's arguments; the second entry is filled with the app
    // handle.
    table.push_back(command("store_token", &tokens::store_token,
                            {{"token", ArgKind::Text}, {"", ArgKind::App}}));
    table.push_back(command("get_stored_token", &tokens::get_stored_token, {{"", ArgKind::App}}));
    table.push_back(
        command("clear_stored_tokens", &tokens::clear_stored_tokens, {{"", ArgKind::App}}));
    // Both arguments are texts, so the kind check cannot tell them apart and `level` has to stay
    // before `message`.
    table.push_back(command("log_from_frontend", &log::log_from_frontend,
                            {{"level", ArgKind::Text}, {"message", ArgKind::Text}}));
    table.push_back(command("get_current_log_file", &log::get_current_log_file, {}));
    // This entry is made whole by its own module, so its name and arguments are declared there and
    // not in this list.
    table.push_back(log_upload::upload_logs_command());
    return table;
}

}  // namespace

std::span<const CommandEntry> command_table() {
    // Initialised on the first call, which the language makes safe when several threads arrive
    // together. Handlers keep pointers to these entries and views of their names, so the vector
    // must stay unchanged after it is built.
    static const std::vector<CommandEntry> TABLE = build_table();
    return TABLE;
}

}  // namespace vorlix::ui
