#include "src/ui/token_commands.h"

#include <array>
#include <utility>

#include "src/ui/app_handle.h"
#include "src/ui/settings_commands.h"
#include "src/user_setting.h"

namespace vorlix::ui::token_commands {

namespace {

using platform::credentials::CredentialStore;
using quarrix::Err;
using user_setting::USER_SETTING;
using user_setting::UserSetting;

constexpr std::array<std::string_view, 2> TOKEN_KEYS = {AUTH_TOKEN, REFRESH_TOKEN};

bool ext_holds_tokens(const UserSetting& setting) {
    for (std::string_view key : TOKEN_KEYS) {
        if (setting.ext.contains(std::string(key))) {
            return true;
        }
    }
    return false;
}

// Drops the token keys from the record and saves it. A failed save is already logged by
// store(); the keys then come back at the next start and are moved again.
void drop_tokens_from_file(UserSetting& setting) {
    for (std::string_view key : TOKEN_KEYS) {
        setting.ext.erase(std::string(key));
    }
    (void)setting.store();
}

// Copies tokens an earlier release kept in the settings file into the store; the file loses
// them only once every copy succeeded, so a failing store loses nothing.
Reply<void> move_tokens_from_file(UserSetting& setting, CredentialStore& store) {
    if (!ext_holds_tokens(setting)) {
        return {};
    }
    for (std::string_view key : TOKEN_KEYS) {
        auto it = setting.ext.find(std::string(key));
        if (it != setting.ext.end()) {
            QX_TRY(store.write(key, it->second));
        }
    }
    drop_tokens_from_file(setting);
    return {};
}

// Runs `body` on the record under the exclusive lock; a lock left by a failed task changes
// nothing.
template <class T, class F>
Reply<T> with_settings(F body) {
    auto guard = USER_SETTING->checked_write();
    if (!guard) {
        return Err{std::string(settings_commands::POISONED_LOCK)};
    }
    return body(**guard);
}

}  // namespace

Reply<void> store_token(std::string token, AppHandle& app) {
    CredentialStore& store = app.credential_store();
    return with_settings<void>([&](UserSetting& setting) -> Reply<void> {
        QX_TRY(move_tokens_from_file(setting, store));
        return store.write(AUTH_TOKEN, token);
    });
}

Reply<std::string> get_stored_token(AppHandle& app) {
    CredentialStore& store = app.credential_store();
    return with_settings<std::string>([&](UserSetting& setting) -> Reply<std::string> {
        QX_TRY(move_tokens_from_file(setting, store));
        std::optional<std::string> token = QX_TRY(store.read(AUTH_TOKEN));
        if (!token) {
            return Err{std::string(NO_TOKEN)};
        }
        return std::move(*token);
    });
}

Reply<void> clear_stored_tokens(AppHandle& app) {
    CredentialStore& store = app.credential_store();
    return with_settings<void>([&](UserSetting& setting) -> Reply<void> {
        if (ext_holds_tokens(setting)) {
            drop_tokens_from_file(setting);
        }
        for (std::string_view key : TOKEN_KEYS) {
            QX_TRY(store.remove(key));
        }
        return {};
    });
}

}  // namespace vorlix::ui::token_commands
