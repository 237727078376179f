// Tests only: quarrix-cli run in-process on an index in a temporary folder, with a schema of
// four fields (id u64, title text with positions, tag raw text, note stored only).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/directory/test_temp_folder.h"

#include "tools/quarrix_cli/cli.h"

namespace quarrix_cli::testing {

using Json = nlohmann::json;

// The text fields differ in how they are indexed: "title" is split into words, "tag" is kept whole
// as one term, and "note" has null indexing, so it serves only as a stored value.
constexpr std::string_view SCHEMA = R"([
  {"name": "id", "type": "u64",
   "options": {"indexed": true, "fieldnorms": false, "fast": "single", "stored": true}},
  {"name": "title", "type": "text",
   "options": {"indexing": {"record": "position", "fieldnorms": true, "tokenizer": "default"},
               "stored": true}},
  {"name": "tag", "type": "text",
   "options": {"indexing": {"record": "basic", "fieldnorms": false, "tokenizer": "raw"},
               "stored": true}},
  {"name": "note", "type": "text", "options": {"indexing": null, "stored": true}}
])";

struct Outcome {
    int code = 0;
    std::string out;
    std::string err;
};

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    // Binary mode keeps line breaks as given. The temporary stream closes at the end of the
    // statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // An empty or unopened file inserts nothing and only sets failbit on `text`; the result is
    // then an empty string.
    text << in.rdbuf();
    return text.str();
}

class CliFixture : public ::testing::Test {
  protected:
    // folder_ is declared last, but all members are constructed before this body runs, so
    // schema_path() can be used.
    CliFixture() { write_file(schema_path(), SCHEMA); }

    std::filesystem::path index_path() const { return folder_.path() / "idx"; }
    std::filesystem::path schema_path() const { return folder_.path() / "schema.json"; }
    std::string index_dir() const { return index_path().string(); }

    Outcome run(std::vector<std::string> args, std::string_view input = "") const {
        std::istringstream in{std::string(input)};
        std::ostringstream out;
        std::ostringstream err;
        const int code = run_cli(args, in, out, err);
        return Outcome{code, out.str(), err.str()};
    }

    // Indexes the lines read from standard input with the test schema.
    Outcome index(std::string_view lines, std::vector<std::string> more = {}) const {
        // `more` can add flags but not override these, because the parser refuses a flag given
        // twice.
        std::vector<std::string> args = {
            "index",   "--index", index_dir(), "--schema", schema_path().string(),
            "--input", "-",       "--threads", "1"};
        args.insert(args.end(), more.begin(), more.end());
        return run(args, lines);
    }

    Json stats() const {
        const Outcome outcome = run({"stats", "--index", index_dir()});
        // EXPECT does not leave the function: after a failed run, parse below still gets the
        // output and throws if it is not JSON.
        EXPECT_EQ(outcome.code, 0) << outcome.err;
        return Json::parse(outcome.out);
    }
    std::vector<std::string> segment_ids() const {
        std::vector<std::string> ids;
        // Held in a variable because, before C++23, looping over stats()["segments"] directly
        // would read a temporary already destroyed.
        const Json described = stats();
        for (const Json& segment : described["segments"]) {
            ids.push_back(segment["id"]);
        }
        return ids;
    }

    quarrix::TestTempFolder folder_;
};

// One line on standard error, and nothing on standard output.
inline void expect_failure(const Outcome& outcome, int code, std::string_view message) {
    EXPECT_EQ(outcome.code, code);
    // `message` comes without the prefix and line break. Comparing the whole stream also rules out
    // a second line.
    EXPECT_EQ(outcome.err, "quarrix-cli: " + std::string(message) + "\n");
    EXPECT_EQ(outcome.out, "");
}

}  // namespace quarrix_cli::testing
