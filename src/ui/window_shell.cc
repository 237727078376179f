/*
 * Runs the desktop shell: a GTK window with a WebKit view whose pages come from the program's own
 * scheme and reach native code over a script bridge. A page's message is offered to the link
 * plugins, then goes to the plugin router or the command handler, and later replies are posted to
 * the main thread before they reach the page. Events travel the other way as a script that
 * emit_all has the page run. GTK work is passed through on_main or post_to_main. At startup the
 * context, window, handler and plugins are joined in that order before the main loop runs.
 */
#include "src/ui/window_shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <utility>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include "engine/common/log.h"

#include "src/assets/asset_server.h"
#include "src/logging.h"
#include "src/ui/command_handler.h"
#include "src/ui/command_runtime.h"
#include "src/ui/command_table.h"
#include "src/ui/gtk_main_thread.h"
#include "src/ui/indexing_commands.h"
#include "src/ui/link_plugins.h"
#include "src/ui/picker/gtk_picker_launcher.h"
#include "src/ui/plugins/event_listeners.h"
#include "src/ui/plugins/gtk_plugin_host.h"
#include "src/ui/plugins/plugin_router.h"
#include "src/ui/plugins/updater_updates.h"
#include "src/ui/shell_services.h"
#include "src/ui/window_placement.h"

namespace vorlix::ui {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::ui";
// SCHEME and ORIGIN have to agree: WebKit routes requests by the first, while serve_asset and the
// bridge compare addresses with the second.
constexpr const char* SCHEME = "vorlixapp";
constexpr std::string_view ORIGIN = "vorlixapp://localhost";
// This name is also written out in USER_SCRIPT and in the signal name in the constructor; changed
// here alone, the pages would lose the bridge.
constexpr const char* BRIDGE_HANDLER = "vorlix";
// Subscriptions are matched by this view name: emit_all passes over a listener filed under another
// one.
constexpr const char* MAIN_VIEW = "main";

// The two bridge objects the pages look for, and the link clicks that leave the program's
// origin in a new window, handed to the desktop instead.
constexpr const char* USER_SCRIPT = R"JS(
(() => {
  const post = (cmd, args) =>
    window.webkit.messageHandlers.vorlix.postMessage({ cmd, args: args ?? {} });
  const listeners = new Map();
  // Callback numbers start anywhere, so that a subscription the previous page made just as it
  // was left cannot reach a callback of this one under the same number.
  let next = 1 + Math.floor(Math.random() * 0x40000000);
  const callbacks = new Map();
  const internals = {
    invoke: (cmd, args) => post(cmd, args),
    // A page function under a number, for the native side to call back (event handlers).
    transform_callback: (fn, once = false) => {
      const id = next++;
      callbacks.set(id, (data) => { if (once) callbacks.delete(id); return fn(data); });
      return id;
    },
    unregister_callback: (id) => { callbacks.delete(id); },
    run_callback: (id, data) => {
      const fn = callbacks.get(id);
      if (fn) { try { fn(data); } catch (e) { console.error(e); } }
    },
    listen: (event, handler) => {
      const id = next++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten: (id) => { listeners.delete(id); },
    // `subscriptions`: [listener id, callback id] of this page's native subscriptions.
    emit_from_native: (event, payload, subscriptions = []) => {
      for (const { event: name, handler } of [...listeners.values()]) {
        if (name === event) {
          try { handler({ event, payload }); } catch (e) { console.error(e); }
        }
      }
      for (const [id, callback] of subscriptions) {
        internals.run_callback(callback, { event, id, payload });
      }
    },
  };
  Object.defineProperty(window, '__VORLIX_INTERNALS__', { value: Object.freeze(internals) });
  Object.defineProperty(window, '__VORLIX_OS__', {
    value: Object.freeze({ platform: 'linux', invoke: (cmd, args) => post(cmd, args) }),
  });
  const external = (a) =>
    a && a.href && a.origin !== location.origin && /^(https?|mailto|tel):$/.test(a.protocol);
  document.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target.closest && e.target.closest('a');
    if (!external(a)) return;
    if (a.target === '_blank' || e.ctrlKey || e.shiftKey) {
      e.preventDefault();
      post('plugin:opener|open_url', { url: a.href });
    }
  });
})();
)JS";

