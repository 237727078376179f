/*
 * Runs the sub-commands through the whole command line and checks exit code, both output streams
 * and the index left on disk. Most tests share one pattern: the fixture's index helper feeds JSON
 * lines to an `index` run, run executes another command, and stats shows what the index then
 * holds. State builds up within a test, so the order of its steps and of its table rows often
 * matters. The last test needs no index and calls run_cli directly with its own streams.
 */
#include "tools/quarrix_cli/commands.h"

#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/indexer/index_writer.h"

#include "tools/quarrix_cli/cli.h"
#include "tools/quarrix_cli/cli_testing.h"

namespace quarrix_cli {
namespace {

using Json = nlohmann::json;
using testing::expect_failure;
using testing::Outcome;
using testing::read_file;
using testing::write_file;
using CommandsTest = testing::CliFixture;

// A failed `index` run: the commit lines it printed before the failure, each naming the
// documents committed so far, then its one line on standard error.
void expect_failure_after_commits(const Outcome& outcome,
                                  const std::vector<uint64_t>& committed,
                                  std::string_view message) {
    // The code and the error line are compared in full, so a second line on standard error or a
    // changed count in the message fails the test.
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "quarrix-cli: " + std::string(message) + "\n");
    std::istringstream lines(outcome.out);
    std::vector<uint64_t> reported;
    // Each output line must parse as JSON by itself. An opstamp is checked for its type alone,
    // since its value depends on the writer's history; the `committed` numbers are collected and
    // compared as a list, which also pins how many commits were printed and in which order.
    for (std::string line; std::getline(lines, line);) {
        const Json commit = Json::parse(line);
        ASSERT_TRUE(commit["opstamp"].is_number_unsigned()) << line;
        reported.push_back(commit["committed"]);
    }
    EXPECT_EQ(reported, committed) << outcome.out;
}

// Five lines hold three documents: the second ends in CRLF, two are blank or only spaces, and the
// last has no newline. With a commit every 2 documents, the first commit reports 2 and the one at
// the end of the input reports 3.
TEST_F(CommandsTest, IndexCreatesTheIndexThenAddsToIt) {
    const Outcome first = index(
        "{\"id\": 1, \"title\": \"First light\"}\n"
        "{\"id\": 2, \"title\": \"Second wind\", \"tag\": \"x\"}\r\n"
        "\n"
        "   \n"
        "{\"id\": 3, \"note\": [\"a\", \"b\"]}",
        {"--commit-every", "2"});
    ASSERT_EQ(first.code, 0) << first.err;
    // regex_match has to cover the whole output, so a stray line fails it. Opstamps and seconds
    // vary between runs and are matched by shape, the seconds with exactly three decimals.
    EXPECT_TRUE(std::regex_match(
        first.out,
        std::regex(R"(\{"committed":2,"opstamp":\d+\}\n\{"committed":3,"opstamp":\d+\}\n)"
                   R"(\{"documents":3,"seconds":\d+\.\d{3},"commits":2\}\n)")))
        << first.out;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(stats()["num_docs"], 3);
    // Each of the two commits leaves a segment of its own.
    EXPECT_EQ(stats()["segments"].size(), 2u);

    // The summary counts only this run's documents, here 2, whereas stats counts the whole index:
    // 3 + 2 = 5.
    const Outcome second = index("{\"id\": 4}\n{\"id\": 5}\n");
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_NE(second.out.find(R"("documents":2,)"), std::string::npos);
    EXPECT_NE(second.out.find(R"("commits":1})"), std::string::npos);
    EXPECT_EQ(stats()["num_docs"], 5);
}

TEST_F(CommandsTest, AnEmptyInputStillCreatesACommittedIndex) {
    const Outcome outcome = index("");
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(R"({"documents":0,)"), std::string::npos);
    // Comparing the whole object proves that the empty run still left an index that opens, and
    // that it added no empty segment.
    EXPECT_EQ(stats(), Json::parse(R"({"num_docs":0,"segments":[]})"));
}

