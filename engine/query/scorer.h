// A scorer: a document set of one segment that also scores its current document.
#pragma once

#include "engine/query/docset.h"
#include "engine/query/explanation.h"

namespace quarrix {

// Owned by the thread that asked its weight for it; see downcast.h for finding its concrete
// type.
class Scorer : public DocSet {
  public:
    // The current document's score; called only while doc() is a real document.
    virtual Score score() = 0;
};

}  // namespace quarrix
