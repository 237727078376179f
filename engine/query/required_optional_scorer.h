// The documents of a required scorer, scored with an optional scorer's score added where it
// matches too.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "engine/query/score_combiner.h"
#include "engine/query/scorer.h"

namespace quarrix {

template <class Combiner>
class RequiredOptionalScorer final : public Scorer {
  public:
    RequiredOptionalScorer(std::unique_ptr<Scorer> required, std::unique_ptr<Scorer> optional)
        : required_(std::move(required)), optional_(std::move(optional)) {}

    DocId advance() override {
        cached_.reset();
        return required_->advance();
    }
    DocId doc() const override { return required_->doc(); }
    uint32_t size_hint() const override { return required_->size_hint(); }

    // The optional scorer is moved on only here, when a score is wanted.
    Score score() override {
        if (cached_) {
            return *cached_;
        }
        Combiner combiner;
        combiner.update(*required_);
        const DocId doc = required_->doc();
        if (optional_->doc() <= doc && optional_->seek(doc) == doc) {
            combiner.update(*optional_);
        }
        cached_ = combiner.score();
        return *cached_;
    }

  private:
    std::unique_ptr<Scorer> required_;
    std::unique_ptr<Scorer> optional_;
    std::optional<Score> cached_;
};

}  // namespace quarrix
