/*
 * Checks the built-in analyzers token by token, then the sharing rules: handles see one map, while
 * analyzers taken from it are independent. The last test reads from several threads during a
 * registration.
 */
#include "engine/tokenizer/tokenizer_manager.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tokenizer/filters.h"
#include "engine/tokenizer/token_test_util.h"
#include "engine/tokenizer/tokenizers.h"

namespace quarrix {
namespace {

using testing::SeenToken;
using testing::texts_of;
using testing::tokens_of;

TEST(TokenizerManagerTest, BuiltInAnalyzersGiveTheirTokens) {
    // 39 bytes is the longest token the default analyzer keeps, and 40 the shortest it drops.
    const std::string letters39(39, 'x');
    const std::string letters40(40, 'y');
    struct Case {
        std::string analyzer;
        std::string text;
        std::vector<SeenToken> tokens;
    };
    // Expected tokens read as text, start, end, position. In the case with letters40, the dropped
    // word fills bytes 2 to 42, which puts "b" at 43 and leaves position 1 unused.
    const Case cases[] = {
        {"default", "Hello, World", {{"hello", 0, 5, 0}, {"world", 7, 12, 1}}},
        {"default", "", {}},
        {"default", " ,;- !", {}},
        // A dropped token leaves a gap in the positions.
        {"default", "A " + letters40 + " B", {{"a", 0, 1, 0}, {"b", 43, 44, 2}}},
        {"default", letters39, {{letters39, 0, 39, 0}}},
        {"en_stem", "Running Cats", {{"run", 0, 7, 0}, {"cat", 8, 12, 1}}},
        {"whitespace", "A\vB c", {{"A\vB", 0, 3, 0}, {"c", 4, 5, 1}}},
        {"raw", "", {{"", 0, 0, 0}}},
        {"raw", "Raw Text", {{"Raw Text", 0, 8, 0}}},
    };
    const TokenizerManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.analyzer + ": " + c.text);
        const auto analyzer = manager.get(c.analyzer);
        ASSERT_TRUE(analyzer.has_value());
        // The stream may borrow c.text, which lives in the array and so outlasts it.
        EXPECT_EQ(tokens_of(*analyzer->token_stream(c.text)), c.tokens);
    }
    // Names are matched exactly, including their case.
    EXPECT_FALSE(manager.get("Default").has_value());
    EXPECT_FALSE(manager.get("jieba").has_value());
}

TEST(TokenizerManagerTest, RegisteringReplacesForEveryCopyOfTheHandle) {
    const TokenizerManager manager;
    const TokenizerManager shared = manager;
    // Taken before the replacement, to show below that it still splits and lower-cases.
    const auto before = manager.get("default").value();

    shared.register_analyzer("default", TextAnalyzer(std::make_unique<RawTokenizer>()));
    shared.register_analyzer("custom", TextAnalyzer(std::make_unique<WhitespaceTokenizer>()));

    // The raw analyzer gives the whole text as one token, where the replaced one would give "a"
    // and "b".
    EXPECT_EQ(texts_of(*manager.get("default")->token_stream("A B")),
              (std::vector<std::string>{"A B"}));
    EXPECT_TRUE(manager.get("custom").has_value());
    // An analyzer handed out earlier is the caller's own copy and keeps working as it was.
    EXPECT_EQ(texts_of(*before.token_stream("A B")), (std::vector<std::string>{"a", "b"}));
}

TEST(TokenizerManagerTest, ThreadsAnalyseWithTheirOwnCopies) {
    const TokenizerManager manager;
    // One slot per thread, all created beforehand: the references captured below stay valid, and
    // no two threads write to the same slot.
    std::vector<std::vector<std::string>> results(4);
    {
        // A jthread joins when destroyed, so the end of this block waits for every thread before
        // the results are read.
        std::vector<std::jthread> threads;
        for (auto& result : results) {
            threads.emplace_back([&manager, &result] {
                for (int i = 0; i < 50; ++i) {
                    const auto analyzer = manager.get("en_stem").value();
                    result = texts_of(*analyzer.token_stream("Running Cats Jumped"));
                }
            });
        }
        // Takes the write lock while the readers may still be running. It adds another name, so
        // their results must not change.
        manager.register_analyzer("other", TextAnalyzer(std::make_unique<RawTokenizer>()));
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, (std::vector<std::string>{"run", "cat", "jump"}));
    }
}

}  // namespace
}  // namespace quarrix
