/*
 * Drives the router from outside, through `handle`, with the app's own permission set, a real
 * command runtime and a real listener table. One recording object stands in for both the desktop
 * host and the app handle and turns requests into text lines. The fixture's `call` waits for the
 * reply, so a test can compare the reply's JSON and then the recorded lines without further
 * waiting. The tests cover served operations, refusals, the life of listeners, and the picker.
 */
#include "src/ui/plugins/plugin_router.h"

#include <chrono>
#include <future>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/app_context/app_context.h"
#include "src/ui/app_handle.h"
#include "src/ui/command_runtime.h"
#include "src/ui/picker/picker_launcher.h"
#include "src/ui/plugins/event_listeners.h"
#include "src/ui/plugins/plugin_host.h"

namespace vorlix::ui::plugins {
namespace {

using Json = nlohmann::json;
// Serves both as the router's own origin and as the default origin of a call, so a test that names
// no other speaks as one of the program's pages.
constexpr std::string_view OWN = "vorlixapp://localhost";

// Writes each desktop request as one line; dialogs answer what the test set.
class RecordingHost final : public PluginHost, public AppHandle {
  public:
    void open_path(const std::string& path) override { record("open_path " + path); }
    void open_url(const std::string& url) override { record("open_url " + url); }
    void reveal_item_in_dir(const std::string& path) override { record("reveal " + path); }
    // The parts are joined with bars and empty ones keep their place: `ask` with the message "m"
    // gives "confirm m|||Yes|No", where the gap is the missing title and kind.
    bool confirm(const ConfirmRequest& r) override {
        record("confirm " + r.message + "|" + r.title + "|" + r.kind + "|" + r.ok_label + "|" +
               r.cancel_label + (r.ok_only ? " ok only" : ""));
        return confirm_answer;
    }
    std::vector<std::string> open(const OpenRequest& r) override {
        record(fmt::format("open directory={} multiple={} {}|{}", r.directory, r.multiple, r.title,
                           r.default_path));
        return open_answer;
    }
    // Returns, unlike the real program's exit, so the reply that follows can be tested too.
    void exit(int code) override { record(fmt::format("exit {}", code)); }
    quarrix::Result<void, std::string> restart() override {
        record("restart");
        return {};
    }
    quarrix::Result<void, std::string> start_dragging(const std::string& window) override {
        record("drag " + window);
        return {};
    }
    quarrix::Result<void, std::string> toggle_maximize(const std::string& window) override {
        record("maximize " + window);
        return {};
    }

    // From here on the app handle's side. Events and clipboard texts go into the same list as the
    // host's requests, so one comparison covers both interfaces.
    std::string package_version() const override { return "0.2.8"; }
    void emit_all(std::string_view event, std::string_view payload) override {
        record("emit " + std::string(event) + " " + std::string(payload));
    }
    void show_main_window() override {}
    bool is_window_visible() override { return false; }
    void copy_to_clipboard(std::string_view text) override {
        record("clipboard " + std::string(text));
    }

    // Empties the list as it returns it, so the next check sees just the lines recorded since.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

    // Read by the workers without the lock, so a test sets these two before it makes the call.
    bool confirm_answer = false;
    std::vector<std::string> open_answer;

