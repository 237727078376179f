// Per-term recorders of a segment being built: each keeps its term's posting stream (VInts in
// an ExpUnrolledLinkedList) and the counters needed to finish it, and replays the stream into a
// field serializer when the segment is written. They are stored as raw bytes in the term table,
// so every field keeps its width and there are no gaps.
//
//   NothingRecorder         doc, doc, …
//   TermFrequencyRecorder   doc, tf, doc, tf, …, last doc        (its tf waits in current_tf)
//   TfAndPositionRecorder   doc, pos+1, …, 0, doc, pos+1, …, 0, …, last doc, pos+1, …
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/common/io_error.h"
#include "engine/common/result.h"
#include "engine/postings/exp_unrolled_linked_list.h"
#include "engine/postings/memory_arena.h"

namespace quarrix {

using DocId = uint32_t;

// A document id mapping's old-to-new table, for segments written in sort order.
using OldToNewDocIds = std::span<const DocId>;

// One document of a term as the stream gives it back; its position deltas are
// RecorderBuffers::deltas[deltas_begin, deltas_end).
struct RecordedDoc {
    DocId doc;
    uint32_t term_freq;
    uint32_t deltas_begin;
    uint32_t deltas_end;
};

// Scratch reused from term to term while a segment is written.
struct RecorderBuffers {
    std::vector<uint8_t> stream;
    std::vector<RecordedDoc> docs;
    std::vector<uint32_t> deltas;
};

// What a recorder writes into: the postings field serializer.
template <class S>
concept DocSerializer =
    requires(S& serializer, DocId doc, uint32_t tf, std::span<const uint32_t> d) {
    serializer.write_doc(doc, tf, d);
};

namespace recorder_detail {

enum class StreamKind { Docs, DocsAndFreqs, DocsAndPositions };

// Decodes `buffers.stream` into `buffers.docs` (and deltas), renumbered and sorted by new id
// when a mapping is given. `last_term_freq` is the frequency of the last document of a
// DocsAndFreqs stream, which the stream itself does not hold.
void decode_stream(StreamKind kind,
                   uint32_t last_term_freq,
                   std::optional<OldToNewDocIds> old_to_new,
                   RecorderBuffers& buffers);

template <DocSerializer S>
Result<void, IoError> replay(const RecorderBuffers& buffers, S& serializer) {
    const std::span<const uint32_t> deltas(buffers.deltas);
    for (const RecordedDoc& entry : buffers.docs) {
        const std::span<const uint32_t> doc_deltas =
            deltas.subspan(entry.deltas_begin, entry.deltas_end - entry.deltas_begin);
        using R = decltype(serializer.write_doc(entry.doc, entry.term_freq, doc_deltas));
        if constexpr (std::is_void_v<R>) {
            serializer.write_doc(entry.doc, entry.term_freq, doc_deltas);
        } else {
            QX_TRY(serializer.write_doc(entry.doc, entry.term_freq, doc_deltas));
        }
    }
    return {};
}

template <DocSerializer S>
Result<void, IoError> serialize(const ExpUnrolledLinkedList& stack,
                                StreamKind kind,
                                uint32_t last_term_freq,
                                const MemoryArena& arena,
                                std::optional<OldToNewDocIds> old_to_new,
                                S& serializer,
                                RecorderBuffers& buffers) {
    buffers.stream.clear();
    stack.read_to_end(arena, buffers.stream);
    decode_stream(kind, last_term_freq, old_to_new, buffers);
    return replay(buffers, serializer);
}

}  // namespace recorder_detail

// The replay shared by every recorder: the whole stream is read, decoded according to the
// recorder's STREAM_KIND and handed to `write_doc` in increasing (new) document order.
template <class Derived>
class RecorderBase {
  public:
    template <DocSerializer S>
    Result<void, IoError> serialize(const MemoryArena& arena,
                                    std::optional<OldToNewDocIds> old_to_new,
                                    S& serializer,
                                    RecorderBuffers& buffers) const {
        const Derived& self = static_cast<const Derived&>(*this);
        return recorder_detail::serialize(self.stream(), Derived::STREAM_KIND,
                                          self.last_term_freq(), arena, old_to_new, serializer,
                                          buffers);
    }
};

// Documents only: for fields indexed without frequencies, and all non-text fields. Documents
// are replayed with frequency 0 and no positions.
class NothingRecorder : public RecorderBase<NothingRecorder> {
  public:
    static constexpr recorder_detail::StreamKind STREAM_KIND = recorder_detail::StreamKind::Docs;

    void new_doc(DocId doc, MemoryArena& arena);
    void record_position(uint32_t, MemoryArena&) {}
    void close_doc(MemoryArena&) {}
    DocId current_doc() const { return current_doc_; }
    std::optional<uint32_t> term_doc_freq() const { return std::nullopt; }
    const ExpUnrolledLinkedList& stream() const { return stack_; }
    uint32_t last_term_freq() const { return 0; }

  private:
    ExpUnrolledLinkedList stack_;
    DocId current_doc_ = 0;
};

// Documents with their frequencies, replayed without positions.
class TermFrequencyRecorder : public RecorderBase<TermFrequencyRecorder> {
  public:
    static constexpr recorder_detail::StreamKind STREAM_KIND =
        recorder_detail::StreamKind::DocsAndFreqs;

    void new_doc(DocId doc, MemoryArena& arena);
    void record_position(uint32_t, MemoryArena&) { ++current_tf_; }
    void close_doc(MemoryArena& arena);
    DocId current_doc() const { return current_doc_; }
    std::optional<uint32_t> term_doc_freq() const { return term_doc_freq_; }
    uint32_t current_tf() const { return current_tf_; }
    const ExpUnrolledLinkedList& stream() const { return stack_; }
    // The last document's frequency, which waits here rather than in the stream.
    uint32_t last_term_freq() const { return current_tf_; }

  private:
    ExpUnrolledLinkedList stack_;
    DocId current_doc_ = 0;
    uint32_t current_tf_ = 0;
    uint32_t term_doc_freq_ = 0;
};

// Documents with their positions, replayed as deltas: the first position, then the
// differences between consecutive positions.
class TfAndPositionRecorder : public RecorderBase<TfAndPositionRecorder> {
  public:
    static constexpr recorder_detail::StreamKind STREAM_KIND =
        recorder_detail::StreamKind::DocsAndPositions;

    void new_doc(DocId doc, MemoryArena& arena);
    void record_position(uint32_t position, MemoryArena& arena);
    void close_doc(MemoryArena& arena);
    DocId current_doc() const { return current_doc_; }
    std::optional<uint32_t> term_doc_freq() const { return term_doc_freq_; }
    const ExpUnrolledLinkedList& stream() const { return stack_; }
    uint32_t last_term_freq() const { return 0; }

  private:
    ExpUnrolledLinkedList stack_;
    DocId current_doc_ = 0;
    uint32_t term_doc_freq_ = 0;
};

static_assert(sizeof(NothingRecorder) == 32);
static_assert(sizeof(TermFrequencyRecorder) == 40);
static_assert(sizeof(TfAndPositionRecorder) == 36);
static_assert(std::is_trivially_copyable_v<NothingRecorder> &&
              std::is_trivially_copyable_v<TermFrequencyRecorder> &&
              std::is_trivially_copyable_v<TfAndPositionRecorder>);

}  // namespace quarrix
