// The window shell's real back ends on a virtual screen: visibility through a close request
// and a show, and the clipboard as another program reads it.
#include "src/ui/window_shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace vorlix::ui {
namespace {

using namespace std::chrono_literals;

// Runs the main loop until `done` holds, for at most ten seconds.
bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::yield();
    }
    return true;
}

// Runs a shell command on a worker while the main loop serves the window, and answers its
// standard output.
std::string run_while_serving(const std::string& command) {
    auto output = std::async(std::launch::async, [command] {
        std::string text;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
                text.append(buffer, n);
            }
            ::pclose(pipe);
        }
        return text;
    });
    EXPECT_TRUE(pump_until([&] { return output.wait_for(0s) == std::future_status::ready; }));
    return output.get();
}

class WindowShellTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        context_ = new app_context::AppContext(app_context::create_app_context());
        shell_ = new WindowShell(*context_);
    }

    static app_context::AppContext* context_;
    static WindowShell* shell_;
};

app_context::AppContext* WindowShellTest::context_ = nullptr;
WindowShell* WindowShellTest::shell_ = nullptr;

TEST_F(WindowShellTest, ACloseRequestHidesAndShowingBringsItBack) {
    EXPECT_FALSE(shell_->is_window_visible());
    shell_->show_main_window();
    ASSERT_TRUE(pump_until([] { return shell_->is_window_visible(); }));
    const char* closer = std::getenv("VORLIX_CLOSE_WINDOW");
    ASSERT_NE(closer, nullptr);
    // The window must be on the screen for the request to find it.
    ASSERT_TRUE(pump_until([] {
        return run_while_serving("xwininfo -name Vorlix 2>/dev/null | grep -c IsViewable") == "1\n";
    }));
    run_while_serving(std::string(closer) + " Vorlix");
    EXPECT_TRUE(pump_until([] { return !shell_->is_window_visible(); }));
    shell_->show_main_window();
    EXPECT_TRUE(pump_until([] { return shell_->is_window_visible(); }));
}

TEST_F(WindowShellTest, CopiedTextIsWhatOtherProgramsPaste) {
    for (const std::string text : {"/home/ann/報告 1.pdf", ""}) {
        SCOPED_TRACE(text);
        shell_->copy_to_clipboard(text);
        EXPECT_EQ(run_while_serving("timeout 5 xclip -o -selection clipboard"), text);
    }
}

}  // namespace
}  // namespace vorlix::ui
