#include "engine/query/query.h"

namespace quarrix {

void Query::query_terms(QueryTermMap&) const {}

}  // namespace quarrix
