/*
 * Runs make_snippet_from_text over a table of texts and keywords, with no index involved. The long
 * texts are built first, and some expected snippets are cut from them. Window edges thus follow
 * from offsets: up to five characters before the hit, 150 in all.
 */
#include <gtest/gtest.h>

#include "src/idx_store/idx_store.h"

namespace vorlix::idx_store {
namespace {

// The characters from..to (exclusive) of a text of numbered ASCII characters.
std::string digits(size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        // The letter depends on the position alone, so digits(4, 200) continues a text whose first
        // four characters are "need".
        out += static_cast<char>('a' + i % 26);
    }
    return out;
}

TEST(MakeSnippet, WindowAroundTheFirstWordThatOccurs) {
    std::string hit_at_100 = digits(0, 300);
    // Replacing four by four keeps the length at 300; the window covers characters 95 to 244.
    hit_at_100.replace(100, 4, "NEED");
    std::string cjk = "一二三四五六七八九十合同书后面还有很多字";
    std::string dotted;
    // Each İ lower-cases to two characters: the hit is at 400 in the lower-cased text but at 200
    // here, so the window starts at 195.
    for (int i = 0; i < 200; ++i) {
        dotted += "İ";
    }
    dotted += "target";
    // 中 is three bytes but one character: the hit is at character 21384, byte 21386.
    const std::string long_text =
        std::string(16383, 'a') + "中" + std::string(5000, 'b') + "target" + std::string(10, 'c');
    struct Case {
        std::string label;
        std::string text;
        std::string kw;
        std::optional<std::string> snippet;
    };
    const Case cases[] = {
        {"hit past the start", "Hello World", "world", "...ello World"},
        {"hit in the first 5", "Hi World and more", "world", "Hi World and more"},
        {"200 characters, hit at 0", "need" + digits(4, 200), "need",
         "need" + digits(4, 150) + "..."},
        {"300 characters, hit at 100", hit_at_100, "need",
         "..." + hit_at_100.substr(95, 150) + "..."},
        {"only the second word occurs", "xxxxxxxxxx bar yyy", "foo bar", "...xxxx bar yyy"},
        {"the first word wins", "bar then much later foo", "foo bar", "...ater foo"},
        {"case is ignored, the text's own shown", "Beta ALPHA", "alpha", "Beta ALPHA"},
        {"a Chinese hit at 10 starts at 5", cjk, "合同", "...六七八九十合同书后面还有很多字"},
        {"many İ before the hit", dotted, "target", "...İİİİİtarget"},
        {"a hit far into a long text", long_text, "target", "...bbbbbtargetcccccccccc"},
        // The text is read 512 bytes first, then pieces twice as long.
        {"a hit across a piece of the text read at a time", std::string(510, 'x') + "needle",
         "needle", "...xxxxxneedle"},
        {"trimmed", "   word   ", "word", "word"},
        {"no word occurs", "Hello World", "absent", std::nullopt},
        {"empty keyword", "Hello World", "", std::nullopt},
        {"white space keyword", "Hello World", " \u3000\t", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Compares the optionals themselves, so an empty snippet does not pass for none.
        EXPECT_EQ(IdxStore::make_snippet_from_text(c.text, c.kw), c.snippet);
    }
}

}  // namespace
}  // namespace vorlix::idx_store
