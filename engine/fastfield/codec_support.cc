/*
 * Helpers for packed columns: fitting a line, buffering packed output and reading it back within
 * bounds. PackedRunWriter gathers packed bits and plain bytes in one buffer, so a run must be
 * ended or closed before plain bytes follow it, and a last drain is needed to hand the rest to the
 * writer. read_packed and holds_packed share one bounds test; the first stops the thread where the
 * second answers false.
 */
#include "engine/fastfield/codec_support.h"

#include <array>
#include <limits>

#include "engine/common/float_conv.h"
#include "engine/common/panic.h"

namespace quarrix {

namespace {

constexpr size_t DRAIN_THRESHOLD = 64 * 1024;
constexpr std::array<uint8_t, 7> RUN_PADDING{};

// A read takes 8 bytes from the byte where the value starts, and they must end inside the column.
// The tests run left to right, so the subtractions cannot wrap. In 24 bytes at width 2, position
// 67 starts in byte 16 = 24 − 8 and passes; 68 starts in byte 17 and fails.
bool packed_in_column(uint64_t width, uint64_t start, uint64_t index, const OwnedBytes& data) {
    const uint64_t len = data.len();
    // Guarding the multiplication keeps an absurd position from wrapping into the column.
    return start <= len && index <= std::numeric_limits<uint64_t>::max() / 64 && len - start >= 8 &&
           (index * width) / 8 <= len - start - 8;
}

}  // namespace

float line_slope(uint64_t first, uint64_t last, uint64_t count) {
    if (count < 2) {
        return 0.0f;
    }
    // Converted before subtracting, so a falling line gets a negative slope where u64 would wrap.
    const double rise = u64_as_f64(last) - u64_as_f64(first);
    return f64_as_f32(rise / u64_as_f64(count - 1));
}

bool interpolation_fits(const FastFieldValueStats& stats) {
    const uint64_t span = stats.max_value - stats.min_value;
    // Tests max + span ≤ 2^64 − 1 without forming the sum, which could itself wrap.
    return stats.max_value <= std::numeric_limits<uint64_t>::max() - span;
}

Result<void, IoError> PackedRunWriter::add(uint64_t value, uint8_t width) {
    packer_.write(value, width, buffer_);
    // An error returned here may concern values added much earlier that were waiting in the
    // buffer.
    if (buffer_.size() >= DRAIN_THRESHOLD) {
        return drain();
    }
    return {};
}

void PackedRunWriter::end_run() {
    packer_.flush(buffer_);
}

void PackedRunWriter::close_runs() {
    packer_.close(buffer_);
}

void PackedRunWriter::write_bytes(Bytes bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void PackedRunWriter::write_u32(uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        // Low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
        buffer_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void PackedRunWriter::write_u64(uint64_t value) {
    for (size_t i = 0; i < 8; ++i) {
        buffer_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

Result<void, IoError> PackedRunWriter::drain() {
    if (buffer_.empty()) {
        return {};
    }
    QX_TRY(out_.write_all(buffer_));
    // Counted only once the writer has taken the bytes; after a failed write the buffer is left as
    // it was.
    written_before_buffer_ += buffer_.size();
    buffer_.clear();
    return {};
}

uint64_t read_packed(const BitUnpacker& unpacker,
                     uint64_t start,
                     uint64_t index,
                     const OwnedBytes& data) {
    const uint64_t width = unpacker.bit_width();
    // At width 0 no bits are stored, so any index is answered without the bounds test;
    // holds_packed follows the same rule.
    if (width == 0) {
        return 0;
    }
    QX_CHECK(packed_in_column(width, start, index, data),
             "fast field read beyond the end of its column");
    return unpacker.get(index, data.as_slice().subspan(start));
}

bool holds_packed(const BitUnpacker& unpacker,
                  uint64_t start,
                  uint64_t num_positions,
                  const OwnedBytes& data) {
    const uint64_t width = unpacker.bit_width();
    // The last position's word is the furthest one read.
    return width == 0 || num_positions == 0 ||
           packed_in_column(width, start, num_positions - 1, data);
}

Result<Bytes, IoError> column_tail(const OwnedBytes& data, size_t n) {
    if (data.len() < n) {
        return Err{unexpected_eof()};
    }
    // A view into data, not a copy, so the bytes must outlive it.
    return data.as_slice().last(n);
}

}  // namespace quarrix
