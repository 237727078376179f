/*
 * Connects the pages' indexing commands to the pipeline. The run settings sit in one mutex-guarded
 * place and are copied for each run, so a later change does not reach a run that already has its
 * copy. The start-up run is guarded by a process-wide flag, while rebuilds go through the shared
 * rebuild lock and report through an event sink.
 */
#include "src/ui/indexing_commands.h"

#include <string_view>
#include <utility>

#include "engine/common/log.h"
#include "engine/common/thread.h"

#include "src/ui/app_handle.h"
#include "src/ui/json_writer.h"
#include "src/ui/rebuild_lock.h"
#include "src/walk_exec.h"

namespace vorlix::ui {

namespace {

using quarrix::Level;

constexpr std::string_view LOG_TARGET = "vorlix::ui";

quarrix::Mutex<indexing::RunSeams>& run_seams() {
    static quarrix::Mutex<indexing::RunSeams> seams{indexing::RunSeams{}};
    return seams;
}

// Returns a copy, and the lock is released on return, so it is not held while a run works.
indexing::RunSeams current_seams() {
    return *run_seams().lock("run seams lock poisoned");
}

}  // namespace

quarrix::Mutex<bool> new_indexing_started() {
    return quarrix::Mutex<bool>(false);
}

void AppEventSink::emit(std::string_view event, const event_sink::Payload& payload) {
    app_->emit_all(event, event_sink::payload_json(payload));
}

namespace indexing_commands {

void set_run_seams(indexing::RunSeams seams) {
    *run_seams().lock("run seams lock poisoned") = std::move(seams);
}

void install_rebuild() {
    // The settings are read when a rebuild runs, not when it is installed, so set_run_seams() may
    // still be called in between.
    rebuild_lock().set_rebuild([](AppHandle& app) {
        indexing::reindex_with_events(std::make_shared<AppEventSink>(app), current_seams());
    });
}

void start_indexing() {
    {
        // The test and the setting of the flag share one lock, so of two simultaneous calls only
        // one goes on. The block ends the lock before the thread is spawned.
        auto started = INDEXING_STARTED->lock("indexing started lock poisoned");
        if (*started) {
            QX_LOG(Level::Info, LOG_TARGET, "Indexing already started, skipping...");
            return;
        }
        QX_LOG(Level::Info, LOG_TARGET, "Frontend ready, starting indexing...");
        *started = true;
    }
    // Set before the thread exists: a second call at the same instant finds it set.
    quarrix::spawn_thread("indexing", [seams = current_seams()] { indexing::do_run(seams); });
}

void reindex(AppHandle& app) {
    if (!rebuild_lock().run(app)) {
        // No host installed the pipeline's rebuild: run it alone rather than do nothing.
        indexing::reindex_with_events(std::make_shared<AppEventSink>(app), current_seams());
    }
}

CommandReply walk_metrics() {
    // The three fields come from this one returned value, not from separate queries.
    const walk_metrics::WalkMatrix matrix = walk_exec::get_walk_matrix();
    JsonWriter writer;
    writer.begin_object();
    writer.field("percent", matrix.percent);
    writer.field("total_files", matrix.total_files);
    writer.field("indexed_files", matrix.indexed_files);
    writer.end_object();
    return written_reply(writer);
}

}  // namespace indexing_commands

}  // namespace vorlix::ui
