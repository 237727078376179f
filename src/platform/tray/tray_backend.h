// The status-area icon with its menu, as the desktop offers it. The program decides what the
// items say and do; a back end only shows them and reports what the user did.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/result.h"

namespace vorlix::platform::tray {

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

enum class MouseButton : uint8_t { Left, Right, Middle };
enum class ButtonState : uint8_t { Down, Up };

// What happened on the icon itself (the menu's items are reported apart).
struct IconEvent {
    enum class Kind : uint8_t { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    // Only meaningful for a click.
    ButtonState state = ButtonState::Up;
};

// Rows of RGBA pixels, 8 bits a channel, shown in colour.
struct IconImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const uint8_t> rgba;
};

using MenuHandler = std::function<void(std::string_view item_id)>;
using IconHandler = std::function<void(const IconEvent& event)>;

class TrayBackend {
  public:
    TrayBackend() = default;
    virtual ~TrayBackend() = default;
    TrayBackend(const TrayBackend&) = delete;
    TrayBackend& operator=(const TrayBackend&) = delete;

    // Shows the icon with the items in order, no separators, no shortcuts, the menu opened by
    // the right button only. Called once, on the main thread; the handlers are then called
    // on the main thread, one event at a time, for as long as the process lives. A disabled
    // item never reaches `on_menu`. The error names what could not be created.
    virtual quarrix::Result<void, std::string> install(const IconImage& icon,
                                                       std::vector<MenuItem> items,
                                                       MenuHandler on_menu,
                                                       IconHandler on_icon) = 0;
};

}  // namespace vorlix::platform::tray
