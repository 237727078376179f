/*
 * Replays stored inputs through the fuzz targets as ordinary gtest cases, with no fuzzer involved.
 * One test runs each target over the seeds it makes itself and demands acceptance; the other walks
 * a folder of saved inputs and demands only that no exception comes out. Both go through
 * run_reporting, which turns an exception into a test failure and an empty result, so one bad
 * input does not hide the ones after it.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "fuzz/fuzz_targets.h"

namespace quarrix::fuzz {
namespace {

// Runs the target; a broken promise or a panic fails the test with its message.
std::optional<bool> run_reporting(const FuzzTarget& target, Bytes input) {
    try {
        return target.run(input);
    } catch (...) {
        // Not fatal, so the caller's loop goes on to its next input.
        ADD_FAILURE() << target.name << ": " << describe_current_exception();
        return std::nullopt;
    }
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(FuzzTargets, AcceptTheirOwnSeeds) {
    const ScopedLogCapture quiet;
    for (const FuzzTarget& target : fuzz_targets()) {
        const std::vector<std::vector<uint8_t>> seeds = target.seeds();
        // An empty list would let the loop below pass without running anything.
        EXPECT_FALSE(seeds.empty()) << target.name;
        for (size_t i = 0; i < seeds.size(); ++i) {
            SCOPED_TRACE(std::string(target.name) + " seed " + std::to_string(i));
            // Both a refusal (false) and a reported exception (nullopt) differ from true and fail
            // here.
            EXPECT_EQ(run_reporting(target, Bytes(seeds[i])), true);
        }
    }
}

// Every input a fuzzer once broke a target with is kept in regressions/<target>/.
TEST(FuzzTargets, SurviveEveryInputThatOnceBrokeThem) {
    const ScopedLogCapture quiet;
    const std::filesystem::path root = QX_FUZZ_REGRESSIONS_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    // Directory iteration has no fixed order; the set sorts the paths so that runs are repeatable.
    std::set<std::filesystem::path> cases;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().filename() != "README.md") {
            cases.insert(entry.path());
        }
    }
    for (const std::filesystem::path& path : cases) {
        SCOPED_TRACE(path.string());
        // The innermost folder names the target, so a file lying directly in the root is looked up
        // under the root's own name.
        const std::string name = path.parent_path().filename().string();
        const FuzzTarget* target = find_fuzz_target(name);
        ASSERT_NE(target, nullptr) << "no fuzz target named " << name;
        (void)run_reporting(*target, Bytes(read_file(path)));
    }
}

}  // namespace
}  // namespace quarrix::fuzz
