// Readers of the two-sub-file columns: multi-valued fields (offsets, values) and bytes
// fields (offsets, raw bytes). Document d owns positions offsets(d) … offsets(d + 1) − 1.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/common/owned_bytes.h"
#include "engine/common/result.h"
#include "engine/fastfield/fast_field_reader.h"

namespace quarrix {

// Immutable, safe to share between threads; copies share the bytes.
template <class Item>
class MultiValuedFastFieldReader {
  public:
    MultiValuedFastFieldReader(DynamicFastFieldReader<uint64_t> idx_reader,
                               DynamicFastFieldReader<Item> vals_reader)
        : idx_reader_(std::move(idx_reader)),
          vals_reader_(std::move(vals_reader)),
          num_vals_(idx_reader_.max_value()) {}

    // Replaces the list's contents by the document's values, in stored order; the list's
    // capacity is reused. Damaged offsets (out of order, or past the last one) cannot size
    // the list beyond the column's values: they give the values between them that exist, or
    // none.
    void get_vals(DocId doc, std::vector<Item>& vals) const {
        const auto [start, end] = range(doc);
        vals.resize(end - start);
        vals_reader_.get_range(start, vals);
    }
    // The number of values of the document.
    uint64_t get_len(DocId doc) const {
        const auto [start, end] = range(doc);
        return end - start;
    }
    // The offsets column's largest value, its last entry.
    uint64_t total_num_vals() const { return idx_reader_.max_value(); }

    const DynamicFastFieldReader<uint64_t>& idx_reader() const { return idx_reader_; }
    const DynamicFastFieldReader<Item>& vals_reader() const { return vals_reader_; }

  private:
    std::pair<uint64_t, uint64_t> range(DocId doc) const {
        const uint64_t end = std::min(idx_reader_.column().get_u64(uint64_t{doc} + 1), num_vals_);
        const uint64_t start = std::min(idx_reader_.get(doc), end);
        return {start, end};
    }

    DynamicFastFieldReader<uint64_t> idx_reader_;
    DynamicFastFieldReader<Item> vals_reader_;
    // The offsets' largest value, which the segment's fast fields check against the last
    // offset and the values column.
    uint64_t num_vals_;
};

// Immutable, safe to share between threads; copies share the bytes.
class BytesFastFieldReader {
  public:
    // Reads the whole data sub-file; a read failure is an IoError.
    static Result<BytesFastFieldReader> open(DynamicFastFieldReader<uint64_t> idx_reader,
                                             const FileSlice& values_file);

    // The document's bytes, borrowed from the reader. Offsets out of order or beyond the data
    // are DataCorruption.
    Result<Bytes> get_bytes(DocId doc) const;
    // The number of bytes of the document.
    uint64_t get_len(DocId doc) const {
        return idx_reader_.column().get_u64(uint64_t{doc} + 1) - idx_reader_.get(doc);
    }
    uint64_t total_num_bytes() const { return values_.len(); }

    const DynamicFastFieldReader<uint64_t>& idx_reader() const { return idx_reader_; }

  private:
    BytesFastFieldReader(DynamicFastFieldReader<uint64_t> idx_reader, OwnedBytes values)
        : idx_reader_(std::move(idx_reader)), values_(std::move(values)) {}

    DynamicFastFieldReader<uint64_t> idx_reader_;
    OwnedBytes values_;
};

}  // namespace quarrix
