// Pinyin readings of single Han characters, without tone marks, ü written v: the table the
// build made from ICU's Han-to-Latin transform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::idx_store {

// Immutable after loading; shared by every thread without a lock.
class PinyinTable {
  public:
    // Decompresses a table written by text_tables_gen. Damaged data is a build fault: panics.
    static PinyinTable load(std::span<const std::byte> compressed);

    // The reading of `c` in lower-case ASCII letters; empty when it has none.
    std::string_view reading(char32_t c) const {
        if (c >= 0x10000) {
            return {};
        }
        const uint16_t index = table_[c];
        if (index == 0) {
            return {};
        }
        return std::string_view(pool_).substr(offsets_[index - 1],
                                              offsets_[index] - offsets_[index - 1]);
    }

    size_t memory_bytes() const;

  private:
    PinyinTable() = default;

    // Reading i (from 0) is pool_[offsets_[i], offsets_[i + 1]).
    std::string pool_;
    std::vector<uint32_t> offsets_;
    std::vector<uint16_t> table_;
};

}  // namespace vorlix::idx_store
