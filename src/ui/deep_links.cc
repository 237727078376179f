/*
 * Picks out the command-line arguments that begin with the scheme and a colon. A list given to the
 * process-wide holder is kept under a mutex and handed out as a copy, so readers on other threads
 * never share the stored vector. The announcing path filters its arguments itself, leaves the
 * holder untouched and emits one event carrying the whole list.
 */
#include "src/ui/deep_links.h"

#include <nlohmann/json.hpp>

#include "src/ui/app_handle.h"
#include "src/ui/command_reply.h"

namespace vorlix::ui {

namespace {

bool has_scheme(std::string_view arg) {
    // Something must follow the colon: the scheme has 6 characters, so "vorlix:" (7) is refused
    // and "vorlix:a" (8) passes. The size test runs first and keeps the indexing in range.
    if (arg.size() <= DEEP_LINK_SCHEME.size() + 1 || arg[DEEP_LINK_SCHEME.size()] != ':') {
        return false;
    }
    for (size_t i = 0; i < DEEP_LINK_SCHEME.size(); ++i) {
        // Only the argument is folded, so DEEP_LINK_SCHEME itself must stay in lower case.
        char c = arg[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != DEEP_LINK_SCHEME[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> deep_link_urls(std::span<const std::string> args) {
    std::vector<std::string> urls;
    for (const std::string& arg : args) {
        if (has_scheme(arg)) {
            urls.push_back(arg);
        }
    }
    return urls;
}

void DeepLinks::set_current(std::vector<std::string> urls) {
    std::lock_guard lock(mutex_);
    if (urls.empty()) {
        current_.reset();
    } else {
        current_ = std::move(urls);
    }
}

std::optional<std::vector<std::string>> DeepLinks::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

DeepLinks& deep_links() {
    static DeepLinks links;
    return links;
}

void announce_deep_links(AppHandle& app, std::span<const std::string> args) {
    const std::vector<std::string> urls = deep_link_urls(args);
    if (urls.empty()) {
        return;
    }
    // An address that is not UTF-8 cannot travel as JSON text; it is not one the pages
    // could use either.
    const CommandReply payload = encode_reply(nlohmann::ordered_json(urls));
    if (payload.ok) {
        app.emit_all(DEEP_LINK_EVENT, payload.json);
    }
}

}  // namespace vorlix::ui
