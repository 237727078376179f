/*
 * Implements a mutable bit set held as 64-bit words with a running element count, and a read-only
 * one that decodes its words from serialised bytes on demand. Element e is bit e % 64 of word e /
 * 64 in both. The two meet in the serialised form, a little-endian u32 max_value followed by the
 * words as little-endian u64s: serialize writes it, open reads it, and intersect_bitsets builds it
 * directly to make its result.
 */
#include "engine/common/bitset.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "engine/common/panic.h"

namespace quarrix {

namespace {

// Assembles the word byte by byte from the most significant end, so neither the alignment of `p`
// nor the host's byte order matters.
uint64_t load_u64_le(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void store_u64_le(uint64_t v, uint8_t* p) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Rounds up to whole words: 0 elements need 0 words, 64 need 1 and 65 need 2.
size_t num_words_for(uint32_t max_value) {
    // Computed in 32 bits, as the serialised form defines it.
    return static_cast<uint32_t>(max_value + 63u) / 64u;
}

// Past this the 32-bit word count wraps to nothing, and a set said to hold every element
// would hold none (or write before its first word).
void check_max_value(uint32_t max_value) {
    QX_CHECK(
        max_value <= BitSet::MAX_VALUE,
        fmt::format("a bit set over {} elements: at most {} fit", max_value, BitSet::MAX_VALUE));
}

}  // namespace

BitSet BitSet::with_max_value(uint32_t max_value) {
    check_max_value(max_value);
    return BitSet(std::vector<uint64_t>(num_words_for(max_value), 0), 0, max_value);
}

BitSet BitSet::with_max_value_and_full(uint32_t max_value) {
    check_max_value(max_value);
    std::vector<uint64_t> words(num_words_for(max_value), ~uint64_t{0});
    // Clears the bits past max_value in the last word, so that they are not taken for elements:
    // for 70 elements, word 1 keeps only its low 6 bits. A multiple of 64 fills its last word, and
    // 0 has no last word to touch, so both skip this.
    if (max_value % 64 != 0) {
        words.back() = (uint64_t{1} << (max_value % 64)) - 1;
    }
    return BitSet(std::move(words), max_value, max_value);
}

void BitSet::insert(uint32_t element) {
    QX_CHECK(element / 64 < words_.size(),
             fmt::format("BitSet element {} out of range (max_value {})", element, max_value_));
    uint64_t& w = words_[element / 64];
    const uint64_t bit = uint64_t{1} << (element % 64);
    // Counts the element only if its bit was clear, so inserting it twice leaves the count right.
    // The test has to come before the bit is set.
    len_ += (w & bit) == 0;
    w |= bit;
}

void BitSet::remove(uint32_t element) {
    QX_CHECK(element / 64 < words_.size(),
             fmt::format("BitSet element {} out of range (max_value {})", element, max_value_));
    uint64_t& w = words_[element / 64];
    const uint64_t bit = uint64_t{1} << (element % 64);
    // The mirror of insert: removing an absent element leaves the count alone.
    len_ -= (w & bit) != 0;
    w &= ~bit;
}

bool BitSet::contains(uint32_t element) const {
    QX_CHECK(element / 64 < words_.size(),
             fmt::format("BitSet element {} out of range (max_value {})", element, max_value_));
    return (words_[element / 64] >> (element % 64)) & 1;
}

uint64_t BitSet::tinyset(size_t bucket) const {
    QX_CHECK(bucket < words_.size(), "BitSet bucket out of range");
    return words_[bucket];
}

std::optional<size_t> BitSet::first_non_empty_bucket(size_t bucket) const {
    // A bucket equal to the word count is allowed and finds nothing, so a caller can resume at i +
    // 1 after the last word.
    QX_CHECK(bucket <= words_.size(), "BitSet bucket out of range");
    for (size_t i = bucket; i < words_.size(); ++i) {
        if (words_[i] != 0) {
            return i;
        }
    }
    return std::nullopt;
}

void BitSet::intersect_update(const ReadOnlyBitSet& other) {
    const size_t n = std::min(words_.size(), other.num_words());
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        words_[i] &= other.word(i);
        count += static_cast<uint64_t>(std::popcount(words_[i]));
    }
    len_ = count;
}

Result<void, IoError> BitSet::serialize(Write& writer) const {
    // Header and words are gathered in one buffer and handed over in a single write: 70 elements
    // make 4 + 2·8 = 20 bytes.
    std::vector<uint8_t> bytes(4 + 8 * words_.size());
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(max_value_ >> (8 * i));
    }
    for (size_t i = 0; i < words_.size(); ++i) {
        store_u64_le(words_[i], bytes.data() + 4 + 8 * i);
    }
    QX_TRY(writer.write_all(bytes));
    return writer.flush();
}

Result<ReadOnlyBitSet, IoError> ReadOnlyBitSet::open(OwnedBytes bytes) {
    // The length test comes first because len() − 4 would wrap for inputs shorter than the header.
    // 4 bytes alone pass, as a set with no words; 12 hold one word; 10 are rejected.
    if (bytes.len() < 4 || (bytes.len() - 4) % 8 != 0) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("Corrupted bitset: {} bytes is not a header and whole "
                                       "words",
                                       bytes.len()))};
    }
    auto [header, words] = bytes.split(4);
    uint32_t max_value = 0;
    for (int i = 3; i >= 0; --i) {
        max_value = (max_value << 8) | header[static_cast<size_t>(i)];
    }
    return ReadOnlyBitSet(std::move(words), max_value);
}

// Decodes the word on each call, as the bytes after the 4-byte header need not be aligned for a
// uint64_t.
uint64_t ReadOnlyBitSet::word(size_t index) const {
    QX_CHECK(index < num_words(), "ReadOnlyBitSet word out of range");
    return load_u64_le(words_.data() + 8 * index);
}

// The range check is the one in word(), so an element past the last word panics and does not read
// as absent.
bool ReadOnlyBitSet::contains(uint32_t element) const {
    return (word(element / 64) >> (element % 64)) & 1;
}

// No count is stored with the serialised set, so each call walks all the elements; keep the result
// if it is needed repeatedly.
uint64_t ReadOnlyBitSet::len() const {
    uint64_t count = 0;
    for_each([&](uint32_t) { ++count; });
    return count;
}

std::vector<uint32_t> ReadOnlyBitSet::iter() const {
    std::vector<uint32_t> elements;
    for_each([&](uint32_t e) { elements.push_back(e); });
    return elements;
}

ReadOnlyBitSet intersect_bitsets(const ReadOnlyBitSet& a, const ReadOnlyBitSet& b) {
    // Equal sizes are required because the loop below reads both sets by the same word index and
    // the result takes its header from `a`.
    QX_CHECK(a.max_value() == b.max_value() && a.num_words() == b.num_words(),
             "intersect_bitsets: sets of different sizes");
    std::vector<uint8_t> bytes(4 + 8 * a.num_words());
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(a.max_value() >> (8 * i));
    }
    for (size_t i = 0; i < a.num_words(); ++i) {
        store_u64_le(a.word(i) & b.word(i), bytes.data() + 4 + 8 * i);
    }
    // The header and word count were just written, so this cannot fail.
    return ReadOnlyBitSet::open(OwnedBytes::from_vec(std::move(bytes))).value();
}

}  // namespace quarrix