TEST_F(CommandsTest, IndexReadsAnInputFile) {
    write_file(folder_.path() / "docs.jsonl", "{\"id\": 7}\n{\"id\": 8}\n");
    const Outcome outcome =
        run({"index", "--index", index_dir(), "--schema", schema_path().string(), "--input",
             (folder_.path() / "docs.jsonl").string(), "--threads", "2", "--memory-mb", "20"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(stats()["num_docs"], 2);
}

// Naming the compressor the index already has is accepted; only a different one is refused. The
// refused run must add nothing, so the final count is 2 and not 3.
TEST_F(CommandsTest, TheCompressorIsChosenWhenTheIndexIsCreated) {
    ASSERT_EQ(index("{\"id\": 1}", {"--compressor", "none"}).code, 0);
    const Json meta = Json::parse(read_file(index_path() / "meta.json"));
    EXPECT_EQ(meta["index_settings"]["docstore_compression"], "none");
    EXPECT_EQ(index("{\"id\": 2}", {"--compressor", "none"}).code, 0);
    expect_failure(index("{\"id\": 3}", {"--compressor", "lz4"}), 1,
                   fmt::format("the index at '{}' compresses its documents with none: "
                               "--compressor lz4 applies only to a new index",
                               index_dir()));
    EXPECT_EQ(stats()["num_docs"], 2);
}

// The blank third line still counts in the numbering, which puts the bad line at 4. The document
// after it must not be added.
TEST_F(CommandsTest, ABadLineStopsIndexingAndKeepsTheDocumentsBeforeIt) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{\"titel\": \"x\"}", "line 4: unknown field \"titel\""},
        {"{\"id\": -1}",
         "line 4: field \"id\": expected an unsigned integer, not integer `-1` (out of range)"},
        {"{\"id\": 1,",
         "line 4: parse error at line 1, column 10: syntax error while parsing "
         "object key - unexpected end of input; expected string literal"},
        {"{\"id\": 1, \"id\": 2}", "line 4: duplicate field `id`"},
        {"[]", "line 4: expected a JSON object of field values, not sequence"},
        {std::string_view("{\"id\": 1}\0{\"id\": 2}", 19),
         "line 4: parse error at byte 10: syntax error while parsing value - a NUL byte is no "
         "JSON"},
    };
    // The index is kept across the cases, so this total grows by 2 each time, while every run
    // reports just its own 2 documents as committed.
    uint64_t committed = 0;
    for (const auto& [bad, message] : cases) {
        SCOPED_TRACE(bad);
        const std::string lines =
            "{\"id\": 1}\n{\"id\": 2}\n\n" + std::string(bad) + "\n{\"id\": 3}\n";
        // The interval of 5 is never reached, so the single commit line comes from the failure
        // itself, which commits the 2 good documents before the error is reported.
        expect_failure_after_commits(
            index(lines, {"--commit-every", "5"}), {2},
            std::string(message) + " (2 documents before it are committed)");
        committed += 2;
        EXPECT_EQ(stats()["num_docs"], committed);
    }
}

// Covers the wording for 0, 1 and 2 kept documents, including the singular "1 document before it
// is committed". An empty object counts as a document, so `{"id": 1}` and `{}` make 2. The three
// runs keep 0 + 2 + 1 = 3.
TEST_F(CommandsTest, ABadFirstOrSecondLineSaysHowManyDocumentsAreKept) {
    expect_failure(index("{\"id\": -1}\n"), 1,
                   "line 1: field \"id\": expected an unsigned integer, not integer `-1` (out of "
                   "range) (0 documents before it are committed)");
    expect_failure_after_commits(
        index("{\"id\": 1}\n{}\n{\"x\": 1}\n"), {2},
        "line 3: unknown field \"x\" (2 documents before it are committed)");
    expect_failure_after_commits(index("{\"id\": 1}\n[]\n"), {1},
                                 "line 2: expected a JSON object of field values, not sequence (1 "
                                 "document before it is committed)");
    EXPECT_EQ(stats()["num_docs"], 3);
}

TEST_F(CommandsTest, BadSchemasAreRefusedBeforeAnythingIsCreated) {
    // Puts the given field after a valid `id` field, so that the second one alone can be at fault;
    // the duplicate-name case relies on that first `id`. Doubled braces are fmt's escape for
    // literal ones.
    const auto schema_with = [](std::string_view field) {
        return fmt::format(R"([{{"name": "id", "type": "u64", "options": {{"indexed": true,
            "stored": true}}}}, {}])",
                           field);
    };
    const std::pair<std::string, std::string> cases[] = {
        {"[",
         "parse error at line 1, column 2: syntax error while parsing value - unexpected "
         "end of input; expected '[', '{', or a literal"},
        {"[]", "it has no fields"},
        {schema_with(R"({"name": "x", "type": "string", "options": {}})"),
         "unknown variant `string`, expected one of `text`, `u64`, `i64`, `f64`, `date`, "
         "`facet`, `bytes`, `json_object`"},
        {schema_with(R"({"name": "id", "type": "facet", "options": {"stored": true}})"),
         "field name \"id\" is given twice"},
        {schema_with(R"({"name": "-x", "type": "facet", "options": {"stored": true}})"),
         "field name \"-x\" is empty or begins with '-'"},
        {schema_with(R"({"name": "t", "type": "text", "options": {"indexing": {"record":
            "basic", "fieldnorms": true, "tokenizer": "klingon"}, "stored": true}})"),
         "field \"t\" names the unknown tokenizer \"klingon\""},
    };
    for (const auto& [schema, message] : cases) {
        SCOPED_TRACE(schema);
        write_file(schema_path(), schema);
        expect_failure(index("{\"id\": 1}"), 1,
                       fmt::format("bad schema in '{}': {}", schema_path().string(), message));
        // The schema has to be checked before the folder is made. This also keeps the cases
        // independent: each one starts again without an index, so none can fail on a schema
        // mismatch instead.
        EXPECT_FALSE(std::filesystem::exists(index_path()));
    }
}

