// The updater plug-in's calls: a check hands the page a handle for the release it found, and
// the download and install calls name that handle. The updater itself sits behind `Updates`,
// so that this layer needs no network.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/result.h"

#include "src/ui/command_reply.h"

namespace vorlix::ui::plugins {

struct Release {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// Called from command-runtime workers, possibly at once.
class Updates {
  public:
    Updates() = default;
    virtual ~Updates() = default;
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    virtual std::string current_version() const = 0;
    // Nothing when no newer release is offered.
    virtual quarrix::Result<std::optional<Release>, std::string> check() = 0;
    // The release's bytes, only once its signature has been verified.
    virtual quarrix::Result<std::string, std::string> download(const Release& release) = 0;
    virtual quarrix::Result<void, std::string> install(std::string_view bytes) = 0;
};

class UpdateCalls {
  public:
    explicit UpdateCalls(Updates& updates) : updates_(&updates) {}

    // null, or {rid, currentVersion, version, date, body}.
    CommandReply check();
    // The release of `rid`, verified and kept until `install`.
    CommandReply download(uint64_t rid);
    CommandReply install(uint64_t rid);
    CommandReply download_and_install(uint64_t rid);

  private:
    struct Held {
        Release release;
        std::optional<std::string> bytes;
    };

    quarrix::Result<Held, std::string> held(uint64_t rid);
    quarrix::Result<void, std::string> install_held(uint64_t rid, const std::string& bytes);

    Updates* updates_;
    std::mutex mutex_;
    uint64_t next_rid_ = 1;
    std::map<uint64_t, Held> held_;
};

}  // namespace vorlix::ui::plugins
