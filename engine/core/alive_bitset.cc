/*
 * Builds alive sets from file bytes, from a bitset in memory or by intersecting two sets, and
 * counts the alive documents once, at construction. The count reads each word that max_value calls
 * for, so open compares the word count with max_value before it constructs the set.
 */
#include "engine/core/alive_bitset.h"

#include <bit>

#include <fmt/format.h>

#include "engine/common/io.h"
#include "engine/common/panic.h"

namespace quarrix {

namespace {

// One population count per word; bits at or past max_value are not documents.
uint32_t count_alive(const ReadOnlyBitSet& bitset) {
    const uint32_t max_value = bitset.max_value();
    const size_t full_words = max_value / 64;
    uint64_t count = 0;
    for (size_t i = 0; i < full_words; ++i) {
        count += static_cast<uint64_t>(std::popcount(bitset.word(i)));
    }
    // With max_value 130, two words are counted whole and the mask 0b11 keeps two bits of the
    // third. A multiple of 64 has no partial word, so none is read.
    if (const uint32_t rest = max_value % 64; rest != 0) {
        const uint64_t mask = (uint64_t{1} << rest) - 1;
        count += static_cast<uint64_t>(std::popcount(bitset.word(full_words) & mask));
    }
    return static_cast<uint32_t>(count);
}

}  // namespace

// bitset_ is declared before alive_count_ and so initialised first; the count reads the member,
// not the moved-from parameter.
AliveBitSet::AliveBitSet(ReadOnlyBitSet bitset)
    : bitset_(std::move(bitset)), alive_count_(count_alive(bitset_)) {}

Result<AliveBitSet, IoError> AliveBitSet::open(OwnedBytes bytes) {
    ReadOnlyBitSet bitset = QX_TRY(ReadOnlyBitSet::open(std::move(bytes)));
    // Rounds up: 64 documents need one word, 65 need two. Widening before the addition keeps a
    // max_value near 2^32 from wrapping.
    const size_t needed = (static_cast<size_t>(bitset.max_value()) + 63) / 64;
    if (bitset.num_words() < needed) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("Corrupted alive bitset: {} words for {} documents",
                                       bitset.num_words(), bitset.max_value()))};
    }
    return AliveBitSet(std::move(bitset));
}

AliveBitSet AliveBitSet::from_bitset(const BitSet& bitset) {
    VecWriter writer;
    QX_CHECK(bitset.serialize(writer).has_value(), "writing to memory cannot fail");
    return AliveBitSet(ReadOnlyBitSet::open(OwnedBytes::from_vec(writer.take())).value());
}

AliveBitSet intersect_alive_bitsets(const AliveBitSet& a, const AliveBitSet& b) {
    QX_CHECK(a.max_value() == b.max_value(), "intersecting alive sets of different segments");
    return AliveBitSet(intersect_bitsets(a.bitset(), b.bitset()));
}

std::optional<AliveBitSet> intersect_alive_bitset(const std::optional<AliveBitSet>& a,
                                                  const std::optional<AliveBitSet>& b) {
    if (a && b) {
        return intersect_alive_bitsets(*a, *b);
    }
    // At most one is set here; when neither is, b is returned empty.
    return a ? a : b;
}

}  // namespace quarrix
