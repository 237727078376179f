// `vorlix:` addresses handed to the program on its command line: those of the first launch
// are kept for the pages to read, those of a later launch are sent to them as they arrive.
#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::ui {

class AppHandle;

inline constexpr std::string_view DEEP_LINK_SCHEME = "vorlix";
inline constexpr std::string_view DEEP_LINK_EVENT = "deep-link://new-url";

// The arguments that are addresses of the scheme, in order; the scheme is compared without
// case, as URL schemes are. The program's own path and other arguments are left out.
std::vector<std::string> deep_link_urls(std::span<const std::string> args);

// Set once by start-up, read by page calls on any thread.
class DeepLinks {
  public:
    // The first launch's addresses; nullopt when it had none.
    void set_current(std::vector<std::string> urls);
    std::optional<std::vector<std::string>> current() const;

  private:
    mutable std::mutex mutex_;
    std::optional<std::vector<std::string>> current_;
};

DeepLinks& deep_links();

// Emits DEEP_LINK_EVENT with the list when a later launch carried any address of the scheme.
void announce_deep_links(AppHandle& app, std::span<const std::string> args);

}  // namespace vorlix::ui
