/*
 * Sets the walk configuration and the run seams so that indexing works on a chosen folder; the
 * environment variant only picks the arguments and calls the other.
 */
#include "src/ui/test_pipeline.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "src/idx_store/idx_store.h"
#include "src/indexing.h"
#include "src/ui/indexing_commands.h"
#include "src/walk_exec.h"

namespace vorlix::ui::test_pipeline {

void point_pipeline_at(std::string top, const std::string& home, bool quick_timers) {
    if (top.empty()) {
        // For the home /h this gives /h/Library/testhost-top.
        top = home + "/Library/testhost-top";
    }
    std::error_code ignored;
    std::filesystem::create_directories(top, ignored);
    walk_exec::WalkConfig walk;
    walk.top_folder = top;
    walk.home_folder = home;
    walk.home_list = std::vector<std::string>{home + "/Library"};
    walk.root_list = std::vector<std::string>{};
    // When false, neither the content timing nor the commit intervals are touched.
    if (quick_timers) {
        walk.content_timing.start_delay = std::chrono::milliseconds(100);
        walk.content_timing.pause = std::chrono::milliseconds(10);
        idx_store::set_commit_intervals(
            {std::chrono::milliseconds(200), std::chrono::milliseconds(200)});
    }
    walk_exec::set_walk_config(std::move(walk));
    indexing::RunSeams seams;
    seams.watch_root = top;
    indexing_commands::set_run_seams(std::move(seams));
}

void point_pipeline_from_env() {
    const char* top = std::getenv("VORLIX_TEST_TOP");
    // Unset and empty are alike: nothing is changed.
    if (top == nullptr || top[0] == '\0') {
        return;
    }
    // Only the variable's presence counts: set to an empty text or to 0, it still keeps the
    // program's own timers.
    point_pipeline_at(top, walk_exec::home_dir(), std::getenv("VORLIX_TEST_OWN_TIMERS") == nullptr);
}

}  // namespace vorlix::ui::test_pipeline
