/*
 * Walks the set bits of a BitSet in ascending order, one 64-bit word at a time. The cursor holds a
 * word's index and its unvisited bits; advance and seek position it and leave the choice of the
 * next document to take_next. Once the end is reached, neither moves off TERMINATED_DOC.
 */
#include "engine/docset/bitset_docset.h"

#include <bit>

namespace quarrix {

namespace {

// Clears the lowest set bit of `word`, which is not zero, and returns its index.
uint32_t pop_lowest(uint64_t& word) {
    const auto bit = static_cast<uint32_t>(std::countr_zero(word));
    word &= word - 1;
    return bit;
}

}  // namespace

BitSetDocSet::BitSetDocSet(BitSet docs) : docs_(std::move(docs)) {
    if (docs_.max_value() == 0) {
        return;
    }
    // take_next searches only from the following word on, so word 0 is loaded here.
    cursor_word_ = docs_.tinyset(0);
    take_next();
}

DocId BitSetDocSet::take_next() {
    if (cursor_word_ == 0) {
        const std::optional<size_t> bucket = docs_.first_non_empty_bucket(cursor_bucket_ + 1u);
        if (!bucket) {
            cursor_bucket_ = static_cast<uint32_t>(docs_.num_words());
            doc_ = TERMINATED_DOC;
            return doc_;
        }
        cursor_bucket_ = static_cast<uint32_t>(*bucket);
        cursor_word_ = docs_.tinyset(*bucket);
    }
    doc_ = cursor_bucket_ * 64u + pop_lowest(cursor_word_);
    return doc_;
}

DocId BitSetDocSet::advance() {
    if (doc_ == TERMINATED_DOC) {
        return doc_;
    }
    return take_next();
}

DocId BitSetDocSet::seek(DocId target) {
    if (target <= doc_) {
        return doc_;
    }
    if (target >= docs_.max_value()) {
        cursor_word_ = 0;
        doc_ = TERMINATED_DOC;
        return doc_;
    }
    const uint32_t target_bucket = target / 64;
    if (target_bucket <= cursor_bucket_) {
        while (doc_ < target) {
            advance();
        }
        return doc_;
    }
    cursor_bucket_ = target_bucket;
    // Bits below the target are masked off: with {3, 64, 130}, seek(65) empties word 1, and
    // take_next goes on to 2 · 64 + 2 = 130.
    cursor_word_ = docs_.tinyset(target_bucket) & (~uint64_t{0} << (target % 64));
    return take_next();
}

}  // namespace quarrix
