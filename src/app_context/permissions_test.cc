/*
 * Checks the generated permission set through check_command, and glob_match on its own. The
 * Permissions fixture holds the set and a check helper whose defaults are one of the program's own
 * pages in the main window, so a test varies just the part it is about: the command, its argument
 * or the caller. Cases are kept in tables, and SCOPED_TRACE names the failing row. A change to the
 * grants or limits in the generated configuration can fail these tests.
 */
#include "src/app_context/permissions.h"

#include <gtest/gtest.h>

#include "src/app_context/app_context.h"

namespace vorlix::app_context {
namespace {

// Used as own_origin in every check, and as the page's origin unless a test gives another.
constexpr std::string_view OWN = "vorlix://localhost";

class Permissions : public ::testing::Test {
  protected:
    quarrix::Result<void, std::string> check(std::string_view command,
                                             const nlohmann::json& args = nlohmann::json::object(),
                                             std::string_view window = "main",
                                             std::string_view origin = OWN) const {
        return check_command(set_, command, Caller{window, origin, OWN}, args);
    }
    const PermissionSet set_ = create_app_context().permissions;
};

TEST_F(Permissions, GrantsTheListedCommandsOnly) {
    // Adding or removing a grant must change this count; it catches a new grant that the table
    // below does not list.
    EXPECT_EQ(set_.granted.size(), 108u);
    const std::pair<std::string_view, bool> cases[] = {
        {"plugin:window|start_dragging", true},
        {"plugin:window|internal_toggle_maximize", true},
        {"plugin:clipboard-manager|write_text", true},
        {"plugin:process|restart", true},
        {"plugin:picker|open", true},
        {"plugin:updater|download_and_install", true},
        {"plugin:window|close", false},
        {"plugin:window|set_size", false},
        {"plugin:window|show", false},
        {"plugin:clipboard-manager|read_text", false},
        {"plugin:shell|spawn", false},
        {"plugin:deep-link|unregister", false},
        {"plugin:app|app_hide", false},
        {"plugin:Window|start_dragging", false},
        {"search_local_paginated", true},  // the program's own commands need no entry
    };
    for (const auto& [command, passes] : cases) {
        SCOPED_TRACE(command);
        const auto verdict = check(command);
        // The refusal text is read only when there is one, since a passing verdict holds no error.
        EXPECT_EQ(verdict.has_value(), passes) << (verdict ? "" : verdict.error());
    }
}

TEST_F(Permissions, AppliesTheLimitsToTheArguments) {
    // Each row is command, argument name, argument value and expected verdict. The open_url row
    // with a leading space shows that values are not trimmed before matching.
    const std::tuple<std::string_view, const char*, std::string_view, bool> cases[] = {
        {"plugin:opener|open_url", "url", "https://vorlix.app/terms", true},
        {"plugin:opener|open_url", "url", "http://x", true},
        {"plugin:opener|open_url", "url", "mailto:a@b.c", true},
        {"plugin:opener|open_url", "url", "tel:123", true},
        {"plugin:opener|open_url", "url", "file:///x", false},
        {"plugin:opener|open_url", "url", "ftp://x", false},
        {"plugin:opener|open_url", "url", "javascript:alert(1)", false},
        {"plugin:opener|open_url", "url", " https://x", false},
        {"plugin:opener|open_path", "path", "/home/u/a b.pdf", true},
        {"plugin:opener|open_path", "path", "relative.txt", true},
        {"plugin:shell|open", "path", "https://a.b", true},
        {"plugin:shell|open", "path", "mailto:ab@c", true},
        {"plugin:shell|open", "path", "https://", false},
        {"plugin:shell|open", "path", "https://a", false},  // a word character, then more text
        {"plugin:shell|open", "path", "javascript:x", false},
        {"plugin:shell|open", "path", "file:///etc/passwd", false},
        {"plugin:shell|execute", "program", "sh", false},
        {"plugin:shell|execute", "program", "", false},
    };
    for (const auto& [command, key, value, passes] : cases) {
        SCOPED_TRACE(std::string(command) + " " + std::string(value));
        // A list of one pair that starts with a string becomes a JSON object, here with a single
        // key and its value.
        const auto verdict = check(command, {{key, value}});
        EXPECT_EQ(verdict.has_value(), passes) << (verdict ? "" : verdict.error());
    }
    // A limited command without its argument cannot slip past the limit.
    EXPECT_FALSE(check("plugin:opener|open_url").has_value());
    // A number is treated like a missing argument.
    EXPECT_FALSE(check("plugin:shell|open", {{"path", 5}}).has_value());
}

TEST_F(Permissions, RefusesOtherWindowsAndOtherOrigins) {
    // Windows are matched by label pattern, so "setting" passes although it is not the default
    // window. The {} is JSON null, which does not matter here because start_dragging has no limit
    // that reads it.
    EXPECT_TRUE(check("plugin:window|start_dragging", {}, "setting").has_value());
    const std::pair<std::string_view, std::string_view> callers[] = {
        {"other", OWN},
        {"main", "https://evil.example"},
        {"main", "vorlix://localhost.evil"},
        {"main", ""},
    };
    for (const auto& [window, origin] : callers) {
        SCOPED_TRACE(std::string(window) + " " + std::string(origin));
        const auto verdict = check("plugin:window|start_dragging", {}, window, origin);
        ASSERT_FALSE(verdict.has_value());
        EXPECT_TRUE(verdict.error().starts_with("plugin:window|start_dragging not allowed: "))
            << verdict.error();
    }
    // The program's own commands read files and the stored token: a foreign page gets none.
    EXPECT_FALSE(check("get_auth_token", {}, "main", "https://evil.example").has_value());
}

TEST(GlobMatch, StarsStandForAnyText) {
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"**/*", "/a/b/c", true},
        {"**/*", "x", true},
        {"**/*", "", true},
        {"https://*", "https://", true},
        {"https://*", "http://a", false},
        {"main", "main", true},
        {"main", "mainx", false},
        {"a*c", "abbbc", true},
        {"a*c", "abbb", false},
    };
    for (const auto& [pattern, text, matches] : cases) {
        SCOPED_TRACE(std::string(pattern) + " ~ " + std::string(text));
        EXPECT_EQ(glob_match(pattern, text), matches);
    }
}

}  // namespace
}  // namespace vorlix::app_context
