#include "src/ui/picker/gtk_picker_launcher.h"

#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "src/ui/gtk_main_thread.h"

namespace vorlix::ui::picker {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::ui::picker";

using Outcome = quarrix::Result<PickOutcome, std::string>;

// One shown picker, owned by GTK's main thread from its opening until its window is gone.
struct Shown {
    std::string origin;
    std::promise<Outcome> answer;
    bool answered = false;
    GtkWidget* window = nullptr;
    // Messages count only while the view shows the picker document: a page it navigated to
    // is refused. The ephemeral context has no program scheme, so nothing of the program's is
    // reachable from it.
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;

    void settle(Outcome outcome) {
        if (answered) {
            return;
        }
        answered = true;
        answer.set_value(std::move(outcome));
        // Not from inside a signal of the view being destroyed: once the main loop is idle.
        if (window != nullptr) {
            g_idle_add(
                [](gpointer w) -> gboolean {
                    gtk_widget_destroy(GTK_WIDGET(w));
                    g_object_unref(w);
                    return G_SOURCE_REMOVE;
                },
                g_object_ref(window));
        }
    }
};

bool under_origin(std::string_view uri, const std::string& origin) {
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

// Whether the view still shows the picker document, under its own origin.
bool shows_document(WebKitWebView* view, const std::string& origin) {
    const char* uri = webkit_web_view_get_uri(view);
    return under_origin(uri ? uri : "", origin);
}

gboolean on_message(WebKitUserContentManager*,
                    JSCValue* message,
                    WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* shown = static_cast<Shown*>(data);
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    if (!jsc_value_is_string(message) || !shows_document(shown->view, shown->origin)) {
        QX_LOG(quarrix::Level::Warn, LOG_TARGET, "a picker message was refused");
        return TRUE;
    }
    char* text = jsc_value_to_string(message);
    Outcome outcome = read_picker_message(text ? text : "");
    g_free(text);
    if (!outcome) {
        QX_LOG(quarrix::Level::Warn, LOG_TARGET, "picker message refused: {}", outcome.error());
    }
    shown->settle(std::move(outcome));
    return TRUE;
}

// The window owns `shown` from here on and frees it when it is destroyed.
void open_window(std::unique_ptr<Shown> owned, GtkWindow* parent, const std::string& document) {
    Shown* shown = owned.release();
    // One for every picker of the process, kept to its end.
    static WebKitWebContext* const web = webkit_web_context_new_ephemeral();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::picker", G_CALLBACK(on_message),
                     shown);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(MESSAGE_HANDLER).c_str(), nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                              "user-content-manager", content, nullptr));
    shown->view = view;
    shown->content = content;
    g_object_unref(content);

    shown->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(shown->window);
    gtk_window_set_title(window, "Google Drive");
    gtk_window_set_default_size(window, 1051, 650);
    if (parent != nullptr) {
        gtk_window_set_transient_for(window, parent);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Closing the window is a cancel; the state goes with the window.
    g_signal_connect(shown->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         std::unique_ptr<Shown> s(static_cast<Shown*>(data));
                         // The content manager may outlive the window a while.
                         g_signal_handlers_disconnect_by_data(s->content, s.get());
                         s->window = nullptr;
                         s->settle(PickOutcome{});
                     }),
                     shown);
    webkit_web_view_load_html(view, document.c_str(), (shown->origin + "/").c_str());
    gtk_widget_show_all(shown->window);
}

std::mutex& open_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

GtkPickerLauncher::GtkPickerLauncher(GtkWindow* parent, std::string loader_url, std::string origin)
    : parent_(parent), loader_url_(std::move(loader_url)), origin_(std::move(origin)) {}

quarrix::Result<PickOutcome, std::string> GtkPickerLauncher::pick(const PickerConfig& config) {
    QX_CHECK(!g_main_context_is_owner(g_main_context_default()),
             "the picker is waited for on a worker, never on GTK's main thread");
    std::unique_lock one(open_mutex(), std::try_to_lock);
    if (!one.owns_lock()) {
        return quarrix::Err{std::string("the file picker is already open")};
    }
    const std::string document = picker_document(config, loader_url_, origin_);
    auto shown = std::make_unique<Shown>();
    shown->origin = origin_;
    std::future<Outcome> answer = shown->answer.get_future();
    on_main([&] { open_window(std::move(shown), parent_, document); });
    return answer.get();
}

}  // namespace vorlix::ui::picker
