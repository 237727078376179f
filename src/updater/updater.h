// Looks for, fetches, verifies and installs updates: a release manifest read over HTTPS, the
// archive's minisign signature checked before anything is written, and the running executable
// replaced atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/result.h"

#include "src/app_context/semver.h"

namespace vorlix::app_context {
struct AppContext;
}

namespace vorlix::updater {

inline constexpr std::string_view INSECURE_ENDPOINT =
    "The configured updater endpoint must use a secure protocol like `https`.";

// What the manifest's platform keys call this build.
inline constexpr std::string_view PLATFORM_KEY = "linux-x86_64";

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string public_key;  // the base64 text of a minisign public-key file
    app_context::Version current;
    std::string platform = std::string(PLATFORM_KEY);
    // Trusted roots instead of the system's; empty for the system's.
    std::string ca_file;
    // The file an update replaces; empty for the running executable.
    std::filesystem::path install_target;
    long timeout_seconds = 30;
};

// Built from the application context's updater settings.
UpdaterConfig config_from_context();
UpdaterConfig config_from_context(const app_context::AppContext& context);

struct Update {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// Nothing when the server answers 204 or offers no newer version.
quarrix::Result<std::optional<Update>, std::string> check(const UpdaterConfig& config);

// The archive's bytes, returned only after its signature has been verified.
quarrix::Result<std::string, std::string> download(const UpdaterConfig& config,
                                                   const Update& update);

// Writes a temporary file beside the target, syncs it and renames it over the target, so the
// target is either the old or the new program, never a part of one.
quarrix::Result<void, std::string> install(const UpdaterConfig& config, std::string_view bytes);

quarrix::Result<void, std::string> download_and_install(const UpdaterConfig& config,
                                                        const Update& update);

}  // namespace vorlix::updater
