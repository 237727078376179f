// The conjunction of scorers, driven by its two rarest members.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "engine/query/scorer_ref.h"

namespace quarrix {

// Seeks every set to a common document, the largest of their current ones or later, and
// returns it (TERMINATED_DOC once one is exhausted).
template <class Visit>
DocId align_on_common_doc(DocId candidate, size_t count, Visit&& member) {
    size_t i = 0;
    while (i < count) {
        const DocId landed = member(i).seek(candidate);
        if (landed > candidate) {
            candidate = landed;
            i = 0;
        } else {
            ++i;
        }
    }
    return candidate;
}

// `left` and `right` are the rarest members, of type `S` (a scorer held by value, or
// std::unique_ptr<Scorer>); the others follow in ascending size hint.
template <class S>
class Intersection final : public Scorer {
  public:
    // The members are already on a common document.
    Intersection(S left, S right, std::vector<std::unique_ptr<Scorer>> others)
        : left_(std::move(left)), right_(std::move(right)), others_(std::move(others)) {}

    DocId advance() override {
        auto& left = scorer_ref(left_);
        auto& right = scorer_ref(right_);
        DocId candidate = left.advance();
        while (true) {
            const DocId r = right.seek(candidate);
            candidate = left.seek(r);
            if (candidate != r) {
                continue;
            }
            bool all = true;
            for (std::unique_ptr<Scorer>& other : others_) {
                const DocId s = other->seek(candidate);
                if (s > candidate) {
                    candidate = left.seek(s);
                    all = false;
                    break;
                }
            }
            if (all) {
                return candidate;
            }
        }
    }

    DocId seek(DocId target) override {
        const DocId start = scorer_ref(left_).seek(target);
        return align_on_common_doc(start, 2 + others_.size(), [&](size_t i) -> Scorer& {
            return i == 0 ? scorer_ref(left_) : i == 1 ? scorer_ref(right_) : *others_[i - 2];
        });
    }

    DocId doc() const override { return scorer_ref(left_).doc(); }
    uint32_t size_hint() const override { return scorer_ref(left_).size_hint(); }

    Score score() override {
        Score others = -0.0f;
        for (std::unique_ptr<Scorer>& other : others_) {
            others += other->score();
        }
        return (scorer_ref(left_).score() + scorer_ref(right_).score()) + others;
    }

  private:
    S left_;
    S right_;
    std::vector<std::unique_ptr<Scorer>> others_;
};

// The conjunction of any number of scorers: nothing for none, the scorer itself for one.
std::unique_ptr<Scorer> intersect_scorers(std::vector<std::unique_ptr<Scorer>> scorers);

}  // namespace quarrix