// The window's display seen in physical pixels: GDK works in logical ones.
class GdkMonitorSource final : public MonitorSource {
  public:
    // The window is borrowed without taking a reference, so it must outlive this object.
    explicit GdkMonitorSource(GtkWindow* window) : window_(window) {}

    std::expected<std::vector<Monitor>, std::string> monitors() override {
        return on_main([this]() -> std::expected<std::vector<Monitor>, std::string> {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
            if (display == nullptr) {
                return std::unexpected("no display");
            }
            std::vector<Monitor> list;
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                list.push_back(describe(gdk_display_get_monitor(display, i)));
            }
            return list;
        });
    }

    std::expected<std::optional<Monitor>, std::string> primary_monitor() override {
        return on_main([this]() -> std::expected<std::optional<Monitor>, std::string> {
            GdkMonitor* monitor =
                gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(window_)));
            // A display without a primary monitor is an answer, not a failure, so the empty
            // optional is returned as the value.
            if (monitor == nullptr) {
                return std::optional<Monitor>();
            }
            return describe(monitor);
        });
    }

    std::expected<PointerPosition, std::string> pointer_position() override {
        return on_main([this]() -> std::expected<PointerPosition, std::string> {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
            GdkSeat* seat = gdk_display_get_default_seat(display);
            // The display may have no seat, and a seat may have no pointer; both cases end in the
            // same error.
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            if (pointer == nullptr) {
                return std::unexpected("no pointer device");
            }
            GdkScreen* screen = nullptr;
            int x = 0;
            int y = 0;
            gdk_device_get_position(pointer, &screen, &x, &y);
            // At scale 2 a pointer at logical 960 is reported as 1920, the physical unit in which
            // describe gives the monitor areas.
            const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
            return PointerPosition{static_cast<double>(x) * scale, static_cast<double>(y) * scale};
        });
    }

    std::expected<InnerSize, std::string> inner_size() override {
        return on_main([this]() -> std::expected<InnerSize, std::string> {
            int width = 0;
            int height = 0;
            // GTK gives the size in logical pixels and without the window manager's decorations.
            gtk_window_get_size(window_, &width, &height);
            const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
            return InnerSize{static_cast<uint32_t>(width * scale),
                             static_cast<uint32_t>(height * scale)};
        });
    }

    std::expected<void, std::string> set_position(int32_t x, int32_t y) override {
        on_main([this, x, y] {
            // The way back from the queries' scaling: physical pixels are divided into logical
            // ones, and the division drops the remainder, so 261 at scale 2 becomes 130. The move
            // is a request to the window manager that yields no result, hence the success returned
            // below.
            const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
            gtk_window_move(window_, x / scale, y / scale);
        });
        return {};
    }

  private:
    static Monitor describe(GdkMonitor* monitor) {
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        Monitor described;
        // GDK may know no model; the name then stays unset, and placement cannot remember this
        // monitor.
        if (const char* model = gdk_monitor_get_model(monitor)) {
            described.name = model;
        }
        // The area is logical, so a monitor at x = 960 with scale 2 is reported with its left edge
        // at 1920.
        described.left = area.x * scale;
        described.top = area.y * scale;
        described.width = static_cast<uint32_t>(area.width * scale);
        described.height = static_cast<uint32_t>(area.height * scale);
        return described;
    }

    GtkWindow* window_;
};

