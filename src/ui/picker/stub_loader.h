// For tests only: a stand-in for Google's script loader and picker module, as far as the
// picker document uses them. Its picker answers at once with the JSON of the query key `pick`
// of the loader's own address ({action, docs} in the widget's form; a cancel without it), or
// never with `hold=1`; `fail=module` makes the picker module fail (a server makes the script
// itself fail by not serving it). What the document built goes to `window.__stubBuilt`.
#pragma once

#include <string_view>

namespace vorlix::ui::picker {

inline constexpr std::string_view STUB_LOADER = R"JS(
(function () {
  var query = new URL(document.currentScript.src).searchParams;
  var answer = query.get("pick") ? JSON.parse(query.get("pick")) : { action: "cancel" };
  function picker() {
    var built = { features: [], views: [] };
    function Builder() {}
    Builder.prototype.enableFeature = function (f) { built.features.push(f); return this; };
    Builder.prototype.setAppId = function (v) { built.appId = v; return this; };
    Builder.prototype.setDeveloperKey = function (v) { built.developerKey = v; return this; };
    Builder.prototype.setOAuthToken = function (v) { built.token = v; return this; };
    Builder.prototype.addView = function (v) { built.views.push(v); return this; };
    Builder.prototype.setOrigin = function (v) { built.origin = v; return this; };
    Builder.prototype.setCallback = function (c) { built.callback = c; return this; };
    Builder.prototype.build = function () {
      window.__stubBuilt = built;
      return { setVisible: function () { if (!query.get("hold")) built.callback(answer); } };
    };
    return {
      PickerBuilder: Builder,
      DocsView: function () { this.view = "docs"; },
      Feature: { NAV_HIDDEN: "nav_hidden", MULTISELECT_ENABLED: "multiselect" },
      Response: { ACTION: "action", DOCUMENTS: "docs" },
      Action: { PICKED: "picked", CANCEL: "cancel" },
      Document: { ID: "id", NAME: "name", TYPE: "type", MIME_TYPE: "mimeType" }
    };
  }
  window.gapi = {
    load: function (module, options) {
      if (module !== "picker" || query.get("fail") === "module") { options.onerror(); return; }
      window.google = { picker: picker() };
      options.callback();
    }
  };
})();
)JS";

}  // namespace vorlix::ui::picker
