#include "engine/query/phrase_scorer.h"

#include <algorithm>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

// Room for the positions of most documents without growing.
constexpr size_t INITIAL_POSITIONS_CAPACITY = 100;

}  // namespace

size_t intersect_positions(std::span<uint32_t> left,
                           size_t left_len,
                           std::span<const uint32_t> right) {
    // Without branches on the comparisons: positions interleave unpredictably, and the merge
    // spent its time in mispredicted jumps.
    size_t i = 0;
    size_t j = 0;
    size_t kept = 0;
    while (i < left_len && j < right.size()) {
        const uint32_t a = left[i];
        const uint32_t b = right[j];
        left[kept] = a;
        kept += a == b ? 1 : 0;
        i += a <= b ? 1 : 0;
        j += b <= a ? 1 : 0;
    }
    return kept;
}

uint32_t count_common_positions(std::span<const uint32_t> left,
                                std::span<const uint32_t> right,
                                uint32_t limit) {
    size_t i = 0;
    size_t j = 0;
    uint32_t count = 0;
    while (i < left.size() && j < right.size() && count < limit) {
        const uint32_t a = left[i];
        const uint32_t b = right[j];
        count += a == b ? 1 : 0;
        i += a <= b ? 1 : 0;
        j += b <= a ? 1 : 0;
    }
    return count;
}

PhraseScorer::PhraseScorer(std::vector<std::pair<size_t, SegmentPostings>> term_postings,
                           Bm25Weight similarity_weight,
                           FieldNormReader fieldnorm_reader,
                           bool scoring_enabled,
                           uint32_t slop)
    : fieldnorm_reader_(std::move(fieldnorm_reader)),
      similarity_weight_(std::move(similarity_weight)),
      scoring_enabled_(scoring_enabled),
      slop_(slop) {
    QX_CHECK(!term_postings.empty(), "a phrase scorer needs a term");
    size_t largest = 0;
    for (const auto& [offset, postings] : term_postings) {
        largest = std::max(largest, offset);
    }
    std::stable_sort(term_postings.begin(), term_postings.end(), [](const auto& a, const auto& b) {
        return a.second.size_hint() < b.second.size_hint();
    });
    members_.reserve(term_postings.size());
    for (auto& [offset, postings] : term_postings) {
        members_.emplace_back(std::move(postings), static_cast<uint32_t>(largest - offset));
    }
    left_.reserve(INITIAL_POSITIONS_CAPACITY);
    right_.reserve(INITIAL_POSITIONS_CAPACITY);
    const DocId first = align(members_.front().doc());
    if (first != TERMINATED_DOC && !phrase_match()) {
        advance();
    }
}

DocId PhraseScorer::align(DocId candidate) {
    // Leapfrog: every member seeks the candidate; one that lands past it offers a new one.
    size_t agreeing = 0;
    size_t i = 0;
    while (candidate != TERMINATED_DOC && agreeing < members_.size()) {
        const DocId doc = members_[i].seek(candidate);
        if (doc == candidate) {
            ++agreeing;
        } else {
            candidate = doc;
            agreeing = 1;
        }
        i = i + 1 == members_.size() ? 0 : i + 1;
    }
    doc_ = candidate;
    return candidate;
}

uint32_t PhraseScorer::size_hint() const {
    return members_.front().size_hint();
}

DocId PhraseScorer::advance() {
    if (doc_ == TERMINATED_DOC) {
        return doc_;
    }
    while (true) {
        const DocId doc = align(members_.front().advance());
        if (doc == TERMINATED_DOC || phrase_match()) {
            return doc;
        }
    }
}

DocId PhraseScorer::seek(DocId target) {
    if (target <= doc_) {
        return doc_;
    }
    const DocId doc = align(members_.front().seek(target));
    if (doc == TERMINATED_DOC || phrase_match()) {
        return doc;
    }
    return advance();
}

size_t PhraseScorer::compute_phrase_match() {
    members_.front().positions(left_);
    size_t len = left_.size();
    if (members_.size() == 1) {
        right_ = left_;
        return len;
    }
    for (size_t i = 1; i + 1 < members_.size(); ++i) {
        members_[i].positions(right_);
        len = intersect_positions(left_, len, right_);
        if (len == 0) {
            return 0;
        }
    }
    members_.back().positions(right_);
    return len;
}

bool PhraseScorer::phrase_match() {
    const size_t len = compute_phrase_match();
    const std::span<const uint32_t> left(left_.data(), len);
    if (scoring_enabled_) {
        phrase_count_ = count_common_positions(left, right_);
        return phrase_count_ > 0;
    }
    return count_common_positions(left, right_, 1) > 0;
}

Score PhraseScorer::score() {
    return similarity_weight_.score(fieldnorm_reader_.fieldnorm_id(doc_), phrase_count_);
}

}  // namespace quarrix
