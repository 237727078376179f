/*
 * Feeds messages through the frontend logging call and reads back what a scoped capture recorded:
 * level and target for each spelling, and the escaped text.
 */
#include "src/ui/log_commands.h"

#include <gtest/gtest.h>

#include "engine/common/log.h"

namespace vorlix::ui::log_commands {
namespace {

using quarrix::Level;

TEST(LogFromFrontend, WritesAtTheNamedLevelUnderFrontend) {
    // Case does not matter, but only whole names count: "warning" is not "warn" and falls back to
    // info, like "trace" and the empty name.
    const std::pair<std::string, Level> cases[] = {
        {"error", Level::Error}, {"ERROR", Level::Error}, {"Warn", Level::Warn},
        {"info", Level::Info},   {"DEBUG", Level::Debug}, {"warning", Level::Info},
        {"trace", Level::Info},  {"", Level::Info},
    };
    for (const auto& [level, expected] : cases) {
        SCOPED_TRACE(level);
        // A fresh capture for each case keeps the expected count of lines at one.
        quarrix::ScopedLogCapture capture;
        log_from_frontend(level, "from the page");
        const auto lines = capture.sink().lines();
        ASSERT_EQ(lines.size(), 1u);
        const auto& line = lines[0];
        EXPECT_EQ(line.level, expected);
        EXPECT_EQ(line.target, "frontend");
        EXPECT_EQ(line.message, "from the page");
    }
}

TEST(LogFromFrontend, KeepsAMessageOnOneLine) {
    // The last case shows that a tab and an already written backslash-n pass through unchanged;
    // only real CR and LF are replaced.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nERROR - x", "a\\nERROR - x"},
        {"\r\n", "\\r\\n"},
        {"tab\tand \\n stay", "tab\tand \\n stay"},
    };
    for (const auto& [message, written] : cases) {
        SCOPED_TRACE(message);
        quarrix::ScopedLogCapture capture;
        log_from_frontend("warn", message);
        const auto lines = capture.sink().lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, written);
    }
}

}  // namespace
}  // namespace vorlix::ui::log_commands
