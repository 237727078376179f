/*
 * Stands in for the desktop around a running program, so that tests can act as the user over HTTP.
 * The constructor registers a fake rebuild and has build_tray fill the fake tray; add_to then
 * registers routes that call the stored tray handlers, on_second_launch and on_reopen. All routes
 * share one State through a raw pointer, so the server must stop calling them before the
 * ShellRoutes object goes. A fake rebuild leaves a detached thread waiting on a counter until
 * finish_rebuild raises it.
 */
#include "src/ui/testhost/shell_routes.h"

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "src/ui/command_runtime.h"
#include "src/ui/launch.h"
#include "src/ui/package_identity.h"
#include "src/ui/rebuild_lock.h"
#include "src/ui/testhost/fake_app.h"
#include "src/ui/tray.h"

namespace vorlix::ui::testhost {

namespace {

using Json = nlohmann::json;
namespace tray = platform::tray;

constexpr std::string_view LOG_TARGET = "vorlix::ui::testhost";
// The fake tray shows nothing; one pixel stands for the icon.
constexpr uint8_t ICON_PIXEL[4] = {0x2B, 0x2E, 0x39, 0xFF};

// Keeps what build_tray installed; the tests play the user.
class FakeTray final : public tray::TrayBackend {
  public:
    // Succeeds without any condition. The handlers are callable once this has returned, so
    // choose() and icon() need build_tray to have run first.
    quarrix::Result<void, std::string> install(const tray::IconImage&,
                                               std::vector<tray::MenuItem> items,
                                               tray::MenuHandler on_menu,
                                               tray::IconHandler on_icon) override {
        items_ = std::move(items);
        on_menu_ = std::move(on_menu);
        on_icon_ = std::move(on_icon);
        return {};
    }

    const std::vector<tray::MenuItem>& items() const { return items_; }

    // Runs the menu handler on the calling thread and returns true after it comes back. "version"
    // is installed disabled, so it gives false without a call; "quit" does not come back, because
    // on_tray_menu ends the process there and the request gets no reply.
    bool choose(std::string_view id) {
        for (const tray::MenuItem& item : items_) {
            if (item.id == id && item.enabled) {
                on_menu_(id);
                return true;
            }
        }
        return false;
    }

    void icon(const tray::IconEvent& event) { on_icon_(event); }

  private:
    std::vector<tray::MenuItem> items_;
    tray::MenuHandler on_menu_;
    tray::IconHandler on_icon_;
};

std::optional<tray::IconEvent> icon_event(std::string_view kind) {
    using Kind = tray::IconEvent::Kind;
    using tray::ButtonState;
    using tray::MouseButton;
    // Enter, move and leave have no button of their own and carry Left and Up as filler. They
    // therefore pass on_tray_icon's button test and are ignored by their kind.
    static const std::map<std::string_view, tray::IconEvent, std::less<>> EVENTS = {
        {"left-down", {Kind::Click, MouseButton::Left, ButtonState::Down}},
        {"left-up", {Kind::Click, MouseButton::Left, ButtonState::Up}},
        {"double", {Kind::DoubleClick, MouseButton::Left, ButtonState::Up}},
        {"right-down", {Kind::Click, MouseButton::Right, ButtonState::Down}},
        {"right-up", {Kind::Click, MouseButton::Right, ButtonState::Up}},
        {"middle-up", {Kind::Click, MouseButton::Middle, ButtonState::Up}},
        {"enter", {Kind::Enter, MouseButton::Left, ButtonState::Up}},
        {"move", {Kind::Move, MouseButton::Left, ButtonState::Up}},
        {"leave", {Kind::Leave, MouseButton::Left, ButtonState::Up}},
    };
    auto it = EVENTS.find(kind);
    if (it == EVENTS.end()) {
        return std::nullopt;
    }
    return it->second;
}

void send_json(httplib::Response& response, int status, const std::string& body) {
    response.status = status;
    response.set_content(body, "application/json");
}

void bad_request(httplib::Response& response, std::string_view message) {
    send_json(response, 400, Json{{"ok", false}, {"error", message}}.dump());
}

}  // namespace

// The fake rebuilds' walks, shared with their detached threads: a walk never released waits
// on it until the process ends, after the routes are gone.
struct FakeWalks {
    // Guards both counters; a waiting walk sleeps on released_changed with it.
    std::mutex mutex;
    std::condition_variable released_changed;
    // The number of the latest walk; the first one is 1.
    uint64_t started = 0;
    // Walks numbered up to and including this may finish. With started 2 and released 0 both walks
    // wait; finish_rebuild sets released to 2 and both end, while a later walk gets number 3 and
    // waits again.
    uint64_t released = 0;
};

// `main_thread` stands for the main thread: the tray's handlers and the reopen hold it.
struct ShellRoutes::State {
    // Both pointers are borrowed from the constructor's arguments and must outlive the routes.
    FakeApp* app;
    CommandRuntime* runtime;
    FakeTray tray;
    // Held for the whole handler call, so a slow handler delays the next tray or reopen request.
    // The second launch does not take it.
    std::mutex main_thread;
    std::shared_ptr<FakeWalks> walks = std::make_shared<FakeWalks>();

