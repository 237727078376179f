// The built quarrix-cli run as a script would run it: exit codes, standard output and error.
#include <algorithm>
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
    EXPECT_TRUE(indexed.out.starts_with(R"({"committed":1,"opstamp":)")) << indexed.out;
    EXPECT_NE(indexed.out.find("}\n{\"committed\":2,\"opstamp\":"), std::string::npos)
        << indexed.out;
    EXPECT_NE(indexed.out.find("}\n{\"documents\":2,\"seconds\":"), std::string::npos)
        << indexed.out;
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

// Runs racing to create one folder: each adds its documents or, while another holds the
// folder, fails with the writer lock's message; none trips over the other's files.
TEST_F(ProgramTest, RunsRacingToCreateOneFolderEitherIndexOrReportTheLock) {
    const std::filesystem::path docs = folder_.path() / "docs.jsonl";
    std::ofstream(docs) << R"({"path": "a", "title": "one"})"
                        << "\n"
                        << R"({"path": "b", "title": "two"})"
                        << "\n";
    const std::string schema = std::string(QUARRIX_CLI_EXAMPLES) + "/files_schema.json";
    // Four at once: with two, the window in which one run's writer starts while another is
    // still creating the folder's files is rarely met.
    const char* const RUNS[] = {"a", "b", "c", "d"};
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::filesystem::path index = folder_.path() / ("idx" + std::to_string(round));
        std::string all;
        for (const char* run : RUNS) {
            const std::filesystem::path prefix = folder_.path() / run;
            all += "(" + std::string(QUARRIX_CLI_PATH) + " index --index " + index.string() +
                   " --schema " + schema + " --input " + docs.string() + " --threads 1 >" +
                   prefix.string() + ".out 2>" + prefix.string() + ".err; echo $? >" +
                   prefix.string() + ".code) & ";
        }
        ASSERT_EQ(std::system((all + "wait").c_str()), 0);
        int succeeded = 0;
        for (const char* run : RUNS) {
            SCOPED_TRACE(run);
            const std::filesystem::path prefix = folder_.path() / run;
            const std::string code = read_file(prefix.string() + ".code");
            const std::string err = read_file(prefix.string() + ".err");
            if (code == "0\n") {
                ++succeeded;
                EXPECT_EQ(err, "");
                continue;
            }
            EXPECT_EQ(code, "1\n");
            EXPECT_TRUE(err.starts_with("quarrix-cli: cannot write to the index at '" +
                                        index.string() +
                                        "': Failed to acquire Lockfile: LockBusy."))
                << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
        EXPECT_GE(succeeded, 1);
        const Ran stats = run("stats --index " + index.string());
        EXPECT_TRUE(stats.out.starts_with("{\"num_docs\":" + std::to_string(2 * succeeded) + ","))
            << stats.out;
    }
}

// A damaged segment file makes the merge fail naming the file, on one line, with no log line
// before it.
TEST_F(ProgramTest, AMergeOfADamagedSegmentNamesTheFileOnOneLine) {
    const std::filesystem::path docs = folder_.path() / "docs.jsonl";
    std::ofstream(docs) << R"({"path": "a.md", "title": "Alpha notes"})"
                        << "\n"
                        << R"({"path": "b.cc", "title": "Beta source"})"
                        << "\n";
    const std::filesystem::path index = folder_.path() / "idx";
    const std::string schema = std::string(QUARRIX_CLI_EXAMPLES) + "/files_schema.json";
    ASSERT_EQ(run("index --index " + index.string() + " --schema " + schema + " --input " +
                  docs.string() + " --commit-every 1 --threads 1")
                  .code,
              0);
    std::filesystem::path fast;
    for (const auto& entry : std::filesystem::directory_iterator(index)) {
        if (entry.path().extension() == ".fast") {
            fast = entry.path();
        }
    }
    ASSERT_FALSE(fast.empty());
    {
        std::fstream file(fast, std::ios::in | std::ios::out | std::ios::binary);
        const char first = static_cast<char>(file.get());
        file.seekp(0);
        file.put(static_cast<char>(first ^ 0xFF));
    }
    const Ran merged = run("merge --index " + index.string());
    EXPECT_EQ(merged.code, 1);
    EXPECT_TRUE(
        merged.err.starts_with("quarrix-cli: the merge of 2 segments failed: Data "
                               "corrupted: 'Data corruption (in file `\"" +
                               fast.filename().string() + "\"`)"))
        << merged.err;
    EXPECT_EQ(std::count(merged.err.begin(), merged.err.end(), '\n'), 1) << merged.err;
    EXPECT_EQ(merged.out, "");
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
