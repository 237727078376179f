/*
 * Builds the conjunction of a list of scorers in its cheapest form. Empty and single lists need no
 * intersection; otherwise the scorers are ordered by size hint and moved to their first common
 * document. The two smallest then drive the walk.
 */
#include "engine/query/intersection.h"

#include "engine/query/downcast.h"
#include "engine/query/empty_query.h"
#include "engine/query/term_scorer.h"

namespace quarrix {

std::unique_ptr<Scorer> intersect_scorers(std::vector<std::unique_ptr<Scorer>> scorers) {
    if (scorers.empty()) {
        return std::make_unique<EmptyScorer>();
    }
    if (scorers.size() == 1) {
        return std::move(scorers[0]);
    }
    // Equal hints keep the caller's order.
    std::stable_sort(scorers.begin(), scorers.end(),
                     [](const auto& a, const auto& b) { return a->size_hint() < b->size_hint(); });
    // No common document can lie before the largest current one: with 3, 7 and 5 the search starts
    // at 7.
    DocId start = 0;
    for (const std::unique_ptr<Scorer>& scorer : scorers) {
        start = std::max(start, scorer->doc());
    }
    // Intersection requires aligned members, because its doc() reads just the left one.
    const DocId common = align_on_common_doc(start, scorers.size(),
                                             [&](size_t i) -> Scorer& { return *scorers[i]; });
    if (common == TERMINATED_DOC) {
        return std::make_unique<EmptyScorer>();
    }
    std::vector<std::unique_ptr<Scorer>> others;
    for (size_t i = 2; i < scorers.size(); ++i) {
        others.push_back(std::move(scorers[i]));
    }
    // Both types are tested before either scorer is taken, since a successful downcast empties its
    // box.
    if (is_exactly<TermScorer>(*scorers[0]) && is_exactly<TermScorer>(*scorers[1])) {
        std::unique_ptr<TermScorer> left = downcast<TermScorer>(scorers[0]);
        std::unique_ptr<TermScorer> right = downcast<TermScorer>(scorers[1]);
        return std::make_unique<Intersection<TermScorer>>(std::move(*left), std::move(*right),
                                                          std::move(others));
    }
    return std::make_unique<Intersection<std::unique_ptr<Scorer>>>(
        std::move(scorers[0]), std::move(scorers[1]), std::move(others));
}

}  // namespace quarrix
