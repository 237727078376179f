/*
 * Adapts the native updater's functions to the Updates interface, handing the same fixed
 * configuration to check, download and install. Its work is converting between the updater's
 * Update and the pages' Release.
 */
#include "src/ui/plugins/updater_updates.h"

namespace vorlix::ui::plugins {

std::string UpdaterUpdates::current_version() const {
    return config_.current.text();
}

quarrix::Result<std::optional<Release>, std::string> UpdaterUpdates::check() {
    std::optional<updater::Update> found = QX_TRY(updater::check(config_));
    if (!found) {
        return std::optional<Release>{};
    }
    // The fields are matched by position and are strings in Release, so a swapped pair would still
    // compile.
    return std::optional<Release>{Release{std::move(found->version), std::move(found->notes),
                                          std::move(found->pub_date), std::move(found->url),
                                          std::move(found->signature)}};
}

quarrix::Result<std::string, std::string> UpdaterUpdates::download(const Release& release) {
    return updater::download(
        config_, updater::Update{release.version, release.notes, release.pub_date, release.url,
                                 release.signature});
}

quarrix::Result<void, std::string> UpdaterUpdates::install(std::string_view bytes) {
    return updater::install(config_, bytes);
}

}  // namespace vorlix::ui::plugins
