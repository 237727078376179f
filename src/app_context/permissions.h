// Which shell and plug-in commands the pages may call, from which windows and pages, with the
// limits on their arguments. The program's own commands need no entry.
#pragma once

#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/common/result.h"

namespace vorlix::app_context {

// What a granted command answers when the window shell has no such operation here.
inline constexpr std::string_view NOT_SUPPORTED = "not supported on this platform";

struct PermissionSet {
    std::vector<std::string> windows;             // window-label patterns
    std::set<std::string> granted;                // "plugin:window|start_dragging"
    std::vector<std::string> open_path_patterns;  // globs over the path argument
    std::vector<std::string> open_url_patterns;   // globs over the url argument
    std::string shell_open_regex;
    std::vector<std::string> shell_execute_programs;  // empty: every program is refused
};

// Who sends a command: the calling window's label and the origin of its page, against the
// origin the program serves its own pages from.
struct Caller {
    std::string_view window_label;
    std::string_view page_origin;
    std::string_view own_origin;
};

// Shell and plug-in commands are the ones named "plugin:<module>|<operation>".
bool is_plugin_command(std::string_view command);

// Passes, or the refusal error the page receives; nothing runs after a refusal. `args` is the
// command's JSON arguments object.
quarrix::Result<void, std::string> check_command(const PermissionSet& set,
                                                 std::string_view command,
                                                 const Caller& caller,
                                                 const nlohmann::json& args);

// "*" stands for any text, "**/" for any run of folders (none included); the rest is literal.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace vorlix::app_context
