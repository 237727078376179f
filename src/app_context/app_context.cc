/*
 * Finds a window's settings by exact label; the pointer leads into `windows`, null when absent.
 */
#include "src/app_context/app_context.h"

namespace vorlix::app_context {

const WindowConfig* AppContext::window(std::string_view label) const {
    for (const WindowConfig& w : windows) {
        if (w.label == label) {
            return &w;
        }
    }
    return nullptr;
}

}  // namespace vorlix::app_context
