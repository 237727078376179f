// The sub-commands of quarrix-cli. Each writes its JSON output to `out` and returns the
// error that ends it; none writes to standard error itself.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>

#include "engine/core/index.h"
#include "engine/indexer/index_writer.h"

#include "tools/quarrix_cli/command_line.h"

namespace quarrix_cli {

// --input "-" reads `standard_input`.
CliResult<void> run_index(const IndexArgs& args, std::istream& standard_input, std::ostream& out);
CliResult<void> run_search(const SearchArgs& args, std::ostream& out);
CliResult<void> run_delete(const DeleteArgs& args, std::ostream& out);
CliResult<void> run_merge(const MergeArgs& args, std::ostream& out);
CliResult<void> run_stats(const StatsArgs& args, std::ostream& out);

// Waits for the merges the writer started, then drops it: a command returns only once no
// thread uses the index. The command's own failure, `outcome`, comes first.
CliResult<void> finish_writing(quarrix::IndexWriter writer, CliResult<void> outcome);

// The index in the folder; a missing folder or one without meta.json is named as such.
CliResult<quarrix::Index> open_existing_index(const std::filesystem::path& folder);

}  // namespace quarrix_cli
