/*
 * Runs the search command against a small index of three documents and checks its output lines,
 * ranking, flags and error messages. The fixture builds the index anew for each test, so the test
 * that deletes documents does not disturb the others. Tests pass only the flags that differ, and
 * successful output is mostly read back as one JSON value per line. Expected ids and counts
 * throughout depend on the three documents and on how they are split over two commits.
 */
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools/quarrix_cli/cli_testing.h"
#include "tools/quarrix_cli/commands.h"

namespace quarrix_cli {
namespace {

using Json = nlohmann::json;
using testing::expect_failure;
using testing::Outcome;

// Flag lists in these tests start with --query, so element 1 is the query text; the table tests
// use it to label a failing case.
class SearchTest : public testing::CliFixture {
  protected:
    // A commit after two documents puts ids 1 and 2 in the first segment and id 3 alone in the
    // second. EXPECT is used because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    SearchTest() {
        // Two segments, so that hits carry their segment's position.
        EXPECT_EQ(index("{\"id\": 1, \"title\": \"The quick brown fox\", \"tag\": \"animal\"}\n"
                        "{\"id\": 2, \"title\": \"Fox\", \"tag\": \"animal\", \"note\": \"n\"}\n"
                        "{\"id\": 3, \"title\": \"A lazy dog\", \"tag\": \"fox\"}\n",
                        {"--commit-every", "2"})
                      .code,
                  0);
    }

    Outcome search(std::vector<std::string> flags) const {
        std::vector<std::string> args = {"search", "--index", index_dir()};
        args.insert(args.end(), flags.begin(), flags.end());
        return run(args);
    }

