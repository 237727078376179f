/*
 * Checks the conversion between traditional and simplified Chinese on fixed samples, on random
 * mixtures and with a configuration that does not exist. The random test takes OpenCC's own
 * SimpleConverter as the reference, since the converter under test cuts a text into parts and must
 * still give the same result.
 */
#include "src/idx_store/chinese_conversion.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencc/opencc.h>

#include "engine/common/log.h"

namespace vorlix::idx_store {
namespace {

TEST(ChineseConverterTest, ConvertsBothWays) {
    const ChineseConverter t2s("t2s.json");
    const ChineseConverter s2t("s2t.json");
    // The sample with a NUL needs its length spelled out, 3 + 1 + 3 = 7 bytes, or the string would
    // end at the NUL.
    const std::pair<std::string, std::string> to_simplified[] = {
        {"測試文本", "测试文本"},
        {"中國 abc 123", "中国 abc 123"},
        // A phrase keeps a character that alone would change.
        {"乾隆", "乾隆"},
        {"乾燥", "干燥"},
        {"测试文本", "测试文本"},
        {std::string("測\0試", 7), std::string("测\0试", 7)},
        {"", ""},
    };
    for (const auto& [text, expected] : to_simplified) {
        SCOPED_TRACE(text);
        EXPECT_EQ(t2s.convert(text), expected);
    }
    EXPECT_EQ(s2t.convert("测试 中国"), "測試 中國");
}

// Only parts of a text pass through OpenCC; the result must be what OpenCC makes of the whole.
TEST(ChineseConverterTest, ConvertingInPartsMatchesConvertingTheWhole) {
    // Neighbours such as "乾" and "隆" can form phrases, while "a" or a newline separates them. "𠀀"
    // and "😀" lie beyond U+FFFF, where roles are kept in a map instead of the vector.
    const std::vector<std::string> atoms = {
        "乾", "隆", "燥", "頭", "髮", "理", "发", "著", "名", "的", "是", "中", "國",
        "国", "後", "后", "面", "台", "灣", "臺", "計", "算", "機", "干", "一", "𠀀",
        "😀",  "a",  " ",  "，", "。", "\n", "1",  "歷", "史", "夥", "伴", "乾", "淨"};
    std::mt19937 random(99);
    std::uniform_int_distribution<size_t> length(0, 40);
    std::uniform_int_distribution<size_t> pick(0, atoms.size() - 1);
    for (const char* config : {"t2s.json", "s2t.json"}) {
        const ChineseConverter converter(config);
        const opencc::SimpleConverter whole(config);
        for (int i = 0; i < 2000; ++i) {
            std::string text;
            for (size_t n = length(random); n > 0; --n) {
                text += atoms[pick(random)];
            }
            SCOPED_TRACE(config + (" " + text));
            ASSERT_EQ(converter.convert(text), whole.Convert(text));
        }
    }
}

TEST(ChineseConverterTest, MissingConfigurationLeavesTextAsItIs) {
    auto sink = std::make_shared<quarrix::CapturingSink>();
    // Set before the first convert(), which is when the configuration is loaded.
    quarrix::set_log_sink(sink);
    const ChineseConverter converter("no-such-config.json");
    EXPECT_EQ(converter.convert("測試"), "測試");
    // The second call must not load, and log, again.
    EXPECT_EQ(converter.convert("測試"), "測試");
    quarrix::set_log_sink(nullptr);
    const auto lines = sink->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, quarrix::Level::Error);
    EXPECT_NE(lines[0].message.find("no-such-config.json"), std::string::npos);
}

}  // namespace
}  // namespace vorlix::idx_store
