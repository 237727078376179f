// Per-document score accumulators of the boolean combinators.
#pragma once

#include "engine/query/scorer.h"

namespace quarrix {

// The sum of the scores added, in the order added.
class SumWithCoordsCombiner {
  public:
    template <class S>
    void update(S& scorer) {
        score_ += scorer.score();
    }
    void clear() { score_ = 0.0f; }
    Score score() const { return score_; }

  private:
    Score score_ = 0.0f;
};

// For callers that ignore scores: holds nothing, and every document scores 1.
class NoScoreCombiner {
  public:
    template <class S>
    void update(S&) {}
    void clear() {}
    Score score() const { return 1.0f; }
};

}  // namespace quarrix
