// A query: a reusable, cloneable description of what to find; bound to a searcher it gives
// a weight.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/query/doc_address.h"
#include "engine/query/explanation.h"
#include "engine/query/weight.h"
#include "engine/schema/term.h"

namespace quarrix {

class Searcher;

// The terms a query uses; true where a phrase needs the term's positions.
using QueryTermMap = std::map<Term, bool>;

// Immutable once built; may be shared by several threads. Owned through std::unique_ptr and
// copied with box_clone; see downcast.h for finding its concrete type.
class Query {
  public:
    virtual ~Query() = default;
    Query() = default;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    virtual std::unique_ptr<Query> box_clone() const = 0;
    // A text for logs and tests; nothing parses it.
    virtual std::string debug() const = 0;

    // With `scoring_enabled` false the caller will not read scores, and the weight may be
    // cheaper to build and to run.
    virtual Result<std::unique_ptr<Weight>> weight(const Searcher& searcher,
                                                   bool scoring_enabled) const = 0;
    // The explanation of the document at `address`, which must come from this searcher.
    virtual Result<Explanation> explain(const Searcher& searcher, DocAddress address) const;
    // The alive matching documents over every segment; the first failure ends the count.
    virtual Result<uint64_t> count(const Searcher& searcher) const;
    // Adds the query's terms; a term already present has its flag replaced.
    virtual void query_terms(QueryTermMap& terms) const;
};

}  // namespace quarrix
