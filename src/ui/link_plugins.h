// The page-side operations of the deep-link and OAuth-listener plug-ins:
//   plugin:deep-link|get_current             -> the first launch's `vorlix:` addresses, or null
//   plugin:deep-link|register {scheme}       -> null for "vorlix" (the desktop entry installed
//                                               with the program registers it)
//   plugin:oauth|start {ports?, response?}   -> the port listened on (also as {config: {...}})
//   plugin:oauth|cancel {port}               -> null
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/ui/command_reply.h"
#include "src/ui/oauth_listener.h"

namespace vorlix::ui {

class AppHandle;

// Called from the bridge on any thread; every operation returns at once.
class LinkPlugins {
  public:
    explicit LinkPlugins(AppHandle& app) : listeners_(app) {}

    // nullopt when `name` is not one of the operations above.
    std::optional<CommandReply> handle(std::string_view name, const nlohmann::json& args);

  private:
    OAuthListeners listeners_;
};

}  // namespace vorlix::ui
