// The window shell's real back ends on a virtual screen: visibility through a close request
// and a show, the clipboard as another program reads it, events reaching the page's
// listeners, and the bridge refusing a page from elsewhere.
#include "src/ui/window_shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include "src/ui/command_handler.h"
#include "src/ui/command_runtime.h"
#include "src/ui/command_table.h"

#include "tests/window/main_loop.h"

namespace vorlix::ui {
namespace {

using namespace std::chrono_literals;

// Runs a shell command on a worker while the main loop serves the window, and answers its
// standard output.
std::string run_while_serving(const std::string& command) {
    // Reading the pipe blocks, so it happens off the main thread. The command may itself need an
    // answer from this process, such as the clipboard's text, which the main loop has to give
    // meanwhile.
    auto output = std::async(std::launch::async, [command] {
        std::string text;
        // A pipe that cannot be opened gives empty text, the same as a command that prints
        // nothing; the exit status is not passed on.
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
    // A wait of zero only polls, so the main loop gets a turn between looks.
    EXPECT_TRUE(pump_until([&] { return output.wait_for(0s) == std::future_status::ready; }));
    return output.get();
}

// Runs an async function body in the page and answers its result as JSON, or "error: ..."
// when the script failed or gave no answer within ten seconds.
std::string run_in_page(WebKitWebView* view, const std::string& body) {
    // Filled in by the callback and polled by the waiting caller, both on the main loop.
    struct Outcome {
        bool done = false;
        std::string json;
    };
    auto outcome = std::make_shared<Outcome>();
    // The callback gets its own share of the outcome, since the wait below may give up and return
    // before the script ends. A late answer then still has somewhere to be written.
    auto* keep = new std::shared_ptr<Outcome>(outcome);
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the heap-held share, so it is freed on the failure path as well as on
            // success.
            std::unique_ptr<std::shared_ptr<Outcome>> out(
                static_cast<std::shared_ptr<Outcome>*>(data));
            GError* error = nullptr;
            // A null value means that the script threw or could not run, and the error then tells
            // why.
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                (*out)->json = std::string("error: ") + (error ? error->message : "");
                g_clear_error(&error);
            } else {
                // A result with no JSON form, such as undefined, gives null here. Strings keep
                // their JSON quotes, which is why callers compare with "\"object\"" and not with
                // the bare word.
                char* json = jsc_value_to_json(value, 0);
                (*out)->json = json ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            }
            (*out)->done = true;
        },
        keep);
    if (!pump_until([&] { return outcome->done; })) {
        return "error: no answer";
    }
    return outcome->json;
}

// Waits until the view shows a loaded page at `uri_prefix` with the bridge defined.
bool page_ready(WebKitWebView* view, const std::string& uri_prefix) {
    // The address is null until something has been loaded, and the prefix tells the wanted page
    // from one shown before. Only once this wait succeeds is the script run, so a page that never
    // loads costs one time limit and not two.
    return pump_until([&] {
               const char* uri = webkit_web_view_get_uri(view);
               return !webkit_web_view_is_loading(view) && uri != nullptr &&
                      std::string_view(uri).starts_with(uri_prefix);
           }) &&
           run_in_page(view, "return typeof window.__VORLIX_INTERNALS__;") == "\"object\"";
}

// What a page's promise settled to, as text: "ok VALUE" or "refused MESSAGE".
constexpr const char* SETTLED = R"JS(
    const settle = (p) => p.then((v) => 'ok ' + JSON.stringify(v),
                                 (e) => 'refused ' + (e && e.message !== undefined ? e.message : e));
)JS";

