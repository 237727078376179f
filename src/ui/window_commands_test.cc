/*
 * Runs the window, path and clipboard commands by name through the program's own table and
 * handler, so argument decoding is covered along with the action. The reply comes back through a
 * promise, and a test reads the effects only once it has arrived. Path commands are seen through
 * shell scripts placed first in PATH, which append their name, working directory and arguments to
 * a log; window and clipboard commands are seen through a recording application.
 */
#include "src/ui/window_commands.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/directory/test_temp_folder.h"

#include "src/test_home.h"
#include "src/ui/command_handler.h"
#include "src/ui/command_runtime.h"
#include "src/ui/command_table.h"

namespace vorlix::ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Commands may run on a thread other than the test's, so the recorded fields are guarded by the
// mutex.
class RecordingApp final : public AppHandle {
  public:
    std::string package_version() const override { return "0.0.0"; }
    void emit_all(std::string_view, std::string_view) override {}
    void show_main_window() override {
        std::lock_guard lock(mutex);
        ++shown;
    }
    // Visibility follows from the count: false until the first show, true from then on.
    bool is_window_visible() override {
        std::lock_guard lock(mutex);
        return shown > 0;
    }
    void copy_to_clipboard(std::string_view text) override {
        std::lock_guard lock(mutex);
        copied.emplace_back(text);
    }

    std::mutex mutex;
    int shown = 0;
    std::vector<std::string> copied;
};

// The program's own command table, with recording stand-ins for the desktop's opening tools.
class WindowCommandsTest : public ::testing::Test {
  protected:
    // The temporary folder is declared first because make_bin and the log path need it while the
    // later fields are built. The stub folder leads PATH, so the stubs win over installed tools of
    // the same name.
    WindowCommandsTest()
        : path_("PATH", make_bin() + ":/usr/bin:/bin"),
          log_("STUB_LOG", (temp_.path() / "runs.log").string()),
          runtime_(2),
          handler_(command_table(), runtime_, app_) {}

    std::string make_bin() {
        const fs::path bin = temp_.path() / "bin";
        fs::create_directories(bin);
        for (const char* tool : {"xdg-open", "x-terminal-emulator"}) {
            std::ofstream(bin / tool)
                << "#!/bin/sh\necho \"${0##*/} $(pwd) $*\" >> \"$STUB_LOG\"\n";
            // A freshly written file is not executable, and the lookup through PATH would not run
            // it.
            fs::permissions(bin / tool, fs::perms::owner_all);
        }
        return bin.string();
    }

    CommandReply call(std::string name, nlohmann::json args) {
        // The sender holds its own share of the promise, so a reply that comes after the ten
        // seconds still finds it alive although this method has returned.
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto reply = promise->get_future();
        const Dispatch dispatch =
            handler_.handle(CommandCall{std::move(name), std::move(args),
                                        [promise](CommandReply r) { promise->set_value(r); }});
        EXPECT_EQ(dispatch, Dispatch::Taken);
        // A declined call or a missing reply becomes an error reply, which fails the caller's
        // comparison instead of blocking in get.
        if (dispatch != Dispatch::Taken || reply.wait_for(10s) != std::future_status::ready) {
            return error_reply("no reply");
        }
        return reply.get();
    }

    std::string runs() const {
        // A log that does not exist reads as no text, which is how the tests see that no tool ran.
        std::ifstream in(temp_.path() / "runs.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    quarrix::TestTempFolder temp_;
    vorlix::testing::ScopedEnv path_;
    vorlix::testing::ScopedEnv log_;
    RecordingApp app_;
    CommandRuntime runtime_;
    CommandHandler handler_;
};

TEST_F(WindowCommandsTest, EachOpeningCommandReadsItsOwnKeyAndRunsItsTool) {
    const std::string dir = temp_.path().string();
    // The commands are given the log's own path, whose folder is dir. The file manager stub gets
    // dir as an argument and keeps the working directory; the terminal stub is started inside dir
    // and gets no argument.
    const std::string file = dir + "/runs.log";
    std::ofstream(file) << "";
    struct Case {
        const char* command;
        const char* key;
        std::string run;
    };
    const Case cases[] = {
        {"open_file", "path", "xdg-open " + fs::current_path().string() + " " + dir + "\n"},
        {"open_file_path", "kw", "xdg-open " + fs::current_path().string() + " " + dir + "\n"},
        {"open_file_directory", "path", "x-terminal-emulator " + dir + " \n"},
        {"open_file_in_terminal", "kw", "x-terminal-emulator " + dir + " \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The stub creates the log anew when it appends, so the comparison sees this run's line
        // alone.
        fs::remove(file);
        EXPECT_EQ(call(c.command, {{c.key, file}}), null_reply());
        EXPECT_EQ(runs(), c.run);
        // The other command's key is an argument error, and nothing is run.
        fs::remove(file);
        const char* other = std::string_view(c.key) == "kw" ? "path" : "kw";
        EXPECT_FALSE(call(c.command, {{other, dir + "/x"}}).ok);
        EXPECT_EQ(runs(), "");
    }
}

TEST_F(WindowCommandsTest, RelativePathsReplyNullAndOpenNothing) {
    // The reply is the same as for a path that was opened; only the log shows that nothing ran.
    EXPECT_EQ(call("open_file_path", {{"kw", "-a/x"}}), null_reply());
    EXPECT_EQ(call("open_file_in_terminal", {{"kw", "-a/x"}}), null_reply());
    EXPECT_EQ(runs(), "");
}

TEST_F(WindowCommandsTest, WindowAndClipboardCommandsReachTheApplication) {
    // The order counts: this query must come before the show that turns the second answer to true.
    EXPECT_EQ(call("is_window_visible", nullptr).json, "false");
    EXPECT_EQ(call("show_main_window", nullptr), null_reply());
    EXPECT_EQ(call("is_window_visible", nullptr).json, "true");
    EXPECT_EQ(call("copy_to_clipboard", {{"text", ""}}), null_reply());
    EXPECT_EQ(call("copy_to_clipboard", {{"text", "/a b/ç"}}), null_reply());
    // A number where text is due is refused before the application is reached, so it leaves no
    // entry in copied.
    EXPECT_FALSE(call("copy_to_clipboard", {{"text", 3}}).ok);
    EXPECT_EQ(app_.copied, (std::vector<std::string>{"", "/a b/ç"}));
}

}  // namespace
}  // namespace vorlix::ui
