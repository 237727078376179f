/*
 * Serves the pages' plug-in calls. A call is posted to the command runtime, where a worker holds
 * it against the permission set, looks its name up in a table of functions and runs the one found.
 * That function decodes its arguments, asks the desktop host, the app handle, the listener table
 * or the updater to act, and builds the reply, which goes back through the call's own sender. The
 * permission check comes before the lookup, so the functions can count on a granted name. Between
 * calls the functions share no state of their own, so several workers may run them at once.
 */
#include "src/ui/plugins/plugin_router.h"

#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "src/ui/app_handle.h"
#include "src/ui/command_runtime.h"
#include "src/ui/picker/picker_launcher.h"
#include "src/ui/plugins/event_listeners.h"
#include "src/ui/plugins/plugin_host.h"
#include "src/ui/plugins/updates.h"

namespace vorlix::ui::plugins {

namespace {

using Json = nlohmann::json;

constexpr std::string_view LOG_TARGET = "vorlix::ui::plugins";

// What one operation works with. It holds references and owns nothing, so it must not outlive the
// call it was built for. `open_dialog` and `listen` build a second one around a changed copy of
// the call. `updates` is a pointer because a shell may have no updater, and the updater operations
// test it for null first.
struct Served {
    const PluginCall& call;
    PluginHost& host;
    AppHandle& app;
    EventListeners& listeners;
    UpdateCalls* updates;
};

// The decoded arguments of one call, or the argument error that ends it.
using Args = quarrix::Result<std::vector<ArgValue>, std::string>;

// The values come back in the order of the rules: the value at index 1 belongs to the second rule.
// The functions read them by that index, so moving or inserting a rule means changing the indexes
// too. The span points into the caller's braced list, which lives just until the calling statement
// ends.
Args decode(const Served& s, std::initializer_list<ArgRule> rules) {
    return decode_args(s.call.name, std::span<const ArgRule>(rules.begin(), rules.size()),
                       CallArgs(s.call.args), s.app);
}

// Moves the text out, so an index can be read this way once. Asking for an index whose rule is not
// `ArgKind::Text` makes `std::get` throw, which `handle` turns into an "internal error" reply.
std::string text(std::vector<ArgValue>& values, size_t i) {
    return std::move(std::get<std::string>(values[i]));
}

// A missing text and an empty one look the same after this. Where the difference matters, as for
// `with`, the optional itself is tested instead.
std::string optional_text(std::vector<ArgValue>& values, size_t i) {
    return std::get<std::optional<std::string>>(values[i]).value_or("");
}

// A flag the page leaves out counts as false.
bool optional_flag(std::vector<ArgValue>& values, size_t i) {
    return std::get<std::optional<bool>>(values[i]).value_or(false);
}

// Names both the argument and the operation, for example "argument `path` of
// `plugin:opener|open_path`: expected an absolute path".
CommandReply argument_error(const Served& s, std::string_view key, std::string_view what) {
    return error_reply(fmt::format("argument `{}` of `{}`: {}", key, s.call.name, what));
}

// Success carries no value, so the page gets null; a failure passes the host's text on unchanged.
CommandReply from_result(const quarrix::Result<void, std::string>& result) {
    return result ? null_reply() : error_reply(result.error());
}

// Page text reaches "xdg-open" as an argument, so a relative one ("-a/x") would be read as an
// option; opening with a program the page names would let it run anything.
CommandReply open_path(const Served& s) {
    Args args = decode(s, {{"path", ArgKind::Text}, {"with", ArgKind::OptionalText}});
    if (!args) {
        return error_reply(args.error());
    }
    // Tests whether a program was given, not which one. A null `with` counts as not given and goes
    // through.
    if (std::get<std::optional<std::string>>((*args)[1])) {
        return argument_error(s, "with", "opening with a chosen program is not supported");
    }
    const std::string path = text(*args, 0);
    // An empty path fails here too, since it has no first character to match.
    if (!path.starts_with('/')) {
        return argument_error(s, "path", "expected an absolute path");
    }
    s.host.open_path(path);
    return null_reply();
}

CommandReply open_url(const Served& s) {
    Args args = decode(s, {{"url", ArgKind::Text}, {"with", ArgKind::OptionalText}});
    if (!args) {
        return error_reply(args.error());
    }
    if (std::get<std::optional<std::string>>((*args)[1])) {
        return argument_error(s, "with", "opening with a chosen program is not supported");
    }
    s.host.open_url(text(*args, 0));
    return null_reply();
}

// Takes `path` or, as newer pages send it, `paths`.
CommandReply reveal_item_in_dir(const Served& s) {
    std::vector<std::string> paths;
    const Json& args = s.call.args;
    // When both keys are present `paths` wins and `path` is not read. The `contains` test must
    // come before the lookup, because `[]` on a constant JSON object requires the key to exist.
    if (args.is_object() && args.contains("paths")) {
        const Json& list = args["paths"];
        if (!list.is_array() || list.empty()) {
            return argument_error(s, "paths", "expected a non-empty list of texts");
        }
        for (const Json& item : list) {
            // One item of another type refuses the whole list. Without this test `get` would
            // throw, and the page would see an internal error instead of an argument error.
            if (!item.is_string()) {
                return argument_error(s, "paths", "expected a non-empty list of texts");
            }
            paths.push_back(item.get<std::string>());
        }
    } else {
        Args decoded = decode(s, {{"path", ArgKind::Text}});
        if (!decoded) {
            return error_reply(decoded.error());
        }
        paths.push_back(text(*decoded, 0));
    }
    // All paths are checked before the first one is shown. For "/a" and "b" the call fails without
    // "/a" having been revealed; with a single loop the page would get an error after half the
    // work was done.
    for (const std::string& path : paths) {
        if (!path.starts_with('/')) {
            return argument_error(s, "path", "expected an absolute path");
        }
    }
    for (const std::string& path : paths) {
        s.host.reveal_item_in_dir(path);
    }
    return null_reply();
}

// The clipboard belongs to the app handle, not to the plug-in host, so this is answered without
// touching `s.host`.
CommandReply write_text(const Served& s) {
    Args args = decode(s, {{"text", ArgKind::Text}});
    if (!args) {
        return error_reply(args.error());
    }
    s.app.copy_to_clipboard(text(*args, 0));
    return null_reply();
}

// `confirm`, `ask` (Yes and No unless the page names the buttons) and `message` (one button).
CommandReply ask_user(const Served& s, std::string_view ok, std::string_view cancel, bool ok_only) {
    Args args = decode(s, {{"message", ArgKind::Text},
                           {"title", ArgKind::OptionalText},
                           {"kind", ArgKind::OptionalText},
                           {"okButtonLabel", ArgKind::OptionalText},
                           {"cancelButtonLabel", ArgKind::OptionalText}});
    if (!args) {
        return error_reply(args.error());
    }
    // The fields are filled by position, so this order must stay that of `ConfirmRequest`:
    // message, title, kind, the two labels, then the one-button flag. Five of them are texts, and
    // a swap would still compile.
    ConfirmRequest request{text(*args, 0),          optional_text(*args, 1),
                           optional_text(*args, 2), optional_text(*args, 3),
                           optional_text(*args, 4), ok_only};
    // The page's own label wins and the default fills in only for an empty one. `ask` without
    // labels reaches the host with "Yes" and "No"; `confirm` passes empty defaults, so the host
    // sees empty labels.
    if (request.ok_label.empty()) {
        request.ok_label = ok;
    }
    if (request.cancel_label.empty() && !ok_only) {
        request.cancel_label = cancel;
    }
    // Holds the worker until the host has an answer. A message box has nothing to decline, so its
    // answer is dropped and the page gets null; the other two get true or false.
    const bool accepted = s.host.confirm(request);
    return ok_only ? null_reply() : value_reply(accepted);
}

CommandReply confirm(const Served& s) {
    return ask_user(s, "", "", false);
}

CommandReply ask(const Served& s) {
    return ask_user(s, "Yes", "No", false);
}

CommandReply message(const Served& s) {
    return ask_user(s, "", "", true);
}

// The options come inside `options`, or, from simpler callers, as the arguments themselves.
CommandReply open_dialog(const Served& s) {
    // A copy of the call whose arguments can be replaced while the name stays, so argument errors
    // still name the page's operation. Its sender is empty because the reply is returned, not sent
    // from here. It must be declared before `options`, which refers to it.
    PluginCall inner{s.call.name, s.call.args, s.call.view, s.call.page_origin, {}};
    // Once `options` is present, arguments next to it are ignored.
    if (s.call.args.is_object() && s.call.args.contains("options")) {
        inner.args = s.call.args["options"];
    }
    const Served options{inner, s.host, s.app, s.listeners, s.updates};
    Args args = decode(options, {{"directory", ArgKind::OptionalFlag},
                                 {"multiple", ArgKind::OptionalFlag},
                                 {"title", ArgKind::OptionalText},
                                 {"defaultPath", ArgKind::OptionalText}});
    if (!args) {
        return error_reply(args.error());
    }
    OpenRequest request{optional_flag(*args, 0), optional_flag(*args, 1), optional_text(*args, 2),
                        optional_text(*args, 3)};
    const std::vector<std::string> chosen = s.host.open(request);
    // A cancelled dialog answers null, even when several paths were asked for, so the page never
    // sees an empty list.
    if (chosen.empty()) {
        return null_reply();
    }
    // The shape follows the request, not the number of paths: with `multiple` one path still comes
    // as ["/home/ann/picked"], without it as "/home/ann/picked", and paths after the first are
    // dropped.
    return request.multiple ? encode_reply(nlohmann::ordered_json(chosen))
                            : encode_reply(nlohmann::ordered_json(chosen.front()));
}

CommandReply exit_process(const Served& s) {
    // A missing or null code means 0.
    int code = 0;
    if (s.call.args.is_object() && s.call.args.contains("code") && !s.call.args["code"].is_null()) {
        const Json& given = s.call.args["code"];
        // The type is tested first because `get` throws on a text. The range is then compared in
        // 64 bits: 2^40 is refused here, where a plain cast to a 32-bit int would turn it into 0
        // and report success.
        if (!given.is_number_integer() || given.get<int64_t>() < std::numeric_limits<int>::min() ||
            given.get<int64_t>() > std::numeric_limits<int>::max()) {
            return argument_error(s, "code", "expected a whole number");
        }
        code = given.get<int>();
    }
    // Logged before the call, since nothing after `exit` runs in the real program. The null reply
    // is reached with a host that returns.
    QX_LOG(quarrix::Level::Info, LOG_TARGET, "exit requested by the page with code {}", code);
    s.host.exit(code);
    return null_reply();
}

// Logs first, because a restart that works does not come back. In the program a reply from here
// therefore carries the error.
CommandReply restart_process(const Served& s) {
    QX_LOG(quarrix::Level::Info, LOG_TARGET, "restart requested by the page");
    return from_result(s.host.restart());
}

// A missing or empty label means the window the call came from; a web view and its window share
// one label.
std::string window_of(const Served& s, std::vector<ArgValue>& args) {
    std::string label = optional_text(args, 0);
    return label.empty() ? s.call.view : label;
}

CommandReply start_dragging(const Served& s) {
    Args args = decode(s, {{"label", ArgKind::OptionalText}});
    if (!args) {
        return error_reply(args.error());
    }
    return from_result(s.host.start_dragging(window_of(s, *args)));
}

CommandReply toggle_maximize(const Served& s) {
    Args args = decode(s, {{"label", ArgKind::OptionalText}});
    if (!args) {
        return error_reply(args.error());
    }
    return from_result(s.host.toggle_maximize(window_of(s, *args)));
}

// Event names go into the scripts that deliver them: only a plain alphabet is accepted.
bool is_event_name(std::string_view name) {
    // The loop below would accept an empty name, so it is refused separately.
    if (name.empty()) {
        return false;
    }
    // Goes byte by byte, so a letter outside ASCII is refused whether `char` is signed or not.
    // Quotes, brackets, spaces and backslashes fail as well, which keeps a name from ending the
    // script text it is placed in.
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// Refuses an id that does not fit instead of cutting it: 4294967295 passes, while 2^33 would
// become 0 after a cast and could match another callback.
std::optional<uint32_t> as_id(const ArgValue& value) {
    const uint64_t id = std::get<uint64_t>(value);
    if (id > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(id);
}

CommandReply listen(const Served& s) {
    // `target` is decoded for its type alone. The listener is registered for the calling view
    // whatever the target says.
    Args args = decode(
        s,
        {{"event", ArgKind::Text}, {"target", ArgKind::OptionalText}, {"handler", ArgKind::Count}});
    if (!args) {
        // A target given as an object ({"kind": "Any"}) is as good as its text form.
        if (!s.call.args.is_object() || !s.call.args.contains("target") ||
            !s.call.args["target"].is_object()) {
            return error_reply(args.error());
        }
        // Tries again without the object. The copy has no `target`, so the second pass cannot come
        // back here, and any other argument error, such as a missing `handler`, is reported by
        // that pass.
        Json without_target = s.call.args;
        without_target.erase("target");
        PluginCall inner{s.call.name, without_target, s.call.view, s.call.page_origin, {}};
        return listen(Served{inner, s.host, s.app, s.listeners, s.updates});
    }
    const std::string event = text(*args, 0);
    if (!is_event_name(event)) {
        return argument_error(s, "event",
                              "an event name holds only letters, digits, '-', '/', ':' and '_'");
    }
    const std::optional<uint32_t> handler = as_id((*args)[2]);
    if (!handler) {
        return argument_error(s, "handler", "expected a callback id below 2^32");
    }
    // The reply is the listener's id, which the page hands back as `eventId` to stop listening.
    return value_reply(static_cast<uint64_t>(s.listeners.listen(s.call.view, event, *handler)));
}

// A page's own event goes to every page, as the native ones do; `emit_to` names a target, and
// every target is reached since the program has one window.
CommandReply emit(const Served& s) {
    // `payload` has no rule because it may be JSON of any type. The `target` of `emit_to` is not
    // looked at.
    Args args = decode(s, {{"event", ArgKind::Text}});
    if (!args) {
        return error_reply(args.error());
    }
    const std::string event = text(*args, 0);
    if (!is_event_name(event)) {
        return argument_error(s, "event",
                              "an event name holds only letters, digits, '-', '/', ':' and '_'");
    }
    // An event sent without a payload delivers null.
    const Json payload = s.call.args.value("payload", Json());
    // Writes compact JSON. Text that is not valid UTF-8 gets replacement characters; the default
    // error handler would throw instead, and the event would be lost.
    s.app.emit_all(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    return null_reply();
}

CommandReply unlisten(const Served& s) {
    Args args = decode(s, {{"event", ArgKind::Text}, {"eventId", ArgKind::Count}});
    if (!args) {
        return error_reply(args.error());
    }
    // An id too large for 32 bits cannot be one that `listen` gave out, so there is nothing to
    // remove. The page gets null either way and is not told whether a listener was found.
    if (const std::optional<uint32_t> id = as_id((*args)[1])) {
        s.listeners.unlisten(std::get<std::string>((*args)[0]), *id);
    }
    return null_reply();
}

// The updater's operations; a shell without an updater answers that they are not supported.
template <CommandReply (UpdateCalls::*Call)(uint64_t)>
CommandReply update_with_handle(const Served& s) {
    // Comes before the decoding, so a shell without an updater gives the same answer whatever the
    // arguments are.
    if (s.updates == nullptr) {
        return error_reply(app_context::NOT_SUPPORTED);
    }
    Args args = decode(s, {{"rid", ArgKind::Count}});
    if (!args) {
        return error_reply(args.error());
    }
    // The method is fixed by the template argument, so each instance has the plain `Operation`
    // signature and fits the table. The handle keeps its full 64 bits.
    return (s.updates->*Call)(std::get<uint64_t>((*args)[0]));
}

CommandReply check_update(const Served& s) {
    if (s.updates == nullptr) {
        return error_reply(app_context::NOT_SUPPORTED);
    }
    return s.updates->check();
}

using Operation = CommandReply (*)(const Served&);

// Built on the first call, which C++ guards against several threads arriving together, and only
// read afterwards, so no lock is needed. The keys are views and must stay string literals.
// "plugin:picker|open" has no entry because it needs the router's own picker; `serve` handles it.
const std::unordered_map<std::string_view, Operation>& operations() {
    static const std::unordered_map<std::string_view, Operation> TABLE = {
        {"plugin:opener|open_path", &open_path},
        {"plugin:opener|open_url", &open_url},
        {"plugin:opener|reveal_item_in_dir", &reveal_item_in_dir},
        {"plugin:clipboard-manager|write_text", &write_text},
        {"plugin:dialog|confirm", &confirm},
        {"plugin:dialog|ask", &ask},
        {"plugin:dialog|message", &message},
        {"plugin:dialog|open", &open_dialog},
        {"plugin:process|exit", &exit_process},
        {"plugin:process|restart", &restart_process},
        {"plugin:window|start_dragging", &start_dragging},
        {"plugin:window|internal_toggle_maximize", &toggle_maximize},
        {"plugin:event|listen", &listen},
        {"plugin:event|unlisten", &unlisten},
        {"plugin:event|emit", &emit},
        {"plugin:event|emit_to", &emit},
        {"plugin:updater|check", &check_update},
        {"plugin:updater|download", &update_with_handle<&UpdateCalls::download>},
        {"plugin:updater|install", &update_with_handle<&UpdateCalls::install>},
        {"plugin:updater|download_and_install",
         &update_with_handle<&UpdateCalls::download_and_install>},
    };
    return TABLE;
}

}  // namespace

// Keeps a copy of the origin and plain addresses of the rest, owning none of them. `updates` may
// be null.
PluginRouter::PluginRouter(const app_context::PermissionSet& permissions,
                           std::string own_origin,
                           PluginHost& host,
                           AppHandle& app,
                           EventListeners& listeners,
                           CommandRuntime& runtime,
                           UpdateCalls* updates)
    : permissions_(&permissions),
      own_origin_(std::move(own_origin)),
      host_(&host),
      app_(&app),
      listeners_(&listeners),
      runtime_(&runtime),
      updates_(updates) {}

// The task keeps a bare `this` and takes the call over by move, so the arguments and the sender
// live until the worker has finished with them.
void PluginRouter::handle(PluginCall call) {
    runtime_->post([this, call = std::move(call)]() mutable {
        CommandReply reply;
        // Whatever an operation throws becomes an error reply, so the page is not left waiting for
        // an answer.
        try {
            reply = serve(call);
        } catch (...) {
            const std::string failure = quarrix::describe_current_exception();
            QX_LOG(quarrix::Level::Error, LOG_TARGET, "`{}` ended abnormally: {}", call.name,
                   failure);
            reply = error_reply("internal error: " + failure);
        }
        // Kept apart from the block above: if sending fails the error is logged, and the sender is
        // not called a second time with an error reply.
        try {
            call.reply(std::move(reply));
        } catch (...) {
            QX_LOG(quarrix::Level::Error, LOG_TARGET, "reply to `{}` could not be sent: {}",
                   call.name, quarrix::describe_current_exception());
        }
    });
}

CommandReply PluginRouter::serve(const PluginCall& call) {
    // The check sees the view, the page's origin and the arguments as well as the name, so the
    // same operation can be refused for one page and granted to another.
    const app_context::Caller caller{call.view, call.page_origin, own_origin_};
    if (auto verdict = app_context::check_command(*permissions_, call.name, caller, call.args);
        !verdict) {
        return error_reply(verdict.error());
    }
    // Placed after the permission check like the table lookup, so the picker is subject to the
    // same grants.
    if (call.name == "plugin:picker|open") {
        return pick_files(call);
    }
    // Reached with a granted name, so a miss means there is no function for it.
    // "plugin:dialog|save" ends here as not supported, whereas an ungranted name was already
    // answered with "not allowed".
    const auto it = operations().find(call.name);
    if (it == operations().end()) {
        return error_reply(app_context::NOT_SUPPORTED);
    }
    return it->second(Served{call, *host_, *app_, *listeners_, updates_});
}

// Blocks this worker while the picker window is open. The reply is {"action": "cancel"} or
// {"action": "picked", "docs": [{id, name, type, mimeType}...]}.
CommandReply PluginRouter::pick_files(const PluginCall& call) {
    // Null until `set_picker` is called.
    if (picker_ == nullptr) {
        return error_reply(app_context::NOT_SUPPORTED);
    }
    static constexpr ArgRule RULES[] = {
        {"appId", ArgKind::Text}, {"appPickerKey", ArgKind::Text}, {"accessToken", ArgKind::Text}};
    Args args = decode_args(call.name, RULES, CallArgs(call.args), *app_);
    if (!args) {
        return error_reply(args.error());
    }
    // Filled by position: application id, developer key, access token. All three are texts, so a
    // changed order would compile and send the wrong values. The page's `appPickerKey` is the one
    // that becomes `developer_key`.
    const picker::PickerConfig config{text(*args, 0), text(*args, 1), text(*args, 2)};
    const auto outcome = picker_->pick(config);
    // A picker that failed gives an error reply; a user who cancelled gives a successful one with
    // the action "cancel".
    if (!outcome) {
        return error_reply(outcome.error());
    }
    // The ordered type keeps the keys as inserted, so "action" is written before "docs".
    nlohmann::ordered_json reply = {{"action", outcome->picked ? "picked" : "cancel"}};
    if (outcome->picked) {
        // Set before the loop, so a pick without items still answers with an empty list instead of
        // leaving `docs` out.
        reply["docs"] = nlohmann::ordered_json::array();
        for (const picker::PickedItem& item : outcome->items) {
            reply["docs"].push_back({{"id", item.id},
                                     {"name", item.name},
                                     {"type", item.type},
                                     {"mimeType", item.mime_type}});
        }
    }
    return encode_reply(reply);
}

}  // namespace vorlix::ui::plugins
