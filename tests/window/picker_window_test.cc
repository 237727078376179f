// The Drive picker's own window on a virtual screen, over a stub of Google's loader served on
// the loopback: what the user picks or cancels comes back to the waiting worker, the loader's
// failures come back as the page shows them, and closing the window is a cancel.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "src/ui/picker/gtk_picker_launcher.h"
#include "src/ui/picker/stub_loader.h"

#include "tests/window/main_loop.h"

namespace vorlix::ui::picker {
namespace {

using ui::pump_until;

using namespace std::chrono_literals;

class PickerWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // The main thread owns the main loop throughout, as gtk_main() does in the program:
        // otherwise a worker's hand-over to it may find the loop free and run the GTK work
        // itself.
        ASSERT_TRUE(g_main_context_acquire(nullptr));
    }

    void SetUp() override {
        server_.Get("/api.js", [](const httplib::Request& request, httplib::Response& response) {
            if (request.get_param_value("fail") == "script") {
                response.status = 404;
                response.set_content("not found", "text/plain");
                return;
            }
            response.set_content(std::string(STUB_LOADER), "text/javascript");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        serving_ = std::thread([this] { server_.listen_after_bind(); });
    }

    void TearDown() override {
        server_.stop();
        serving_.join();
    }

    // Opens a picker whose loader is asked with `query`, and waits for its answer while the
    // main loop serves the window; `while_open` runs on the main thread once it shows.
    quarrix::Result<PickOutcome, std::string> pick(const std::string& query,
                                                   const std::function<void()>& while_open = {}) {
        const std::string loader = "http://127.0.0.1:" + std::to_string(port_) + "/api.js" + query;
        GtkPickerLauncher launcher(nullptr, loader, "http://127.0.0.1:" + std::to_string(port_));
        auto answer = std::async(std::launch::async, [&] {
            return launcher.pick({"123", "developer-key", "access-token"});
        });
        if (while_open) {
            EXPECT_TRUE(pump_until([] { return picker_window() != nullptr; }));
            while_open();
        }
        EXPECT_TRUE(
            pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; }, 30s));
        auto outcome = answer.get();
        // The window goes once answered.
        EXPECT_TRUE(pump_until([] { return picker_window() == nullptr; }));
        return outcome;
    }

    static GtkWindow* picker_window() {
        GList* windows = gtk_window_list_toplevels();
        GtkWindow* found = nullptr;
        for (GList* w = windows; w != nullptr; w = w->next) {
            const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
            if (title != nullptr && std::string_view(title) == "Google Drive" &&
                gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                found = GTK_WINDOW(w->data);
            }
        }
        g_list_free(windows);
        return found;
    }

    static std::string pick_query(const nlohmann::json& answer) {
        std::string encoded;
        for (const unsigned char c : answer.dump()) {
            if (std::isalnum(c) != 0) {
                encoded += static_cast<char>(c);
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                encoded += hex;
            }
        }
        return "?pick=" + encoded;
    }

    httplib::Server server_;
    std::thread serving_;
    int port_ = 0;
};

TEST_F(PickerWindowTest, AnswersThePickedItems) {
    const nlohmann::json answer = {
        {"action", "picked"},
        {"docs",
         {{{"id", "a"}, {"name", "a.txt"}, {"type", "file"}, {"mimeType", "text/plain"}},
          {{"id", "f"},
           {"name", "Docs"},
           {"type", "folder"},
           {"mimeType", "application/vnd.google-apps.folder"}}}}};
    const auto outcome = pick(pick_query(answer));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->picked);
    ASSERT_EQ(outcome->items.size(), 2u);
    EXPECT_EQ(outcome->items[0].name, "a.txt");
    EXPECT_EQ(outcome->items[1].mime_type, "application/vnd.google-apps.folder");
}

TEST_F(PickerWindowTest, AnswersACancel) {
    const auto outcome = pick("");
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_FALSE(outcome->picked);
}

TEST_F(PickerWindowTest, ClosingTheWindowIsACancel) {
    const auto outcome = pick("?hold=1", [] { gtk_window_close(picker_window()); });
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_FALSE(outcome->picked);
}

TEST_F(PickerWindowTest, ReportsAScriptThatCannotBeLoaded) {
    EXPECT_EQ(pick("?fail=script").error(), "Failed to load Google API script");
}

TEST_F(PickerWindowTest, ReportsAModuleThatCannotBeLoaded) {
    EXPECT_EQ(pick("?fail=module").error(), "Failed to load Google Picker API");
}

}  // namespace
}  // namespace vorlix::ui::picker
