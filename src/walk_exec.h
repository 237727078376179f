// One indexing pass over the disk: the home folder, then every entry of the top folder, each
// walked depth first with its names sent to the index store in batches and its files queued
// for their contents; then the thread that reads those contents.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/content_indexing.h"
#include "src/glob.h"
#include "src/walk_metrics.h"
#include "src/walker.h"

namespace vorlix::walk_exec {

using idx_store::FileEntry;

// Where a pass walks and what it never descends into. The process keeps one (see
// set_walk_config); tests give a temporary top folder and their own lists, since the
// default root list prunes all of /tmp.
struct WalkConfig {
    // The folder whose entries are walked after the home folder.
    std::string top_folder = "/";
    // Empty: home_dir().
    std::string home_folder;
    // Prefixes never descended below the home folder; nothing: home_prefixes(user).
    std::optional<std::vector<std::string>> home_list;
    // Prefixes never descended below the entries of the top folder; nothing:
    // root_prefixes(home, user).
    std::optional<std::vector<std::string>> root_list;
    // The content thread started at the end of a pass.
    LoopTiming content_timing;
};

// The fixed lists, "{}" replaced by the user name (the last component of the home folder).
std::vector<std::string> home_prefixes(const std::string& user);
std::vector<std::string> root_prefixes(const std::string& home, const std::string& user);

// The configuration every later pass uses; the default one until set.
void set_walk_config(WalkConfig config);
WalkConfig walk_config();

// How a walk's name batches reach the store: added as they are (the pass started from an
// empty index), or each entry's earlier record deleted first (a resumed pass, a pass over
// the roots an earlier one left unmarked).
enum class AddMode : uint8_t { Add, Replace };

// One whole pass with walk_config(): the home folder, the entries of the top folder (an entry
// the user excluded is skipped; a marked one is not walked again), then the content thread.
// A stop ends the pass between roots, marks nothing it cut short and starts no content
// thread.
void run();
void run(const WalkConfig& config);

// A start that walks nothing: the content thread over the files an earlier process queued
// and did not live to read, when there are any. Opens the queue when it is not open.
void resume_content_pass();
void resume_content_pass(const WalkConfig& config);

// Walks one root completely (or until a stop), sending names to the index store and files to
// the content queue. True when the walk reached its end, false when a stop cut it short.
bool walk_with_mode(const std::string& root,
                    const std::vector<std::string>& excluded_prefixes,
                    AddMode mode = AddMode::Replace);

// The walker over one root whose folder readers prune, on their own threads, every child
// that matches `globs` or begins with one of `excluded_prefixes` (byte for byte).
walker::Walker build_walk_dir(const std::string& root,
                              std::vector<std::string> excluded_prefixes,
                              std::optional<glob::GlobSet> globs);

// Every pattern of the user's exclusions compiled as written; those that do not compile are
// left out.
std::optional<glob::GlobSet> user_glob_set();

// HOME when it is set and not empty, else the user database's home folder of this user.
// Stops the thread when there is none or it is not UTF-8.
std::string home_dir();

walk_metrics::WalkMatrix get_walk_matrix();

// Passes now running: walks and content threads. A pass is counted from before it starts
// until it has returned, so a reindex that has set the stop flag can wait until none runs.
class RunningPass {
  public:
    RunningPass();
    RunningPass(const RunningPass&) = delete;
    RunningPass& operator=(const RunningPass&) = delete;
    ~RunningPass();
};
uint32_t running_passes();
// True once no pass runs; false when `limit` passed first.
bool wait_until_no_pass_runs(std::chrono::milliseconds limit);

}  // namespace vorlix::walk_exec
