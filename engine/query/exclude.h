// The documents of one scorer that another set does not hold.
#pragma once

#include <memory>
#include <utility>

#include "engine/query/scorer.h"

namespace quarrix {

class Exclude final : public Scorer {
  public:
    Exclude(std::unique_ptr<Scorer> underlying, std::unique_ptr<Scorer> excluding)
        : underlying_(std::move(underlying)), excluding_(std::move(excluding)) {
        while (underlying_->doc() != TERMINATED_DOC && excluded(underlying_->doc())) {
            underlying_->advance();
        }
    }

    DocId advance() override {
        while (true) {
            const DocId candidate = underlying_->advance();
            if (candidate == TERMINATED_DOC || !excluded(candidate)) {
                return candidate;
            }
        }
    }

    DocId seek(DocId target) override {
        const DocId candidate = underlying_->seek(target);
        if (candidate == TERMINATED_DOC || !excluded(candidate)) {
            return candidate;
        }
        return advance();
    }

    DocId doc() const override { return underlying_->doc(); }
    uint32_t size_hint() const override { return underlying_->size_hint(); }
    Score score() override { return underlying_->score(); }

  private:
    // The excluding set only moves forward: it is not asked to seek once beyond `doc`.
    bool excluded(DocId doc) { return excluding_->doc() <= doc && excluding_->seek(doc) == doc; }

    std::unique_ptr<Scorer> underlying_;
    std::unique_ptr<Scorer> excluding_;
};

}  // namespace quarrix
