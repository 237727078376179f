// The top 10 of every match, each one scored: the baseline that block-max pruning is measured
// against.
#pragma once

namespace quarrix {
class Query;
class Searcher;
}  // namespace quarrix

namespace bench {

void exhaustive_top10(const quarrix::Query& query, const quarrix::Searcher& searcher);

}  // namespace bench
