/*
 * Checks decoding, score bounds and damage handling of block postings, and the damage checks of
 * the position reader. The fixtures write a real term and keep its bytes; most damage cases then
 * change a few bytes at known offsets and open the result again. What open refuses is compared by
 * error kind and exact message. Damage that open leaves for later is followed through
 * SegmentPostings instead, by a full walk and by seeks, since there it shows only as postings that
 * end early.
 */
#include "engine/postings/block_segment_postings.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/positions/position_reader.h"
#include "engine/positions/position_serializer.h"
#include "engine/postings/postings_testing.h"

namespace quarrix {
namespace {

using postings_testing::ModelDoc;
using postings_testing::open_block_postings;
using postings_testing::write_term;

// Documents 0 … 129 of a freq field: document 50 has frequency 300 and norm id 5, the tail
// holds documents 128 (tf 2, id 3) and 129 (tf 1, id 0); every other one tf 1 and id 9.
struct TwoBlockTerm {
    // 130 documents are the 128 of one packed block plus a tail of two, so a single term covers
    // both ways of bounding a block's score.
    TwoBlockTerm() {
        std::vector<uint8_t> ids(130, 9);
        for (DocId doc = 0; doc < 130; ++doc) {
            docs.push_back({doc, 1, {}});
        }
        // Document 50 has the highest frequency of its block and the lowest norm id, so the
        // block's stored maximum has to come from it.
        docs[50].term_freq = 300;
        ids[50] = 5;
        docs[128].term_freq = 2;
        ids[128] = 3;
        ids[129] = 0;
        reader = FieldNormReader::from_bytes(OwnedBytes::from_vec(ids));
        written = write_term(IndexRecordOption::Freq, docs, reader, 130 * 12);
    }

