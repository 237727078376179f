#include "engine/query/block_wand.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarrix {

namespace {

// The scorers stay where they are; only these small entries are sorted and swapped.
struct ScorerWithBound {
    TermScorer* scorer;
    Score bound;
    // The scorer's current document, copied whenever it moves: ordering the entries and
    // finding the pivot then read the entries alone instead of each scorer's decoded block.
    DocId doc;
};

using Pairs = std::vector<ScorerWithBound>;

void sort_by_doc(Pairs& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.doc < b.doc; });
}

// After the first `moved` pairs stepped forward: the order a stable sort by document would
// give, without its buffer. Exhausted scorers sort last and are dropped.
void reorder_after_advance(Pairs& pairs, size_t moved) {
    for (size_t i = moved; i-- > 0;) {
        const ScorerWithBound pair = pairs[i];
        size_t at = i;
        while (at + 1 < pairs.size() && pairs[at + 1].doc < pair.doc) {
            pairs[at] = pairs[at + 1];
            ++at;
        }
        pairs[at] = pair;
    }
    while (!pairs.empty() && pairs.back().doc == TERMINATED_DOC) {
        pairs.pop_back();
    }
}

// Moves pair i forward past the pairs on smaller documents.
void restore_order(Pairs& pairs, size_t i) {
    while (i + 1 < pairs.size() && pairs[i + 1].doc < pairs[i].doc) {
        std::swap(pairs[i], pairs[i + 1]);
        ++i;
    }
}

void remove_at(Pairs& pairs, size_t i) {
    pairs[i] = pairs.back();
    pairs.pop_back();
}

struct Pivot {
    size_t index;
    size_t group_len;
    DocId doc;
};

std::optional<Pivot> find_pivot(const Pairs& pairs, Score threshold) {
    Score sum = 0.0f;
    for (size_t p = 0; p < pairs.size(); ++p) {
        sum += pairs[p].bound;
        if (sum > threshold) {
            const DocId doc = pairs[p].doc;
            if (doc == TERMINATED_DOC) {
                return std::nullopt;
            }
            size_t end = p + 1;
            while (end < pairs.size() && pairs[end].doc == doc) {
                ++end;
            }
            return Pivot{p, end, doc};
        }
    }
    return std::nullopt;
}

// The pivot group's blocks cannot beat the threshold: move its likeliest scorer past the
// first of those blocks to end, or to the next scorer's document when that comes sooner.
void skip_group(Pairs& pairs, const Pivot& pivot) {
    size_t chosen = pivot.group_len - 1;
    for (size_t i = pivot.group_len; i-- > 0;) {
        if (pairs[i].bound > pairs[chosen].bound) {
            chosen = i;
        }
    }
    DocId target = TERMINATED_DOC;
    for (size_t i = 0; i < pivot.group_len; ++i) {
        target = std::min(target, pairs[i].scorer->block_last_doc());
    }
    if (target != TERMINATED_DOC) {
        ++target;
    }
    // The pairs past the group are in document order: the first is the soonest.
    if (pivot.group_len < pairs.size()) {
        target = std::min(target, pairs[pivot.group_len].doc);
    }
    pairs[chosen].doc = pairs[chosen].scorer->seek(target);
    restore_order(pairs, chosen);
}

// Of the 16 scores from `scores`, those above the threshold: bit k for scores[k].
uint32_t above_mask(const Score* scores, Score threshold) {
#if defined(__SSE2__)
    const __m128 bar = _mm_set1_ps(threshold);
    const auto mask4 = [&](size_t at) {
        return static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(scores + at), bar)));
    };
    return mask4(0) | mask4(4) << 4 | mask4(8) << 8 | mask4(12) << 12;
#else
    uint32_t mask = 0;
    for (size_t k = 0; k < 16; ++k) {
        mask |= static_cast<uint32_t>(scores[k] > threshold) << k;
    }
    return mask;
#endif
}

// The documents of a scored block beating the threshold, in order, each offered to the
// callback against the threshold as it last answered. Past the warm-up nearly every score is
// below it: sixteen are compared at once, and the comparison is redone after each offer, so
// that a callback lowering its threshold loses nothing either.
Score offer_block(const TermScorer::BlockScores& block,
                  const std::array<Score, bitpack4x::BLOCK_LEN>& scores,
                  Score threshold,
                  const PruningCallback& callback) {
    constexpr size_t RUN = 16;
    constexpr uint32_t ALL_OF_RUN = (uint32_t{1} << RUN) - 1;
    static_assert(bitpack4x::BLOCK_LEN % RUN == 0);
    for (size_t run = block.from / RUN * RUN; run < block.to; run += RUN) {
        uint32_t mask = above_mask(scores.data() + run, threshold);
        if (mask == 0) {
            continue;
        }
        // The slots of the run outside the block's range hold stale scores: masked off.
        uint32_t in_range = ALL_OF_RUN;
        if (run < block.from) {
            in_range &= ALL_OF_RUN << (block.from - run);
        }
        if (block.to - run < RUN) {
            in_range &= (uint32_t{1} << (block.to - run)) - 1;
        }
        mask &= in_range;
        while (mask != 0) {
            const int k = std::countr_zero(mask);
            threshold = callback(block.docs[run + k], scores[run + k]);
            mask = above_mask(scores.data() + run, threshold) & in_range & (~uint32_t{1} << k);
        }
    }
    return threshold;
}

}  // namespace

