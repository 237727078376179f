/*
 * Builds the HTML page that runs Google's picker and reads back the one JSON message that page
 * posts. The settings enter the page as a single JSON literal set between two fixed pieces of
 * HTML. The script in the second piece writes the message, and read_picker_message checks it from
 * scratch, so an action name, key or error text changed on one side must change on the other. No
 * state is kept between calls.
 */
#include "src/ui/picker/picker_launcher.h"

#include <array>

#include <nlohmann/json.hpp>

namespace vorlix::ui::picker {

namespace {

using Json = nlohmann::json;

// A pick larger than this is not a user's choice.
constexpr size_t MAX_ITEMS = 10000;
// Counted in UTF-8 bytes, not characters; a text of exactly 4096 bytes still passes.
constexpr size_t MAX_TEXT = 4096;

// The only failures the document reports.
constexpr std::array<std::string_view, 3> DOCUMENT_ERRORS = {
    "Failed to load Google API script",
    "Failed to load Google Picker API",
    "Google Picker API not loaded",
};

constexpr std::string_view MALFORMED = "malformed picker message";

// A JSON text safe inside a script element: no "</script>" and no HTML comment opener.
std::string script_literal(const Json& value) {
    const std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        if (c == '<') {
            safe += "\\u003c";
        } else if (c == '>') {
            safe += "\\u003e";
        } else if (c == '&') {
            safe += "\\u0026";
        } else {
            safe += c;
        }
    }
    return safe;
}

// Ends in the middle of an assignment that the tail closes with its semicolon, so exactly one
// JavaScript expression must stand between the two.
constexpr std::string_view DOCUMENT_HEAD = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Google Drive</title>
<style>html, body { margin: 0; height: 100%; background: #2B2E39; }</style>
</head>
<body>
<script>
(function () {
  var config = )HTML";

// The `sent` flag lets the first message win and drops later ones. Picker actions other than
// PICKED and CANCEL post nothing and leave the flag unset. A field that is not a string is sent as
// "", so a missing id is refused later by read_item, while a missing name is accepted.
constexpr std::string_view DOCUMENT_TAIL = R"HTML(;
  var sent = false;
  function post(message) {
    if (sent) return;
    sent = true;
    window.webkit.messageHandlers.picker.postMessage(JSON.stringify(message));
  }
  function fail(message) { post({ action: "error", message: message }); }
  function text(value) { return typeof value === "string" ? value : ""; }
  function show() {
    if (!window.google || !google.picker) { fail("Google Picker API not loaded"); return; }
    var p = google.picker;
    var picker = new p.PickerBuilder()
      .enableFeature(p.Feature.NAV_HIDDEN)
      .enableFeature(p.Feature.MULTISELECT_ENABLED)
      .setAppId(config.appId)
      .setDeveloperKey(config.developerKey)
      .setOAuthToken(config.accessToken)
      .addView(new p.DocsView())
      .setOrigin(config.origin)
      .setCallback(function (data) {
        var action = data[p.Response.ACTION];
        if (action === p.Action.PICKED) {
          var docs = data[p.Response.DOCUMENTS] || [];
          post({ action: "picked", docs: docs.map(function (d) {
            return { id: text(d[p.Document.ID]), name: text(d[p.Document.NAME]),
                     type: text(d[p.Document.TYPE]), mimeType: text(d[p.Document.MIME_TYPE]) };
          }) });
        } else if (action === p.Action.CANCEL) {
          post({ action: "cancel" });
        }
      })
      .build();
    picker.setVisible(true);
  }
  var script = document.createElement("script");
  script.src = config.loader;
  script.onload = function () {
    gapi.load("picker", { callback: show, onerror: function () { fail("Failed to load Google Picker API"); } });
  };
  script.onerror = function () { fail("Failed to load Google API script"); };
  document.head.appendChild(script);
})();
</script>
</body>
</html>
)HTML";

// Null stands for absent, not a string or too long alike. The pointer leads into `object`, so it
// is good only while that value lives unchanged.
const std::string* text_field(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return nullptr;
    }
    const auto* text = it->get_ptr<const std::string*>();
    return text->size() <= MAX_TEXT ? text : nullptr;
}

quarrix::Result<PickedItem, std::string> read_item(const Json& doc) {
    if (!doc.is_object()) {
        return quarrix::Err{std::string(MALFORMED)};
    }
    const std::string* id = text_field(doc, "id");
    const std::string* name = text_field(doc, "name");
    const std::string* type = text_field(doc, "type");
    const std::string* mime_type = text_field(doc, "mimeType");
    // Only the id must be non-empty; the other three must be present but may be "".
    if (id == nullptr || id->empty() || name == nullptr || type == nullptr ||
        mime_type == nullptr) {
        return quarrix::Err{std::string(MALFORMED)};
    }
    return PickedItem{*id, *name, *type, *mime_type};
}

}  // namespace

std::string_view default_loader_url() {
    return VORLIX_PICKER_LOADER_URL;
}

std::string_view default_origin() {
    return VORLIX_PICKER_ORIGIN;
}

std::string picker_document(const PickerConfig& config,
                            std::string_view loader_url,
                            std::string_view origin) {
    // Each inner list is a pair that starts with a string, which is what makes the library build
    // an object here; an entry of another shape would turn the whole value into an array.
    const Json values = {{"appId", config.app_id},
                         {"developerKey", config.developer_key},
                         {"accessToken", config.access_token},
                         {"origin", origin},
                         {"loader", loader_url}};
    std::string document(DOCUMENT_HEAD);
    document += script_literal(values);
    document += DOCUMENT_TAIL;
    return document;
}

quarrix::Result<PickOutcome, std::string> read_picker_message(std::string_view text) {
    // With exceptions off, bad or empty input gives a discarded value, which is not an object and
    // so fails the next check.
    const Json message = Json::parse(text, nullptr, false);
    // The order matters: indexing a const value needs an object that has the key, so both are
    // tested before the action is read.
    if (!message.is_object() || !message.contains("action") || !message["action"].is_string()) {
        return quarrix::Err{std::string(MALFORMED)};
    }
    const std::string& action = message["action"].get_ref<const std::string&>();
    if (action == "cancel") {
        return PickOutcome{};
    }
    if (action == "error") {
        const std::string* reported = text_field(message, "message");
        // Only an exact match is passed on; a missing or unknown text falls through to the
        // malformed error.
        for (const std::string_view known : DOCUMENT_ERRORS) {
            if (reported != nullptr && *reported == known) {
                return quarrix::Err{*reported};
            }
        }
        return quarrix::Err{std::string(MALFORMED)};
    }
    // Exactly 10000 items are accepted and 10001 refused. An empty array is accepted too, giving
    // `picked` true with no items.
    if (action != "picked" || !message.contains("docs") || !message["docs"].is_array() ||
        message["docs"].size() > MAX_ITEMS) {
        return quarrix::Err{std::string(MALFORMED)};
    }
    PickOutcome outcome{true, {}};
    for (const Json& doc : message["docs"]) {
        // One refused item refuses the whole message, so a caller never gets part of a selection.
        outcome.items.push_back(QX_TRY(read_item(doc)));
    }
    return outcome;
}

}  // namespace vorlix::ui::picker
