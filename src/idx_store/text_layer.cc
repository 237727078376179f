// Assembling the text layer from the embedded tables.
#include "src/idx_store/text_layer.h"

#include <utility>

#include "src/idx_store/embedded_text_tables.h"

namespace vorlix::idx_store {

namespace {

// Kept whole in names and texts instead of cut into 测试 and 文本.
constexpr std::string_view EXTRA_WORD = "测试文本";

}  // namespace

TextLayer::TextLayer(Segmenter segmenter, PinyinTable pinyin)
    : segmenter_(std::move(segmenter)),
      pinyin_(std::move(pinyin)),
      t2s_("t2s.json"),
      s2t_("s2t.json") {}

TextLayer TextLayer::load() {
    Segmenter segmenter = Segmenter::load(embedded_dictionary());
    segmenter.add_word(EXTRA_WORD, segmenter.suggest_frequency(EXTRA_WORD));
    return TextLayer(std::move(segmenter), PinyinTable::load(embedded_pinyin()));
}

}  // namespace vorlix::idx_store