    // The pipeline's rebuild as the pages and the tray see it: its two events before it
    // returns, the third from its walk.
    void fake_rebuild(AppHandle& handle) {
        uint64_t walk = 0;
        {
            std::lock_guard lock(walks->mutex);
            // Counted before any event goes out, so a test that reacts to reindex_started with
            // finish_rebuild already releases this walk.
            walk = ++walks->started;
        }
        // Logged before the events, so a test that has seen them finds the line.
        QX_LOG(quarrix::Level::Warn, LOG_TARGET, "fake rebuild walk {} running", walk);
        handle.emit_all("reindex_started", R"({"message":"重新索引已开始"})");
        handle.emit_all("index_cleared", R"({"message":"索引已清理，请更新状态"})");
        // Detached, as the pipeline's walk is: the process may end while it runs.
        std::thread([walks = walks, &handle, walk] {
            // The thread owns a share of the counters but only refers to the handle, which must
            // still exist when the walk is released.
            std::unique_lock lock(walks->mutex);
            walks->released_changed.wait(lock, [&] { return walks->released >= walk; });
            // Unlocked before the event, so listeners run without blocking finish_rebuild or the
            // start of another rebuild.
            lock.unlock();
            handle.emit_all("reindex_completed", R"({"message":"重新索引已完成"})");
        }).detach();
    }
};

ShellRoutes::ShellRoutes(FakeApp& app, CommandRuntime& runtime)
    : state_(std::make_unique<State>()) {
    state_->app = &app;
    state_->runtime = &runtime;
    // The State sits on the heap behind state_, so this address stays valid for the callbacks that
    // keep it.
    State* state = state_.get();
    rebuild_lock().set_rebuild([state](AppHandle& handle) { state->fake_rebuild(handle); });
    // The same app serves as event target and as window. The 1 by 1 icon needs exactly the four
    // RGBA bytes of ICON_PIXEL.
    auto built = build_tray(state->tray, {1, 1, std::span<const uint8_t>(ICON_PIXEL)}, PACKAGE_NAME,
                            app.package_version(), {&app, &app, &rebuild_lock()});
    QX_CHECK(built.has_value(), "the fake tray installs");
}

ShellRoutes::~ShellRoutes() {
    // The registered rebuild holds the raw State pointer, so it is taken out before state_ is
    // destroyed.
    rebuild_lock().set_rebuild({});
}

void ShellRoutes::add_to(httplib::Server& server) {
    State* state = state_.get();
    server.Get("/__test/tray", [state](const httplib::Request&, httplib::Response& response) {
        // An explicit array, so an empty menu would be sent as [] and not as null.
        Json items = Json::array();
        for (const tray::MenuItem& item : state->tray.items()) {
            items.push_back({{"id", item.id}, {"text", item.text}, {"enabled", item.enabled}});
        }
        send_json(response, 200, items.dump());
    });
    server.Post("/__test/tray",
                [state](const httplib::Request& request, httplib::Response& response) {
                    // With exceptions turned off, malformed text gives a discarded value, which is
                    // not an object and so ends in the 400 reply below.
                    const Json body = Json::parse(request.body, nullptr, false);
                    // The object test comes first because value() throws on other types. A body
                    // with both keys is taken as an item, and its icon is ignored.
                    if (body.is_object() && body.value("item", Json()).is_string()) {
                        std::lock_guard main(state->main_thread);
                        const bool chosen = state->tray.choose(body["item"].get<std::string>());
                        send_json(response, 200, Json{{"chosen", chosen}}.dump());
                        return;
                    }
                    const auto event = body.is_object() && body.value("icon", Json()).is_string()
                                           ? icon_event(body["icon"].get<std::string>())
                                           : std::nullopt;
                    if (!event) {
                        bad_request(response, "expected {\"item\": ID} or {\"icon\": KIND}");
                        return;
                    }
                    std::lock_guard main(state->main_thread);
                    state->tray.icon(*event);
                    send_json(response, 200, "null");
                });
    server.Post("/__test/second_launch",
                [state](const httplib::Request& request, httplib::Response& response) {
                    const Json body = Json::parse(request.body, nullptr, false);
                    if (!body.is_object() || !body.value("args", Json()).is_array() ||
                        !body.value("cwd", Json()).is_string()) {
                        bad_request(response, "expected {\"args\": [...], \"cwd\": TEXT}");
                        return;
                    }
                    SecondLaunch launch;
                    for (const Json& arg : body["args"]) {
                        // Checked before anything is posted, so one wrong argument rejects the
                        // whole launch.
                        if (!arg.is_string()) {
                            bad_request(response, "every argument is a text");
                            return;
                        }
                        launch.args.push_back(arg.get<std::string>());
                    }
                    launch.cwd = body["cwd"].get<std::string>();
                    // On a runtime task, as the single-instance listener hands it over.
                    auto done = std::make_shared<std::promise<void>>();
                    std::future<void> handled = done->get_future();
                    state->runtime->post([state, done, launch = std::move(launch)] {
                        on_second_launch(launch, *state->app, *state->app);
                        done->set_value();
                    });
                    handled.wait();
                    send_json(response, 200, "null");
                });
    server.Post("/__test/reopen", [state](const httplib::Request&, httplib::Response& response) {
        std::lock_guard main(state->main_thread);
        on_reopen(*state->app);
        send_json(response, 200, "null");
    });
    server.Post("/__test/finish_rebuild",
                [state](const httplib::Request&, httplib::Response& response) {
                    FakeWalks& walks = *state->walks;
                    {
                        std::lock_guard lock(walks.mutex);
                        // Releases every walk started so far, and changes nothing when none is
                        // waiting. Setting it under the mutex keeps a walk from missing the
                        // wake-up between its test and its sleep.
                        walks.released = walks.started;
                    }
                    // Several walks can be waiting on the one condition, so all are woken.
                    walks.released_changed.notify_all();
                    send_json(response, 200, "null");
                });
}

}  // namespace vorlix::ui::testhost
