#include "src/idx_store/pinyin.h"

#include <gtest/gtest.h>

#include "src/idx_store/embedded_text_tables.h"

namespace vorlix::idx_store {
namespace {

TEST(PinyinTableTest, ReadsHanCharactersOnly) {
    const PinyinTable table = PinyinTable::load(embedded_pinyin());
    const std::pair<char32_t, std::string_view> cases[] = {
        {U'中', "zhong"},
        {U'国', "guo"},
        {U'路', "lu"},
        // ü is written v.
        {U'绿', "lv"},
        {U'女', "nv"},
        // Traditional forms and the edges of the n-gram range have readings too.
        {U'國', "guo"},
        {U'一', "yi"},
        {U'龥', "yu"},
        // Kana, Latin, punctuation and characters beyond the BMP have none.
        {U'カ', ""},
        {U'a', ""},
        {U'，', ""},
        {U'\0', ""},
        {U'𠀀', ""},
        {U'😀', ""}};
    for (const auto& [c, reading] : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c));
        EXPECT_EQ(table.reading(c), reading);
    }
}

}  // namespace
}  // namespace vorlix::idx_store