// One shell, with its window and page, serves the whole suite, so each test inherits what earlier
// ones left: visibility, clipboard, page variables. The order of the tests therefore matters, and
// a test that navigates away has to come last.
class WindowShellTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Must come before GTK is initialised, which is when the display is opened. The tests look
        // at the window with xwininfo, xclip and xdotool, and these see X11 windows only.
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        context_ = new app_context::AppContext(app_context::create_app_context());
        shell_ = new WindowShell(*context_);
        runtime_ = new CommandRuntime(2);
        handler_ = new CommandHandler(command_table(), *runtime_, *shell_);
        // The handler is built on the shell and the shell needs the handler, so the shell is made
        // first and told of it afterwards.
        shell_->set_handler(handler_);
        shell_->serve_plugins(*runtime_);
    }

    static app_context::AppContext* context_;
    static WindowShell* shell_;
    static CommandRuntime* runtime_;
    static CommandHandler* handler_;
};

app_context::AppContext* WindowShellTest::context_ = nullptr;
WindowShell* WindowShellTest::shell_ = nullptr;
CommandRuntime* WindowShellTest::runtime_ = nullptr;
CommandHandler* WindowShellTest::handler_ = nullptr;

TEST_F(WindowShellTest, ACloseRequestHidesAndShowingBringsItBack) {
    // Holds because no earlier test shows the window; it would fail if run after one that does.
    EXPECT_FALSE(shell_->is_window_visible());
    shell_->show_main_window();
    ASSERT_TRUE(pump_until([] { return shell_->is_window_visible(); }));
    // Names a program that takes the window's title as its one argument, as close_window does.
    const char* closer = std::getenv("VORLIX_CLOSE_WINDOW");
    ASSERT_NE(closer, nullptr);
    // The window must be on the screen for the request to find it.
    ASSERT_TRUE(pump_until([] {
        // grep prints the count of matching lines, so this is "1\n" once the window is mapped and
        // "0\n" before, also while xwininfo finds no such window. Each try runs a new command
        // until one matches or the outer wait ends.
        return run_while_serving("xwininfo -name Vorlix 2>/dev/null | grep -c IsViewable") == "1\n";
    }));
    // The helper's exit code is not seen here; what counts is that the window becomes hidden.
    run_while_serving(std::string(closer) + " Vorlix");
    EXPECT_TRUE(pump_until([] { return !shell_->is_window_visible(); }));
    // Showing it again proves that the close request hid the window and did not destroy it.
    shell_->show_main_window();
    EXPECT_TRUE(pump_until([] { return shell_->is_window_visible(); }));
}

TEST_F(WindowShellTest, CopiedTextIsWhatOtherProgramsPaste) {
    // The empty text comes second on purpose: if copying it changed nothing, the paste would still
    // give the first text. The first holds a space and characters outside ASCII.
    for (const std::string text : {"/home/ann/報告 1.pdf", ""}) {
        SCOPED_TRACE(text);
        shell_->copy_to_clipboard(text);
        // This process owns the selection and has to answer xclip from its main loop, so a plain
        // blocking call would starve it. The five seconds stay below the ten that the wait allows.
        EXPECT_EQ(run_while_serving("timeout 5 xclip -o -selection clipboard"), text);
    }
}

