#include "engine/postings/block_segment_postings.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/positions/position_reader.h"
#include "engine/postings/postings_testing.h"

namespace quarrix {
namespace {

using postings_testing::ModelDoc;
using postings_testing::open_block_postings;
using postings_testing::write_term;

// Documents 0 … 129 of a freq field: document 50 has frequency 300 and norm id 5, the tail
// holds documents 128 (tf 2, id 3) and 129 (tf 1, id 0); every other one tf 1 and id 9.
struct TwoBlockTerm {
    TwoBlockTerm() {
        std::vector<uint8_t> ids(130, 9);
        for (DocId doc = 0; doc < 130; ++doc) {
            docs.push_back({doc, 1, {}});
        }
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

TEST(BlockSegmentPostings, BlockMaxScoreOfAFullBlockComesFromItsSkipEntry) {
    TwoBlockTerm term;
    BlockSegmentPostings block =
        open_block_postings(term.written, 0, IndexRecordOption::Freq, IndexRecordOption::Freq);
    // The stored frequency byte 255 stands for "255 or more": the bound takes the largest u32.
    EXPECT_EQ(block.block_max_score(*term.reader, term.weight),
              term.weight.score(5, std::numeric_limits<uint32_t>::max()));
}

TEST(BlockSegmentPostings, BlockMaxScoreOfTheTailNeedsItDecoded) {
    for (const IndexRecordOption requested : {IndexRecordOption::Freq, IndexRecordOption::Basic}) {
        SCOPED_TRACE(index_record_option_name(requested));
        TwoBlockTerm term;
        BlockSegmentPostings block =
            open_block_postings(term.written, 0, IndexRecordOption::Freq, requested);
        block.shallow_seek(128);
        EXPECT_EQ(block.skip_reader().last_doc_in_block(), TERMINATED_DOC);
        EXPECT_EQ(block.block_max_score(*term.reader, term.weight), term.weight.max_score());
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
    EXPECT_EQ(block.freqs()[50], 300u);
    block.advance();
    EXPECT_EQ(std::vector<DocId>(block.docs().begin(), block.docs().end()),
              (std::vector<DocId>{128, 129}));
    EXPECT_EQ(std::vector<uint32_t>(block.freqs().begin(), block.freqs().end()),
              (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(block.full_docs()[2], TERMINATED_DOC);
    block.advance();
    EXPECT_TRUE(block.docs().empty());
    EXPECT_EQ(block.full_docs()[0], TERMINATED_DOC);
}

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
    EXPECT_EQ(failed.error().message(), "disk gone");
}

TEST(PositionReader, LeadingVIntCutShortIsAnError) {
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x01}}) {
        const auto opened = PositionReader::open(OwnedBytes::from_vec(bytes));
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind(), IoErrorKind::InvalidData);
        EXPECT_EQ(opened.error().message(), "Reach end of buffer while reading VInt");
    }
}

}  // namespace
}  // namespace quarrix
