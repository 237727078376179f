// What command bodies may ask of the running application: the window shell implements it, the
// test host fakes it.
#pragma once

#include <string>
#include <string_view>

#include "src/platform/credentials/credential_store.h"

namespace vorlix::ui {

// Called from command tasks on any runtime worker; implementations lock what they share.
class AppHandle {
  public:
    AppHandle() = default;
    virtual ~AppHandle() = default;
    AppHandle(const AppHandle&) = delete;
    AppHandle& operator=(const AppHandle&) = delete;

    // The package version as semantic-version text ("0.2.8").
    virtual std::string package_version() const = 0;

    // Sends an event with a compact JSON payload to every window; an event that cannot be
    // delivered is dropped.
    virtual void emit_all(std::string_view event, std::string_view payload_json) = 0;

    // Where the sign-in tokens are kept: the system's store unless a host substitutes one.
    virtual platform::credentials::CredentialStore& credential_store() {
        return platform::credentials::system_credential_store();
    }
    // The main window brought to the pointer's monitor, shown and focused; returns without
    // waiting for the effect.
    virtual void show_main_window() = 0;
    // False also when the question cannot be answered.
    virtual bool is_window_visible() = 0;
    // Puts plain text on the system clipboard; a clipboard that cannot be reached is ignored.
    virtual void copy_to_clipboard(std::string_view text) = 0;
};

}  // namespace vorlix::ui
