// The loopback listener that catches a browser's OAuth redirect: it serves a page of the
// caller's on 127.0.0.1 and reports every request's full address as `oauth://url`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "engine/common/result.h"

namespace vorlix::ui {

class AppHandle;

inline constexpr std::string_view OAUTH_URL_EVENT = "oauth://url";

// Shared by page calls on any thread; the map of running listeners sits under `mutex_`.
// A listener's server thread only emits through the handle and reads its own page.
class OAuthListeners {
  public:
    explicit OAuthListeners(AppHandle& app);
    ~OAuthListeners();
    OAuthListeners(const OAuthListeners&) = delete;
    OAuthListeners& operator=(const OAuthListeners&) = delete;

    // Listens on the first of `ports` that can be bound on 127.0.0.1 (any free port when the
    // list is empty) and answers it. Every request is answered with `response` (a short
    // default page when absent). An error when no port could be bound.
    quarrix::Result<uint16_t, std::string> start(std::span<const uint16_t> ports,
                                                 std::optional<std::string> response);

    // Stops the listener on `port` and frees the port; an error when none listens there.
    quarrix::Result<void, std::string> cancel(uint16_t port);

    struct Listener;

  private:
    AppHandle* app_;
    std::mutex mutex_;
    std::map<uint16_t, std::unique_ptr<Listener>> running_;
};

}  // namespace vorlix::ui
