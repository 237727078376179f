// The updater plug-in's back end over the native updater: the manifest over HTTPS, the
// minisign check, and the atomic replacement of the program.
#pragma once

#include "src/ui/plugins/updates.h"
#include "src/updater/updater.h"

namespace vorlix::ui::plugins {

class UpdaterUpdates final : public Updates {
  public:
    explicit UpdaterUpdates(updater::UpdaterConfig config) : config_(std::move(config)) {}

    std::string current_version() const override;
    quarrix::Result<std::optional<Release>, std::string> check() override;
    quarrix::Result<std::string, std::string> download(const Release& release) override;
    quarrix::Result<void, std::string> install(std::string_view bytes) override;

  private:
    const updater::UpdaterConfig config_;
};

}  // namespace vorlix::ui::plugins