TEST_F(CommandsTest, MissingOrMismatchedFilesAreNamed) {
    const std::string missing = (folder_.path() / "missing").string();
    expect_failure(
        run({"index", "--index", index_dir(), "--schema", missing, "--input", "-"}), 1,
        fmt::format("cannot read the schema file '{}': No such file or directory", missing));
    expect_failure(run({"index", "--index", index_dir(), "--schema", schema_path().string(),
                        "--input", missing}),
                   1,
                   fmt::format("cannot read the input '{}': No such file or directory", missing));
    // Neither a missing schema nor a missing input may leave a folder behind, as a later command
    // would otherwise find a half-made index.
    EXPECT_FALSE(std::filesystem::exists(index_path()));

    ASSERT_EQ(index("{\"id\": 1}").code, 0);
    // The schema file changes after the index was created, so the index still has the earlier
    // schema and the run must be refused rather than add documents under different rules.
    write_file(schema_path(), R"([{"name": "id", "type": "u64", "options": {"indexed": true,
        "stored": false}}])");
    expect_failure(index("{\"id\": 2}"), 1,
                   fmt::format("the schema in '{}' is not the schema of the index at '{}'",
                               schema_path().string(), index_dir()));
    // This comes last because it ruins the index. What follows the prefix is the engine's own
    // description of the damage, so only the part with the folder's name is compared.
    write_file(index_path() / "meta.json", "{");
    const Outcome damaged = run({"stats", "--index", index_dir()});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.starts_with(
        fmt::format("quarrix-cli: cannot open the index at '{}': ", index_dir())))
        << damaged.err;
}

TEST_F(CommandsTest, CommandsOnAnExistingIndexNameAMissingOne) {
    // One folder exists but is empty, the other is never created; the two get different messages.
    std::filesystem::create_directories(folder_.path() / "empty");
    const std::string empty = (folder_.path() / "empty").string();
    const std::string nowhere = (folder_.path() / "nowhere").string();
    for (const std::string command : {"stats", "merge", "search", "delete"}) {
        SCOPED_TRACE(command);
        // Search and delete are given flags of their own, so that the folder is what fails and not
        // the command line.
        const auto args = [&](const std::string& folder) {
            std::vector<std::string> line = {command, "--index", folder};
            if (command == "search") {
                line.insert(line.end(), {"--query", "x"});
            } else if (command == "delete") {
                line.insert(line.end(), {"--field", "id", "--value", "1"});
            }
            return line;
        };
        expect_failure(run(args(nowhere)), 1,
                       fmt::format("no index at '{}': the folder does not exist", nowhere));
        expect_failure(run(args(empty)), 1,
                       fmt::format("no index at '{}': the folder holds no meta.json", empty));
    }
}

TEST_F(CommandsTest, DeleteRemovesTheDocumentsHoldingTheTermAndCommits) {
    ASSERT_EQ(index("{\"id\": 1, \"tag\": \"Red Fox\"}\n{\"id\": 2, \"tag\": \"Red Fox\"}\n"
                    "{\"id\": 3, \"tag\": \"red fox\"}\n")
                  .code,
              0);
    // The rows depend on their order. The first deletes the two exact matches and leaves "red
    // fox", since the term is compared with its case and as a whole. The second finds nothing,
    // which shows that the first was committed. The third removes the remaining document by
    // number.
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{"--field", "tag", "--value", "Red Fox"}, "{\"deleted\":2}\n"},
        {{"--field", "tag", "--value", "Red Fox"}, "{\"deleted\":0}\n"},
        {{"--field", "id", "--value", "3"}, "{\"deleted\":1}\n"},
    };
    for (const auto& [flags, output] : cases) {
        std::vector<std::string> args = {"delete", "--index", index_dir()};
        args.insert(args.end(), flags.begin(), flags.end());
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.code, 0) << outcome.err;
        EXPECT_EQ(outcome.out, output);
    }
    EXPECT_EQ(stats()["num_docs"], 0);
}

