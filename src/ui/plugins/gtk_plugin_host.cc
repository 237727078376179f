/*
 * Carries out the plug-ins' desktop requests with GTK, GIO and the default applications. Dialogs
 * and window changes are passed to GTK's main thread through on_main, and the calling method
 * returns once the result is back. Two signal handlers on the web view record the latest button
 * press, which start_dragging needs because its request comes after the event itself is gone. The
 * handlers point into State, so it must stay at one address and be disconnected before it is
 * freed.
 */
#include "src/ui/plugins/gtk_plugin_host.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "engine/common/log.h"

#include "src/open_path.h"
#include "src/ui/gtk_main_thread.h"
#include "src/ui/plugins/process_control.h"

namespace vorlix::ui::plugins {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::ui::plugins";
constexpr std::string_view MAIN_WINDOW = "main";
// A file manager that does not answer by then is taken as absent.
constexpr int SHOW_ITEMS_TIMEOUT_MS = 3000;

// The press that a page's drag starts from: the bridge call arrives after the event has been
// handled, so the event is kept until its button comes up.
struct Press {
    bool held = false;
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
};

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    // GDK reports a double click with an additional event of another type; only plain presses are
    // recorded.
    if (event->type == GDK_BUTTON_PRESS) {
        *static_cast<Press*>(data) =
            Press{true, event->button, event->x_root, event->y_root, event->time};
    }
    // FALSE lets the event go on to the web view, so the page still gets its clicks.
    return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton*, gpointer data) {
    // The button, position and time stay behind, so `held` must be checked before they are used.
    static_cast<Press*>(data)->held = false;
    return FALSE;
}

quarrix::Result<void, std::string> no_such_window(const std::string& label) {
    return quarrix::Err{fmt::format("window not found: {}", label)};
}

// Asks the desktop's file manager to show the item selected; false when none answers.
bool show_items(const std::string& path) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Without a session bus there is nobody to ask, and the caller falls back to opening the
    // folder.
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // Gives null for a path that is not absolute; the call is then skipped and the result is
    // false.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    bool shown = false;
    if (uri != nullptr) {
        // The "^as" format reads the array up to its null entry, so that entry must stay last.
        const gchar* uris[] = {uri, nullptr};
        // Blocks the calling thread until a reply, an error or the timeout. The call takes over
        // the floating parameter variant, so it is not released here.
        GVariant* result = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, SHOW_ITEMS_TIMEOUT_MS, nullptr, &error);
        // Any reply counts as shown; its content is not read.
        shown = result != nullptr;
        if (result != nullptr) {
            g_variant_unref(result);
        } else {
            QX_LOG(quarrix::Level::Debug, LOG_TARGET, "no file manager on the session bus: {}",
                   error ? error->message : "");
            g_clear_error(&error);
        }
        g_free(uri);
    }
    // g_bus_get_sync handed over a reference, which is given back on both the success and the
    // failure path.
    g_object_unref(bus);
    return shown;
}

GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") {
        return GTK_MESSAGE_WARNING;
    }
    if (kind == "error") {
        return GTK_MESSAGE_ERROR;
    }
    // An unknown or empty kind falls back to a question.
    return kind == "info" ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
}

}  // namespace

struct GtkPluginHost::State {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    Press press;  // main thread only
};

GtkPluginHost::GtkPluginHost(GtkWindow* window, WebKitWebView* view)
    : state_(std::make_unique<State>()) {
    state_->window = window;
    state_->view = view;
    // Both handlers get the address of the same Press, which lets the destructor remove them with
    // one call.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), &state_->press);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), &state_->press);
}

GtkPluginHost::~GtkPluginHost() {
    // Runs before `state_` is destroyed, as members go after the destructor's body; the view must
    // still exist at this point.
    g_signal_handlers_disconnect_by_data(state_->view, &state_->press);
}

void GtkPluginHost::open_path(const std::string& path) {
    utils::open_with_default_application(path);
}

void GtkPluginHost::open_url(const std::string& url) {
    utils::open_with_default_application(url);
}

