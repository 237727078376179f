#include "src/idx_store/segmenter.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zstd.h>

#include "engine/common/panic.h"

#include "src/idx_store/embedded_text_tables.h"
#include "src/idx_store/text_layer.h"

namespace vorlix::idx_store {
namespace {

std::vector<std::string> cut(const Segmenter& segmenter, std::string_view text) {
    std::vector<std::string_view> pieces;
    segmenter.cut(text, pieces);
    return {pieces.begin(), pieces.end()};
}

const Segmenter& jieba() {
    static const Segmenter segmenter = Segmenter::load(embedded_dictionary());
    return segmenter;
}

using Pieces = std::vector<std::string>;

TEST(SegmenterTest, CutsAlongTheMostProbableRoute) {
    const std::pair<std::string, Pieces> cases[] = {
        {"我来到北京清华大学", {"我", "来到", "北京", "清华大学"}},
        // Cutting the longest word first would give 研究生 / 命 / 起源.
        {"研究生命起源", {"研究", "生命", "起源"}},
        {"中国", {"中国"}},
        {"测试文本", {"测试", "文本"}},
    };
    for (const auto& [text, pieces] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(cut(jieba(), text), pieces);
    }
}

TEST(SegmenterTest, KeepsLatinWordsWholeAndCharactersOutsideRunsAlone) {
    const std::pair<std::string, Pieces> cases[] = {
        {"报告Final.docx", {"报告", "Final", ".", "docx"}},
        {"ab12中文cd", {"ab12", "中文", "cd"}},
        // Dictionary words may hold ASCII symbols.
        {"学c++语言", {"学", "c++", "语言"}},
        {"你好，世界 !", {"你好", "，", "世界", " ", "!"}},
        {"  ", {" ", " "}},
        // Kana, an emoji and an ideograph beyond the dictionary each stand alone.
        {"カナ😀𠀀", {"カ", "ナ", "😀", "𠀀"}},
        {"", {}},
    };
    for (const auto& [text, pieces] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(cut(jieba(), text), pieces);
    }
}

TEST(SegmenterTest, ReadsFrequenciesOfWordsNotOfPrefixes) {
    EXPECT_EQ(jieba().frequency("中国"), 129470u);
    EXPECT_EQ(jieba().frequency("AT&T"), 3u);
    // A prefix of 中国人民 that is no word of its own.
    EXPECT_EQ(jieba().frequency("中国人民解"), 0u);
    EXPECT_EQ(jieba().frequency("不是词语吧"), 0u);
    EXPECT_EQ(jieba().total(), 60101967u);
}

TEST(SegmenterTest, AddedWordWithItsSuggestedFrequencyStaysWhole) {
    const TextLayer layer = TextLayer::load();
    EXPECT_EQ(cut(layer.segmenter(), "测试文本"), Pieces{"测试文本"});
    EXPECT_EQ(cut(layer.segmenter(), "这是测试文本吗"), (Pieces{"这", "是", "测试文本", "吗"}));
    // Its parts are still words of their own.
    EXPECT_EQ(cut(layer.segmenter(), "测试"), Pieces{"测试"});
    // 2444 / total * 352 / total * total rounds down to 0: the word gets frequency 1.
    EXPECT_EQ(layer.segmenter().frequency("测试文本"), 1u);
    EXPECT_EQ(layer.segmenter().total(), jieba().total() + 1);
}

// A trie in the layout text_tables_gen writes: magic, total, node count, then the code point,
// frequency and first-child arrays given as `words`.
std::string trie_blob(uint64_t total,
                      uint32_t node_count,
                      const std::vector<uint32_t>& words,
                      std::string magic = "VXDICT01") {
    std::string raw = std::move(magic);
    const auto put = [&](uint64_t value, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) {
            raw.push_back(static_cast<char>(value >> (8 * i)));
        }
    };
    put(total, 8);
    put(node_count, 4);
    for (const uint32_t word : words) {
        put(word, 4);
    }
    return raw;
}

std::string compress(const std::string& raw) {
    std::string compressed(ZSTD_compressBound(raw.size()), '\0');
    compressed.resize(
        ZSTD_compress(compressed.data(), compressed.size(), raw.data(), raw.size(), 1));
    return compressed;
}

Segmenter load(const std::string& compressed) {
    return Segmenter::load(std::as_bytes(std::span(compressed)));
}

// Only the root, for routes over added words of known frequencies.
Segmenter empty_dictionary() {
    return load(compress(trie_blob(0, 1, {0, 0, 1, 1})));
}

TEST(SegmenterTest, ReadsTheTrieLayout) {
    // The root and its one child 'a' (frequency 5), which has no children: code points 0, a;
    // frequencies 0, 5; first children 1, 2, 2.
    const Segmenter segmenter = load(compress(trie_blob(5, 2, {0, 'a', 0, 5, 1, 2, 2})));
    EXPECT_EQ(segmenter.frequency("a"), 5u);
    EXPECT_EQ(segmenter.frequency("b"), 0u);
    EXPECT_EQ(segmenter.total(), 5u);
}

TEST(SegmenterTest, RefusesDamagedTries) {
    const std::string good = compress(trie_blob(5, 2, {0, 'a', 0, 5, 1, 2, 2}));
    const std::pair<const char*, std::string> cases[] = {
        {"other magic", compress(trie_blob(5, 2, {0, 'a', 0, 5, 1, 2, 2}, "VXDICT02"))},
        {"node count beyond the arrays", compress(trie_blob(5, 3, {0, 'a', 0, 5, 1, 2, 2}))},
        {"children beyond the nodes", compress(trie_blob(5, 2, {0, 'a', 0, 5, 1, 3, 3}))},
        {"a child before its parent", compress(trie_blob(5, 2, {0, 'a', 0, 5, 1, 1, 2}))},
        {"a cut frame", good.substr(0, good.size() - 3)},
        {"no frame", trie_blob(5, 2, {0, 'a', 0, 5, 1, 2, 2})},
        {"nothing", ""},
    };
    for (const auto& [what, blob] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(load(blob), quarrix::Panic);
    }
}

TEST(SegmenterTest, RouteWeighsTheWholeRunFromTheRight) {
    Segmenter segmenter = empty_dictionary();
    segmenter.add_word("ab", 1000);
    segmenter.add_word("abc", 10);
    segmenter.add_word("cd", 1000);
    segmenter.add_word("d", 1000);
    // abc + d is the longer first word; ab + cd is likelier.
    EXPECT_EQ(cut(segmenter, "abcd"), (Pieces{"ab", "cd"}));
    segmenter.add_word("abc", 100000);
    EXPECT_EQ(cut(segmenter, "abcd"), (Pieces{"abc", "d"}));
}

}  // namespace
}  // namespace vorlix::idx_store
