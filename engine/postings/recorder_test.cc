/*
 * Occurrences go through record_occurrence into an IndexingContext, and the finished recorder is
 * read back out of the term index. The tests then compare either the raw VInts of its stream or
 * the documents it replays into a fake serializer that keeps what it receives. The last test looks
 * at the context's memory count instead.
 */
#include "engine/postings/recorder.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/common/vint.h"
#include "engine/postings/indexing_context.h"

namespace quarrix {
namespace {

struct WrittenDoc {
    DocId doc;
    uint32_t term_freq;
    std::vector<uint32_t> deltas;
    friend bool operator==(const WrittenDoc&, const WrittenDoc&) = default;
};

// Returning a Result makes replay take its error-propagating branch rather than the one for void
// serializers. The deltas are copied because the span points into scratch buffers that do not
// outlive the replay.
struct FakeFieldSerializer {
    Result<void, IoError> write_doc(DocId doc, uint32_t tf, std::span<const uint32_t> deltas) {
        // The check comes before the push, so a failing document leaves no trace in `written`.
        if (fail_at_doc && doc == *fail_at_doc) {
            return Err{IoError(IoErrorKind::Other, "disk full")};
        }
        written.push_back({doc, tf, {deltas.begin(), deltas.end()}});
        return {};
    }
    std::optional<DocId> fail_at_doc;
    std::vector<WrittenDoc> written;
};

struct Occurrence {
    DocId doc;
    uint32_t position;
};

// Terms "t" (the Part's example: positions 3 and 7 of document 5, 0 of document 9).
constexpr Occurrence EXAMPLE[] = {{5, 3}, {5, 7}, {9, 0}};

// All occurrences go to the single term "t", so the first entry of the index is the one wanted.
// The recorder comes back by value, but its stream still lives in the context's arena, so the
// context must outlive any reading of it.
template <class Rec>
Rec record_all(IndexingContext& context, std::span<const Occurrence> occurrences) {
    for (const Occurrence& occurrence : occurrences) {
        EXPECT_EQ(
            record_occurrence<Rec>(context, as_bytes("t"), occurrence.doc, occurrence.position),
            0u);
    }
    const TermHashMap::Entry entry = *context.term_index.begin();
    return context.term_index.read_value<Rec>(entry.value_addr);
}

// Ids, frequencies, shifted positions and closing zeros all come out as plain numbers, which lets
// a test pin the exact layout.
std::vector<uint32_t> stream_values(const ExpUnrolledLinkedList& stream, const MemoryArena& arena) {
    std::vector<uint8_t> bytes;
    stream.read_to_end(arena, bytes);
    std::vector<uint32_t> values;
    Bytes data(bytes);
    while (!data.empty()) {
        values.push_back(read_u32_vint(data));
    }
    return values;
}

template <class Rec>
std::vector<WrittenDoc> serialized(const Rec& recorder,
                                   const IndexingContext& context,
                                   std::optional<OldToNewDocIds> old_to_new = std::nullopt) {
    FakeFieldSerializer serializer;
    RecorderBuffers buffers;
    EXPECT_TRUE(recorder.serialize(context.arena, old_to_new, serializer, buffers).has_value());
    return serializer.written;
}

TEST(RecorderTest, PositionRecorderStreamsDocsAndShiftedPositions) {
    IndexingContext context(1024);
    const auto recorder = record_all<TfAndPositionRecorder>(context, EXAMPLE);
    // Document 5 gives 5, 3+1, 7+1 and the closing 0; document 9 gives 9, 0+1 and no 0, because
    // nothing has closed it yet.
    EXPECT_EQ(stream_values(recorder.stream(), context.arena),
              (std::vector<uint32_t>{5, 4, 8, 0, 9, 1}));
    EXPECT_EQ(recorder.term_doc_freq(), 2u);
    EXPECT_EQ(recorder.current_doc(), 9u);
    // Positions 3 and 7 return as 3 and 7-3=4.
    EXPECT_EQ(serialized(recorder, context),
              (std::vector<WrittenDoc>{{5, 2, {3, 4}}, {9, 1, {0}}}));
}

TEST(RecorderTest, FrequencyRecorderKeepsTheLastFrequencyOutOfTheStream) {
    IndexingContext context(1024);
    const auto recorder = record_all<TermFrequencyRecorder>(context, EXAMPLE);
    // Document 9's frequency of 1 is absent here and is checked through current_tf() below.
    EXPECT_EQ(stream_values(recorder.stream(), context.arena), (std::vector<uint32_t>{5, 2, 9}));
    EXPECT_EQ(recorder.current_tf(), 1u);
    EXPECT_EQ(recorder.term_doc_freq(), 2u);
    EXPECT_EQ(serialized(recorder, context), (std::vector<WrittenDoc>{{5, 2, {}}, {9, 1, {}}}));
}

TEST(RecorderTest, NothingRecorderStreamsDocumentsOnly) {
    IndexingContext context(1024);
    const auto recorder = record_all<NothingRecorder>(context, EXAMPLE);
    // The two occurrences in document 5 leave one id, since record_position writes nothing for
    // this recorder.
    EXPECT_EQ(stream_values(recorder.stream(), context.arena), (std::vector<uint32_t>{5, 9}));
    EXPECT_EQ(recorder.term_doc_freq(), std::nullopt);
    EXPECT_EQ(serialized(recorder, context), (std::vector<WrittenDoc>{{5, 0, {}}, {9, 0, {}}}));
}

TEST(RecorderTest, MappingRenumbersAndSortsDocuments) {
    IndexingContext context(1024);
    const Occurrence occurrences[] = {{0, 1}, {1, 0}, {1, 4}, {2, 2}};
    const auto recorder = record_all<TfAndPositionRecorder>(context, occurrences);
    // Old ids 0, 1, 2 become 2, 0, 1, so old document 1, with positions 0 and 4, must be replayed
    // first and keep its own deltas after the sort.
    const std::vector<DocId> old_to_new{2, 0, 1};
    EXPECT_EQ(serialized(recorder, context, OldToNewDocIds(old_to_new)),
              (std::vector<WrittenDoc>{{0, 2, {0, 4}}, {1, 1, {2}}, {2, 1, {1}}}));
}

// Many documents push every stream through several arena blocks, interleaved with another
// term's blocks; the replay must still give every document and position.
TEST(RecorderTest, LongStreamsReplayAcrossArenaBlocks) {
    IndexingContext context(1024);
    std::vector<WrittenDoc> expected;
    for (DocId doc = 0; doc < 3000; ++doc) {
        std::vector<uint32_t> deltas;
        // Each document gets one to four positions, starting at doc % 3 and 10 apart: document 5
        // has positions 2 and 12, hence deltas 2 and 10.
        for (uint32_t p = 0; p < doc % 4 + 1; ++p) {
            record_occurrence<TfAndPositionRecorder>(context, as_bytes("a"), doc, 10 * p + doc % 3);
            deltas.push_back(p == 0 ? doc % 3 : 10);
        }
        record_occurrence<TfAndPositionRecorder>(context, as_bytes("b"), doc, 1);
        expected.push_back({doc, static_cast<uint32_t>(deltas.size()), deltas});
    }
    // The expectations describe "a", the term recorded first, so the test relies on iteration
    // starting with it.
    const TermHashMap::Entry first = *context.term_index.begin();
    const auto recorder = context.term_index.read_value<TfAndPositionRecorder>(first.value_addr);
    EXPECT_EQ(recorder.term_doc_freq(), 3000u);
    EXPECT_EQ(serialized(recorder, context), expected);
}

TEST(RecorderTest, SerializerErrorsAreReturned) {
    IndexingContext context(1024);
    const auto recorder = record_all<TermFrequencyRecorder>(context, EXAMPLE);
    FakeFieldSerializer serializer;
    // Document 9 is the second one replayed, so document 5 has already been written when the error
    // stops the loop.
    serializer.fail_at_doc = 9;
    RecorderBuffers buffers;
    const auto result = recorder.serialize(context.arena, std::nullopt, serializer, buffers);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "disk full");
    EXPECT_EQ(serializer.written, (std::vector<WrittenDoc>{{5, 2, {}}}));
}

TEST(IndexingContextTest, MemUsageCountsBucketsKeysAndPostingPages) {
    IndexingContext context(2048);
    // Measured before any term exists, so the final check is about growth alone.
    const size_t empty = context.mem_usage();
    EXPECT_EQ(empty, 16 * 2048 + MemoryArena::PAGE_SIZE);
    // Keys fill the table's own arena, and count by the bytes they take there.
    for (char c = 'a'; c < 'a' + 20; ++c) {
        // Twenty different letters make twenty distinct keys of 60000 bytes each.
        record_occurrence<NothingRecorder>(context, as_bytes(std::string(60000, c)), 0, 0);
    }
    // A lower bound of 1200000 added bytes is enough, as whatever else the terms take may only
    // raise the count.
    EXPECT_GE(context.mem_usage(), empty + 20 * 60000);
}

}  // namespace
}  // namespace quarrix