void GtkPluginHost::reveal_item_in_dir(const std::string& path) {
    // The fallback opens the parent folder without selecting the item.
    if (!show_items(path)) {
        utils::open_with_default_application(utils::parent_folder(path));
    }
}

bool GtkPluginHost::confirm(const ConfirmRequest& request) {
    State* state = state_.get();
    // The request can be captured by reference because on_main hands back the lambda's result, so
    // the lambda has finished before this method returns.
    return on_main([state, &request] {
        // The message goes through "%s", so a percent sign in it is shown as text and not read as
        // a format.
        GtkWidget* dialog =
            gtk_message_dialog_new(state->window, GTK_DIALOG_MODAL, message_type(request.kind),
                                   GTK_BUTTONS_NONE, "%s", request.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        if (!request.ok_only) {
            gtk_dialog_add_button(
                GTK_DIALOG(dialog),
                request.cancel_label.empty() ? "Cancel" : request.cancel_label.c_str(),
                GTK_RESPONSE_CANCEL);
        }
        gtk_dialog_add_button(GTK_DIALOG(dialog),
                              request.ok_label.empty() ? "OK" : request.ok_label.c_str(),
                              GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        // Runs a nested main loop, so other GTK callbacks can run while the dialog is open.
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        // Closing the window or pressing Escape gives another response and counts as a refusal,
        // also when OK is the only button.
        return response == GTK_RESPONSE_OK;
    });
}

std::vector<std::string> GtkPluginHost::open(const OpenRequest& request) {
    State* state = state_.get();
    return on_main([state, &request] {
        const GtkFileChooserAction action = request.directory
                                                ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(request.title.c_str(), state->window, action, "Cancel",
                                        GTK_RESPONSE_CANCEL, "Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, request.multiple);
        if (!request.default_path.empty()) {
            gtk_file_chooser_set_current_folder(chooser, request.default_path.c_str());
        }
        // Stays empty when the user cancels, which is how the caller learns of it.
        std::vector<std::string> chosen;
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* n = names; n != nullptr; n = n->next) {
                chosen.emplace_back(static_cast<const char*>(n->data));
            }
            // The list and its strings belong to the caller; they are freed only after each name
            // has been copied.
            g_slist_free_full(names, g_free);
        }
        gtk_widget_destroy(dialog);
        return chosen;
    });
}

void GtkPluginHost::exit(int code) {
    exit_now(code);
}

quarrix::Result<void, std::string> GtkPluginHost::restart() {
    return restart_self();
}

quarrix::Result<void, std::string> GtkPluginHost::start_dragging(const std::string& window) {
    // The label is checked first, so a wrong one never reaches the main thread.
    if (window != MAIN_WINDOW) {
        return no_such_window(window);
    }
    State* state = state_.get();
    return on_main([state]() -> quarrix::Result<void, std::string> {
        // Read on the main thread, where the handlers write it, so no lock is needed. A button
        // already released by now means there is no drag to start.
        if (!state->press.held) {
            return quarrix::Err{std::string("no pointer button is held on the window")};
        }
        const Press& p = state->press;
        // The window manager takes over the move and needs the data of the original press. Root
        // coordinates are cut to whole pixels, so 812.6 becomes 812.
        gtk_window_begin_move_drag(state->window, static_cast<gint>(p.button),
                                   static_cast<gint>(p.x_root), static_cast<gint>(p.y_root),
                                   p.time);
        return {};
    });
}

quarrix::Result<void, std::string> GtkPluginHost::toggle_maximize(const std::string& window) {
    if (window != MAIN_WINDOW) {
        return no_such_window(window);
    }
    State* state = state_.get();
    on_main([state] {
        // A window of fixed size is left alone, and the caller still gets success.
        if (!gtk_window_get_resizable(state->window)) {
            return;
        }
        if (gtk_window_is_maximized(state->window)) {
            gtk_window_unmaximize(state->window);
        } else {
            gtk_window_maximize(state->window);
        }
    });
    return {};
}

}  // namespace vorlix::ui::plugins
