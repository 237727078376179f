// Test runs only: the real pipeline kept off the machine's own disk, so that a test drives
// the program over a folder of its own and waits for the index rather than for timers.
#pragma once

#include <string>

namespace vorlix::ui::test_pipeline {

// The home walk stays out of the data folder, the top folder and the watched root are `top`
// (home/Library/testhost-top when empty, made when missing), and, with `quick_timers`,
// commits and the content pass come within a fraction of a second.
void point_pipeline_at(std::string top, const std::string& home, bool quick_timers = true);

// When VORLIX_TEST_TOP names a folder, point_pipeline_at it for the home folder of this run,
// with the program's own timers when VORLIX_TEST_OWN_TIMERS is set too; otherwise the
// pipeline keeps the disk's own top folder and timers.
void point_pipeline_from_env();

}  // namespace vorlix::ui::test_pipeline
