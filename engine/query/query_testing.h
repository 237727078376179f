// Document sets and scorers over plain lists, for tests of what drives them.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "engine/query/scorer.h"

namespace quarrix::testing {

// Only the operations every set must have: the defaults are what runs for the rest.
class VecDocSet : public DocSet {
  public:
    // `docs` strictly increasing.
    explicit VecDocSet(std::vector<DocId> docs) : docs_(std::move(docs)) {}

    DocId advance() override {
        if (pos_ < docs_.size()) {
            ++pos_;
        }
        return doc();
    }
    DocId doc() const override { return pos_ < docs_.size() ? docs_[pos_] : TERMINATED_DOC; }
    uint32_t size_hint() const override { return static_cast<uint32_t>(docs_.size()); }

  private:
    std::vector<DocId> docs_;
    size_t pos_ = 0;
};

class VecScorer final : public Scorer {
  public:
    // (doc, score) pairs, documents strictly increasing.
    explicit VecScorer(std::vector<std::pair<DocId, Score>> hits) : hits_(std::move(hits)) {}

    DocId advance() override {
        if (pos_ < hits_.size()) {
            ++pos_;
        }
        return doc();
    }
    DocId doc() const override { return pos_ < hits_.size() ? hits_[pos_].first : TERMINATED_DOC; }
    uint32_t size_hint() const override { return static_cast<uint32_t>(hits_.size()); }
    Score score() override { return hits_[pos_].second; }

  private:
    std::vector<std::pair<DocId, Score>> hits_;
    size_t pos_ = 0;
};

}  // namespace quarrix::testing