TEST_F(WindowShellTest, EventsReachTheListenersOfThePage) {
    WebKitWebView* view = shell_->web_view();
    ASSERT_TRUE(page_ready(view, "vorlixapp://localhost/"));
    // One listener through the native subscription, as the pages' bridge module makes it, one
    // kept in the page only.
    const std::string subscribed = run_in_page(view, R"JS(
        const internals = window.__VORLIX_INTERNALS__;
        window.__heard = [];
        const handler = internals.transform_callback((e) => window.__heard.push(['native', e]));
        internals.listen('reindex_completed', (e) => window.__heard.push(['page', e]));
        const id = await internals.invoke('plugin:event|listen',
            { event: 'reindex_completed', target: 'Any', handler });
        window.__unheard = await internals.invoke('plugin:event|listen',
            { event: 'index_cleared', target: 'Any', handler });
        await internals.invoke('plugin:event|unlisten', { event: 'index_cleared', eventId: window.__unheard });
        return typeof id;
    )JS");
    ASSERT_EQ(subscribed, "\"number\"");
    // Sent first, and to a subscription already given up. The dropped listener shares its handler
    // with the live one, so a wrongly delivered event would show up as an extra "native" entry.
    shell_->emit_all("index_cleared", R"({"message":"x"})");
    shell_->emit_all("reindex_completed", R"({"message":"索引完成"})");
    std::string heard;
    // The script answers null until exactly two entries are there, so an extra one seen beside
    // them makes the wait run out instead of passing. The comparison then expects the page's own
    // listener before the native one, and only the native event to carry an id.
    ASSERT_TRUE(pump_until([&] {
        heard = run_in_page(view, "return window.__heard.length === 2 ? window.__heard : null;");
        return heard != "null";
    }));
    // The page's serialiser orders the keys its own way.
    EXPECT_EQ(nlohmann::json::parse(heard), nlohmann::json::parse(R"([
        ["page", {"event": "reindex_completed", "payload": {"message": "索引完成"}}],
        ["native", {"event": "reindex_completed", "id": 1, "payload": {"message": "索引完成"}}]
    ])"));
}

TEST_F(WindowShellTest, PluginCallsFromThePageReachTheDesktop) {
    WebKitWebView* view = shell_->web_view();
    ASSERT_TRUE(page_ready(view, "vorlixapp://localhost/"));
    // The calls are awaited one after another, and settle turns a refusal into text, so a refused
    // call does not end the script and all three outcomes come back in one array.
    const std::string replies = run_in_page(view, std::string(SETTLED) + R"JS(
        const invoke = window.__VORLIX_INTERNALS__.invoke;
        return [await settle(invoke('plugin:clipboard-manager|write_text', { text: 'from the page' })),
                await settle(invoke('plugin:clipboard-manager|read_text', {})),
                await settle(invoke('plugin:window|start_dragging', {}))];
    )JS");
    EXPECT_EQ(
        replies,
        R"(["ok null",)"
        R"("refused plugin:clipboard-manager|read_text not allowed: not granted to the window",)"
        R"("refused no pointer button is held on the window"])");
    // Read from outside, since the page itself is refused read_text.
    EXPECT_EQ(run_while_serving("timeout 5 xclip -o -selection clipboard"), "from the page");
}

// A stand-in file manager on the session bus, serving ShowItems from the main loop.
class FakeFileManager {
  public:
    // The object is registered before the name is requested, so whoever finds the name finds
    // ShowItems behind it. The callbacks hold a pointer to this object, which must stay in place
    // until the destructor has withdrawn both.
    FakeFileManager() {
        static const char* XML =
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/>"
            "<arg type='s' direction='in'/></method></interface></node>";
        info_ = g_dbus_node_info_new_for_xml(XML, nullptr);
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        static const GDBusInterfaceVTable VTABLE = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
                GVariantIter* uris = nullptr;
                const gchar* startup = nullptr;
                // The array comes out as an iterator that has to be freed; the "&s" strings are
                // borrowed from the parameters and are not.
                g_variant_get(parameters, "(as&s)", &uris, &startup);
                const gchar* uri = nullptr;
                while (g_variant_iter_next(uris, "&s", &uri)) {
                    // Stored as a std::string copy, since the borrowed text does not outlive the
                    // call.
                    static_cast<FakeFileManager*>(data)->shown_.push_back(uri);
                }
                g_variant_iter_free(uris);
                // ShowItems has no results, but the caller still needs this empty reply to finish
                // its call.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1",
                                                    info_->interfaces[0], &VTABLE, this, nullptr,
                                                    nullptr);
        // The name is granted later, through the main loop, so construction alone does not mean
        // that callers can find it; owned() tells when they can.
        owner_ = g_bus_own_name_on_connection(
            bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) {
                static_cast<FakeFileManager*>(data)->owned_ = true;
            },
            nullptr, this, nullptr);
    }
    ~FakeFileManager() {
        // Undone in reverse order: the name goes first, then the object behind it, then the
        // connection that carried both.
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, object_);
        g_object_unref(bus_);
        g_dbus_node_info_unref(info_);
    }
    bool owned() const { return owned_; }
    const std::vector<std::string>& shown() const { return shown_; }

  private:
    GDBusNodeInfo* info_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    guint owner_ = 0;
    // Stays false if another program holds the name, and the test's wait then runs out.
    bool owned_ = false;
    std::vector<std::string> shown_;
};

