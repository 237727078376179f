// Read access to one fast-field column: the codec id byte at the head of the column picks
// one of the three codec readers, and typed readers turn stored u64 back into the field's type.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "engine/common/owned_bytes.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/fastfield/bitpacked_codec.h"
#include "engine/fastfield/codec_choice.h"
#include "engine/fastfield/fast_value.h"
#include "engine/fastfield/linear_codec.h"
#include "engine/fastfield/multilinear_codec.h"

namespace quarrix {

using DocId = uint32_t;

// The u64 column behind every typed reader. Immutable; copies share the bytes.
class ColumnCodecReader {
  public:
    // Reads the whole slice (a view of the mapped file in practice) and decodes the footer
    // only. A read failure or a codec's refusal is an IoError; an empty slice or an unknown id
    // is DataCorruption ("unknown fastfield id 4. Data corrupted or using old quarrix
    // version.").
    static Result<ColumnCodecReader> open(const FileSlice& file);

    FastFieldCodecId codec_id() const;
    // Positions must be below the column's length (see the codecs for what a read beyond it
    // does).
    uint64_t get_u64(uint64_t position) const {
        return std::visit([position](const auto& codec) { return codec.value_at(position); },
                          codec_);
    }
    void get_range_u64(uint64_t start, std::span<uint64_t> out) const {
        std::visit([&](const auto& codec) { codec.get_range(start, out); }, codec_);
    }
    uint64_t min_value() const {
        return std::visit([](const auto& codec) { return codec.min_value(); }, codec_);
    }
    uint64_t max_value() const {
        return std::visit([](const auto& codec) { return codec.max_value(); }, codec_);
    }
    // Whether positions 0 … num_positions − 1 can be read: a damaged column can be shorter
    // than its segment.
    bool holds(uint64_t num_positions) const {
        return std::visit([num_positions](const auto& codec) { return codec.holds(num_positions); },
                          codec_);
    }

  private:
    using Codec = std::variant<BitpackedFastFieldReader,
                               LinearInterpolFastFieldReader,
                               MultiLinearInterpolFastFieldReader>;
    explicit ColumnCodecReader(Codec codec) : codec_(std::move(codec)) {}

    Codec codec_;
};

// A column read as `Item`: uint64_t, int64_t, double or DateTime. Immutable, safe to share
// between threads; copies share the bytes.
template <class Item>
class DynamicFastFieldReader {
  public:
    static Result<DynamicFastFieldReader> open(const FileSlice& file) {
        return DynamicFastFieldReader(QX_TRY(ColumnCodecReader::open(file)));
    }

    // The value at position `doc`.
    Item get(DocId doc) const { return FastValue<Item>::from_u64(column_.get_u64(doc)); }
    // Values at start, start + 1, … into `out`.
    void get_range(uint64_t start, std::span<Item> out) const {
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = FastValue<Item>::from_u64(column_.get_u64(start + i));
        }
    }
    void get_range_u64(uint64_t start, std::span<uint64_t> out) const {
        column_.get_range_u64(start, out);
    }
    // From the column's footer: they cover every position, deleted documents included.
    Item min_value() const { return FastValue<Item>::from_u64(column_.min_value()); }
    Item max_value() const { return FastValue<Item>::from_u64(column_.max_value()); }

    const ColumnCodecReader& column() const { return column_; }

  private:
    explicit DynamicFastFieldReader(ColumnCodecReader column) : column_(std::move(column)) {}

    ColumnCodecReader column_;
};

}  // namespace quarrix
