/*
 * Checks SegmentPostings against plain vectors of model documents: a term is written through the
 * postings_testing helpers, opened again, then walked or sought while the model predicts where the
 * postings must stand. The two randomized tests share expect_at, which holds the rule for what a
 * reader sees: frequencies and positions come back only if the field wrote them and the reader
 * asked for them. The smaller tests pin single cases with known ids, such as block ends, seeks
 * that must not move and postings without a document. The generators have fixed seeds, so a
 * failure repeats as long as the order of the draws stays the same.
 */
#include "engine/postings/segment_postings.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/postings/postings_testing.h"

namespace quarrix {
namespace {

using postings_testing::collect_docs;
using postings_testing::ModelDoc;
using postings_testing::open_postings;
using postings_testing::random_docs;
using postings_testing::write_term;
using postings_testing::write_terms;

constexpr IndexRecordOption ALL_OPTIONS[] = {IndexRecordOption::Basic, IndexRecordOption::Freq,
                                             IndexRecordOption::Position};

// Frequency 1 and the single position 0 fit every record option. The ids are taken in the order
// given, so callers pass them increasing.
std::vector<ModelDoc> docs_with_ids(std::initializer_list<DocId> ids) {
    std::vector<ModelDoc> docs;
    for (const DocId id : ids) {
        docs.push_back({id, 1, {0}});
    }
    return docs;
}

// Ids equal indexes, so a block can be told from an id: with 128 documents to a block, id 300 lies
// in the third one, 256 to 383.
std::vector<ModelDoc> consecutive_docs(size_t n) {
    std::vector<ModelDoc> docs;
    for (size_t i = 0; i < n; ++i) {
        docs.push_back({static_cast<DocId>(i), 1, {0}});
    }
    return docs;
}

// The postings sit on `expected`; frequencies and positions as far as they are read.
void expect_at(SegmentPostings& postings,
               const ModelDoc& expected,
               IndexRecordOption field_option,
               IndexRecordOption requested) {
    // On a wrong document the comparisons below mean nothing, so the helper returns here.
    // ASSERT_EQ leaves only this function; the calling test goes on.
    ASSERT_EQ(postings.doc(), expected.doc);
    // Both sides count: a Freq field opened as Basic, or a Basic field opened as Freq, reads every
    // frequency as 1 whatever the model holds.
    const bool reads_freqs = has_freq(field_option) && has_freq(requested);
    EXPECT_EQ(postings.term_freq(), reads_freqs ? expected.term_freq : 1u);
    // The stale 99 shows that the output is replaced even when there is nothing to read: it must
    // come back empty, not untouched.
    std::vector<uint32_t> positions{99};
    postings.positions(positions);
    if (has_positions(field_option) && has_positions(requested)) {
        EXPECT_EQ(positions, expected.positions);
    } else {
        EXPECT_TRUE(positions.empty());
    }
}

// The first model document at or after `from` whose id is ≥ target.
size_t lower_bound_from(const std::vector<ModelDoc>& docs, size_t from, DocId target) {
    // Needs `docs` sorted by id. The result indexes the whole vector, not the searched part, and
    // is docs.size() when no document is left: in ids 3, 10, 20 with `from` 1, target 11 gives 2
    // and target 21 gives 3.
    return static_cast<size_t>(
        std::lower_bound(docs.begin() + static_cast<ptrdiff_t>(from), docs.end(), target,
                         [](const ModelDoc& doc, DocId t) { return doc.doc < t; }) -
        docs.begin());
}

TEST(SegmentPostings, RandomTermsReadBackAsWritten) {
    std::mt19937_64 rng(0x5eed);
    // Sizes around the block length of 128: 127 is a tail alone, 128 a full block with an empty
    // tail, 129 a full block and a tail of one. 255 to 257 repeat this for the second block.
    const size_t sizes[] = {1, 2, 127, 128, 129, 255, 256, 257, 1000, 3000};
    for (const IndexRecordOption field_option : ALL_OPTIONS) {
        std::vector<std::vector<ModelDoc>> terms;
        for (const size_t size : sizes) {
            terms.push_back(random_docs(rng, size, field_option));
        }
        // All terms in one buffer, so that each is read within its own range.
        const auto written = write_terms(field_option, terms);
        for (size_t t = 0; t < terms.size(); ++t) {
            const std::vector<ModelDoc>& model = terms[t];
            for (const IndexRecordOption requested : ALL_OPTIONS) {
                SCOPED_TRACE(::testing::Message()
                             << "field " << index_record_option_name(field_option) << ", asked "
                             << index_record_option_name(requested) << ", " << model.size()
                             << " documents");
                // Opened anew for each requested option, since the walk below uses the postings
                // up.
                SegmentPostings walked = open_postings(written, t, field_option, requested);
                EXPECT_EQ(walked.doc_freq(), model.size());
                EXPECT_EQ(walked.size_hint(), model.size());
                for (size_t i = 0; i < model.size(); ++i) {
                    expect_at(walked, model[i], field_option, requested);
                    walked.advance();
                }
                EXPECT_EQ(walked.doc(), TERMINATED_DOC);
                // The end has to hold: further advances stay on TERMINATED_DOC.
                EXPECT_EQ(walked.advance(), TERMINATED_DOC);
                EXPECT_EQ(walked.advance(), TERMINATED_DOC);
            }
        }
    }
}

// `current` is the model index the postings should stand on, and each landing is worked out from
// the model before the postings move. A round ends when a seek or an advance leaves the last
// document.
TEST(SegmentPostings, RandomSeeksFindTheFirstDocumentAtOrAfterTheTarget) {
    std::mt19937_64 rng(0xbeef);
    for (const IndexRecordOption option : ALL_OPTIONS) {
        for (const size_t size : {1, 129, 1000, 5000}) {
            SCOPED_TRACE(::testing::Message()
                         << index_record_option_name(option) << ", " << size << " documents");
            const std::vector<ModelDoc> model = random_docs(rng, size, option);
            const auto written = write_term(option, model);
            for (int round = 0; round < 20; ++round) {
                SegmentPostings postings = open_postings(written, 0, option, option);
                size_t current = 0;
                while (current < model.size()) {
                    // Forward by a few documents or by blocks; now and then a target between
                    // two documents, or one that is not above the current document.
                    const size_t step = rng() % 3 == 0 ? rng() % 400 : rng() % 4;
                    // Held to the last document, so a long step near the end still picks a target
                    // from the model.
                    const size_t pick = std::min(current + step, model.size() - 1);
                    DocId target = model[pick].doc;
                    if (rng() % 3 == 0) {
                        // One above an existing id is either the next document or a gap before it.
                        // After the last document it lies past the end, which is how a seek in
                        // this loop comes to expect TERMINATED_DOC.
                        target += 1;
                    } else if (rng() % 5 == 0) {
                        // Zero to two below the current id. The min keeps the unsigned subtraction
                        // from wrapping: at id 1 a draw of 2 takes off only 1 and gives target 0.
                        target = model[current].doc -
                                 std::min<DocId>(model[current].doc, static_cast<DocId>(rng() % 3));
                    }
                    const size_t expected = target <= model[current].doc
                                                ? current
                                                : lower_bound_from(model, current, target);
                    // Block-max pruning moves the skip entries ahead alone before it seeks.
                    if (rng() % 4 == 0) {
                        // The skip entries may now be ahead of the decoded block. seek() must then
                        // not scan the old documents; its block_is_loaded() test sends it to
                        // seek_in_another_block() instead.
                        postings.block_cursor().shallow_seek(target);
                    }
                    const DocId found = postings.seek(target);
                    if (expected == model.size()) {
                        EXPECT_EQ(found, TERMINATED_DOC);
                        break;
                    }
                    EXPECT_EQ(found, model[expected].doc);
                    // Positions of the documents stepped over were never asked for, so this also
                    // checks that their frequencies are counted in when the current document's
                    // positions are located.
                    expect_at(postings, model[expected], option, option);
                    current = expected;
                    // An advance in between starts the next seek from a slot no seek chose,
                    // possibly in the next block or past the end.
                    if (rng() % 4 == 0) {
                        postings.advance();
                        ++current;
                    }
                }
                // Both ways out of the loop leave the postings on TERMINATED_DOC, so these two
                // seeks return at the first comparison in seek().
                EXPECT_EQ(postings.seek(model.back().doc + 1), TERMINATED_DOC);
                EXPECT_EQ(postings.seek(TERMINATED_DOC), TERMINATED_DOC);
            }
        }
    }
}

TEST(SegmentPostings, BlockBoundaries) {
    // One document: no skip data, on it right after opening.
    {
        const auto written = write_term(IndexRecordOption::Freq, docs_with_ids({42}));
        SegmentPostings postings =
            open_postings(written, 0, IndexRecordOption::Freq, IndexRecordOption::Freq);
        EXPECT_EQ(postings.doc(), 42u);
        EXPECT_EQ(postings.advance(), TERMINATED_DOC);
    }
    // Exactly one full block: a tail of no document follows it.
    {
        const auto written = write_term(IndexRecordOption::Basic, consecutive_docs(128));
        SegmentPostings postings =
            open_postings(written, 0, IndexRecordOption::Basic, IndexRecordOption::Basic);
        // 127 is the last slot of the only full block, so the next advance enters the empty tail,
        // which must read as the end.
        EXPECT_EQ(postings.seek(127), 127u);
        EXPECT_EQ(postings.advance(), TERMINATED_DOC);
        EXPECT_EQ(postings.advance(), TERMINATED_DOC);
    }
}

TEST(SegmentPostings, SeekNotAboveTheCurrentDocumentStaysPut) {
    const auto written = write_term(IndexRecordOption::Basic, docs_with_ids({3, 10, 20}));
    SegmentPostings postings =
        open_postings(written, 0, IndexRecordOption::Basic, IndexRecordOption::Basic);
    EXPECT_EQ(postings.seek(10), 10u);
    EXPECT_EQ(postings.seek(4), 10u);
    EXPECT_EQ(postings.seek(10), 10u);
    // 20 follows directly, so the repeated seeks to 4 and 10 neither went back to 3 nor used up a
    // document.
    EXPECT_EQ(postings.advance(), 20u);
    EXPECT_EQ(postings.seek(21), TERMINATED_DOC);
}

TEST(SegmentPostings, SeekIntoTheThirdBlockDecodesOnlyThatBlock) {
    const std::vector<ModelDoc> model = consecutive_docs(1000);
    const auto written = write_term(IndexRecordOption::Basic, model);
    SegmentPostings postings =
        open_postings(written, 0, IndexRecordOption::Basic, IndexRecordOption::Basic);
    // A reference, not a copy: what is moved through `block` moves under `postings` as well.
    BlockSegmentPostings& block = postings.block_cursor();
    // Moving the skip entries alone leaves the first block decoded...
    block.shallow_seek(300);
    EXPECT_FALSE(block.block_is_loaded());
    EXPECT_EQ(block.docs().front(), 0u);
    // Target 300 lies in the block of 256 to 383, so the entries ending at 127 and 255 have been
    // stepped over.
    EXPECT_EQ(block.skip_reader().last_doc_in_previous_block(), 255u);
    // ...and the seek then decodes the block under them, without a walk through the second.
    EXPECT_EQ(postings.seek(300), 300u);
    EXPECT_TRUE(block.block_is_loaded());
    EXPECT_EQ(block.docs().front(), 256u);
    EXPECT_EQ(block.docs().back(), 383u);
}

TEST(SegmentPostings, PositionsWithOffsetAddTheOffset) {
    // The offset applies to the finished positions, not to the gaps between them: 2 and 9 with
    // offset 5 give 7 and 14, where adding 5 to each gap would give 7 and 19.
    const auto written = write_term(IndexRecordOption::Position, {{4, 2, {2, 9}}});
    SegmentPostings postings =
        open_postings(written, 0, IndexRecordOption::Position, IndexRecordOption::Position);
    std::vector<uint32_t> positions;
    postings.positions_with_offset(5, positions);
    EXPECT_EQ(positions, (std::vector<uint32_t>{7, 14}));
    // The output is replaced, not appended to.
    postings.positions(positions);
    EXPECT_EQ(positions, (std::vector<uint32_t>{2, 9}));
}

// Meets the AliveDocs concept with a plain list of deleted ids; with an empty list every document
// is alive.
struct AliveSet {
    std::set<DocId> deleted;
    bool is_doc_alive(DocId doc) const { return !deleted.contains(doc); }
};

TEST(SegmentPostings, DocFreqGivenDeletesLeavesThePostingsWhereTheyWere) {
    const auto written = write_term(IndexRecordOption::Freq, docs_with_ids({1, 2, 3}));
    SegmentPostings postings =
        open_postings(written, 0, IndexRecordOption::Freq, IndexRecordOption::Freq);
    // Three documents less the deleted 2 leave two. The count walks a second SegmentPostings made
    // from the block postings, so this one still stands on 1 afterwards.
    EXPECT_EQ(postings.doc_freq_given_deletes(AliveSet{{2}}), 2u);
    EXPECT_EQ(postings.doc(), 1u);
    // The deleted document 2 is still in the walk, because the postings themselves do not filter.
    EXPECT_EQ(collect_docs(postings), (std::vector<DocId>{1, 2, 3}));
}

TEST(SegmentPostings, EmptyPostingsHaveNoDocument) {
    SegmentPostings postings = SegmentPostings::empty();
    EXPECT_EQ(postings.doc(), TERMINATED_DOC);
    EXPECT_EQ(postings.advance(), TERMINATED_DOC);
    EXPECT_EQ(postings.seek(5), TERMINATED_DOC);
    EXPECT_EQ(postings.doc_freq(), 0u);
    EXPECT_EQ(postings.size_hint(), 0u);
    EXPECT_EQ(postings.term_freq(), 1u);
    // A leftover entry, to show that postings without a position reader clear the output too.
    std::vector<uint32_t> positions{1};
    postings.positions(positions);
    EXPECT_TRUE(positions.empty());
}

}  // namespace
}  // namespace quarrix
