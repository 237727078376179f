// Dense sets of u32 elements below a bound. Serialised (the body of a `.del` file):
//   max_value: u32 LE | words: u64 LE × ((max_value + 63) / 64)
// Element e lives in word e / 64 at bit e % 64, bit 0 the least significant.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"

namespace quarrix {

class ReadOnlyBitSet;

class BitSet {
  public:
    // The largest max_value whose word count the serialised form can hold; a larger one
    // stops the thread.
    static constexpr uint32_t MAX_VALUE = 0xFFFFFFFFu - 63u;

    static BitSet with_max_value(uint32_t max_value);
    // Every element from 0 to max_value − 1.
    static BitSet with_max_value_and_full(uint32_t max_value);

    // An element outside the set's words stops the thread.
    void insert(uint32_t element);
    void remove(uint32_t element);
    bool contains(uint32_t element) const;

    uint64_t len() const { return len_; }
    uint32_t max_value() const { return max_value_; }
    size_t num_words() const { return words_.size(); }

    uint64_t tinyset(size_t bucket) const;
    // The first non-zero word at or after `bucket` (which may equal num_words()).
    std::optional<size_t> first_non_empty_bucket(size_t bucket) const;
    // ANDs each word with the other set's word of the same index; recounts the set bits.
    void intersect_update(const ReadOnlyBitSet& other);

    // Writes the serialised form, then flushes.
    Result<void, IoError> serialize(Write& writer) const;

  private:
    BitSet(std::vector<uint64_t> words, uint64_t len, uint32_t max_value)
        : words_(std::move(words)), len_(len), max_value_(max_value) {}

    std::vector<uint64_t> words_;
    uint64_t len_;
    uint32_t max_value_;
};

// A serialised set read in place.
class ReadOnlyBitSet {
  public:
    // Bytes shorter than the header, or a words area that is not whole 8-byte words, are
    // corrupt: an invalid-data error.
    static Result<ReadOnlyBitSet, IoError> open(OwnedBytes bytes);

    bool contains(uint32_t element) const;
    uint32_t max_value() const { return max_value_; }
    size_t num_words() const { return words_.len() / 8; }
    uint64_t word(size_t index) const;
    // The number of set bits below max_value.
    uint64_t len() const;

    // The elements in increasing order; calls `f(element)` for each.
    template <class F>
    void for_each(F&& f) const {
        const size_t n = num_words();
        for (size_t i = 0; i < n; ++i) {
            uint64_t w = word(i);
            while (w != 0) {
                const uint64_t element = 64 * i + static_cast<uint64_t>(__builtin_ctzll(w));
                if (element >= max_value_) {
                    return;
                }
                f(static_cast<uint32_t>(element));
                w &= w - 1;
            }
        }
    }
    std::vector<uint32_t> iter() const;

    const OwnedBytes& words_bytes() const { return words_; }

  private:
    ReadOnlyBitSet(OwnedBytes words, uint32_t max_value)
        : words_(std::move(words)), max_value_(max_value) {}

    OwnedBytes words_;
    uint32_t max_value_;
};

// Word-wise AND of two sets of the same bound and size; a new heap-owned set.
ReadOnlyBitSet intersect_bitsets(const ReadOnlyBitSet& a, const ReadOnlyBitSet& b);

}  // namespace quarrix
