/*
 * Turns a list of Must, Should and MustNot clauses into one scorer per segment, and picks a
 * pruning strategy when only the best documents are wanted. BooleanQuery builds a BooleanWeight
 * from its subqueries' weights; the weight opens a scorer per clause, groups them by kind, and
 * combine joins the groups. A disjunction of plain terms can stay an open vector of TermScorer
 * instead of a boxed scorer, so that for_each_pruning can hand it to block_wand. Other callers
 * close that vector into a Union with into_boxed.
 */
#include "engine/query/boolean_query.h"

#include <map>

#include <fmt/format.h>

#include "engine/core/segment_reader.h"
#include "engine/query/block_wand.h"
#include "engine/query/downcast.h"
#include "engine/query/empty_query.h"
#include "engine/query/exclude.h"
#include "engine/query/intersection.h"
#include "engine/query/required_optional_scorer.h"
#include "engine/query/score_combiner.h"
#include "engine/query/term_weight.h"
#include "engine/query/union.h"

namespace quarrix {

namespace {

using Boxed = std::unique_ptr<Scorer>;

// One group of clause scorers, never empty, reduced to their disjunction.
template <class Combiner>
SpecializedScorer union_of_group(std::vector<Boxed> scorers) {
    // A lone scorer needs no union and stays boxed even when it is a term, so a vector returned
    // from here holds at least two terms.
    if (scorers.size() == 1) {
        return std::move(scorers[0]);
    }
    const bool all_terms = std::all_of(scorers.begin(), scorers.end(), [](const Boxed& scorer) {
        return is_exactly<TermScorer>(*scorer);
    });
    if (!all_terms) {
        return std::make_unique<Union<Boxed, Combiner>>(std::move(scorers));
    }
    std::vector<TermScorer> terms;
    // Reserved up front because growing the vector would copy the weights' kilobyte caches again.
    terms.reserve(scorers.size());
    // Block maxima bound a term's scores from above only while its weight is not negative:
    // a negatively boosted term's best score is its block's smallest, and pruning by the
    // maxima would skip the documents that rank first.
    bool prunable = true;
    for (Boxed& scorer : scorers) {
        terms.push_back(std::move(*downcast<TermScorer>(scorer)));
        prunable = prunable && terms.back().reads_freqs() && terms.back().weight().weight() >= 0;
    }
    // Left open for block_wand, which needs frequencies in all its scorers; the caller that does
    // not prune boxes it with into_boxed.
    if (prunable) {
        return terms;
    }
    return std::make_unique<Union<TermScorer, Combiner>>(std::move(terms));
}

// Closes an open list of terms into a Union that merges scores with Combiner; a scorer already
// boxed passes through unchanged.
template <class Combiner>
Boxed into_boxed(SpecializedScorer scorer) {
    if (auto* terms = std::get_if<std::vector<TermScorer>>(&scorer)) {
        return std::make_unique<Union<TermScorer, Combiner>>(std::move(*terms));
    }
    return std::move(std::get<Boxed>(scorer));
}

// Joins the groups: Must decides the matches when present, Should then only adds to scores, and
// MustNot removes documents from the result. Combiner sets how unions merge scores, while
// scoring_enabled decides whether optional clauses beside required ones are kept.
template <class Combiner>
SpecializedScorer combine(std::map<Occur, std::vector<Boxed>> groups, bool scoring_enabled) {
    std::optional<SpecializedScorer> should;
    if (auto found = groups.find(Occur::Should); found != groups.end()) {
        should = union_of_group<Combiner>(std::move(found->second));
    }
    Boxed must_not;
    if (auto found = groups.find(Occur::MustNot); found != groups.end()) {
        // The excluded clauses are merged into one disjunction, so a single Exclude covers them
        // however many there are.
        must_not = into_boxed<Combiner>(union_of_group<Combiner>(std::move(found->second)));
    }
    Boxed must;
    if (auto found = groups.find(Occur::Must); found != groups.end()) {
        must = intersect_scorers(std::move(found->second));
    }
    SpecializedScorer positive;
    if (should && must) {
        if (scoring_enabled) {
            positive = std::make_unique<RequiredOptionalScorer<SumWithCoordsCombiner>>(
                std::move(must), into_boxed<Combiner>(std::move(*should)));
        } else {
            // Beside a Must group the Should clauses cannot change which documents match, so
            // without scoring their scorers are dropped unread.
            positive = std::move(must);
        }
    } else if (must) {
        positive = std::move(must);
    } else if (should) {
        positive = std::move(*should);
    } else {
        // MustNot clauses alone match nothing: there is no positive set to subtract from.
        return std::make_unique<EmptyScorer>();
    }
    if (must_not) {
        // Exclude takes boxed scorers, so a disjunction of terms loses its open form here and is
        // no longer eligible for block_wand.
        return std::make_unique<Exclude>(into_boxed<Combiner>(std::move(positive)),
                                         std::move(must_not));
    }
    return positive;
}

}  // namespace

// Opens the clause scorers and groups them by kind, keeping clause order within a group. The
// parameter scores picks the combiner, separately from scoring_enabled_, so the collecting methods
// can ask for summed scores. The first clause that fails ends the call with its error.
Result<SpecializedScorer> BooleanWeight::complex_scorer(const SegmentReader& reader,
                                                        Score boost,
                                                        bool scores) const {
    std::map<Occur, std::vector<Boxed>> groups;
    for (const auto& [occur, weight] : clauses_) {
        Boxed scorer = QX_TRY(weight->scorer(reader, boost));
        groups[occur].push_back(std::move(scorer));
    }
    if (scores) {
        return combine<SumWithCoordsCombiner>(std::move(groups), scoring_enabled_);
    }
    return combine<NoScoreCombiner>(std::move(groups), scoring_enabled_);
}

Result<std::unique_ptr<Scorer>> BooleanWeight::scorer(const SegmentReader& reader,
                                                      Score boost) const {
    if (clauses_.empty()) {
        return std::make_unique<EmptyScorer>();
    }
    // A single clause is passed straight through, without grouping; a lone MustNot matches
    // nothing, as in combine.
    if (clauses_.size() == 1) {
        if (clauses_[0].first == Occur::MustNot) {
            return std::make_unique<EmptyScorer>();
        }
        return clauses_[0].second->scorer(reader, boost);
    }
    SpecializedScorer combined = QX_TRY(complex_scorer(reader, boost, scoring_enabled_));
    if (scoring_enabled_) {
        return into_boxed<SumWithCoordsCombiner>(std::move(combined));
    }
    return into_boxed<NoScoreCombiner>(std::move(combined));
}

Result<Explanation> BooleanWeight::explain(const SegmentReader& reader, DocId doc) const {
    Boxed scorer = QX_TRY(this->scorer(reader, 1.0f));
    if (scorer->seek(doc) != doc) {
        return Err{does_not_match(doc)};
    }
    if (!scoring_enabled_) {
        return Explanation("BooleanQuery with no scoring", 1.0f);
    }
    Explanation explanation("BooleanClause. Sum of ...", scorer->score());
    for (const auto& [occur, weight] : clauses_) {
        if (occur == Occur::MustNot) {
            continue;
        }
        // A clause that cannot explain this document, such as a Should clause that does not match
        // it, is left out rather than failing the whole explanation.
        if (Result<Explanation> clause = weight->explain(reader, doc)) {
            explanation.add_detail(std::move(*clause));
        }
    }
    return explanation;
}

Result<void> BooleanWeight::for_each(const SegmentReader& reader,
                                     const DocScoreCallback& callback) const {
    SpecializedScorer combined = QX_TRY(complex_scorer(reader, 1.0f, true));
    Boxed scorer = into_boxed<SumWithCoordsCombiner>(std::move(combined));
    for_each_scorer(*scorer, callback);
    return {};
}

namespace {

// Tells whether the query is a pure conjunction of terms. At least two are required because
// block_max_intersection needs two, and the type test is what permits the static_cast in
// prune_term_conjunction.
bool all_must_terms(const std::vector<std::pair<Occur, std::unique_ptr<Weight>>>& clauses) {
    return clauses.size() >= 2 &&
           std::all_of(clauses.begin(), clauses.end(), [](const auto& clause) {
               return clause.first == Occur::Must && is_exactly<TermWeight>(*clause.second);
           });
}

// The Must term clauses' conjunction for the collector: block-max windows over dense terms,
// the plain intersection otherwise.
Result<void> prune_term_conjunction(
    const std::vector<std::pair<Occur, std::unique_ptr<Weight>>>& clauses,
    Score threshold,
    const SegmentReader& reader,
    const PruningCallback& callback) {
    std::vector<TermScorer> terms;
    terms.reserve(clauses.size());
    bool all_read_freqs = true;
    // Starts at the maximum so that the first scorer's size_hint replaces it.
    uint64_t rarest = UINT64_MAX;
    for (const auto& [occur, weight] : clauses) {
        TermScorer scorer =
            QX_TRY(static_cast<const TermWeight&>(*weight).specialized_scorer(reader, 1.0f));
        all_read_freqs = all_read_freqs && scorer.reads_freqs();
        rarest = std::min<uint64_t>(rarest, scorer.size_hint());
        terms.push_back(std::move(scorer));
    }
    // Below one document in 32 the rarest term's own walk is short and its seeks cheap; the
    // windows' block bounds then cost more than they save.
    if (all_read_freqs && rarest * 32 >= reader.max_doc()) {
        block_max_intersection(std::move(terms), threshold, callback);
        return {};
    }
    std::vector<Boxed> boxed;
    for (TermScorer& scorer : terms) {
        boxed.push_back(std::make_unique<TermScorer>(std::move(scorer)));
    }
    // The terms are boxed only on this path, in clause order, since intersect_scorers works on
    // boxed scorers.
    const Boxed intersection = intersect_scorers(std::move(boxed));
    for_each_pruning_scorer(*intersection, threshold, callback);
    return {};
}

}  // namespace

Result<void> BooleanWeight::for_each_pruning(Score threshold,
                                             const SegmentReader& reader,
                                             const PruningCallback& callback) const {
    // Tested before complex_scorer runs, because that would fold the Must terms into one boxed
    // intersection and hide them from the block-max walk.
    if (all_must_terms(clauses_)) {
        return prune_term_conjunction(clauses_, threshold, reader, callback);
    }
    SpecializedScorer combined = QX_TRY(complex_scorer(reader, 1.0f, true));
    // The vector survives only for two or more Should terms that read frequencies and have no
    // negative weight, with no Must or MustNot clause beside them. Everything else goes through
    // the generic pruning loop.
    if (auto* terms = std::get_if<std::vector<TermScorer>>(&combined)) {
        block_wand(std::move(*terms), threshold, callback);
        return {};
    }
    for_each_pruning_scorer(*std::get<Boxed>(combined), threshold, callback);
    return {};
}

// Clones the subqueries one by one, so the copy shares no clause object with this query.
std::unique_ptr<Query> BooleanQuery::box_clone() const {
    std::vector<std::pair<Occur, std::unique_ptr<Query>>> clauses;
    for (const auto& [occur, query] : subqueries_) {
        clauses.emplace_back(occur, query->box_clone());
    }
    return std::make_unique<BooleanQuery>(std::move(clauses));
}

std::string BooleanQuery::debug() const {
    std::string text = "BooleanQuery { subqueries: [";
    for (size_t i = 0; i < subqueries_.size(); ++i) {
        text += fmt::format("{}({}, {})", i == 0 ? "" : ", ", occur_name(subqueries_[i].first),
                            subqueries_[i].second->debug());
    }
    return text + "] }";
}

Result<std::unique_ptr<Weight>> BooleanQuery::weight(const Searcher& searcher,
                                                     bool scoring_enabled) const {
    std::vector<std::pair<Occur, std::unique_ptr<Weight>>> weights;
    // Clause order is carried over to the weights, and from there to the scorers within each
    // group.
    for (const auto& [occur, query] : subqueries_) {
        std::unique_ptr<Weight> weight = QX_TRY(query->weight(searcher, scoring_enabled));
        weights.emplace_back(occur, std::move(weight));
    }
    return std::make_unique<BooleanWeight>(std::move(weights), scoring_enabled);
}

void BooleanQuery::query_terms(QueryTermMap& terms) const {
    // Terms of MustNot clauses are collected too, as the kind of clause is not looked at.
    for (const auto& [occur, query] : subqueries_) {
        query->query_terms(terms);
    }
}

}  // namespace quarrix