    // One parsed JSON value per output line.
    static std::vector<Json> lines(const Outcome& outcome) {
        EXPECT_EQ(outcome.code, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        std::vector<Json> parsed;
        std::istringstream in(outcome.out);
        for (std::string line; std::getline(in, line);) {
            parsed.push_back(Json::parse(line));
        }
        return parsed;
    }
};

TEST_F(SearchTest, HitsComeBestFirstWithTheirAddressAndStoredFields) {
    const std::vector<Json> hits = lines(search({"--query", "fox"}));
    ASSERT_EQ(hits.size(), 3u);
    // Over the default fields title and tag: the tag "fox" is in one document, the word in
    // two titles, so the rarer term ranks first, then the shorter title.
    EXPECT_EQ(hits[0]["fields"], Json::parse(R"({"id":3,"title":"A lazy dog","tag":"fox"})"));
    // Id 3 is the sole document of the second commit, hence segment 1 and document 0. Id 2 is the
    // second of the first commit, hence segment 0 and document 1 below. Both numbers count from
    // zero.
    EXPECT_EQ(hits[0]["segment"], 1);
    EXPECT_EQ(hits[0]["doc"], 0);
    EXPECT_EQ(hits[1]["fields"],
              Json::parse(R"({"id":2,"title":"Fox","tag":"animal","note":"n"})"));
    EXPECT_EQ(hits[1]["segment"], 0);
    EXPECT_EQ(hits[1]["doc"], 1);
    EXPECT_EQ(hits[2]["fields"]["id"], 1);
    for (size_t i = 0; i < hits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(hits[i]["score"].is_number_float());
        if (i > 0) {
            EXPECT_GE(hits[i - 1]["score"].get<double>(), hits[i]["score"].get<double>());
        }
    }
}

TEST_F(SearchTest, ScoresPrintAsTheShortestTextOfTheirFloat) {
    const Outcome outcome = search({"--query", "fox", "--limit", "1"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    // The searched key is 8 characters long with its quotes and colon, so the text starts right at
    // the number and runs to the next comma.
    const size_t start = outcome.out.find("\"score\":") + 8;
    const std::string text = outcome.out.substr(start, outcome.out.find(',', start) - start);
    const float score = std::strtof(text.c_str(), nullptr);
    EXPECT_GT(score, 0.0f);
    // Reading the text as a float and printing it again must give the same characters, which fails
    // if the command printed a widened double.
    EXPECT_EQ(fmt::format("{}", score), text);
    // A float needs at most nine significant digits, so "0." and nine digits make eleven
    // characters; a widened double usually runs to many more.
    EXPECT_LE(text.size(), 11u) << text;
}

TEST_F(SearchTest, FlagsChooseFieldsLimitAndCount) {
    // Ids are listed in the expected output order. "fox" ranks 3, 2, 1, so a limit of 2 leaves 3
    // and 2. "animal AND quick" matches id 1 although the words sit in different fields, tag and
    // title. The range includes both ends.
    const std::pair<std::vector<std::string>, std::vector<uint64_t>> cases[] = {
        {{"--query", "fox", "--limit", "2"}, {3, 2}},
        {{"--query", "fox", "--field", "tag"}, {3}},
        {{"--query", "fox", "--field", "title"}, {2, 1}},
        {{"--query", "animal AND quick"}, {1}},
        {{"--query", "fox -tag:animal"}, {3}},
        {{"--query", "id:[2 TO 3]"}, {2, 3}},
        {{"--query", "\"brown fox\""}, {1}},
        {{"--query", "*", "--limit", "5"}, {1, 2, 3}},
        {{"--query", "wolf"}, {}},
        {{"--query", ""}, {}},
    };
    for (const auto& [flags, ids] : cases) {
        SCOPED_TRACE(flags.at(1));
        std::vector<uint64_t> found;
        for (const Json& hit : lines(search(flags))) {
            found.push_back(hit["fields"]["id"]);
        }
        // Other cases are compared unsorted, so they check the ranking too.
        if (flags.at(1) == "*" || flags.at(1).starts_with("id:")) {
            std::sort(found.begin(), found.end());  // Equal scores: the order is the index's.
        }
        EXPECT_EQ(found, ids);

        // The count ignores the limit.
        std::vector<std::string> counting = flags;
        counting.emplace_back("--count");
        // Both cases with a limit match all three documents: "fox" with limit 2 lists two hits but
        // counts 3. A new case with a limit and another number of matches would need this line
        // changed.
        const size_t count = flags.size() > 2 && flags[2] == "--limit" ? 3 : ids.size();
        const std::vector<Json> expected = {Json{{"count", count}}};
        EXPECT_EQ(lines(search(counting)), expected);
    }
}

// The delete removes ids 1 and 2, whose titles both hold "fox", and leaves id 3 with the tag
// "fox": the count drops from 3 to 1.
TEST_F(SearchTest, CountFollowsDeletes) {
    ASSERT_EQ(run({"delete", "--index", index_dir(), "--field", "tag", "--value", "animal"}).code,
              0);
    EXPECT_EQ(search({"--query", "fox", "--count"}).out, "{\"count\":1}\n");
}

TEST_F(SearchTest, QueriesThatDoNotParseAreNamed) {
    // An empty message marks the case where only the start of the error is compared: the numeric
    // field id is accepted as a default field, and the word "fox" then fails to parse as its
    // value.
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{"--query", "title:(fox"}, "bad query \"title:(fox\": Syntax Error"},
        {{"--query", "colour:red"},
         "bad query \"colour:red\": Field does not exists: '\"colour\"'"},
        {{"--query", "note:n"},
         "bad query \"note:n\": The field '\"note\"' is not declared as indexed"},
        {{"--query", "id:two"},
         "bad query \"id:two\": Expected a valid integer: 'ParseIntError { kind: InvalidDigit }'"},
        {{"--query", "-fox"}, "bad query \"-fox\": Invalid query: Only excluding terms given"},
        {{"--query", "fox", "--field", "colour"}, "unknown field \"colour\""},
        {{"--query", "fox", "--field", "id"}, ""},
    };
    for (const auto& [flags, message] : cases) {
        SCOPED_TRACE(flags.at(1));
        const Outcome outcome = search(flags);
        if (message.empty()) {
            EXPECT_EQ(outcome.code, 1);
            EXPECT_TRUE(outcome.err.starts_with("quarrix-cli: bad query \"fox\": ")) << outcome.err;
            continue;
        }
        expect_failure(outcome, 1, message);
    }
}

}  // namespace
}  // namespace quarrix_cli
