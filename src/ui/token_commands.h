// The commands through which the pages keep the sign-in token across restarts. The token lives
// in the credential store, never in preference.json or the log; settings files of earlier
// releases that still hold a token in `ext` have it moved over on first use.
#pragma once

#include <string>
#include <string_view>

#include "engine/common/result.h"

namespace vorlix::ui {

class AppHandle;

namespace token_commands {

template <class T>
using Reply = quarrix::Result<T, std::string>;

inline constexpr std::string_view AUTH_TOKEN = "auth_token";
inline constexpr std::string_view REFRESH_TOKEN = "refresh_token";
inline constexpr std::string_view NO_TOKEN = "No auth token found";

// Each command holds the settings lock exclusively for its whole run, store calls included, so
// token commands never overlap each other or a settings change.
Reply<void> store_token(std::string token, AppHandle& app);
Reply<std::string> get_stored_token(AppHandle& app);
Reply<void> clear_stored_tokens(AppHandle& app);

}  // namespace token_commands

}  // namespace vorlix::ui
