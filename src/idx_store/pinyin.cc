// Reading the embedded pinyin table (layout drawn in text_tables_gen.cc).
#include "src/idx_store/pinyin.h"

#include <cstring>

#include <zstd.h>

#include "engine/common/panic.h"

namespace vorlix::idx_store {

PinyinTable PinyinTable::load(std::span<const std::byte> compressed) {
    // The frame has to state its size, because the output buffer is allocated once; 12 bytes cover
    // the 8-byte mark and the 4-byte count.
    const unsigned long long size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    QX_CHECK(size != ZSTD_CONTENTSIZE_ERROR && size != ZSTD_CONTENTSIZE_UNKNOWN && size >= 12,
             "the embedded pinyin table is damaged");
    std::string raw(size, '\0');
    const size_t written = ZSTD_decompress(raw.data(), size, compressed.data(), compressed.size());
    QX_CHECK(!ZSTD_isError(written) && written == size && raw.starts_with("VXPINY01"),
             "the embedded pinyin table is damaged");
    uint32_t count = 0;
    std::memcpy(&count, raw.data() + 8, 4);

    PinyinTable table;
    // The leading 0 gives offsets_ one entry more than there are readings. "zhong" and "guo" make
    // 0, 5, 8, so index 2 reads [5, 8).
    table.offsets_.push_back(0);
    size_t pos = 12;
    for (uint32_t i = 0; i < count; ++i) {
        QX_CHECK(pos < raw.size(), "the embedded pinyin table is damaged");
        const auto length = static_cast<unsigned char>(raw[pos]);
        QX_CHECK(pos + 1 + length <= raw.size(), "the embedded pinyin table is damaged");
        table.pool_.append(raw, pos + 1, length);
        table.offsets_.push_back(static_cast<uint32_t>(table.pool_.size()));
        pos += 1 + length;
    }
    // Exactly 131072 bytes must remain: one two-byte index for each code point below 0x10000.
    QX_CHECK(raw.size() - pos == 2 * 0x10000, "the embedded pinyin table is damaged");
    table.table_.resize(0x10000);
    std::memcpy(table.table_.data(), raw.data() + pos, 2 * 0x10000);
    // 0 means no reading and 1 to count name one. Checking here lets reading() index offsets_
    // unchecked.
    for (const uint16_t index : table.table_) {
        QX_CHECK(index <= count, "the embedded pinyin table is damaged");
    }
    return table;
}

size_t PinyinTable::memory_bytes() const {
    // Counts elements in use, not spare capacity.
    return pool_.size() + offsets_.size() * sizeof(uint32_t) + table_.size() * sizeof(uint16_t);
}

}  // namespace vorlix::idx_store
