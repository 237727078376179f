// Document sets: the sorted walk over document ids that postings, scorers and deletes share.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/alive_bitset.h"

namespace quarrix {

using DocId = uint32_t;

// Returned once a set is exhausted. Also pads partly filled document buffers, so every unused
// slot compares greater than any real document id.
inline constexpr DocId TERMINATED_DOC = 0x7FFFFFFF;

// A cursor placed on its first document from the moment it is built; there is no state
// before the first document. Owned and used by one thread.
class DocSet {
  public:
    virtual ~DocSet() = default;
    DocSet() = default;
    DocSet(const DocSet&) = delete;
    DocSet& operator=(const DocSet&) = delete;

  protected:
    // Concrete sets may be moved (scorers hold theirs by value); never sliced through the base.
    DocSet(DocSet&&) = default;
    DocSet& operator=(DocSet&&) = default;

  public:
    // The next document in increasing order, or TERMINATED_DOC; once exhausted it stays so.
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
    // Writes the current document and the following ones into `buffer`, advancing past each,
    // until the buffer is full or the set is exhausted; returns how many were written. The
    // current document is then the first one not written.
    virtual size_t fill_buffer(std::span<DocId> buffer) {
        if (doc() == TERMINATED_DOC) {
            return 0;
        }
        for (size_t i = 0; i < buffer.size(); ++i) {
            buffer[i] = doc();
            if (advance() == TERMINATED_DOC) {
                return i + 1;
            }
        }
        return buffer.size();
    }
    // The current document: the first one right after creation, TERMINATED_DOC at the end.
    virtual DocId doc() const = 0;
    // An estimate of the number of documents, read before iterating: must be cheap.
    virtual uint32_t size_hint() const = 0;
    // Consumes the rest of the set, the current document included, and counts the documents
    // alive in the segment's `alive` set.
    virtual uint32_t count(const AliveBitSet& alive) {
        uint32_t count = 0;
        for (DocId d = doc(); d != TERMINATED_DOC; d = advance()) {
            count += alive.is_doc_alive(d) ? 1 : 0;
        }
        return count;
    }
    // Consumes the rest of the set, the current document included, and counts it.
    virtual uint32_t count_including_deleted() {
        uint32_t count = 0;
        for (DocId d = doc(); d != TERMINATED_DOC; d = advance()) {
            ++count;
        }
        return count;
    }
};

}  // namespace quarrix
