/*
 * Checks each tokenizer against short texts worked out by hand, mostly by draining a stream and
 * comparing what it gave. An expected token lists its text, its start and end byte offsets, and
 * its position.
 */
#include "engine/tokenizer/tokenizers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tokenizer/token_test_util.h"

namespace quarrix {
namespace {

using namespace std::string_literals;
using testing::SeenToken;
using testing::texts_of;
using testing::tokens_of;

TEST(SimpleTokenizerTest, CutsAtEveryNonAlphanumericCharacter) {
    struct Case {
        std::string text;
        std::vector<SeenToken> tokens;
    };
    // Offsets count bytes: the six Chinese characters take three each, hence 18, and Ⅻ½ takes 3 +
    // 2 = 5. In the last case the lone 0xFF byte separates; its literal is split because \xFFb
    // would read the b as part of the escape.
    const Case cases[] = {
        {"Hello, wörld!", {{"Hello", 0, 5, 0}, {"wörld", 7, 13, 1}}},
        {"v1.2_x", {{"v1", 0, 2, 0}, {"2", 3, 4, 1}, {"x", 5, 6, 2}}},
        {"中文分词测试", {{"中文分词测试", 0, 18, 0}}},
        {"", {}},
        {" ,.!? \t", {}},
        // Letter numbers (Ⅻ), other numbers (½) and non-ASCII digits (٣) are word characters.
        {"Ⅻ½ ٣-x", {{"Ⅻ½", 0, 5, 0}, {"٣", 6, 8, 1}, {"x", 9, 10, 2}}},
        {"a\xFF"
         "b",
         {{"a", 0, 1, 0}, {"b", 2, 3, 1}}},
    };
    SimpleTokenizer tokenizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens_of(*tokenizer.token_stream(c.text)), c.tokens);
    }
}

TEST(WhitespaceTokenizerTest, CutsOnlyAtTheFiveAsciiSpaces) {
    struct Case {
        std::string text;
        std::vector<SeenToken> tokens;
    };
    // The no-break space takes two bytes and the ideographic space three, so the third text is one
    // token of 2 + 2 + 5 + 3 + 5 = 17 bytes.
    const Case cases[] = {
        {"a\vb c", {{"a\vb", 0, 3, 0}, {"c", 4, 5, 1}}},
        {" A,b\t\n\f\rC ", {{"A,b", 1, 4, 0}, {"C", 8, 9, 1}}},
        {"no\u00A0break\u3000space", {{"no\u00A0break\u3000space", 0, 17, 0}}},
        {"  ", {}},
    };
    WhitespaceTokenizer tokenizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens_of(*tokenizer.token_stream(c.text)), c.tokens);
    }
}

TEST(RawTokenizerTest, GivesTheWholeTextOnce) {
    RawTokenizer tokenizer;
    for (const std::string text : {"", "Hello, World"}) {
        SCOPED_TRACE(text);
        const BoxTokenStream stream = tokenizer.token_stream(text);
        ASSERT_TRUE(stream->advance());
        EXPECT_EQ(stream->token(), (Token{0, text.size(), 0, text, 1}));
        EXPECT_FALSE(stream->advance());
        // Asked again after the end, the stream must still give nothing.
        EXPECT_FALSE(stream->advance());
    }
}

TEST(EmptyTokenizerTest, GivesNoToken) {
    EXPECT_EQ(EmptyTokenizer().token_stream("some words")->next(), nullptr);
}

TEST(FacetTokenizerTest, GivesTheRootAndEveryPrefix) {
    // The s suffix keeps the embedded NULs, where a plain literal would be cut at the first one.
    // In the last case the trailing separator yields a prefix of its own.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a\0b\0c"s, {"", "a", "a\0b"s, "a\0b\0c"s}},
        {"single", {"", "single"}},
        {"", {""}},
        {"a\0"s, {"", "a", "a\0"s}},
    };
    FacetTokenizer tokenizer;
    for (const auto& [encoded, prefixes] : cases) {
        SCOPED_TRACE(encoded);
        const BoxTokenStream stream = tokenizer.token_stream(encoded);
        EXPECT_EQ(texts_of(*stream), prefixes);
        EXPECT_FALSE(stream->advance());
    }
}

}  // namespace
}  // namespace quarrix
