// The built quarrix-cli run as a script would run it: exit codes, standard output and error.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "engine/directory/test_temp_folder.h"

namespace {

struct Ran {
    int code = -1;
    std::string out;
    std::string err;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProgramTest : public ::testing::Test {
  protected:
    // `args` go through the shell as written.
    Ran run(const std::string& args, const std::string& input = "/dev/null") const {
        const std::filesystem::path out = folder_.path() / "out";
        const std::filesystem::path err = folder_.path() / "err";
        const std::string command = std::string(QUARRIX_CLI_PATH) + " " + args + " <" + input +
                                    " >" + out.string() + " 2>" + err.string();
        const int status = std::system(command.c_str());
        return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
    }

    quarrix::TestTempFolder folder_;
};

TEST_F(ProgramTest, IndexesMergesAndDescribesAnIndex) {
    const std::filesystem::path docs = folder_.path() / "docs.jsonl";
    std::ofstream(docs)
        << R"({"path": "a.md", "title": "Alpha notes", "kind": "/doc/md", "lines": 3})"
        << "\n"
        << R"({"path": "b.cc", "title": "Beta source", "kind": "/src/cc", "lines": 40})"
        << "\n";
    const std::string index = (folder_.path() / "idx").string();
    const std::string schema = std::string(QUARRIX_CLI_EXAMPLES) + "/files_schema.json";

    const Ran indexed = run("index --index " + index + " --schema " + schema + " --input " +
                            docs.string() + " --commit-every 1");
    EXPECT_EQ(indexed.code, 0) << indexed.err;
    EXPECT_TRUE(indexed.out.starts_with(R"({"documents":2,"seconds":)")) << indexed.out;
    EXPECT_TRUE(indexed.out.ends_with("\"commits\":2}\n")) << indexed.out;

    const Ran found = run("search --index " + index + " --query beta --limit 5");
    EXPECT_EQ(found.code, 0) << found.err;
    EXPECT_TRUE(found.out.starts_with(R"({"segment":)")) << found.out;
    EXPECT_TRUE(found.out.ends_with(
        R"("fields":{"path":"b.cc","title":"Beta source","kind":"/src/cc","lines":40}})"
        "\n"))
        << found.out;
    EXPECT_EQ(run("search --index " + index + " --query 'kind:/doc OR title:beta' --count").out,
              "{\"count\":2}\n");

    const Ran merged = run("merge --index " + index);
    EXPECT_EQ(merged.code, 0) << merged.err;
    EXPECT_TRUE(merged.out.starts_with(R"({"merged_segments":2,"segment":")")) << merged.out;

    const Ran stats = run("stats --index " + index);
    EXPECT_EQ(stats.code, 0) << stats.err;
    EXPECT_TRUE(stats.out.starts_with(R"({"num_docs":2,"segments":[{"id":")")) << stats.out;
    EXPECT_EQ(stats.err, "");
}

// Commits every few documents make the merge policy start merges that nobody waits for; the
// process must still end cleanly while they run. Four threads write up to four segments a
// commit, so merges start from the second commit on and the last commit starts one that is
// still running when the process exits. Commits, not documents, cost the time (under the
// address sanitizer a commit takes tens of times longer): eight of them a round.
TEST_F(ProgramTest, ExitsCleanlyWhileMergesItStartedAreRunning) {
    const std::filesystem::path docs = folder_.path() / "docs.jsonl";
    {
        std::ofstream out(docs);
        for (int i = 0; i < 240; ++i) {
            out << R"({"path": "f)" << i << R"(", "body": ")";
            for (int w = 0; w < 100; ++w) {
                out << "w" << (i * 7 + w * 13) % 9973 << ' ';
            }
            out << "\"}\n";
        }
    }
    const std::string schema = std::string(QUARRIX_CLI_EXAMPLES) + "/files_schema.json";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string index = (folder_.path() / ("idx" + std::to_string(round))).string();
        const Ran indexed = run("index --index " + index + " --schema " + schema + " --input " +
                                docs.string() + " --commit-every 30 --threads 4");
        EXPECT_EQ(indexed.code, 0) << indexed.err;
        EXPECT_EQ(indexed.err, "");
    }
}

TEST_F(ProgramTest, FailuresExitNonZeroWithOneLineOnStandardError) {
    const Ran help = run("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: quarrix-cli COMMAND")) << help.out;

    const Ran usage = run("stats --index");
    EXPECT_EQ(usage.code, 2);
    EXPECT_EQ(usage.err, "quarrix-cli: stats: --index needs a value\n");

    const std::string missing = (folder_.path() / "missing").string();
    const Ran failed = run("stats --index " + missing);
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.err,
              "quarrix-cli: no index at '" + missing + "': the folder does not exist\n");
    EXPECT_EQ(failed.out, "");
}

}  // namespace
