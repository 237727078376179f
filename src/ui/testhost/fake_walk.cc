/*
 * Simulates an indexing walk from the clock alone: no thread runs, and progress is worked out from
 * the elapsed time whenever `walk_metrics` is called. The state is shared by the whole process, so
 * building a second command table also resets the walk behind the first.
 */
#include "src/ui/testhost/fake_walk.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace vorlix::ui::testhost {

namespace {

using Clock = std::chrono::steady_clock;

// Command bodies are plain functions: the one walk of the process lives here.
struct WalkState {
    std::mutex mutex;
    FakeWalk walk;
    std::optional<Clock::time_point> started;
};

WalkState& state() {
    static WalkState s;
    return s;
}

void start_indexing() {
    std::lock_guard lock(state().mutex);
    // A repeated start keeps the first start time, so progress does not fall back.
    if (!state().started) {
        state().started = Clock::now();
    }
}

CommandReply walk_metrics() {
    std::lock_guard lock(state().mutex);
    const FakeWalk& walk = state().walk;
    uint64_t percent = 0;
    if (state().started) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *state().started)
                .count();
        // Rounds down and stops at 100: with 1500 ms, 14 ms give 0 and 750 ms give 50. A zero
        // duration counts as finished at once, which also avoids the division by zero.
        percent =
            walk.duration_ms == 0
                ? 100
                : std::min<uint64_t>(100, static_cast<uint64_t>(elapsed) * 100 / walk.duration_ms);
    }
    // Rounds down as well: 7 files at 50 percent give 3.
    const uint64_t indexed = walk.files * percent / 100;
    // As the pipeline answers: the running count during a walk, the index's size after it.
    const uint64_t total =
        percent >= 1 && percent <= 99 ? indexed : (percent == 100 ? walk.files : 0);
    return encode_reply(nlohmann::ordered_json{
        {"percent", percent}, {"total_files", total}, {"indexed_files", indexed}});
}

}  // namespace

std::vector<CommandEntry> fake_walk_commands(FakeWalk walk) {
    {
        std::lock_guard lock(state().mutex);
        state().walk = walk;
        state().started.reset();
    }
    std::vector<CommandEntry> table;
    table.push_back(command("start_indexing", &start_indexing, {}));
    table.push_back(command("walk_metrics", &walk_metrics, {}));
    return table;
}

}  // namespace vorlix::ui::testhost