// The three refusals come from different checks: the field's name, whether it is indexed, and
// whether the text reads as its type. The count at the end shows that no refused run deleted
// anything.
TEST_F(CommandsTest, DeleteRefusesFieldsAndValuesItCannotTurnIntoATerm) {
    ASSERT_EQ(index("{\"id\": 1}").code, 0);
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{"--field", "size", "--value", "1"}, "unknown field \"size\""},
        {{"--field", "note", "--value", "a"},
         "field \"note\" is not indexed: no term of it can be deleted"},
        {{"--field", "id", "--value", "one"},
         "field \"id\": expected an unsigned integer, not \"one\""},
    };
    for (const auto& [flags, message] : cases) {
        SCOPED_TRACE(message);
        std::vector<std::string> args = {"delete", "--index", index_dir()};
        args.insert(args.end(), flags.begin(), flags.end());
        expect_failure(run(args), 1, message);
    }
    EXPECT_EQ(stats()["num_docs"], 1);
}

TEST_F(CommandsTest, MergeJoinsEverySegmentAndDropsDeletedDocuments) {
    expect_failure(run({"merge", "--index", index_dir()}), 1,
                   fmt::format("no index at '{}': the folder does not exist", index_dir()));
    // An index without segments is a success with a null segment, not an error.
    ASSERT_EQ(index("").code, 0);
    EXPECT_EQ(run({"merge", "--index", index_dir()}).out,
              "{\"merged_segments\":0,\"segment\":null}\n");
    // Five documents with a commit every 2 give segments of 2, 2 and 1. Deleting id 2 only marks
    // the document, so there are still three segments before the merge.
    ASSERT_EQ(index("{\"id\": 1}\n{\"id\": 2}\n{\"id\": 3}\n{\"id\": 4}\n{\"id\": 5}\n",
                    {"--commit-every", "2"})
                  .code,
              0);
    ASSERT_EQ(run({"delete", "--index", index_dir(), "--field", "id", "--value", "2"}).code, 0);
    ASSERT_EQ(segment_ids().size(), 3u);

    const Outcome merged = run({"merge", "--index", index_dir()});
    ASSERT_EQ(merged.code, 0) << merged.err;
    const Json stats_after = stats();
    ASSERT_EQ(stats_after["segments"].size(), 1u);
    const Json& segment = stats_after["segments"][0];
    EXPECT_EQ(merged.out, fmt::format("{{\"merged_segments\":3,\"segment\":\"{}\"}}\n",
                                      segment["id"].get<std::string>()));
    // The merge writes the 5 - 1 = 4 live documents anew, so max_doc itself drops to 4 and no
    // deletes remain to be recorded.
    EXPECT_EQ(segment["max_doc"], 4);
    EXPECT_EQ(segment["num_deleted_docs"], 0);
    EXPECT_EQ(stats_after["num_docs"], 4);
    // The inputs' files are collected once the merged segment is committed.
    size_t segment_files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(index_path())) {
        const std::string name = entry.path().filename().string();
        // Dot files and meta.json belong to no segment. A file left over from one of the three
        // inputs would make this count larger than the merged segment's own list.
        segment_files += name.starts_with(".") || name == "meta.json" ? 0 : 1;
    }
    EXPECT_EQ(segment_files, segment["files"].size());

    // Already one segment without deletes: nothing to do.
    EXPECT_EQ(run({"merge", "--index", index_dir()}).out,
              fmt::format("{{\"merged_segments\":0,\"segment\":\"{}\"}}\n",
                          segment["id"].get<std::string>()));
}