// Answers a request for the program's scheme from the context's assets. An address outside the
// origin, a context without assets and a path that does not resolve all end in the same not-found
// error.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* context = static_cast<const app_context::AppContext*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view text(uri ? uri : "");
    // substr throws when it starts past the end, so the start is capped for an address shorter
    // than the origin. The rest is used only once the prefix has been confirmed.
    std::string_view rest = text.substr(std::min(text.size(), ORIGIN.size()));
    std::optional<assets::ResolvedAsset> asset;
    if (text.starts_with(ORIGIN) && context->assets != nullptr) {
        // The bare origin has nothing after it and is resolved as the root path.
        asset = assets::resolve(*context->assets, rest.empty() ? "/" : rest);
    }
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        // The request does not take the error over, so it is freed here.
        g_error_free(error);
        return;
    }
    // WebKit reads the stream after this function has returned, so the body moves to the heap. The
    // bytes object refers to it without a copy and deletes the string when its last reference
    // goes.
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer b) { delete static_cast<std::string*>(b); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    // The response takes these headers over when they are set below, which is why they are missing
    // from the releases at the end.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(ORIGIN).c_str());
    if (asset->content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    asset->content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request now holds what it needs; these calls drop only this function's own references.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The JSON the bridge sends back: a reply value, or an error text.
void answer(WebKitScriptMessageReply* reply, JSCContext* js, const CommandReply& result) {
    // A good result resolves the page's promise with the value, a bad one rejects it with a text.
    // The context has to be alive here, since the value is created in it.
    if (result.ok) {
        JSCValue* value = jsc_value_new_from_json(js, result.json.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        // An error is JSON as well: a JSON string is unwrapped, so the page sees the text without
        // quotes. Other JSON, or text that does not parse, is passed on as it stands.
        const auto text = nlohmann::json::parse(result.json, nullptr, false);
        webkit_script_message_reply_return_error_message(
            reply, text.is_string() ? text.get<std::string>().c_str() : result.json.c_str());
    }
}

}  // namespace

// What the window owns and borrows. The raw pointers are not deleted by this struct; the owned
// parts are destroyed from the last member up, so their order matters.
struct WindowShell::State {
    const app_context::AppContext* context = nullptr;
    // Null until set_handler is called; the bridge refuses messages in the meantime.
    CommandHandler* handler = nullptr;
    LinkPlugins* plugins = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<GdkMonitorSource> monitors;
    // Shared between the plugin router, which is given it, and emit_all, which looks up whom to
    // call. A starting page load clears the main view's entries.
    plugins::EventListeners listeners;
    std::unique_ptr<plugins::GtkPluginHost> plugin_host;
    // Before the router, which calls them.
    std::unique_ptr<plugins::UpdaterUpdates> updates;
    std::unique_ptr<plugins::UpdateCalls> update_calls;
    std::unique_ptr<plugins::PluginRouter> plugin_router;
    std::unique_ptr<picker::GtkPickerLauncher> picker;
};

namespace {

// Returning TRUE tells WebKit that the reply is taken care of, be it now or later. A path that
// answers later must hold a reference to the reply until then.
gboolean on_bridge_message(WebKitUserContentManager*,
                           JSCValue* message,
                           WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* state = static_cast<WindowShell::State*>(data);
    // Only the program's own pages in the main window reach the commands.
    const char* uri = webkit_web_view_get_uri(state->view);
    const std::string_view current(uri ? uri : "");
    const bool own_page = current.starts_with(ORIGIN) &&
                          (current.size() == ORIGIN.size() || current[ORIGIN.size()] == '/');
    if (!own_page || state->handler == nullptr) {
        webkit_script_message_reply_return_error_message(reply, "command bridge refused");
        return TRUE;
    }
    char* json_text = jsc_value_to_json(message, 0);
    // Parsed without exceptions, since none may pass through the C code that calls this function.
    // Bad text gives a discarded value, which the object test below turns away.
    auto parsed = nlohmann::json::parse(json_text ? json_text : "", nullptr, false);
    g_free(json_text);
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed command call");
        return TRUE;
    }
    std::string name = parsed["cmd"].get<std::string>();
    // A call without args is passed on with JSON null in their place.
    nlohmann::json args = parsed.contains("args") ? parsed["args"] : nlohmann::json();
    JSCContext* js = jsc_value_get_context(message);
    if (state->plugins != nullptr) {
        // These plugins answer at once on this thread, so the reply needs no extra reference. A
        // name they do not serve gives no result and moves on to the next receiver.
        if (const auto served = state->plugins->handle(name, args)) {
            answer(reply, js, *served);
            return TRUE;
        }
    }
    // From here the answer may come after this function has returned, so the context and the reply
    // are kept alive. The path that answers has to release both exactly once.
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    // A command may finish on another thread, so the answer and the releases are posted to the
    // main thread. The sender may be used once only: a second use would touch released objects.
    ReplySender send = [reply, js](CommandReply result) {
        post_to_main([reply, js, result = std::move(result)] {
            answer(reply, js, result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    };
    // Until serve_plugins has built the router, a plugin name goes on to the command handler like
    // any other.
    if (plugins::PluginRouter::is_plugin_call(name) && state->plugin_router) {
        state->plugin_router->handle(plugins::PluginCall{
            std::move(name), std::move(args), MAIN_VIEW, std::string(ORIGIN), std::move(send)});
        return TRUE;
    }
    // The name is copied while the rest is moved, because the declined branch still needs it for
    // its error text.
    if (state->handler->handle(CommandCall{name, std::move(args), std::move(send)}) ==
        Dispatch::Declined) {
        // The call was not taken, so its sender was dropped unused: answer here.
        post_to_main([reply, js, name] {
            webkit_script_message_reply_return_error_message(reply,
                                                             unknown_command_error(name).c_str());
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    }
    return TRUE;
}

}  // namespace

WindowShell::WindowShell(const app_context::AppContext& context)
    : state_(std::make_unique<State>()) {
    // Kept by address and also given to WebKit as the data of serve_asset, so the context must
    // outlive the shell.
    state_->context = &context;
    const app_context::WindowConfig* config = context.window("main");
    QX_CHECK(config != nullptr, "the application context defines the main window");

    WebKitWebContext* web = webkit_web_context_get_default();
    // The scheme has to be known before the first address is loaded, or nothing would serve that
    // page.
    webkit_web_context_register_uri_scheme(web, SCHEME, serve_asset,
                                           const_cast<app_context::AppContext*>(&context), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    // Secure keeps the pages from counting as insecure content, and CORS-enabled lets the scheme
    // take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected at document start, the bridge objects exist before the page's own scripts run.
    // Embedded frames do not get them, since only the top frame is injected.
    WebKitUserScript* script =
        webkit_user_script_new(USER_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_HANDLER,
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::vorlix",
                     G_CALLBACK(on_bridge_message), state_.get());

    // Context and content manager can be set only while the view is being constructed, so both are
    // passed here. The scheme and the script are already attached to them.
    state_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                                "user-content-manager", content, nullptr));
    // The view holds a reference of its own by now.
    g_object_unref(content);
    // GDK takes fractions of one: 0x2B is 43, and 43 / 255 is about 0.17. The colour shows
    // wherever the page has not painted yet.
    const GdkRGBA page{0x2B / 255.0, 0x2E / 255.0, 0x39 / 255.0, 1.0};
    webkit_web_view_set_background_color(state_->view, &page);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state_->window = GTK_WINDOW(window);
    gtk_window_set_title(state_->window, config->title.c_str());
    const int width = static_cast<int>(config->width);
    const int height = static_cast<int>(config->height);
    gtk_window_set_default_size(state_->window, width, height);
    GdkGeometry limits{};
    limits.min_width = static_cast<int>(config->min_width);
    limits.min_height = static_cast<int>(config->min_height);
    // The mask marks the minimum size as the only valid part of limits, so its other fields are
    // ignored.
    gtk_window_set_geometry_hints(state_->window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(state_->window, config->resizable);
    if (config->center) {
        gtk_window_set_position(state_->window, GTK_WIN_POS_CENTER);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state_->view));
    // Only the view is shown here. The window itself stays hidden until one of the show operations
    // presents it.
    gtk_widget_show(GTK_WIDGET(state_->view));
    // Closing only hides: the window lives as long as the process.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                         // TRUE stops GTK's default handling, which would destroy the window and
                         // leave the pointers in State dangling.
                         gtk_widget_hide(w);
                         return TRUE;
                     }),
                     nullptr);
    // Both are built on the window, so they cannot be made any earlier.
    state_->monitors = std::make_unique<GdkMonitorSource>(state_->window);
    state_->plugin_host = std::make_unique<plugins::GtkPluginHost>(state_->window, state_->view);
    // A new page starts without the callbacks its predecessor subscribed.
    g_signal_connect(state_->view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load, gpointer data) {
                         // WebKit reports several stages for one load. Clearing at the first
                         // leaves alone the subscriptions that the new page makes later in the
                         // same load.
                         if (load == WEBKIT_LOAD_STARTED) {
                             static_cast<State*>(data)->listeners.forget_view(MAIN_VIEW);
                         }
                     }),
                     state_.get());

    // Loading comes last, once the scheme, the script and the signals are in place. The configured
    // path is appended as it stands and has to bring its own leading slash.
    const std::string url = std::string(ORIGIN) + config->url;
    webkit_web_view_load_uri(state_->view, url.c_str());
}

