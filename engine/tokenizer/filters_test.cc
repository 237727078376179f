#include "engine/tokenizer/filters.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tokenizer/text_analyzer.h"
#include "engine/tokenizer/token_test_util.h"
#include "engine/tokenizer/tokenizers.h"

namespace quarrix {
namespace {

using testing::texts_of;
using Texts = std::vector<std::string>;

TEST(LowerCaserTest, MapsEachCharacterByItsFullLowerCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"HeLLo", "hello"},
        {"ÀBC", "àbc"},
        // Upper-case ASCII ahead of the first other character is lowered all the same.
        {"XYÀZ", "xyàz"},
        // The neighbours of the capitals stay as they are.
        {"@AZ[`az{ @MN[`{~\x7F", "@az[`az{ @mn[`{~\x7F"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0189", "abcdefghijklmnopqrstuvwxyz0189"},
        {"ABCDEFGHIÀJK", "abcdefghiàjk"},
        {"ABCDEFGÀ", "abcdefgà"},
        {"Ä", "ä"},
        // The full mapping of İ is two characters: i and a combining dot above.
        {"İ", "i\u0307"},
        // No context rules: a final capital sigma still becomes σ, not ς.
        {"ΣΑΣ", "σασ"},
        {"ǅ", "ǆ"},
        {"ß", "ß"},
        {"a\xFF"
         "B",
         "a\xFF"
         "b"},
    };
    const TextAnalyzer analyzer =
        TextAnalyzer(std::make_unique<RawTokenizer>()).filter(std::make_unique<LowerCaser>());
    for (const auto& [text, lower] : cases) {
        SCOPED_TRACE(text);
        const BoxTokenStream stream = analyzer.token_stream(text);
        ASSERT_TRUE(stream->advance());
        EXPECT_EQ(stream->token().text, lower);
        // Offsets keep describing the original text.
        EXPECT_EQ(stream->token().offset_to, text.size());
    }
}

TEST(TextAnalyzerTest, FiltersRunInTheOrderAdded) {
    // "İİ" is 4 bytes and 6 once lower-cased: a limit of 5 drops it only after lower-casing.
    const auto lower_then_limit = TextAnalyzer(std::make_unique<WhitespaceTokenizer>())
                                      .filter(std::make_unique<LowerCaser>())
                                      .filter(std::make_unique<RemoveLongFilter>(5));
    const auto limit_then_lower = TextAnalyzer(std::make_unique<WhitespaceTokenizer>())
                                      .filter(std::make_unique<RemoveLongFilter>(5))
                                      .filter(std::make_unique<LowerCaser>());
    EXPECT_EQ(texts_of(*lower_then_limit.token_stream("İİ AB")), (Texts{"ab"}));
    EXPECT_EQ(texts_of(*limit_then_lower.token_stream("İİ AB")), (Texts{"i\u0307i\u0307", "ab"}));

    // A copy owns its own tokenizer and filters and analyses alike.
    const TextAnalyzer copy = lower_then_limit;
    EXPECT_EQ(texts_of(*copy.token_stream("ABCDE Abcd")), (Texts{"abcd"}));
}

TEST(StemmerTest, EveryLanguageHasAStemmer) {
    for (int i = 0; i <= static_cast<int>(StemmerLanguage::Turkish); ++i) {
        SCOPED_TRACE(i);
        const auto analyzer =
            TextAnalyzer(std::make_unique<SimpleTokenizer>())
                .filter(std::make_unique<Stemmer>(static_cast<StemmerLanguage>(i)));
        EXPECT_EQ(texts_of(*analyzer.token_stream("a b")).size(), 2u);
    }
    const auto french = TextAnalyzer(std::make_unique<SimpleTokenizer>())
                            .filter(std::make_unique<Stemmer>(StemmerLanguage::French));
    EXPECT_EQ(texts_of(*french.token_stream("continuellement")), (Texts{"continuel"}));
}

}  // namespace
}  // namespace quarrix