TEST_F(CommandsTest, StatsDescribesEverySegmentAndItsFiles) {
    // The commits hold ids 1 and 2, then id 3. Deleting id 1 leaves max_doc of the first segment
    // at 2 with one deleted document, so num_docs is (2 - 1) + 1 = 2.
    ASSERT_EQ(index("{\"id\": 1, \"title\": \"a b\"}\n{\"id\": 2}\n{\"id\": 3}\n",
                    {"--commit-every", "2"})
                  .code,
              0);
    ASSERT_EQ(run({"delete", "--index", index_dir(), "--field", "id", "--value", "1"}).code, 0);
    const Json stats_json = stats();
    EXPECT_EQ(stats_json["num_docs"], 2);
    ASSERT_EQ(stats_json["segments"].size(), 2u);
    // Largest first, as meta.json lists them.
    const Json& first = stats_json["segments"][0];
    const Json& second = stats_json["segments"][1];
    EXPECT_EQ(first["max_doc"], 2);
    EXPECT_EQ(first["num_deleted_docs"], 1);
    EXPECT_EQ(second["max_doc"], 1);
    EXPECT_EQ(second["num_deleted_docs"], 0);
    for (const Json* segment : {&first, &second}) {
        const std::string id = (*segment)["id"];
        EXPECT_EQ(id.size(), 32u);
        std::set<std::string> suffixes;
        for (const auto& [name, size] : (*segment)["files"].items()) {
            EXPECT_TRUE(name.starts_with(id)) << name;
            EXPECT_EQ(size, std::filesystem::file_size(index_path() / name)) << name;
            suffixes.insert(name.substr(id.size()));
        }
        // A segment has these six files, and one more when it has deletes. The part before ".del"
        // is not fixed, so that suffix is taken from the files found; the size of 7 then proves
        // that there is exactly one.
        std::set<std::string> expected = {".fast", ".fieldnorm", ".idx", ".pos", ".store", ".term"};
        if ((*segment)["num_deleted_docs"] != 0) {
            for (const std::string& suffix : suffixes) {
                if (suffix.ends_with(".del")) {
                    expected.insert(suffix);
                }
            }
            EXPECT_EQ(expected.size(), 7u);
        }
        EXPECT_EQ(suffixes, expected);
    }
}

TEST_F(CommandsTest, AWriterAlreadyAtWorkIsReported) {
    ASSERT_EQ(index("{\"id\": 1}").code, 0);
    // The writer holds the index's lock for as long as `busy` lives, which is to the end of the
    // test. It adds nothing, so the count stays at 1.
    const quarrix::Index opened = open_existing_index(index_path()).value();
    const quarrix::IndexWriter busy =
        quarrix::writer_with_num_threads(opened, 1, quarrix::MEMORY_BUDGET_NUM_BYTES_MIN).value();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"merge", "--index", index_dir()},
          std::vector<std::string>{"delete", "--index", index_dir(), "--field", "id", "--value",
                                   "1"}}) {
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_TRUE(outcome.err.starts_with(fmt::format(
            "quarrix-cli: cannot write to the index at '{}': Failed to acquire Lockfile: "
            "LockBusy.",
            index_dir())))
            << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
    }
    const Outcome adding = index("{\"id\": 2}");
    EXPECT_EQ(adding.code, 1);
    EXPECT_TRUE(adding.err.starts_with("quarrix-cli: cannot write to the index")) << adding.err;
    // Reading takes no writer lock, so stats works while `busy` is still open.
    EXPECT_EQ(stats()["num_docs"], 1);
}

// The FST reader's errors span several lines; a script reading standard error line by line
// must still see one failure.
TEST_F(CommandsTest, AFailureSpanningSeveralLinesIsReportedOnOne) {
    ASSERT_EQ(index("{\"id\": 1, \"title\": \"one two\"}").code, 0);
    for (const auto& entry : std::filesystem::directory_iterator(index_path())) {
        // Opening for both input and output keeps the contents, where output alone would truncate
        // the file. The stream closes at the end of the block, so the changed byte is on disk
        // before the search runs.
        if (entry.path().extension() == ".term") {
            // The first dictionary (of `id`) begins the file with its FST format version.
            std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(0);
            file.put('\x07');
        }
    }
    const Outcome outcome = run({"search", "--index", index_dir(), "--query", "id:1"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_NE(outcome.err.find("Error opening FST: expected API version 2, got API version 7. The "
                               "data is either not an FST at all"),
              std::string::npos)
        << outcome.err;
    // The one newline allowed is the one that ends the message; a line break kept from inside the
    // error would make the count larger.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(".'\n")) << outcome.err;
}

// Help is a result and goes to standard output with code 0. A usage error goes to standard error
// with code 2, which scripts can tell from the 1 of a command that ran and failed.
TEST(CliTest, UsageErrorsAndHelpGoWhereScriptsLookForThem) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_cli(std::vector<std::string>{"--help"}, in, out, err), 0);
    EXPECT_EQ(out.str(), general_usage());
    EXPECT_EQ(err.str(), "");
    // The streams are reused, so the help text is cleared before the next run is checked. `err`
    // was just shown to be empty and needs no reset.
    out.str("");
    EXPECT_EQ(run_cli(std::vector<std::string>{"stats", "--index"}, in, out, err), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "quarrix-cli: stats: --index needs a value\n");
}

}  // namespace
}  // namespace quarrix_cli
