// The Drive picker in a GTK window of its own, over a WebKit view on an ephemeral context
// with no bridge script: only the picker document's one message reaches the program.
#pragma once

#include <string>

#include "src/ui/picker/picker_launcher.h"

typedef struct _GtkWindow GtkWindow;

namespace vorlix::ui::picker {

// Shared between the runtime worker that waits in pick() and GTK's main thread, which owns
// the window; one picker is shown at a time.
class GtkPickerLauncher final : public PickerLauncher {
  public:
    // `parent` (may be null) keeps the picker above the main window; it must outlive the
    // launcher.
    explicit GtkPickerLauncher(GtkWindow* parent,
                               std::string loader_url = std::string(default_loader_url()),
                               std::string origin = std::string(default_origin()));

    quarrix::Result<PickOutcome, std::string> pick(const PickerConfig& config) override;

  private:
    GtkWindow* parent_;
    std::string loader_url_;
    std::string origin_;
};

}  // namespace vorlix::ui::picker
