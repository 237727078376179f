// The disjunction of scorers, consumed window by window: every member is advanced through
// 4096 consecutive ids at a time, its documents marked in a bitmap and its scores added in
// fixed slots, so there is no per-document allocation and no queue of members.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/query/score_combiner.h"
#include "engine/query/scorer_ref.h"

namespace quarrix {

inline constexpr uint32_t UNION_WINDOW = 4096;
inline constexpr size_t UNION_WORDS = UNION_WINDOW / 64;

// `S` is a scorer type held by value, or std::unique_ptr<Scorer>.
template <class S, class Combiner>
class Union final : public Scorer {
  public:
    // Members that have already ended are dropped here, because refill expects each one it keeps
    // to stand on a document. The union then starts on its first document with its score ready, or
    // at TERMINATED_DOC when nothing is left.
    explicit Union(std::vector<S> members)
        : bits_(std::make_unique<std::array<uint64_t, UNION_WORDS>>()) {
        bits_->fill(0);
        // A combiner with no state needs no slots, so none are allocated.
        if constexpr (!std::is_empty_v<Combiner>) {
            slots_.resize(UNION_WINDOW);
        }
        for (S& member : members) {
            if (scorer_ref(member).doc() != TERMINATED_DOC) {
                members_.push_back(std::move(member));
            }
        }
        if (refill()) {
            advance();
        } else {
            doc_ = TERMINATED_DOC;
        }
    }

    DocId advance() override {
        if (consume()) {
            return doc_;
        }
        if (!refill()) {
            doc_ = TERMINATED_DOC;
            return doc_;
        }
        // This cannot fail: refill has just set bit 0 for the smallest document.
        consume();
        return doc_;
    }

    DocId seek(DocId target) override {
        if (doc_ >= target) {
            return doc_;
        }
        // No wrap-around: target is above doc_, which is at least offset_. Example: offset_ 100
        // and target 300 give a gap of 200, so words 0 to 2 are dropped and the search resumes in
        // word 3.
        const uint32_t gap = target - offset_;
        if (gap < UNION_WINDOW) {
            const size_t new_cursor = gap / 64;
            for (size_t w = cursor_; w < new_cursor; ++w) {
                (*bits_)[w] = 0;
                // Skipped slots must be emptied too, or their sums would leak into the next
                // window's scores.
                reset_slots(w * 64, w * 64 + 64);
            }
            cursor_ = std::max(cursor_, new_cursor);
            while (advance() < target) {
            }
            return doc_;
        }
        // The target is past the window, so everything buffered is dropped. Members have already
        // moved beyond the window and may stand past the target, hence the check before each seek.
        bits_->fill(0);
        reset_slots(0, UNION_WINDOW);
        for (size_t i = 0; i < members_.size();) {
            auto& member = scorer_ref(members_[i]);
            if (member.doc() < target) {
                member.seek(target);
            }
            if (member.doc() == TERMINATED_DOC) {
                // The last member now stands at i, so i is not moved on.
                remove_member(i);
            } else {
                ++i;
            }
        }
        cursor_ = UNION_WORDS;
        if (!refill()) {
            doc_ = TERMINATED_DOC;
            return doc_;
        }
        return advance();
    }

    DocId doc() const override { return doc_; }

    uint32_t size_hint() const override {
        uint32_t hint = 0;
        for (const S& member : members_) {
            // The largest hint rather than the sum, which would count a shared document once for
            // each member.
            hint = std::max(hint, scorer_ref(member).size_hint());
        }
        return hint;
    }

    // Counts the window's bits rather than stepping through the documents; consumes the
    // union.
    uint32_t count_including_deleted() override {
        if (doc_ == TERMINATED_DOC) {
            return 0;
        }
        // Starts at one for the current document, whose bit consume has already cleared.
        uint32_t count = 1;
        for (size_t w = cursor_; w < UNION_WORDS; ++w) {
            count += static_cast<uint32_t>(std::popcount((*bits_)[w]));
        }
        bits_->fill(0);
        while (refill()) {
            for (uint64_t& word : *bits_) {
                count += static_cast<uint32_t>(std::popcount(word));
                // refill only adds bits, so each word must be zero before the next window.
                word = 0;
            }
        }
        reset_slots(0, UNION_WINDOW);
        cursor_ = UNION_WORDS;
        doc_ = TERMINATED_DOC;
        return count;
    }

    Score score() override { return score_; }

  private:
    // Loads the next window from the members, starting at their smallest document.
    bool refill() {
        if (members_.empty()) {
            return false;
        }
        DocId min = TERMINATED_DOC;
        for (const S& member : members_) {
            min = std::min(min, scorer_ref(member).doc());
        }
        offset_ = min;
        cursor_ = 0;
        doc_ = min;
        for (size_t i = 0; i < members_.size();) {
            auto& member = scorer_ref(members_[i]);
            bool exhausted = false;
            // Each member is drained up to the window's end and left on its first document beyond
            // it. Example: with members at 70 and 100, min is 70, the window covers 70 to 4165,
            // and document 100 sets bit 30 of word 0.
            while (member.doc() < min + UNION_WINDOW) {
                const uint32_t delta = member.doc() - min;
                (*bits_)[delta / 64] |= uint64_t{1} << (delta % 64);
                if constexpr (!std::is_empty_v<Combiner>) {
                    slots_[delta].update(member);
                }
                if (member.advance() == TERMINATED_DOC) {
                    exhausted = true;
                    break;
                }
            }
            if (exhausted) {
                remove_member(i);
            } else {
                ++i;
            }
        }
        return true;
    }

    // Takes the window's next document; false once the window is used up.
    bool consume() {
        while (cursor_ < UNION_WORDS) {
            uint64_t& word = (*bits_)[cursor_];
            if (word == 0) {
                ++cursor_;
                continue;
            }
            const auto bit = static_cast<uint32_t>(std::countr_zero(word));
            // Clears the lowest set bit, 0b1100 to 0b1000, so the next call finds the following
            // document.
            word &= word - 1;
            const uint32_t delta = static_cast<uint32_t>(cursor_) * 64 + bit;
            doc_ = offset_ + delta;
            if constexpr (std::is_empty_v<Combiner>) {
                score_ = Combiner().score();
            } else {
                score_ = slots_[delta].score();
                // Emptied as it is read, so a used-up window leaves its slots ready for refill.
                slots_[delta].clear();
            }
            return true;
        }
        return false;
    }

    void reset_slots(size_t from, size_t to) {
        if constexpr (!std::is_empty_v<Combiner>) {
            for (size_t d = from; d < to; ++d) {
                slots_[d].clear();
            }
        }
    }

    void remove_member(size_t i) {
        // Order is not kept; the last member fills the gap. The check avoids moving an element
        // onto itself.
        if (i + 1 != members_.size()) {
            members_[i] = std::move(members_.back());
        }
        members_.pop_back();
    }

    std::vector<S> members_;
    std::unique_ptr<std::array<uint64_t, UNION_WORDS>> bits_;
    std::vector<Combiner> slots_;
    size_t cursor_ = UNION_WORDS;
    uint32_t offset_ = 0;
    DocId doc_ = 0;
    Score score_ = 0.0f;
};

}  // namespace quarrix
