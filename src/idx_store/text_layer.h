// Everything tokenization needs besides the text: the word segmenter with its dictionary, the
// pinyin table and the two Chinese converters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "src/idx_store/chinese_conversion.h"
#include "src/idx_store/pinyin.h"
#include "src/idx_store/segmenter.h"

namespace vorlix::idx_store {

// Built once (the store keeps it as its segmenter) and then shared by every thread without a
// lock: all members are read-only after construction, the converters build themselves once on
// first use.
class TextLayer {
  public:
    // Loads the embedded dictionary and pinyin table and adds the word "测试文本" with the
    // frequency that keeps it whole.
    static TextLayer load();

    const Segmenter& segmenter() const { return segmenter_; }
    const PinyinTable& pinyin() const { return pinyin_; }
    std::string to_simplified(std::string_view text) const { return t2s_.convert(text); }
    std::string to_traditional(std::string_view text) const { return s2t_.convert(text); }

    // Bytes held by the dictionary and the pinyin table (not the converters' own).
    size_t memory_bytes() const { return segmenter_.memory_bytes() + pinyin_.memory_bytes(); }

  private:
    TextLayer(Segmenter segmenter, PinyinTable pinyin);

    Segmenter segmenter_;
    PinyinTable pinyin_;
    ChineseConverter t2s_;
    ChineseConverter s2t_;
};

}  // namespace vorlix::idx_store
