/*
 * Recording appends VInts to a term's list in the order new_doc, record_position, close_doc, and
 * the next new_doc may follow only after close_doc, since the stream has no other framing.
 * Decoding walks those bytes once and rebuilds documents and position deltas in shared scratch
 * buffers. The last document may be left unclosed, so the end of the stream also ends a document.
 */
#include "engine/postings/recorder.h"

#include "engine/common/panic.h"
#include "engine/common/vint.h"

namespace quarrix {

namespace recorder_detail {

namespace {

// Only the entries move; each carries its own range into the deltas, so those stay where they are.
void renumber_and_sort(OldToNewDocIds old_to_new, std::vector<RecordedDoc>& docs) {
    for (RecordedDoc& entry : docs) {
        QX_CHECK(entry.doc < old_to_new.size(), "document id beyond the document id mapping");
        entry.doc = old_to_new[entry.doc];
    }
    std::sort(docs.begin(), docs.end(),
              [](const RecordedDoc& a, const RecordedDoc& b) { return a.doc < b.doc; });
}

}  // namespace

void decode_stream(StreamKind kind,
                   uint32_t last_term_freq,
                   std::optional<OldToNewDocIds> old_to_new,
                   RecorderBuffers& buffers) {
    buffers.docs.clear();
    buffers.deltas.clear();
    Bytes data(buffers.stream);
    while (!data.empty()) {
        const DocId doc = read_u32_vint(data);
        const uint32_t deltas_begin = static_cast<uint32_t>(buffers.deltas.size());
        uint32_t term_freq = 0;
        switch (kind) {
            case StreamKind::Docs:
                break;
            case StreamKind::DocsAndFreqs:
                // No bytes after a document id means that document was never closed: 5, 2, 9 with
                // last_term_freq 1 gives (5, 2) and (9, 1).
                term_freq = data.empty() ? last_term_freq : read_u32_vint(data);
                break;
            case StreamKind::DocsAndPositions: {
                // Positions are stored plus one, so that 0 can close a document.
                uint32_t previous = 1;
                // Starting from 1 cancels the stored shift for the first position only, and later
                // differences are unaffected: 4, 8, 0 gives deltas 3, 4.
                while (!data.empty()) {
                    const uint32_t position = read_u32_vint(data);
                    if (position == 0) {
                        break;
                    }
                    buffers.deltas.push_back(position - previous);
                    previous = position;
                }
                term_freq = static_cast<uint32_t>(buffers.deltas.size()) - deltas_begin;
                break;
            }
        }
        buffers.docs.push_back(
            {doc, term_freq, deltas_begin, static_cast<uint32_t>(buffers.deltas.size())});
    }
    if (old_to_new) {
        renumber_and_sort(*old_to_new, buffers.docs);
    }
}

}  // namespace recorder_detail

void NothingRecorder::new_doc(DocId doc, MemoryArena& arena) {
    current_doc_ = doc;
    ExpUnrolledLinkedListWriter(stack_, arena).write_u32_vint(doc);
}

void TermFrequencyRecorder::new_doc(DocId doc, MemoryArena& arena) {
    ++term_doc_freq_;
    current_doc_ = doc;
    ExpUnrolledLinkedListWriter(stack_, arena).write_u32_vint(doc);
}

void TermFrequencyRecorder::close_doc(MemoryArena& arena) {
    // The count goes in after its document id, then restarts at zero because record_position only
    // increments it.
    ExpUnrolledLinkedListWriter(stack_, arena).write_u32_vint(current_tf_);
    current_tf_ = 0;
}

void TfAndPositionRecorder::new_doc(DocId doc, MemoryArena& arena) {
    ++term_doc_freq_;
    current_doc_ = doc;
    ExpUnrolledLinkedListWriter(stack_, arena).write_u32_vint(doc);
}

void TfAndPositionRecorder::record_position(uint32_t position, MemoryArena& arena) {
    ExpUnrolledLinkedListWriter(stack_, arena).write_u32_vint(position + 1);
}

// No frequency is written, as decoding counts the deltas.
void TfAndPositionRecorder::close_doc(MemoryArena& arena) {
    ExpUnrolledLinkedListWriter(stack_, arena).write_u32_vint(0);
}

}  // namespace quarrix
