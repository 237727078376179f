#include "engine/query/phrase_scorer.h"

#include <algorithm>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

// Room for the positions of most documents without growing.
constexpr size_t INITIAL_POSITIONS_CAPACITY = 100;

// BM25 grows with the term frequency, but its rounded value need not, by an ulp or two: a bound
// computed at a larger frequency is widened by this much (a few hundred ulps) before it may
// rule a document out.
constexpr float BOUND_ROUNDING_MARGIN = 1.0f + 1e-5f;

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

namespace {

// The merge of count_common_positions; a scoring phrase wants every pair, and checking an
// unreachable limit on each step of its merge cost a tenth of the slowest phrases.
template <bool LIMITED>
uint32_t count_common(std::span<const uint32_t> left,
                      std::span<const uint32_t> right,
                      uint32_t limit) {
    const uint32_t* a_ptr = left.data();
    const uint32_t* b_ptr = right.data();
    const uint32_t* const a_end = a_ptr + left.size();
    const uint32_t* const b_end = b_ptr + right.size();
    uint32_t count = 0;
    while (a_ptr < a_end && b_ptr < b_end) {
        if constexpr (LIMITED) {
            if (count >= limit) {
                break;
            }
        }
        const uint32_t a = *a_ptr;
        const uint32_t b = *b_ptr;
        // Sign bits instead of comparisons: the compiler turned those back into jumps, which
        // positions that interleave unpredictably mispredict half the time.
        const int64_t difference = static_cast<int64_t>(a) - static_cast<int64_t>(b);
        const uint64_t a_step = static_cast<uint64_t>(difference - 1) >> 63;
        const uint64_t b_step = static_cast<uint64_t>(-difference - 1) >> 63;
        const uint32_t equal = static_cast<uint32_t>(a_step & b_step);
        count += equal;
        a_ptr += a_step;
        b_ptr += b_step;
    }
    return count;
}

}  // namespace

uint32_t count_common_positions(std::span<const uint32_t> left,
                                std::span<const uint32_t> right,
                                uint32_t limit) {
    if (limit == UINT32_MAX) {
        return count_common<false>(left, right, limit);
    }
    return count_common<true>(left, right, limit);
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
    // The rarest term, on the candidate, leads: every other member seeks it, and one landing
    // past it sends the rarest term there, which makes the next candidate.
    const size_t count = members_.size();
    PostingsWithOffset& driver = members_.front();
    size_t i = 1;
    while (i < count && candidate != TERMINATED_DOC) {
        const DocId doc = members_[i].seek(candidate);
        if (doc == candidate) {
            ++i;
        } else {
            candidate = driver.seek(doc);
            i = 1;
        }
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

bool PhraseScorer::may_beat(Score threshold) const {
    uint32_t fewest = UINT32_MAX;
    for (const PostingsWithOffset& member : members_) {
        fewest = std::min(fewest, member.term_freq());
    }
    const float bound = similarity_weight_.score(fieldnorm_reader_.fieldnorm_id(doc_), fewest);
    return !(bound * BOUND_ROUNDING_MARGIN <= threshold);
}

const Bm25Weight& PhraseScorer::block_bounds() {
    if (!block_bounds_) {
        block_bounds_ = similarity_weight_.for_block_bounds(*segment_average_fieldnorm_);
    }
    return *block_bounds_;
}

DocId PhraseScorer::next_candidate(Score threshold) {
    PostingsWithOffset& driver = members_.front();
    DocId doc = driver.advance();
    // Once per block of the rarest term: a block's bound rarely falls below a threshold that
    // has risen within it, and a check per document costs more than it saves.
    if (segment_average_fieldnorm_ && threshold > 0.0f && doc > bounded_until_ &&
        doc != TERMINATED_DOC) {
        BlockSegmentPostings& blocks = driver.block_cursor();
        // The stored maximum bounds the term's own frequency, hence the phrase count: the
        // threshold is lowered by the same rounding margin as a document's bound.
        if (blocks.skip_blocks_scoring_below(threshold / BOUND_ROUNDING_MARGIN, block_bounds())) {
            doc = driver.seek(blocks.skip_reader().last_doc_in_previous_block() + 1);
        }
        bounded_until_ = blocks.skip_reader().last_doc_in_block();
    }
    return align(doc);
}

void PhraseScorer::for_each_pruning(Score threshold, const PruningCallback& callback) {
    // Without scores the phrase count is not taken, and a negative boost turns the bound
    // around: such scorers are walked document by document.
    if (!scoring_enabled_ || !(similarity_weight_.weight() > 0.0f)) {
        for_each_pruning_scorer(*this, threshold, callback);
        return;
    }
    DocId doc = doc_;
    while (doc != TERMINATED_DOC) {
        // The scorer was built on its first match, whose positions are read already.
        const Score current = score();
        if (current > threshold) {
            threshold = callback(doc, current);
        }
        while (true) {
            doc = next_candidate(threshold);
            if (doc == TERMINATED_DOC || (may_beat(threshold) && phrase_match())) {
                break;
            }
        }
    }
}

Score PhraseScorer::score() {
    return similarity_weight_.score(fieldnorm_reader_.fieldnorm_id(doc_), phrase_count_);
}

}  // namespace quarrix