    std::vector<ModelDoc> docs;
    std::optional<FieldNormReader> reader;
    postings_testing::WrittenTerms written;
    Bm25Weight weight = Bm25Weight::for_one_term(130, 130, 12.0f);
};

// The block is opened and never moved, so the bound asked for is that of the first block,
// documents 0 to 127.
TEST(BlockSegmentPostings, BlockMaxScoreOfAFullBlockComesFromItsSkipEntry) {
    TwoBlockTerm term;
    BlockSegmentPostings block =
        open_block_postings(term.written, 0, IndexRecordOption::Freq, IndexRecordOption::Freq);
    // The stored frequency byte 255 stands for "255 or more": the bound takes the largest u32.
    EXPECT_EQ(block.block_max_score(*term.reader, term.weight),
              term.weight.score(5, std::numeric_limits<uint32_t>::max()));
}

// Runs with the frequencies read and with them stepped over: document 128 counts with tf 2 in the
// first run and tf 1 in the second, and the expected bound follows.
TEST(BlockSegmentPostings, BlockMaxScoreOfTheTailNeedsItDecoded) {
    for (const IndexRecordOption requested : {IndexRecordOption::Freq, IndexRecordOption::Basic}) {
        SCOPED_TRACE(index_record_option_name(requested));
        TwoBlockTerm term;
        BlockSegmentPostings block =
            open_block_postings(term.written, 0, IndexRecordOption::Freq, requested);
        // The first block ends on document 127, so a target of 128 moves the skip entries onto the
        // tail while the first block stays the decoded one.
        block.shallow_seek(128);
        // The tail has no skip entry of its own; TERMINATED_DOC as its last document makes it the
        // block for any target beyond the full blocks.
        EXPECT_EQ(block.skip_reader().last_doc_in_block(), TERMINATED_DOC);
        EXPECT_EQ(block.block_max_score(*term.reader, term.weight), term.weight.max_score());
        // The skip entries do not move here, yet the bound must tighten: the max_score given just
        // before may not be kept as the tail's cached bound.
        block.load_block();
        // Frequencies that are not read count as 1, as the scorer counts them.
        const uint32_t tf_128 = requested == IndexRecordOption::Freq ? 2 : 1;
        EXPECT_EQ(block.block_max_score(*term.reader, term.weight),
                  std::max(term.weight.score(3, tf_128), term.weight.score(0, 1)));
    }
}

TEST(BlockSegmentPostings, BlocksAreDecodedOneAtATime) {
    TwoBlockTerm term;
    BlockSegmentPostings block =
        open_block_postings(term.written, 0, IndexRecordOption::Freq, IndexRecordOption::Freq);
    ASSERT_EQ(block.block_len(), 128u);
    // The decoded frequency is the exact 300, unlike the skip entry's single byte, which stops at
    // 255.
    EXPECT_EQ(block.freqs()[50], 300u);
    block.advance();
    EXPECT_EQ(std::vector<DocId>(block.docs().begin(), block.docs().end()),
              (std::vector<DocId>{128, 129}));
    EXPECT_EQ(std::vector<uint32_t>(block.freqs().begin(), block.freqs().end()),
              (std::vector<uint32_t>{2, 1}));
    // Slot 2 is the first one past the tail's two documents; the unused slots must be padded and
    // not keep documents of the previous block.
    EXPECT_EQ(block.full_docs()[2], TERMINATED_DOC);
    // Advancing past the tail leaves an exhausted block: no documents, and padding from slot 0 on.
    block.advance();
    EXPECT_TRUE(block.docs().empty());
    EXPECT_EQ(block.full_docs()[0], TERMINATED_DOC);
}

// Claims 10 bytes but fails each read, so opening a slice of it meets an I/O error before there is
// any byte to parse.
class FailingHandle final : public FileHandle {
  public:
    uint64_t len() const override { return 10; }
    std::string debug() const override { return "FailingHandle"; }
    Result<OwnedBytes, IoError> read_bytes(uint64_t, uint64_t) const override {
        return Err{IoError(IoErrorKind::Other, "disk gone")};
    }
};

TEST(BlockSegmentPostings, UnreadableOrCutShortDataIsAnError) {
    struct Case {
        const char* name;
        uint32_t doc_freq;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // The last byte of a VInt has its high bit set. 0x05 therefore announces a byte that never
    // comes, 0x86 gives a length of 6 with only 2 bytes behind it, and 0x85 gives 5, a single
    // entry (last document 127, width 1) where 256 documents need two.
    const Case cases[] = {
        {"skip length cut short", 128, {0x05}, "Reach end of buffer while reading VInt"},
        {"skip length beyond the data",
         128,
         {0x86, 1, 2},
         "Corrupted postings: the skip data is cut short"},
        {"fewer skip entries than blocks",
         256,
         {0x85, 127, 0, 0, 0, 1},
         "Corrupted postings: the skip data is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened =
            BlockSegmentPostings::open(c.doc_freq, FileSlice::from_vec(c.bytes),
                                       IndexRecordOption::Basic, IndexRecordOption::Basic);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind(), IoErrorKind::InvalidData);
        EXPECT_EQ(opened.error().message(), c.message);
    }
    const FileSlice unreadable(std::make_shared<FailingHandle>());
    const auto failed = BlockSegmentPostings::open(1, unreadable, IndexRecordOption::Basic,
                                                   IndexRecordOption::Basic);
    ASSERT_FALSE(failed.has_value());
    // The handle's own message comes through, not one about corrupted postings.
    EXPECT_EQ(failed.error().message(), "disk gone");
}

// Documents 0, 2, …, 598 of a basic field: a one-byte skip length, two 5-byte entries (last
// documents 254 and 510, width 2), two 32-byte blocks, and a tail of 44 VInts 0x82.
struct EvenDocs {
    // Offsets into the written bytes. An entry is the last document in 4 little-endian bytes, then
    // the width; the blocks start at 11, after the length byte and two entries, which puts the
    // second block at 43 and the tail at 75.
    static constexpr size_t ENTRY_0 = 1;
    static constexpr size_t ENTRY_1 = 6;
    static constexpr size_t BLOCK_1 = 11 + 32;
    static constexpr size_t TAIL = BLOCK_1 + 32;

    EvenDocs() {
        std::vector<ModelDoc> docs;
        for (DocId doc = 0; doc < 600; doc += 2) {
            docs.push_back({doc, 1, {}});
        }
        bytes = write_term(IndexRecordOption::Basic, docs).postings;
    }

    // The defaults describe the intact term: 300 documents, the last of them 598, below a max_doc
    // of 600.
    Result<BlockSegmentPostings, IoError> open(DocId max_doc = 600, uint32_t doc_freq = 300) const {
        return BlockSegmentPostings::open(doc_freq, FileSlice::from_vec(bytes),
                                          IndexRecordOption::Basic, IndexRecordOption::Basic,
                                          max_doc);
    }

    std::vector<uint8_t> bytes;
};

TEST(BlockSegmentPostings, DamagedLayoutsAreRefusedWhenOpened) {
    const EvenDocs term;
    // The damage below is done at fixed offsets, so the layout is pinned first: 75 + 44 = 119
    // bytes. The intact term must open too, or the refusals would prove nothing.
    ASSERT_EQ(term.bytes.size(), EvenDocs::TAIL + 44);
    ASSERT_TRUE(term.open().has_value());
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        DocId max_doc;
        uint32_t doc_freq;
        std::string message;
    };
    const auto no_damage = [](std::vector<uint8_t>&) {};
    // Each row breaks one rule. For instance 0x8F makes the skip length 15, three entries for two
    // full blocks, and cutting the bytes at 59 leaves the second block 16 of its 32 bytes. The
    // flipped bit lies in the fourth byte of the first block, whose documents then no longer add
    // up to the 254 of its entry.
    const Case cases[] = {
        {"more documents than the segment", no_damage, 299, 300,
         "Corrupted postings: 300 documents in a segment of 299"},
        {"more skip entries than blocks", [](auto& b) { b[0] = 0x8F; }, 600, 300,
         "Corrupted postings: more skip entries than blocks"},
        {"a width above 32", [](auto& b) { b[EvenDocs::ENTRY_0 + 4] = 33; }, 600, 300,
         "Corrupted postings: a block runs past the term's bytes"},
        {"blocks past the bytes", [](auto& b) { b.resize(EvenDocs::BLOCK_1 + 16); }, 600, 300,
         "Corrupted postings: a block runs past the term's bytes"},
        {"a delta of the first block", [](auto& b) { b[EvenDocs::ENTRY_1 + 5 + 3] ^= 0x01; }, 600,
         300, "Corrupted postings: the first block cannot be decoded"},
        {"a first block past the segment",
         [](auto& b) {
             // 0xE8 0x03 is 1000 in little-endian order, a last document that is not below the
             // max_doc of 600.
             b[EvenDocs::ENTRY_0] = 0xE8;
             b[EvenDocs::ENTRY_0 + 1] = 0x03;
         },
         600, 300, "Corrupted postings: the first block cannot be decoded"},
        {"a first block ending before its 128th document",
         [](auto& b) { b[EvenDocs::ENTRY_0] = 126; }, 600, 300,
         "Corrupted postings: the first block cannot be decoded"},
        {"a tail VInt cut short",
         [](auto& b) {
             b.resize(2);
             b[0] = 0x02;
         },
         600, 1, "Corrupted postings: the first block cannot be decoded"},
        {"a tail past the segment",
         [](auto& b) {
             // Two documents have no skip data, so these bytes are the tail itself: deltas of 2
             // and 2 give documents 2 and 4, and 4 is not below the max_doc of 4.
             b.assign({0x82, 0x82});
         },
         4, 2, "Corrupted postings: the first block cannot be decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Damage is done to a fresh copy, so no case inherits the bytes of the one before.
        EvenDocs damaged = term;
        c.damage(damaged.bytes);
        const auto opened = damaged.open(c.max_doc, c.doc_freq);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind(), IoErrorKind::InvalidData);
        EXPECT_EQ(opened.error().message(), c.message);
    }
}

// advance and seek have no error to return: a block found damaged when it is decoded ends the
// postings where it starts.
TEST(SegmentPostings, ADamagedLaterBlockEndsThePostings) {
    const EvenDocs term;
    std::vector<DocId> first_block;
    // The documents of the first block, 0 to 254, which are intact in each case and must still
    // come out.
    for (DocId doc = 0; doc < 256; doc += 2) {
        first_block.push_back(doc);
    }
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        size_t docs_left;
        // A seek steps over the second block without decoding it: the tail it lands in
        // counts from the second entry's last document, whatever it is.
        DocId seek_300;
    };
    // The second entry's last document is 510, bytes 0xFE 0x01. A second byte of 0 makes it 254,
    // no higher than the first entry's: a walk stops there, but a seek to 300 passes on to the
    // tail, which then counts 256, 258, … and holds 300. A second byte of 9 makes it 2558, so the
    // seek picks that block and fails to decode it.
    const Case cases[] = {
        {"a delta of the second block", [](auto& b) { b[EvenDocs::BLOCK_1 + 3] ^= 0x01; }, 128,
         TERMINATED_DOC},
        {"the second entry before the first", [](auto& b) { b[EvenDocs::ENTRY_1 + 1] = 0; }, 128,
         300},
        {"the second entry past the segment", [](auto& b) { b[EvenDocs::ENTRY_1 + 1] = 9; }, 128,
         TERMINATED_DOC},
        {"a tail VInt cut short", [](auto& b) { b.back() = 0x02; }, 256, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EvenDocs damaged = term;
        c.damage(damaged.bytes);
        // value() also asserts that open accepts the damage, as it decodes just the first block
        // here.
        SegmentPostings walked(damaged.open().value());
        const std::vector<DocId> docs = postings_testing::collect_docs(walked);
        ASSERT_EQ(docs.size(), c.docs_left);
        EXPECT_TRUE(std::equal(first_block.begin(), first_block.end(), docs.begin()));
        // The walk has used up its postings, so the seeks start from a new opening.
        SegmentPostings sought(damaged.open().value());
        EXPECT_EQ(sought.seek(300), c.seek_300);
        // Undamaged postings would give 520, a document of the tail. Here the tail is damaged,
        // counted from too low a document (it ends at 342), or behind a block that already ended
        // the postings.
        EXPECT_EQ(sought.seek(520), TERMINATED_DOC);
    }
}

TEST(PositionReader, LeadingVIntCutShortIsAnError) {
    // Neither input has a byte with the high bit set, so the VInt never ends.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x01}}) {
        const auto opened = PositionReader::open(OwnedBytes::from_vec(bytes));
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind(), IoErrorKind::InvalidData);
        EXPECT_EQ(opened.error().message(), "Reach end of buffer while reading VInt");
    }
}

