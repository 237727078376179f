/*
 * Renders a raw event as one line of text, in an error form when `flags` holds an error and in an
 * event form otherwise.
 */
#include "src/platform/fs_watch/fs_watch.h"

#include <fmt/format.h>

namespace vorlix::platform::fs_watch {

std::string describe(const RawEvent& event) {
    const std::string path = event.path ? fmt::format("Some(\"{}\")", *event.path) : "None";
    if (!event.flags) {
        return fmt::format("Error {{ path: {}, error: \"{}\" }}", path, event.flags.error());
    }
    // The order of this table sets the order of the names in the output. A bit without a row here
    // is left out silently, so a new flag needs one.
    static constexpr std::pair<uint32_t, std::string_view> NAMES[] = {
        {CREATED, "created"},   {REMOVED, "removed"},   {RENAMED, "renamed"},
        {MODIFIED, "modified"}, {METADATA, "metadata"}, {MUST_RESCAN, "must_rescan"}};
    std::string flags;
    for (const auto& [flag, name] : NAMES) {
        if (*event.flags & flag) {
            flags += flags.empty() ? "" : ", ";
            flags += name;
        }
    }
    return fmt::format("Event {{ path: {}, flags: [{}], cookie: {} }}", path, flags, event.cookie);
}

}  // namespace vorlix::platform::fs_watch