  private:
    // Runs on a runtime worker while `take` runs on the test's thread, hence the lock.
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class PluginRouterTest : public ::testing::Test {
  protected:
    // Makes the asynchronous `handle` look like a plain function call by waiting for the sender to
    // be used.
    CommandReply call(std::string name,
                      Json args,
                      std::string_view origin = OWN,
                      std::string view = "main") {
        // Shared with the sender, so the promise lives as long as either side still needs it.
        auto done = std::make_shared<std::promise<CommandReply>>();
        auto replied = done->get_future();
        router_.handle(PluginCall{std::move(name), std::move(args), std::move(view),
                                  std::string(origin),
                                  [done](CommandReply r) { done->set_value(std::move(r)); }});
        // The reply is set on a worker thread; one that takes longer than ten seconds counts as a
        // failure.
        EXPECT_EQ(replied.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return replied.get();
    }

    // The order of these members matters. The router keeps addresses of the ones above it, so it
    // comes last: built after them and destroyed before them.
    const app_context::AppContext context_ = app_context::create_app_context();
    RecordingHost host_;
    EventListeners listeners_;
    CommandRuntime runtime_{2};
    // `host_` is passed twice, once as the desktop host and once as the app handle. The updater is
    // left out, which the refusal test relies on.
    PluginRouter router_{context_.permissions, std::string(OWN), host_, host_,
                         listeners_,           runtime_};
};

TEST_F(PluginRouterTest, ServesEachOperationThroughTheDesktop) {
    // With this answer `confirm` and `ask` must reply true, while `message` must still reply null.
    host_.confirm_answer = true;
    host_.open_answer = {"/home/ann/picked"};
    struct Case {
        std::string name;
        Json args;
        std::string reply;
        std::vector<std::string> desktop;
    };
    // Several operations appear in more than one accepted form: a null `with`, `path` or `paths`,
    // dialog options nested or flat, an exit without a code giving 0, and an event without a
    // payload delivering null. With one and the same chosen path, `multiple` decides between a
    // text and a list.
    const Case cases[] = {
        {"plugin:opener|open_path",
         {{"path", "/home/ann/a b.pdf"}},
         "null",
         {"open_path /home/ann/a b.pdf"}},
        {"plugin:opener|open_path", {{"path", "/x"}, {"with", nullptr}}, "null", {"open_path /x"}},
        {"plugin:opener|open_url",
         {{"url", "https://vorlix.app/terms"}},
         "null",
         {"open_url https://vorlix.app/terms"}},
        {"plugin:opener|reveal_item_in_dir",
         {{"path", "/home/ann/a.txt"}},
         "null",
         {"reveal /home/ann/a.txt"}},
        {"plugin:opener|reveal_item_in_dir",
         {{"paths", {"/a", "/b/"}}},
         "null",
         {"reveal /a", "reveal /b/"}},
        {"plugin:clipboard-manager|write_text", {{"text", "報告 1"}}, "null", {"clipboard 報告 1"}},
        {"plugin:dialog|confirm",
         {{"message", "发现新版本 0.2.9，是否立即更新？"}, {"title", "更新可用"}, {"kind", "info"}},
         "true",
         {"confirm 发现新版本 0.2.9，是否立即更新？|更新可用|info||"}},
        {"plugin:dialog|ask", {{"message", "m"}}, "true", {"confirm m|||Yes|No"}},
        {"plugin:dialog|message",
         {{"message", "m"}, {"title", "t"}},
         "null",
         {"confirm m|t||| ok only"}},
        {"plugin:event|emit",
         {{"event", "vorlix://x"}, {"payload", {{"message", "m"}}}},
         "null",
         {R"(emit vorlix://x {"message":"m"})"}},
        {"plugin:event|emit_to", {{"target", "main"}, {"event", "e"}}, "null", {"emit e null"}},
        {"plugin:dialog|open",
         {{"options", {{"directory", true}, {"title", "Pick"}}}},
         "\"/home/ann/picked\"",
         {"open directory=true multiple=false Pick|"}},
        {"plugin:dialog|open",
         {{"multiple", true}, {"defaultPath", "/tmp"}},
         "[\"/home/ann/picked\"]",
         {"open directory=false multiple=true |/tmp"}},
        {"plugin:process|exit", {{"code", 3}}, "null", {"exit 3"}},
        {"plugin:process|exit", Json::object(), "null", {"exit 0"}},
        {"plugin:process|restart", Json::object(), "null", {"restart"}},
        {"plugin:window|start_dragging", Json::object(), "null", {"drag main"}},
        {"plugin:window|internal_toggle_maximize", {{"label", "main"}}, "null", {"maximize main"}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the checks in the loop share the same lines.
        SCOPED_TRACE(c.name + " " + c.args.dump());
        const CommandReply reply = call(c.name, c.args);
        EXPECT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(reply.json, c.reply);
        // Compares the whole list, so an extra request fails the case just as a missing one does.
        // It also clears the list for the next case.
        EXPECT_EQ(host_.take(), c.desktop);
    }
    // No chosen path is how the host reports a cancelled dialog.
    host_.open_answer = {};
    EXPECT_EQ(call("plugin:dialog|open", {{"directory", true}}).json, "null");
}

TEST_F(PluginRouterTest, RefusesWithoutReachingTheDesktop) {
    struct Case {
        std::string name;
        Json args;
        std::string_view origin;
        std::string error_start;
    };
    // Refusals from three places. "not allowed" comes from the permission set, before any
    // operation runs; "argument" comes from the operation itself; NOT_SUPPORTED is for a granted
    // name that nothing here can serve. The code 1LL << 40 is a whole number but does not fit an
    // int, so it belongs to the second group.
    const Case cases[] = {
        {"plugin:clipboard-manager|read_text", Json::object(), OWN,
         "plugin:clipboard-manager|read_text not allowed"},
        {"plugin:window|close", Json::object(), OWN, "plugin:window|close not allowed"},
        {"plugin:opener|open_url",
         {{"url", "file:///etc/passwd"}},
         OWN,
         "plugin:opener|open_url not allowed"},
        {"plugin:opener|open_path",
         {{"path", "/x"}},
         "http://127.0.0.1:8000",
         "plugin:opener|open_path not allowed"},
        // The tool would read these as options, or run the program the page names.
        {"plugin:opener|open_path", {{"path", "-a/x"}}, OWN, "argument `path`"},
        {"plugin:opener|open_path", {{"path", "relative.txt"}}, OWN, "argument `path`"},
        {"plugin:opener|open_path", {{"path", "/x"}, {"with", "sh"}}, OWN, "argument `with`"},
        {"plugin:opener|reveal_item_in_dir", {{"paths", {"/a", "b"}}}, OWN, "argument `path`"},
        {"plugin:opener|reveal_item_in_dir", {{"paths", Json::array()}}, OWN, "argument `paths`"},
        {"plugin:dialog|confirm", {{"title", "t"}}, OWN, "argument `message`"},
        {"plugin:process|exit", {{"code", "1"}}, OWN, "argument `code`"},
        {"plugin:process|exit", {{"code", 1LL << 40}}, OWN, "argument `code`"},
        {"plugin:event|emit", {{"event", "a'); x('"}}, OWN, "argument `event`"},
        {"plugin:dialog|save", Json::object(), OWN, std::string(app_context::NOT_SUPPORTED)},
        // A shell built without an updater.
        {"plugin:updater|check", Json::object(), OWN, std::string(app_context::NOT_SUPPORTED)},
        {"plugin:updater|download_and_install",
         {{"rid", 1}},
         OWN,
         std::string(app_context::NOT_SUPPORTED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.args.dump());
        const CommandReply reply = call(c.name, c.args, c.origin);
        EXPECT_FALSE(reply.ok);
        // An error reply is a JSON text, so it is parsed to remove the quotes and escapes before
        // its start is compared.
        EXPECT_TRUE(Json::parse(reply.json).get<std::string>().starts_with(c.error_start))
            << reply.json;
    }
    // One check after the loop covers all the cases, because nothing has emptied the list. It also
    // shows that "/a" was not revealed when the "b" after it was refused.
    EXPECT_EQ(host_.take(), std::vector<std::string>());
}

TEST_F(PluginRouterTest, ListensAndUnlistensPerView) {
    // The target as a text, which is decoded at the first attempt.
    const CommandReply first = call(
        "plugin:event|listen", {{"event", "reindex_started"}, {"target", "Any"}, {"handler", 17}});
    ASSERT_TRUE(first.ok) << first.json;
    // The target as an object, which takes the router's second attempt without it. The listener
    // must end up just like the first one.
    const CommandReply second =
        call("plugin:event|listen",
             {{"event", "reindex_started"}, {"target", {{"kind", "Any"}}}, {"handler", 18}});
    ASSERT_TRUE(second.ok) << second.json;
    // A listener of another event. It must not show up in the count below, and it is what remains
    // for `forget_view` at the end.
    call("plugin:event|listen", {{"event", "index_cleared"}, {"handler", 19}});
    EXPECT_NE(first.json, second.json);

    std::vector<Listener> heard = listeners_.listeners_of("reindex_started");
    ASSERT_EQ(heard.size(), 2u);
    // The reply is the bare id as a JSON number, so its text can be compared directly and later
    // turned back into an `eventId`.
    EXPECT_EQ(std::to_string(heard[0].id), first.json);
    EXPECT_EQ(heard[0].handler, 17u);
    EXPECT_EQ(heard[0].view, "main");
    EXPECT_EQ(heard[1].handler, 18u);

    EXPECT_EQ(call("plugin:event|unlisten",
                   {{"event", "reindex_started"}, {"eventId", std::stoul(first.json)}})
                  .json,
              "null");
    // Twice, or under another event's name, changes nothing.
    call("plugin:event|unlisten",
         {{"event", "reindex_started"}, {"eventId", std::stoul(first.json)}});
    // The id is in use, but for "reindex_started". The listener with handler 18 must survive this,
    // which the next check confirms.
    call("plugin:event|unlisten",
         {{"event", "index_cleared"}, {"eventId", std::stoul(second.json)}});
    heard = listeners_.listeners_of("reindex_started");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].handler, 18u);

    // Four ways to fail: a name with quotes and brackets, an empty name, a handler of 2^33 that
    // needs more than 32 bits, and no handler at all.
    for (const Json& bad :
         {Json{{"event", "a'); alert(1); ('"}, {"handler", 1}}, Json{{"event", ""}, {"handler", 1}},
          Json{{"event", "x"}, {"handler", 1LL << 33}}, Json{{"event", "x"}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(call("plugin:event|listen", bad).ok);
    }
    // Forgetting a view drops what it still listens to, here the "index_cleared" listener that no
    // call has removed.
    listeners_.forget_view("main");
    EXPECT_TRUE(listeners_.listeners_of("index_cleared").empty());
}

// Answers what the test set and keeps the configuration it was shown with.
class ScriptedPicker final : public picker::PickerLauncher {
  public:
    // Runs on a worker without a lock. The test reads `shown` after the reply has arrived, when
    // the picker is no longer in use.
    quarrix::Result<picker::PickOutcome, std::string> pick(
        const picker::PickerConfig& config) override {
        shown.push_back(config);
        return answer;
    }
    std::vector<picker::PickerConfig> shown;
    // The default outcome has nothing picked, so an untouched picker answers like a user who
    // cancelled.
    quarrix::Result<picker::PickOutcome, std::string> answer = picker::PickOutcome{};
};

TEST_F(PluginRouterTest, ThePickerAnswersThePickedItemsOrACancel) {
    const Json config = {{"appId", "42"}, {"appPickerKey", "key"}, {"accessToken", "tok"}};
    // The call is granted and its arguments are complete, so the missing picker is the sole reason
    // for this answer.
    EXPECT_EQ(call("plugin:picker|open", config), error_reply(app_context::NOT_SUPPORTED));
    ScriptedPicker picker;
    router_.set_picker(&picker);
    EXPECT_EQ(call("plugin:picker|open", config).json, R"({"action":"cancel"})");
    ASSERT_EQ(picker.shown.size(), 1u);
    // Three different values, so a mix-up of the positions in the configuration would be noticed.
    // `appPickerKey` must arrive as `developer_key`.
    EXPECT_EQ(picker.shown[0].app_id, "42");
    EXPECT_EQ(picker.shown[0].developer_key, "key");
    EXPECT_EQ(picker.shown[0].access_token, "tok");

    // The first value marks the outcome as picked; the item's texts are its id, name, type and
    // MIME type, in that order.
    picker.answer = picker::PickOutcome{true, {{"a", "A", "file", "text/plain"}}};
    EXPECT_EQ(
        call("plugin:picker|open", config).json,
        R"({"action":"picked","docs":[{"id":"a","name":"A","type":"file","mimeType":"text/plain"}]})");
    // The picker's own error text must reach the page unchanged.
    picker.answer = quarrix::Err{std::string("Failed to load Google API script")};
    EXPECT_EQ(call("plugin:picker|open", config), error_reply("Failed to load Google API script"));

    // A page from elsewhere, or without the keys, never reaches the picker.
    EXPECT_FALSE(call("plugin:picker|open", config, "https://evil.example").ok);
    // Refused for its arguments: the two other keys are missing.
    EXPECT_FALSE(call("plugin:picker|open", {{"appId", "42"}}).ok);
    // Three calls got as far as the picker: the cancelled one, the picked one and the failed one.
    // The two refused calls added nothing.
    EXPECT_EQ(picker.shown.size(), 3u);
}

}  // namespace
}  // namespace vorlix::ui::plugins