// A file that cannot be opened reads as empty text.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(WindowShellTest, TheOpenerReachesTheDesktopTools) {
    WebKitWebView* view = shell_->web_view();
    ASSERT_TRUE(page_ready(view, "vorlixapp://localhost/"));
    // A stand-in "xdg-open" first on PATH records its arguments.
    char folder[] = "/tmp/vorlix-opener-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // Copied only now, because mkdtemp replaces the X's inside the array with the real name.
    const std::string bin(folder);
    const std::string log = bin + "/runs.log";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is run. Each run appends one line with its arguments joined by spaces.
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$@\" >> " << log << "\n";
    ::chmod((bin + "/xdg-open").c_str(), 0700);
    // Kept as a copy, since setenv may invalidate the pointer that getenv returned.
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    // The call is pasted in as JavaScript source, so its quotes are part of the text passed.
    const auto invoke = [&](const std::string& call) {
        return run_in_page(view, std::string(SETTLED) +
                                     "const invoke = "
                                     "window.__VORLIX_INTERNALS__.invoke; return await settle(" +
                                     call + ");");
    };
    EXPECT_EQ(invoke("invoke('plugin:opener|open_path', { path: '/home/ann/a b.pdf' })"),
              R"("ok null")");
    EXPECT_EQ(invoke("invoke('plugin:opener|open_url', { url: 'https://vorlix.app/terms' })"),
              R"("ok null")");
    // No file manager on the bus: its folder opens instead.
    EXPECT_EQ(invoke("invoke('plugin:opener|reveal_item_in_dir', { path: '/home/ann/a.txt' })"),
              R"("ok null")");
    // One line for each run, in order: the file, the web address, and /home/ann, the folder that
    // holds a.txt.
    EXPECT_EQ(read_file(log), "/home/ann/a b.pdf\nhttps://vorlix.app/terms\n/home/ann\n");
    {
        FakeFileManager manager;
        // Without this wait the call could come before the name is owned and fall back to opening
        // the folder.
        ASSERT_TRUE(pump_until([&] { return manager.owned(); }));
        EXPECT_EQ(
            invoke(
                "invoke('plugin:opener|reveal_item_in_dir', { paths: ['/home/ann/報告 1.pdf'] })"),
            R"("ok null")");
        // The path arrives as a file URI with each UTF-8 byte outside ASCII escaped: 報 is E5 A0
        // B1, 告 is E5 91 8A, and the space is 20.
        EXPECT_EQ(manager.shown(),
                  std::vector<std::string>{"file:///home/ann/%E5%A0%B1%E5%91%8A%201.pdf"});
    }
    // The log has not grown, so the file manager took the request and xdg-open was not run again.
    EXPECT_EQ(read_file(log), "/home/ann/a b.pdf\nhttps://vorlix.app/terms\n/home/ann\n");
    ::setenv("PATH", old_path.c_str(), 1);
    std::filesystem::remove_all(bin);
}