// Defined here because the unique_ptr can delete State only where that type is complete.
WindowShell::~WindowShell() = default;

// Borrowed: the handler must live as long as messages can arrive.
void WindowShell::set_handler(CommandHandler* handler) {
    state_->handler = handler;
}

// The link plugins may be absent; the bridge then goes straight on to the router and the handler.
void WindowShell::set_link_plugins(LinkPlugins* plugins) {
    state_->plugins = plugins;
}

// Builds from the bottom up: the updates, the calls over them, then the router that is handed
// those calls. The window must exist already, since the plugin host made with it is passed along.
void WindowShell::serve_plugins(CommandRuntime& runtime) {
    state_->updates =
        std::make_unique<plugins::UpdaterUpdates>(updater::config_from_context(*state_->context));
    state_->update_calls = std::make_unique<plugins::UpdateCalls>(*state_->updates);
    state_->plugin_router = std::make_unique<plugins::PluginRouter>(
        state_->context->permissions, std::string(ORIGIN), *state_->plugin_host, *this,
        state_->listeners, runtime, state_->update_calls.get());
    state_->picker = std::make_unique<picker::GtkPickerLauncher>(state_->window);
    // The router gets a plain pointer; State keeps the ownership of the picker.
    state_->plugin_router->set_picker(state_->picker.get());
}