// 300 deltas of 1 to 3: VInt(2), widths 2 and 2, two 32-byte blocks, 44 one-byte VInts.
TEST(PositionReader, DamagedLayoutsAreRefusedWhenOpened) {
    VecWriter out;
    PositionSerializer serializer(out);
    std::vector<uint32_t> deltas(300);
    for (size_t i = 0; i < deltas.size(); ++i) {
        // The largest delta is 3, which is why both full blocks are packed with width 2, at 128 *
        // 2 / 8 = 32 bytes each.
        deltas[i] = 1 + static_cast<uint32_t>(i % 3);
    }
    serializer.write_positions_delta(deltas);
    ASSERT_TRUE(serializer.close_term().has_value());
    const std::vector<uint8_t> bytes = out.take();
    ASSERT_EQ(bytes.size(), 3 + 64 + 44u);
    EXPECT_EQ(PositionReader::open(OwnedBytes::from_vec(bytes)).value().num_deltas(), 300u);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string message;
    };
    // Byte 2 is the second block's width. Cutting at 40 leaves that block, which starts at 35,
    // only 5 bytes. The 84 added VInts bring the tail to 44 + 84 = 128 deltas, a number that
    // belongs in a packed block and so is refused although each VInt is well formed.
    const Case cases[] = {
        {"a width above 32", [](auto& b) { b[2] = 33; },
         "Corrupted positions: a block's bit width is above 32"},
        {"a block cut short", [](auto& b) { b.resize(40); },
         "Corrupted positions: a block is cut short"},
        {"a tail VInt cut short", [](auto& b) { b.back() = 0x02; },
         "Corrupted positions: the last block is not a run of VInts"},
        {"a tail of a whole block", [](auto& b) { b.insert(b.end(), 84, 0x81); },
         "Corrupted positions: the last block is not a run of VInts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = bytes;
        c.damage(damaged);
        const auto opened = PositionReader::open(OwnedBytes::from_vec(damaged));
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind(), IoErrorKind::InvalidData);
        EXPECT_EQ(opened.error().message(), c.message);
    }
}

}  // namespace
}  // namespace quarrix
