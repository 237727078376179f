// A walk that takes a fixed time and finds a given number of files, behind the indexing
// commands, for page tests that need the counter to move and settle without a real disk walk.
#pragma once

#include <cstdint>
#include <vector>

#include "src/ui/command_table.h"

namespace vorlix::ui::testhost {

struct FakeWalk {
    uint64_t files = 0;
    uint64_t duration_ms = 1500;
};

// `start_indexing` starts the walk once; `walk_metrics` answers its progress: percent 0 and
// no files before the start, the files seen so far while it runs, and `files` once it is done.
std::vector<CommandEntry> fake_walk_commands(FakeWalk walk);

}  // namespace vorlix::ui::testhost
