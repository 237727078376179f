#include "src/idx_store/tokenization.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tokenizer/tokenizer_manager.h"

#include "src/idx_store/utf8.h"

namespace vorlix::idx_store::tokenization {
namespace {

const TextLayer& layer() {
    static const TextLayer text_layer = TextLayer::load();
    return text_layer;
}

// The tokens of a token text whose tokens hold no space.
std::set<std::string> token_set(std::string_view text) {
    std::set<std::string> tokens;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            if (i > start) {
                tokens.emplace(text.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return tokens;
}

using Tokens = std::set<std::string>;

TEST(TokenizationTest, AsciiTextsGiveTheirWordsAndThemselvesInOrder) {
    const std::pair<std::string, std::string> index_side[] = {
        {"MyFile.txt", "my file .txt myfile.txt"},
        {"MyFile2021Report.pdf", "my file 2021 report .pdf myfile2021report.pdf"},
        {"report_v2", "report v2 report_v2"},
        {"a__b", "a  b a__b"},
        {"Annual Report.docx", "annual report.docx annual report.docx"},
        {"", " "},
        // Capitals stay with what follows them.
        {"XMLParser", "xmlparser xmlparser"},
        {"parseXML2", "parse xml2 parsexml2"},
        // Only a space chooses the white-space split; then every white-space run cuts.
        {"a b\tc\n\nd", "a b c d a b\tc\n\nd"},
        // Without a space, a tab is a word of the case split.
        {"a\tB", "a \t b a\tb"},
        // "_" outranks "-", which stays in the words and in the whole text.
        {"my-file_v2-final", "my-file v2-final my-file_v2-final"},
        {"-x-", " x  -x-"},
    };
    for (const auto& [text, expected] : index_side) {
        SCOPED_TRACE(text);
        EXPECT_EQ(tokenize(layer(), text), expected);
        EXPECT_EQ(ascii_tokenize(text), expected);
    }
    const std::pair<std::string, std::string> query_side[] = {
        {"My-File.txt", "my file txt my file txt"},
        {"parseXML", "parse xml parsexml"},
        {"--", "   "},
        {"a+b,c:d/e\\f_g", "a b c d e f g a b c d e f g"},
    };
    for (const auto& [keyword, expected] : query_side) {
        SCOPED_TRACE(keyword);
        EXPECT_EQ(search_tokenize(layer(), keyword), expected);
    }
    // Traditional forms of ASCII are the same text.
    EXPECT_EQ(search_tokenized(layer(), "parseXML"), "parse xml parsexml parse xml parsexml");
}

TEST(TokenizationTest, ChineseWordsGainNgramsAndPinyin) {
    const std::pair<std::string, Tokens> cases[] = {
        {"中国", {"中国", "zg", "zhongguo", "z", "zhong", "g", "guo"}},
        // Only 中 has a reading.
        {"中A", {"中", "A", "z", "zhong", "中A"}},
        // ü is written v: 绿 and 路 differ.
        {"绿路", {"绿", "路", "绿路", "l", "lv", "lu"}},
        // Words without a character of U+4E01..U+9FA4 get no runs of characters: abc stays
        // whole, 一 (U+4E00) and 龥 (U+9FA5) only give their letters.
        {"中abc", {"中", "abc", "中abc", "z", "zhong"}},
        {"一龥一", {"一", "龥", "一龥一", "y", "yi", "yu"}},
        // A long word's runs of two and more characters, and the initials of the whole word.
        {"中华人民共和国",
         {"中华人民共和国",
          "中华",
          "华人",
          "人民",
          "民共",
          "共和",
          "和国",
          "中华人",
          "华人民",
          "人民共",
          "民共和",
          "共和国",
          "中华人民",
          "华人民共",
          "人民共和",
          "民共和国",
          "中华人民共",
          "华人民共和",
          "人民共和国",
          "中华人民共和",
          "华人民共和国",
          "zhrmghg",
          "zhonghuarenmingongheguo",
          "z",
          "zhong",
          "h",
          "hua",
          "r",
          "ren",
          "m",
          "min",
          "g",
          "gong",
          "he",
          "guo"}},
    };
    for (const auto& [text, tokens] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(token_set(tokenize(layer(), text)), tokens);
    }
}

TEST(TokenizationTest, TextIsIndexedAndSearchedInSimplifiedForm) {
    const Tokens simplified = token_set(tokenize(layer(), "测试文本"));
    // 测试文本 is one word; its runs still hold 测试 and 文本.
    EXPECT_TRUE(simplified.contains("测试文本"));
    EXPECT_TRUE(simplified.contains("测试"));
    EXPECT_TRUE(simplified.contains("文本"));
    EXPECT_TRUE(simplified.contains("cswb"));
    EXPECT_EQ(token_set(tokenize(layer(), "測試文本")), simplified);
    EXPECT_EQ(search_tokenize(layer(), "中國"), "中国");
    EXPECT_EQ(search_tokenize(layer(), "测试文本"), "测试文本");
    EXPECT_EQ(search_tokenized(layer(), "测试"), "测试 測試");
}

TEST(TokenizationTest, SeparatorsOfChineseTextBecomeSpaces) {
    // The index side replaces "-" and "_" only; the query side all eight separators.
    const std::string index_side = tokenize(layer(), "项目_设计-稿.pdf");
    EXPECT_EQ(index_side.find_first_of("-_"), std::string::npos);
    EXPECT_NE(index_side.find("项目 设计 稿.pdf"), std::string::npos);
    const std::string query_side = search_tokenize(layer(), "项目_设计-稿.pdf+a,b:c/d\\e");
    EXPECT_EQ(query_side.find_first_of("-_.+,:/\\"), std::string::npos);
    EXPECT_NE(query_side.find("项目 设计 稿 pdf a b c d e"), std::string::npos);
}

TEST(TokenizationTest, QueriesKeepToWordsAndTheWholeKeyword) {
    // The separators become spaces before the cut; no runs and no pinyin on this side.
    const std::string tokens = search_tokenize(layer(), "北京大学-课程.pdf");
    const std::string whole = "北京大学 课程 pdf";
    EXPECT_NE(tokens.find(whole), std::string::npos);
    std::string rest = tokens;
    rest.erase(rest.find(whole), whole.size());
    EXPECT_EQ(token_set(rest), (Tokens{"北京大学", "课程", "pdf"}));
}

// What the engine's own analyzer makes of a token text: the terms of the index.
std::set<std::string> terms_of(const std::string& token_text) {
    const auto analyzer = quarrix::TokenizerManager().get("default");
    std::set<std::string> terms;
    auto stream = analyzer->token_stream(token_text);
    while (const quarrix::Token* token = stream->next()) {
        terms.insert(token->text);
    }
    return terms;
}

TEST(TokenizationTest, LatinWordInsideChineseNameBecomesATerm) {
    const std::set<std::string> terms = terms_of(tokenize(layer(), "报告Final.docx"));
    EXPECT_TRUE(terms.contains("final"));
    EXPECT_TRUE(terms.contains("报告"));
    EXPECT_TRUE(terms.contains("docx"));
    EXPECT_TRUE(terms.contains("bg"));
    EXPECT_TRUE(terms_of(tokenize(layer(), "项目_设计-稿.pdf")).contains("设计"));
}

// Han (common, rare and beyond the BMP), traditional forms, kana, ASCII, punctuation, white
// space, an emoji and bytes that are no UTF-8.
std::string random_text(std::mt19937& random) {
    static const std::vector<std::string> atoms = {"中",   "国",       "测",
                                                   "试",   "文",       "本",
                                                   "報",   "告",       "龥",
                                                   "一",   "乾",       "隆",
                                                   "頭",   "髮",       "カ",
                                                   "な",   "a",        "Z",
                                                   "7",    ".",        "-",
                                                   "_",    "+",        "#",
                                                   "%",    "&",        "，",
                                                   "。",   "!",        "/",
                                                   " ",    "\t",       "\n",
                                                   "\r\n", "😀",        "𠀀",
                                                   "\xff", "\xe4\xb8", std::string(1, '\0')};
    std::uniform_int_distribution<size_t> length(0, 24);
    std::uniform_int_distribution<size_t> pick(0, atoms.size() - 1);
    std::string text;
    for (size_t n = length(random); n > 0; --n) {
        text += atoms[pick(random)];
    }
    return text;
}

TEST(TokenizationTest, RandomTextsCutIntoPiecesThatJoinBack) {
    std::mt19937 random(20240917);
    std::vector<std::string_view> pieces;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = random_text(random);
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string valid = utf8::make_valid(text);
        layer().segmenter().cut(valid, pieces);
        std::string joined;
        for (const std::string_view piece : pieces) {
            EXPECT_FALSE(piece.empty());
            joined += piece;
        }
        EXPECT_EQ(joined, valid);
        // The whole simplified text is always one of the tokens.
        const std::string tokens = tokenize(layer(), text);
        if (!utf8::is_ascii(text)) {
            std::string spaced = valid;
            std::replace(spaced.begin(), spaced.end(), '-', ' ');
            std::replace(spaced.begin(), spaced.end(), '_', ' ');
            EXPECT_NE(tokens.find(layer().to_simplified(spaced)), std::string::npos);
        }
        EXPECT_EQ(utf8::make_valid(tokens), tokens);
        const std::string query = search_tokenized(layer(), text);
        EXPECT_EQ(utf8::make_valid(query), query);
    }
}

TEST(TokenizationTest, ThreadsSharingOneLayerGiveTheSameTokens) {
    std::vector<std::string> texts = {
        "中国人民银行年度报告.pdf", "測試文本與說明", "MyFile.txt",
        "北京大学-课程_2021.docx",  "绿色的路",       "报告Final.docx"};
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i) {
        texts.push_back(random_text(random));
    }
    // A layer of this test's own, so that the converters are built while the threads race.
    const TextLayer shared = TextLayer::load();
    const TextLayer& alone = layer();
    std::vector<std::vector<std::string>> seen(8);
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < seen.size(); ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 5; ++round) {
                    for (const std::string& text : texts) {
                        if (round == 0) {
                            seen[t].push_back(tokenize(shared, text));
                            seen[t].push_back(search_tokenized(shared, text));
                        } else {
                            tokenize(shared, text);
                        }
                    }
                }
            });
        }
    }
    for (const auto& results : seen) {
        ASSERT_EQ(results.size(), 2 * texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(testing::PrintToString(texts[i]));
            // Token order is the set's own: compare the tokens, and the bytes of each result
            // sorted.
            std::string got = results[2 * i];
            std::string want = tokenize(alone, texts[i]);
            EXPECT_EQ(token_set(got), token_set(want));
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
            EXPECT_EQ(token_set(results[2 * i + 1]), token_set(search_tokenized(alone, texts[i])));
        }
    }
}

}  // namespace
}  // namespace vorlix::idx_store::tokenization
