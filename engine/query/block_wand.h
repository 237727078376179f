// Block-max pruning for the top-documents collector: whole postings blocks whose stored
// maxima cannot beat the collector's threshold are passed over without being decoded.
#pragma once

#include <vector>

#include "engine/query/term_scorer.h"
#include "engine/query/weight.h"

namespace quarrix {

// One term. Reports, in document order, the documents scoring strictly above the threshold
// the callback keeps raising, stepping the scorer. By reference: a scorer carries two
// BM25 weights of about a kilobyte each, and every move copies them.
void block_wand_single_scorer(TermScorer& scorer, Score threshold, const PruningCallback& callback);

// A disjunction of terms whose scorers all read frequencies. Reports the same documents with
// the same scores (their terms' scores summed in the order of the scorers' current
// documents) as an exhaustive walk would among those beating the threshold; consumes the
// scorers.
void block_wand(std::vector<TermScorer> scorers, Score threshold, const PruningCallback& callback);

// A conjunction of at least two terms whose scorers all read frequencies. Windows of documents
// up to the nearest block end whose block maxima cannot beat the threshold are passed over
// without decoding; inside the others the rarest term leads and the rest seek. Reports the
// documents beating the threshold with the scores of the exhaustive intersection (same order
// of members, same sums); consumes the scorers.
void block_max_intersection(std::vector<TermScorer> scorers,
                            Score threshold,
                            const PruningCallback& callback);

}  // namespace quarrix
