/*
 * Exercises the argument list's escaping, the two event handlers and the deep-link filter, using a
 * stub app that records events, a window that counts how often it is shown, and a log capture. No
 * real window or desktop event is involved.
 */
#include "src/ui/launch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/log.h"

#include "src/ui/deep_links.h"
#include "src/ui/test_app_handle.h"
#include "src/ui/window_control.h"

namespace vorlix::ui {
namespace {

using vorlix::testing::StubApp;

// The other two overrides do nothing, so a handler that called one of them instead would leave
// shown at 0 and fail its test.
class CountingWindow final : public WindowControl {
  public:
    void show_and_focus_main_window() override { ++shown; }
    void toggle_window_visibility() override {}
    void show_and_focus_in_place() override {}
    int shown = 0;
};

TEST(ArgsListForm, QuotesAndEscapesEachArgument) {
    // The string built with length 4 keeps its trailing NUL, which a literal alone would lose, and
    // the file name beyond ASCII must pass through unescaped.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "[]"},
        {{"/usr/bin/vorlix"}, R"(["/usr/bin/vorlix"])"},
        {{"a", "b c"}, R"(["a", "b c"])"},
        {{"say \"hi\"", "C:\\x"}, R"(["say \"hi\"", "C:\\x"])"},
        {{"line\nnext\ttab\r", std::string("nul\0", 4), "\x1b"},
         R"(["line\nnext\ttab\r", "nul\0", "\u{1b}"])"},
        {{"报告.pdf"}, R"(["报告.pdf"])"},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(args_list_form(args), expected);
    }
}

TEST(SecondLaunch, LogsTheLaunchSendsItsDeepLinksAndShowsTheWindow) {
    quarrix::ScopedLogCapture capture;
    StubApp app;
    CountingWindow window;
    on_second_launch(
        {{"vorlix", "vorlix://oauth/callback?code=c&state=s", "https://x"}, "/tmp/a b"}, app,
        window);
    EXPECT_TRUE(capture.sink().contains(
        quarrix::Level::Info,
        R"(Another instance detected with args: ["vorlix", "vorlix://oauth/callback?code=c&state=s", "https://x"], cwd: /tmp/a b)"));
    // The list holds exactly one event: the https address is logged but not forwarded.
    EXPECT_EQ(app.events(),
              (std::vector<std::string>{
                  R"(deep-link://new-url ["vorlix://oauth/callback?code=c&state=s"])"}));
    EXPECT_EQ(window.shown, 1);
}

TEST(SecondLaunch, WithoutDeepLinksEmitsNothing) {
    StubApp app;
    CountingWindow window;
    // A bare "vorlix" is no address, and the window must come forward all the same.
    on_second_launch({{"vorlix", "https://x", "/home/ann/file.txt", "vorlix"}, "/"}, app, window);
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(window.shown, 1);
}

TEST(DeepLinkUrls, KeepsOnlyTheSchemesAddresses) {
    // The scheme matches in any case and the address keeps its spelling; "vorlix:" with nothing
    // after the colon is dropped, as are schemes that merely contain the word.
    const std::vector<std::string> args = {"vorlix",    "VORLIX://a", "vorlix:b",   "vorlixx://c",
                                           "https://x", "vorlix:",    "xvorlix://d"};
    EXPECT_EQ(deep_link_urls(args), (std::vector<std::string>{"VORLIX://a", "vorlix:b"}));
}

TEST(Reopen, LogsAndShowsTheWindow) {
    quarrix::ScopedLogCapture capture;
    CountingWindow window;
    on_reopen(window);
    EXPECT_TRUE(capture.sink().contains(quarrix::Level::Info, "macOS app reopen event triggered"));
    EXPECT_EQ(window.shown, 1);
}

}  // namespace
}  // namespace vorlix::ui