WebKitWebView* WindowShell::web_view() const {
    return state_->view;
}

std::string WindowShell::package_version() const {
    return state_->context->version.text();
}

void WindowShell::emit_all(std::string_view event, std::string_view payload_json) {
    nlohmann::json subscriptions = nlohmann::json::array();
    // The subscribers are looked up at the time of the call, not when the script runs.
    for (const plugins::Listener& listener : state_->listeners.listeners_of(event)) {
        if (listener.view == MAIN_VIEW) {
            // Appends a pair such as [7, 12], listener number first, which is the shape
            // emit_from_native takes apart.
            subscriptions.push_back({listener.id, listener.handler});
        }
    }
    // The leading test covers a page where the bridge object does not exist. The event name is
    // escaped by dump, but the payload goes in unchanged and must be valid JSON, such as
    // {"message":"x"}; other text could break the whole script.
    const std::string script =
        "window.__VORLIX_INTERNALS__ && window.__VORLIX_INTERNALS__.emit_from_native(" +
        nlohmann::json(std::string(event)).dump() + ", " + std::string(payload_json) + ", " +
        subscriptions.dump() + ");";
    State* state = state_.get();
    // The task owns a copy of the script, as this method may return before it runs. A length of -1
    // has WebKit read up to the terminating zero.
    post_to_main([state, script] {
        webkit_web_view_evaluate_javascript(state->view, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
}

void WindowShell::show_and_focus_main_window() {
    // Placement comes before the show, so a hidden window appears in its final position instead of
    // jumping there.
    move_window_to_active_monitor(*state_->monitors);
    State* state = state_.get();
    on_main([state] {
        gtk_widget_show(GTK_WIDGET(state->window));
        gtk_window_present(state->window);
        gtk_window_deiconify(state->window);
    });
    QX_LOG(quarrix::Level::Info, LOG_TARGET, "Main window shown and focused");
}

// Differs from the full way in two points: the window is not unminimised, and the show is posted,
// so the log line can come before the window appears.
void WindowShell::show_main_window() {
    move_window_to_active_monitor(*state_->monitors);
    State* state = state_.get();
    post_to_main([state] {
        gtk_widget_show(GTK_WIDGET(state->window));
        gtk_window_present(state->window);
    });
    QX_LOG(quarrix::Level::Info, LOG_TARGET, "Main window is now visible");
}

void WindowShell::toggle_window_visibility() {
    State* state = state_.get();
    on_main([state] {
        GtkWidget* window = GTK_WIDGET(state->window);
        // GTK counts a minimised or covered window as visible, so toggling hides such a window
        // instead of raising it.
        if (gtk_widget_get_visible(window)) {
            gtk_widget_hide(window);
        } else {
            gtk_widget_show(window);
            gtk_window_present(state->window);
        }
    });
}

void WindowShell::show_and_focus_in_place() {
    State* state = state_.get();
    // A window that is already shown is only raised and focused, since showing it again changes
    // nothing.
    on_main([state] {
        gtk_widget_show(GTK_WIDGET(state->window));
        gtk_window_present(state->window);
    });
}

bool WindowShell::is_window_visible() {
    State* state = state_.get();
    // This is GTK's own flag, not whether the user can see the window. The comparison turns its
    // integer into a bool.
    return on_main([state] { return gtk_widget_get_visible(GTK_WIDGET(state->window)) != 0; });
}

void WindowShell::copy_to_clipboard(std::string_view text) {
    // Copied to a string because a view need not end in a zero. The length is passed as well, so
    // the text is not measured by its terminator.
    on_main([text = std::string(text)] {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (clipboard == nullptr) {
            return;
        }
        gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
        // Asks for the text to be stored with the clipboard manager, so it can be pasted even
        // after the program has ended.
        gtk_clipboard_store(clipboard);
    });
}

namespace {

// Builds the context on a thread with a stack of its own size: the generated tables are
// large. A failure there ends the process with 101.
app_context::AppContext build_context() {
    struct Slot {
        std::optional<app_context::AppContext> context;
    } slot;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Has to be set before the thread is created, which is when the size is read. The product is
    // 8388608 bytes, the 8MiB of the message below.
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    // The error number is the return value and errno is not set, hence strerror on failed further
    // down.
    const int failed = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            // No exception may leave a thread's start routine, so both handlers end the process.
            // _Exit skips static destructors and exit handlers, which would otherwise run on this
            // thread while the first one waits.
            try {
                static_cast<Slot*>(data)->context = app_context::create_app_context();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "the application context failed during creation: %s\n",
                             e.what());
                std::_Exit(101);
            } catch (...) {
                std::fprintf(stderr, "the application context failed during creation\n");
                std::_Exit(101);
            }
            return nullptr;
        },
        &slot);
    pthread_attr_destroy(&attr);
    if (failed != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                     std::strerror(failed));
        std::abort();
    }
    // The join makes the thread's write visible here and keeps slot alive until it is done. The
    // optional is filled by now, since a failed creation has already ended the process.
    pthread_join(thread, nullptr);
    return std::move(*slot.context);
}

}  // namespace

