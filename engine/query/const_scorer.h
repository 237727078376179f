// A scorer that gives every document of its document set one fixed score.
#pragma once

#include <utility>

#include "engine/query/scorer.h"

namespace quarrix {

template <class Set>
class ConstScorer final : public Scorer {
  public:
    ConstScorer(Set docset, Score score) : docset_(std::move(docset)), score_(score) {}

    DocId advance() override { return docset_.advance(); }
    DocId seek(DocId target) override { return docset_.seek(target); }
    size_t fill_buffer(std::span<DocId> buffer) override { return docset_.fill_buffer(buffer); }
    DocId doc() const override { return docset_.doc(); }
    uint32_t size_hint() const override { return docset_.size_hint(); }
    Score score() override { return score_; }

  private:
    Set docset_;
    Score score_;
};

}  // namespace quarrix
