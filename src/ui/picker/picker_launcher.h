// Google Drive's file picker. Its script comes from Google, so it never runs in the program's
// own pages: a launcher shows it in a window of its own whose document has no bridge, an
// origin of its own, and one message handler that takes only the picked items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/common/result.h"

namespace vorlix::ui::picker {

struct PickerConfig {
    std::string app_id;         // the Google application number
    std::string developer_key;  // the Google developer key for the picker
    std::string access_token;   // an OAuth access token of the bound Google account
};

struct PickedItem {
    std::string id;
    std::string name;
    std::string type;
    std::string mime_type;
};

// What the user did: picked items (`picked` true), or cancelled.
struct PickOutcome {
    bool picked = false;
    std::vector<PickedItem> items;
};

// The name of the picker document's one message channel:
// window.webkit.messageHandlers.picker.postMessage(text).
inline constexpr std::string_view MESSAGE_HANDLER = "picker";

// The build settings: where Google's script loader is fetched from, and the origin the picker
// document is shown under (the one registered with Google for the application).
std::string_view default_loader_url();
std::string_view default_origin();

class PickerLauncher {
  public:
    PickerLauncher() = default;
    virtual ~PickerLauncher() = default;
    PickerLauncher(const PickerLauncher&) = delete;
    PickerLauncher& operator=(const PickerLauncher&) = delete;

    // Shows the picker and blocks the calling runtime worker until the user picks or cancels;
    // an error with the text the page shows when the picker could not be shown. Never called
    // on GTK's main thread.
    virtual quarrix::Result<PickOutcome, std::string> pick(const PickerConfig& config) = 0;
};

// The picker window's document: it adds `loader_url` as a script, loads the picker module,
// shows a picker (no navigation pane, several items at once, one documents view) for `origin`
// and posts exactly one message on MESSAGE_HANDLER.
std::string picker_document(const PickerConfig& config,
                            std::string_view loader_url,
                            std::string_view origin);

// Reads the document's message: {"action":"picked","docs":[{id, name, type, mimeType}...]},
// {"action":"cancel"} or {"action":"error","message":...}. Items carry exactly those four
// texts (other keys are dropped); anything else, and an error message the document does not
// send, is refused.
quarrix::Result<PickOutcome, std::string> read_picker_message(std::string_view text);

}  // namespace vorlix::ui::picker
