/*
 * Pins down the JSON text, the error messages and how the stream behaves before, during and after
 * its tokens. One two-token value is written, read back and streamed, while small literals cover
 * the failures and the use under a filter.
 */
#include "engine/tokenizer/pre_tokenized.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/tokenizer/filters.h"
#include "engine/tokenizer/token_test_util.h"

namespace quarrix {
namespace {

// The token texts are lower case unlike the source, and the position jumps from 0 to 5, so code
// that recomputed either one from the text would fail the comparisons.
const PreTokenizedString TOKENIZED{"The Sky", {Token{0, 3, 0, "the", 1}, Token{4, 7, 5, "sky", 2}}};

TEST(PreTokenizedStringTest, WritesCompactJsonInKeyOrder) {
    EXPECT_EQ(TOKENIZED.to_json().value(),
              R"({"text":"The Sky","tokens":[)"
              R"({"offset_from":0,"offset_to":3,"position":0,"text":"the","position_length":1},)"
              R"({"offset_from":4,"offset_to":7,"position":5,"text":"sky","position_length":2}]})");
    EXPECT_EQ(PreTokenizedString::from_json(TOKENIZED.to_json().value()).value(), TOKENIZED);
}

TEST(PreTokenizedStringTest, ReadingRequiresEveryKeyOnce) {
    // The keys come in another order than the writer's, and there is an unknown one at each level:
    // `extra` in the token and `more` outside it.
    const auto extra = PreTokenizedString::from_json(
        R"({"tokens":[{"position_length":1,"text":"a","position":0,"offset_to":1,"offset_from":0,)"
        R"("extra":true}],"text":"a","more":[]})");
    ASSERT_TRUE(extra.has_value()) << extra.error().message;
    EXPECT_EQ(*extra, (PreTokenizedString{"a", {Token{0, 1, 0, "a", 1}}}));

    // Each input has a single defect, so the expected message does not depend on which check runs
    // first.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"text":"a"})", "missing field `tokens` in struct PreTokenizedString"},
        {R"({"text":"a","tokens":[{"offset_from":0,"offset_to":1,"text":"a",)"
         R"("position_length":1}]})",
         "missing field `position` in struct Token"},
        {R"({"text":"a","text":"b","tokens":[]})", "duplicate field `text`"},
        {R"({"text":"a","tokens":[{"offset_from":-1,"offset_to":1,"position":0,"text":"a",)"
         R"("position_length":1}]})",
         "invalid type for field `offset_from` in struct Token: integer `-1`, expected u64"},
        {R"({"text":"a","tokens":{}})",
         "invalid type for field `tokens` in struct PreTokenizedString: map, expected a sequence"},
        {R"("a")", "invalid type: string \"a\", expected struct PreTokenizedString"},
    };
    for (const auto& [json, message] : cases) {
        SCOPED_TRACE(json);
        const auto read = PreTokenizedString::from_json(json);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().message, message);
    }
}

TEST(PreTokenizedStreamTest, HandsOutTheTokensAsGiven) {
    // The stream takes a copy, which leaves TOKENIZED intact to compare against.
    PreTokenizedStream stream(TOKENIZED);
    try {
        (void)stream.token();
        // Returns from the test, so the checks after the try block run only once the panic has
        // been seen.
        FAIL() << "no panic";
    } catch (const Panic& panic) {
        EXPECT_EQ(panic.message(),
                  "TokenStream not initialized. You should call advance() at least once.");
    }
    ASSERT_TRUE(stream.advance());
    EXPECT_EQ(stream.token(), TOKENIZED.tokens[0]);
    ASSERT_TRUE(stream.advance());
    EXPECT_EQ(stream.token(), TOKENIZED.tokens[1]);
    EXPECT_FALSE(stream.advance());

    // Filters work on pre-tokenized streams as on any other.
    const BoxTokenStream upper = RemoveLongFilter(4).transform(std::make_unique<PreTokenizedStream>(
        PreTokenizedString{"", {Token{0, 0, 3, "toolong", 1}, Token{0, 0, 9, "ok", 1}}}));
    // One advance passes over "toolong", 7 bytes against a limit of 4, and lands on "ok". Its
    // position is still 9 although it is the first token to come out.
    ASSERT_TRUE(upper->advance());
    EXPECT_EQ(upper->token().position, 9u);
    EXPECT_FALSE(upper->advance());
}

}  // namespace
}  // namespace quarrix
