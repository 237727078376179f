/*
 * Answers the page's update calls from a map of found releases keyed by handle. A check stores a
 * release, a download adds its bytes to the entry, and an install hands those bytes to the updater
 * and drops the entry on success. The mutex guards the map and the handle counter but is released
 * around the updater's calls, so a slow download does not block other handles.
 */
#include "src/ui/plugins/updates.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/common/log.h"

namespace vorlix::ui::plugins {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::ui::plugins";

// For failures of the updater itself, which are logged as well as answered; an unknown handle is
// answered without a log line.
CommandReply failed(std::string_view what, const std::string& error) {
    QX_LOG(quarrix::Level::Error, LOG_TARGET, "update {} failed: {}", what, error);
    return error_reply(error);
}

}  // namespace

CommandReply UpdateCalls::check() {
    auto found = updates_->check();
    if (!found) {
        return failed("check", found.error());
    }
    if (!*found) {
        return null_reply();
    }
    const Release& release = **found;
    uint64_t rid = 0;
    {
        std::lock_guard lock(mutex_);
        // Each found release takes a new number, even when the same version was found before, so
        // earlier handles stay usable until they are installed.
        rid = next_rid_++;
        held_[rid] = Held{release, std::nullopt};
    }
    return encode_reply(nlohmann::ordered_json{{"rid", rid},
                                               {"currentVersion", updates_->current_version()},
                                               {"version", release.version},
                                               {"date", release.pub_date},
                                               {"body", release.notes}});
}

// Returns a copy, so the caller can work on it unlocked while another call changes or erases the
// entry.
quarrix::Result<UpdateCalls::Held, std::string> UpdateCalls::held(uint64_t rid) {
    std::lock_guard lock(mutex_);
    const auto it = held_.find(rid);
    if (it == held_.end()) {
        return quarrix::Err<std::string>{fmt::format("no update with the handle {}", rid)};
    }
    return it->second;
}

CommandReply UpdateCalls::download(uint64_t rid) {
    auto release = held(rid);
    if (!release) {
        return error_reply(release.error());
    }
    auto bytes = updates_->download(release->release);
    if (!bytes) {
        return failed("download", bytes.error());
    }
    std::lock_guard lock(mutex_);
    // Looked up again because an install may have spent the handle during the download; the bytes
    // are then dropped.
    if (const auto it = held_.find(rid); it != held_.end()) {
        it->second.bytes = std::move(*bytes);
    }
    return null_reply();
}

quarrix::Result<void, std::string> UpdateCalls::install_held(uint64_t rid,
                                                             const std::string& bytes) {
    // A failure leaves here, before the erase, so the handle and its bytes remain for another try.
    QX_TRY(updates_->install(bytes));
    // One release is installed once: the handle is spent.
    std::lock_guard lock(mutex_);
    held_.erase(rid);
    return {};
}

CommandReply UpdateCalls::install(uint64_t rid) {
    auto release = held(rid);
    if (!release) {
        return error_reply(release.error());
    }
    if (!release->bytes) {
        return error_reply("the update has not been downloaded");
    }
    if (auto done = install_held(rid, *release->bytes); !done) {
        return failed("install", done.error());
    }
    return null_reply();
}

CommandReply UpdateCalls::download_and_install(uint64_t rid) {
    // The bytes pass to install through the map, so a failed download must stop here: an earlier
    // download's bytes could still be held.
    CommandReply downloaded = download(rid);
    return downloaded.ok ? install(rid) : downloaded;
}

}  // namespace vorlix::ui::plugins
