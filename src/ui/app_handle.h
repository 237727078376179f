// What command bodies may ask of the running application: the window shell implements it, the
// test host fakes it.
#pragma once

#include <string>
#include <string_view>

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
};

}  // namespace vorlix::ui
