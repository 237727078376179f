// Pieces shared by the three fast-field codecs: the line slope both interpolating codecs
// recompute, a buffered writer of packed runs, and the bounds-checked read of a packed value.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/common/bitpacker.h"
#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/fastfield/column.h"

namespace quarrix {

// The slope of the line from `first` to `last` over `count` positions: (last − first) /
// (count − 1) computed in doubles and rounded to a float; 0 below two positions. Writer and
// reader must agree on it to the bit, hence the fixed order of operations.
float line_slope(uint64_t first, uint64_t last, uint64_t count);

// The interpolating codecs store values relative to a line that can lie up to the column's
// span above them; they apply only where max_value + span cannot wrap.
bool interpolation_fits(const FastFieldValueStats& stats);

// Packs values into runs and passes the bytes on in large writes. Counts every byte it takes,
// so a codec knows where each of its runs starts.
class PackedRunWriter {
  public:
    explicit PackedRunWriter(Write& out) : out_(out) {}

    // The value must be below 2^width.
    Result<void, IoError> add(uint64_t value, uint8_t width);
    // Ends the current run on a byte boundary: its partial word's ⌈bits / 8⌉ bytes.
    void end_run();
    // Ends the run and writes the 7 zero bytes after the last run of a column.
    void close_runs();
    void write_bytes(Bytes bytes);
    void write_u32(uint32_t value);  // little-endian
    void write_u64(uint64_t value);  // little-endian
    // Everything taken so far, written or still buffered.
    uint64_t bytes_written() const { return written_before_buffer_ + buffer_.size(); }
    // Hands the buffered bytes to the writer.
    Result<void, IoError> drain();

  private:
    Write& out_;
    BitPacker packer_;
    std::vector<uint8_t> buffer_;
    uint64_t written_before_buffer_ = 0;
};

// Value `index` of the run of `width`-bit values that starts at byte `start` of `data`. The
// 8-byte word read for it must lie inside `data`, the column's bytes: without the check a
// position beyond the column would read whatever file bytes follow it. Width 0 reads nothing.
uint64_t read_packed(const BitUnpacker& unpacker,
                     uint64_t start,
                     uint64_t index,
                     const OwnedBytes& data);
// Whether read_packed can read positions 0 … num_positions − 1 without leaving `data`.
bool holds_packed(const BitUnpacker& unpacker,
                  uint64_t start,
                  uint64_t num_positions,
                  const OwnedBytes& data);

// Consecutive values from `start` into `out`, one value_at each.
template <class Reader>
void fill_range(const Reader& reader, uint64_t start, std::span<uint64_t> out) {
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = reader.value_at(start + i);
    }
}

// The last `n` bytes of a column, or an unexpected end of data when it is shorter.
Result<Bytes, IoError> column_tail(const OwnedBytes& data, size_t n);

}  // namespace quarrix
