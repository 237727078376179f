// The commands through which the pages drive and watch the indexing pipeline: the start-up
// run once per process, a full rebuild with its events, and the walk progress.
#pragma once

#include <memory>

#include "engine/common/lazy.h"
#include "engine/common/sync.h"

#include "src/event_sink.h"
#include "src/indexing.h"
#include "src/ui/command_reply.h"

namespace vorlix::ui {

class AppHandle;

quarrix::Mutex<bool> new_indexing_started();
// Set by the first `start_indexing` of the process, never cleared.
inline constinit quarrix::Lazy<quarrix::Mutex<bool>> INDEXING_STARTED{&new_indexing_started};

// The pipeline's events sent to every window of the application.
class AppEventSink final : public event_sink::EventSink {
  public:
    // `app` outlives every pipeline thread: it lives as long as the process.
    explicit AppEventSink(AppHandle& app) : app_(&app) {}
    void emit(std::string_view event, const event_sink::Payload& payload) override;

  private:
    AppHandle* app_;
};

namespace indexing_commands {

// What the runs are given beyond the process-wide state: the watched root ("/" unless a host
// points it elsewhere). Set before the first `start_indexing` or `reindex`.
void set_run_seams(indexing::RunSeams seams);

// Makes the pipeline's rebuild the process's one: every rebuild, the tray's and `reindex`,
// goes through rebuild_lock(), so two never clear and walk beside each other.
void install_rebuild();

// Starts the start-up run on a thread of its own at the first call; later calls only log.
void start_indexing();

// Returns once the old index is cleared and the rebuild walk started; a rebuild already
// running is first waited for.
void reindex(AppHandle& app);

// {"percent":P,"total_files":T,"indexed_files":I}
CommandReply walk_metrics();

}  // namespace indexing_commands

}  // namespace vorlix::ui