// A press on the page that asks for a drag moves the window with the pointer until release.
TEST_F(WindowShellTest, APressThatStartsADragMovesTheWindow) {
    WebKitWebView* view = shell_->web_view();
    ASSERT_TRUE(page_ready(view, "vorlixapp://localhost/"));
    shell_->show_main_window();
    ASSERT_TRUE(pump_until([] {
        return run_while_serving("xwininfo -name Vorlix 2>/dev/null | grep -c IsViewable") == "1\n";
    }));
    // The script returns at once, because the press comes later from xdotool. The drag's outcome
    // is therefore left in a page variable: 'none' until the promise settles, then 'started' or
    // the refusal's text.
    ASSERT_EQ(run_in_page(view, R"JS(
        window.__drag = 'none';
        document.addEventListener('mousedown', () => {
            window.__VORLIX_INTERNALS__.invoke('plugin:window|start_dragging', {})
                .then(() => { window.__drag = 'started'; }, (e) => { window.__drag = String(e); });
        }, { once: true });
        return 'ready';
    )JS"),
              R"("ready")");
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    int x0 = 0;
    int y0 = 0;
    // Taken before the press, so the later comparison measures the drag alone.
    gtk_window_get_position(window, &x0, &y0);
    // The button goes down and stays down: start_dragging is refused when none is held. The point
    // is in screen coordinates and has to lie over the page.
    run_while_serving("xdotool mousemove --sync 900 500 mousedown 1");
    std::string drag;
    // Any change from 'none' ends the wait, so a refusal shows its message in the next check
    // instead of running out the time.
    ASSERT_TRUE(pump_until([&] {
        drag = run_in_page(view, "return window.__drag;");
        return drag != R"("none")";
    }));
    ASSERT_EQ(drag, R"("started")");
    // From (900, 500) to (1000, 560) the pointer travels 100 right and 60 down, and the window
    // must move by the same amount. The stop at (960, 540) gives the drag a movement on the way.
    run_while_serving("xdotool mousemove --sync 960 540 mousemove --sync 1000 560");
    int x = 0;
    int y = 0;
    // The result is kept and checked only after the release below, so the button does not stay
    // down when the window failed to follow.
    const bool moved = pump_until([&] {
        gtk_window_get_position(window, &x, &y);
        return x == x0 + 100 && y == y0 + 60;
    });
    run_while_serving("xdotool mouseup 1");
    EXPECT_TRUE(moved) << "from (" << x0 << ", " << y0 << ") to (" << x << ", " << y << ")";
}

// Last: it leaves the program's own page.
TEST_F(WindowShellTest, APageFromALoopbackServerIsRefused) {
    httplib::Server server;
    // A connection kept open would hold stop() for its whole idle time.
    server.set_keep_alive_max_count(1);
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><title>elsewhere</title><p>elsewhere</p>",
                             "text/html");
    });
    // Binding before the thread starts makes the port known in time for the address, and a failure
    // here can still return with no thread to join.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    WebKitWebView* view = shell_->web_view();
    webkit_web_view_load_uri(view, base.c_str());
    // Kept in a variable and not asserted here: a failed ASSERT returns at once, and destroying
    // the thread before it is joined would end the whole process. A true answer also means that
    // the bridge object exists on this page, so the refusals come from calling it.
    const bool ready = page_ready(view, base);
    std::string replies;
    if (ready) {
        // One command of the program and two of the desktop plugins, so the refusal is shown to
        // cover both kinds.
        replies = run_in_page(view, std::string(SETTLED) + R"JS(
            const invoke = window.__VORLIX_INTERNALS__.invoke;
            return [await settle(invoke('get_app_version', {})),
                    await settle(invoke('plugin:clipboard-manager|write_text', { text: 'stolen' })),
                    await settle(invoke('plugin:opener|open_url', { url: 'https://vorlix.app' }))];
        )JS");
    }
    // Stopping makes listen_after_bind return, and without that the join would wait for ever.
    server.stop();
    serving.join();
    ASSERT_TRUE(ready);
    EXPECT_EQ(replies, R"(["refused command bridge refused","refused command bridge refused",)"
                       R"("refused command bridge refused"])");
}

}  // namespace
}  // namespace vorlix::ui
