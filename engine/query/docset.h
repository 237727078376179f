// Document sets: the sorted walk over document ids that postings, scorers and deletes share.
#pragma once

#include <cstdint>

namespace quarrix {

using DocId = uint32_t;

// Returned once a set is exhausted. Also pads partly filled document buffers, so every unused
// slot compares greater than any real document id.
inline constexpr DocId TERMINATED_DOC = 0x7FFFFFFF;

class DocSet {
  public:
    virtual ~DocSet() = default;
    DocSet() = default;
    DocSet(const DocSet&) = delete;
    DocSet& operator=(const DocSet&) = delete;

    // The current document: the first one right after creation, TERMINATED_DOC at the end.
    virtual DocId doc() const = 0;
    // The next document in increasing order, or TERMINATED_DOC.
    virtual DocId advance() = 0;
    // The first document ≥ target; a target not above the current document leaves the set
    // where it is. Walks advance() by default; postings beat it with their skip entries.
    virtual DocId seek(DocId target) {
        DocId current = doc();
        while (current < target) {
            current = advance();
        }
        return current;
    }
    // An estimate of the number of documents.
    virtual uint32_t size_hint() const = 0;
};

}  // namespace quarrix
