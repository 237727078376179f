/*
 * Decides whether a page may run a command, answering with success or a message for the page.
 * check_command goes through the page's origin, whether the command is a plug-in one, the window
 * label, the grant and last the limits on the arguments. The first failed test ends the check, and
 * refuse words each refusal alike. glob_match serves both window labels and argument limits. No
 * state is kept between calls, so a verdict depends only on what is passed in.
 */
#include "src/app_context/permissions.h"

#include <algorithm>

#include <fmt/format.h>

namespace vorlix::app_context {
namespace {

quarrix::Result<void, std::string> refuse(std::string_view command, std::string_view reason) {
    return quarrix::Err{fmt::format("{} not allowed: {}", command, reason)};
}

// The text argument `key`, or nothing when it is absent or not text.
const std::string* text_argument(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) {
        return nullptr;
    }
    const auto it = args.find(key);
    // The pointer leads into `args` and is valid only while that object is unchanged.
    return it != args.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Refuses when the argument is missing, and also for an empty pattern list, where any_of finds
// nothing.
quarrix::Result<void, std::string> check_globs(std::string_view command,
                                               const std::vector<std::string>& patterns,
                                               const nlohmann::json& args,
                                               const char* key) {
    const std::string* value = text_argument(args, key);
    if (value == nullptr) {
        return refuse(command, fmt::format("no text argument `{}`", key));
    }
    const bool inside = std::any_of(patterns.begin(), patterns.end(),
                                    [&](const std::string& p) { return glob_match(p, *value); });
    if (!inside) {
        return refuse(command, fmt::format("\"{}\" is outside its limits", *value));
    }
    return {};
}

quarrix::Result<void, std::string> check_limits(const PermissionSet& set,
                                                std::string_view command,
                                                const nlohmann::json& args) {
    if (command == "plugin:opener|open_path") {
        return check_globs(command, set.open_path_patterns, args, "path");
    }
    if (command == "plugin:opener|open_url") {
        return check_globs(command, set.open_url_patterns, args, "url");
    }
    if (command == "plugin:shell|open") {
        const std::string* path = text_argument(args, "path");
        if (path == nullptr) {
            return refuse(command, "no text argument `path`");
        }
        // regex_search accepts a match anywhere in the text, so a rule meant for the whole of it
        // needs its own anchors. The constructor throws std::regex_error on a malformed rule.
        const std::regex rule(set.shell_open_regex, std::regex::ECMAScript);
        if (!std::regex_search(*path, rule)) {
            return refuse(command, fmt::format("\"{}\" is outside its limits", *path));
        }
        return {};
    }
    if (command == "plugin:shell|execute" || command == "plugin:shell|spawn") {
        const std::string* program = text_argument(args, "program");
        if (program == nullptr ||
            std::find(set.shell_execute_programs.begin(), set.shell_execute_programs.end(),
                      *program) == set.shell_execute_programs.end()) {
            return refuse(command, "no program is allowed");
        }
    }
    // Granted commands with no limit of their own pass here.
    return {};
}

}  // namespace

bool is_plugin_command(std::string_view command) {
    return command.starts_with("plugin:") && command.find('|') != std::string_view::npos;
}

quarrix::Result<void, std::string> check_command(const PermissionSet& set,
                                                 std::string_view command,
                                                 const Caller& caller,
                                                 const nlohmann::json& args) {
    // A page from anywhere else gets nothing, the program's own commands included: they read
    // files, the stored sign-in token and restart the process.
    if (caller.own_origin.empty() || caller.page_origin != caller.own_origin) {
        // Also reached when own_origin is empty, as two empty origins would compare equal.
        return refuse(command, "the calling page is not one of the program's own");
    }
    if (!is_plugin_command(command)) {
        return {};
    }
    const bool window_matches = std::any_of(
        set.windows.begin(), set.windows.end(),
        [&](const std::string& pattern) { return glob_match(pattern, caller.window_label); });
    if (!window_matches) {
        return refuse(command,
                      fmt::format("no permission for the window \"{}\"", caller.window_label));
    }
    // The name must match a granted entry exactly, case included.
    if (!set.granted.contains(std::string(command))) {
        return refuse(command, "not granted to the window");
    }
    return check_limits(set, command, args);
}

bool glob_match(std::string_view pattern, std::string_view text) {
    if (pattern.starts_with("**/")) {
        const std::string_view rest = pattern.substr(3);
        // Zero folders, or any prefix that ends at a "/".
        if (glob_match(rest, text)) {
            return true;
        }
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '/' && glob_match(rest, text.substr(i + 1))) {
                return true;
            }
        }
        return false;
    }
    if (pattern.starts_with('*')) {
        // A run of stars counts as one; at the pattern's end it accepts whatever is left, nothing
        // included.
        const std::string_view rest =
            pattern.substr(pattern.find_first_not_of('*') == std::string_view::npos
                               ? pattern.size()
                               : pattern.find_first_not_of('*'));
        if (rest.empty()) {
            return true;
        }
        // For "*c" against "bbbc" the tails "bbbc", "bbc" and "bc" fail and "c" matches.
        for (size_t i = 0; i <= text.size(); ++i) {
            if (glob_match(rest, text.substr(i))) {
                return true;
            }
        }
        return false;
    }
    if (pattern.empty()) {
        return text.empty();
    }
    // One literal character is used up on each side per call, so the recursion goes as deep as the
    // literal text is long.
    return !text.empty() && text[0] == pattern[0] && glob_match(pattern.substr(1), text.substr(1));
}

}  // namespace vorlix::app_context