void block_wand_single_scorer(TermScorer& scorer, Score threshold, const PruningCallback& callback) {
    DocId doc = scorer.doc();
    // Zeroed once: a scan reads whole runs of slots, the ones a block leaves unscored too.
    std::array<Score, bitpack4x::BLOCK_LEN> scores{};
    while (true) {
        // The full blocks whose stored maximum is below the threshold are passed over in one
        // walk of the skip entries; the checks below then see a block that may beat it, or
        // the tail.
        if (scorer.skip_blocks_below(threshold)) {
            doc = std::max(doc, scorer.previous_block_last_doc() + 1);
        }
        // The tail's bound is the best score of its documents: a scan of it offers the same
        // documents, without scoring them twice.
        while (scorer.block_last_doc() != TERMINATED_DOC &&
               scorer.block_score_bound() < threshold) {
            doc = scorer.block_last_doc() + 1;
            scorer.skip_to_block(doc);
        }
        doc = scorer.seek(doc);
        if (doc == TERMINATED_DOC) {
            return;
        }
        // The block from the current document to its end, every document offered in order
        // as a scan with advance would.
        threshold = offer_block(scorer.score_rest_of_block(scores), scores, threshold, callback);
        const DocId last = scorer.block_last_doc();
        if (last == TERMINATED_DOC) {
            return;
        }
        doc = last + 1;
        scorer.skip_to_block(doc);
    }
}

void block_wand(std::vector<TermScorer> scorers, Score threshold, const PruningCallback& callback) {
    Pairs pairs;
    pairs.reserve(scorers.size());
    for (TermScorer& scorer : scorers) {
        pairs.push_back(ScorerWithBound{&scorer, scorer.score_bound(), scorer.doc()});
    }
    sort_by_doc(pairs);
    while (true) {
        const std::optional<Pivot> pivot = find_pivot(pairs, threshold);
        if (!pivot) {
            return;
        }
        Score block_bound = -0.0f;
        for (size_t i = 0; i < pivot->group_len; ++i) {
            pairs[i].scorer->skip_to_block(pivot->doc);
            block_bound += pairs[i].scorer->block_score_bound();
        }
        if (block_bound <= threshold) {
            skip_group(pairs, *pivot);
            continue;
        }
        bool aligned = true;
        for (size_t i = pivot->index; i-- > 0;) {
            pairs[i].doc = pairs[i].scorer->seek(pivot->doc);
            if (pairs[i].doc != pivot->doc) {
                if (pairs[i].doc == TERMINATED_DOC) {
                    remove_at(pairs, i);
                }
                if (i < pairs.size()) {
                    restore_order(pairs, i);
                }
                aligned = false;
                break;
            }
        }
        if (!aligned) {
            continue;
        }
        Score score = -0.0f;
        for (size_t i = 0; i < pivot->group_len; ++i) {
            score += pairs[i].scorer->score();
        }
        if (score > threshold) {
            threshold = callback(pivot->doc, score);
        }
        for (size_t i = 0; i < pivot->group_len; ++i) {
            pairs[i].doc = pairs[i].scorer->advance();
        }
        reorder_after_advance(pairs, pivot->group_len);
        if (pairs.empty()) {
            return;
        }
    }
}

namespace {

// The members' values summed as the intersection sums their scores: the two rarest first,
// then the others in order, so that a bound summed this way is never below the score.
template <class Value>
Score intersection_sum(std::vector<TermScorer>& scorers, Value&& value) {
    Score others = -0.0f;
    for (size_t i = 2; i < scorers.size(); ++i) {
        others += value(scorers[i]);
    }
    return (value(scorers[0]) + value(scorers[1])) + others;
}

}  // namespace

void block_max_intersection(std::vector<TermScorer> scorers,
                            Score threshold,
                            const PruningCallback& callback) {
    std::stable_sort(scorers.begin(), scorers.end(),
                     [](const auto& a, const auto& b) { return a.size_hint() < b.size_hint(); });
    TermScorer& lead = scorers[0];
    DocId candidate = 0;
    for (const TermScorer& scorer : scorers) {
        candidate = std::max(candidate, scorer.doc());
    }
    while (candidate != TERMINATED_DOC) {
        DocId window_end = TERMINATED_DOC;
        for (TermScorer& scorer : scorers) {
            scorer.skip_to_block(candidate);
            window_end = std::min(window_end, scorer.block_last_doc());
        }
        const Score bound = intersection_sum(
            scorers, [](TermScorer& scorer) { return scorer.block_score_bound(); });
        if (bound <= threshold) {
            if (window_end == TERMINATED_DOC) {
                return;
            }
            candidate = window_end + 1;
            continue;
        }
        DocId doc = lead.seek(candidate);
        while (doc <= window_end && doc != TERMINATED_DOC) {
            bool aligned = true;
            for (size_t i = 1; i < scorers.size(); ++i) {
                const DocId landed = scorers[i].seek(doc);
                if (landed > doc) {
                    doc = lead.seek(landed);
                    aligned = false;
                    break;
                }
            }
            if (!aligned) {
                continue;
            }
            const Score score =
                intersection_sum(scorers, [](TermScorer& scorer) { return scorer.score(); });
            if (score > threshold) {
                threshold = callback(doc, score);
            }
            doc = lead.seek(doc + 1);
        }
        candidate = doc;
    }
}

}  // namespace quarrix