// Does not return to its caller: every way out ends the process. The statics are destroyed in
// reverse at exit, so the handler goes before the shell it uses, and the shell before the context.
void show() {
    // Before any window exists: a later launch hands over here and ends.
    static std::unique_ptr<SingleInstance> instance = claim_single_instance();
    // Must come before the GTK initialisation, which opens the display and so settles the back
    // end. Placing the window by coordinates works on X11 but not on Wayland.
    gdk_set_allowed_backends("x11");
    // Unlike gtk_init, this reports a display that cannot be opened, so the program can print its
    // own message and exit with 1.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "vorlix: cannot open the display\n");
        std::exit(1);
    }
    static CommandRuntime runtime;
    static app_context::AppContext context = build_context();
    static WindowShell shell(context);
    static CommandHandler handler(command_table(), runtime, shell);
    // The handler is built over the shell and the shell needs the handler to serve messages, so
    // this second half of the link is made afterwards.
    shell.set_handler(&handler);
    start_link_services(shell, runtime, *instance);
    // Done before the main loop starts delivering messages, so the first plugin calls of the page
    // find the router.
    shell.serve_plugins(runtime);
    indexing_commands::install_rebuild();
    // The task names shell and context without capturing them, which works because both are
    // static. The tray is built before the window is shown, so a tray failure ends the process
    // with 1 and no window appears.
    post_to_main([] {
        utils::cleanup_old_logs(7);
        if (auto tray = build_shell_tray(shell, context); !tray) {
            std::fprintf(stderr, "vorlix: setup failed: %s\n", tray.error().c_str());
            std::exit(1);
        }
        shell.show_and_focus_main_window();
    });
    gtk_main();
    // Reached once the main loop has been told to quit. Exiting here runs the static destructors
    // on the main thread.
    std::exit(0);
}

}  // namespace vorlix::ui
