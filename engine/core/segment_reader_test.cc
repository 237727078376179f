/*
 * Writes small segments to a temporary folder, opens them whole, narrowed by deletes or damaged on
 * purpose, and compares the reader's answers with values worked out by hand. A Fixture with four
 * differently indexed fields serves the tests, except for the walk over 200 documents, which needs
 * more than one word of bits. Damage is done by removing a file or by pairing the files with a
 * count that does not match them. That separates the checks made at opening from those made when a
 * field is first asked for.
 */
#include "engine/core/segment_reader.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/log.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/segment_testing.h"

namespace quarrix {
namespace {

using namespace segment_testing;

struct Fixture {
    // Declared first and so destroyed last, after the index and the segment that use the folder.
    TestTempFolder folder;
    Schema schema;
    // These numbers have to follow the order in which the constructor adds the fields, since a
    // field is known by its place in the schema.
    Field text{0};    // Positions and norms.
    Field tag{1};     // Documents only, no norms.
    Field note{2};    // Stored only.
    Field number{3};  // Indexed u64, held by no document below.
    // Both are optional because they can be made only in the constructor's body, once the schema
    // is built; the segment in turn needs the index.
    std::optional<Index> index;
    std::optional<WrittenSegment> written;

    // Four documents: "a b", "b", "a", "c".
    Fixture() {
        SchemaBuilder builder;
        builder.add_text_field(
            "text", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true}, false});
        builder.add_text_field("tag",
                               TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false}});
        builder.add_text_field("note", TextOptions{.stored = true});
        builder.add_field(FieldEntry::new_u64("number", NumericOptions{.indexed = true}));
        schema = std::move(builder).build();
        index.emplace(make_index(folder.path(), schema));
        std::vector<Document> docs;
        // Tag and note are the same in each document, so the term "t" occurs in all four. `number`
        // is never set.
        for (const char* text : {"a b", "b", "a", "c"}) {
            Document doc;
            // The loop variable hides the field of the same name, hence `this->`.
            doc.add_field_value(this->text, Value::str(text));
            doc.add_field_value(tag, Value::str("t"));
            doc.add_field_value(note, Value::str("n"));
            docs.push_back(std::move(doc));
        }
        written.emplace(write_segment(*index, docs));
    }

    std::filesystem::path file(SegmentFileKind kind) const {
        return folder.path() / written->segment.meta().relative_path(kind);
    }

    // Writes a `.del` file for the segment (bits set for `alive`) and returns the segment
    // with its delete meta.
    Segment with_deletes(const std::vector<DocId>& deleted, uint32_t max_value) const {
        // The size is a parameter of its own, so that a test can write a set that does not fit the
        // segment's 4 documents.
        BitSet bitset = BitSet::with_max_value_and_full(max_value);
        for (const DocId doc : deleted) {
            bitset.remove(doc);
        }
        // The delete meta has to come before the write: its stamp, 7, is part of the `.del` name,
        // and the reader later looks for the file under that same name.
        const Segment segment =
            written->segment.with_delete_meta(static_cast<uint32_t>(deleted.size()), 7);
        auto write = segment.open_write(SegmentFileKind::Delete);
        EXPECT_TRUE(write.has_value());
        EXPECT_TRUE(bitset.serialize(*write).has_value());
        EXPECT_TRUE(write->terminate_ref().has_value());
        return segment;
    }
};

// Ids are kept in the order the walk gives them, so comparing the vectors checks the order too.
std::vector<DocId> alive_ids(const SegmentReader& reader) {
    std::vector<DocId> ids;
    DocIdsAlive walk = reader.doc_ids_alive();
    while (const std::optional<DocId> doc = walk.next()) {
        ids.push_back(*doc);
    }
    return ids;
}

TEST(SegmentReader, WithoutDeletesEveryDocumentIsAlive) {
    const Fixture f;
    const SegmentReader reader = open_reader(f.written->segment);
    EXPECT_EQ(reader.max_doc(), 4u);
    EXPECT_EQ(reader.num_docs(), 4u);
    EXPECT_EQ(reader.num_deleted_docs(), 0u);
    // With neither deletes nor a custom set the reader holds no set at all, and the walk below
    // takes its plain counting branch.
    EXPECT_FALSE(reader.alive_bitset().has_value());
    EXPECT_FALSE(reader.is_doc_deleted(3));
    EXPECT_FALSE(reader.delete_opstamp().has_value());
    EXPECT_EQ(reader.segment_id(), f.written->segment.id());
    EXPECT_EQ(alive_ids(reader), (std::vector<DocId>{0, 1, 2, 3}));
}

TEST(SegmentReader, DeletesAndACustomSetNarrowTheAliveDocuments) {
    const Fixture f;
    const Segment segment = f.with_deletes({1}, 4);
    const SegmentReader deleted = open_reader(segment);
    EXPECT_EQ(deleted.num_docs(), 3u);
    EXPECT_EQ(deleted.num_deleted_docs(), 1u);
    EXPECT_EQ(deleted.delete_opstamp(), std::optional<Opstamp>(7));
    EXPECT_TRUE(deleted.is_doc_deleted(1));
    EXPECT_EQ(alive_ids(deleted), (std::vector<DocId>{0, 2, 3}));

    BitSet custom = BitSet::with_max_value_and_full(4);
    custom.remove(3);
    const auto both =
        SegmentReader::open_with_custom_alive_set(segment, AliveBitSet::from_bitset(custom));
    ASSERT_TRUE(both.has_value()) << both.error().display();
    // The `.del` file drops document 1 and the custom set document 3, which leaves 4 - 2 = 2.
    EXPECT_EQ(both->num_docs(), 2u);
    EXPECT_EQ(alive_ids(*both), (std::vector<DocId>{0, 2}));

    // Without a .del the custom set alone counts.
    const auto custom_only = SegmentReader::open_with_custom_alive_set(
        f.written->segment, AliveBitSet::from_bitset(custom));
    ASSERT_TRUE(custom_only.has_value());
    // Document 1 counts again: this description has no delete meta, so the `.del` file written
    // above is not opened although it lies in the folder.
    EXPECT_EQ(custom_only->num_docs(), 3u);

    const auto wrong_size = SegmentReader::open_with_custom_alive_set(
        f.written->segment, AliveBitSet::from_bitset(BitSet::with_max_value_and_full(5)));
    ASSERT_FALSE(wrong_size.has_value());
    // 5 ids against 4 documents.
    EXPECT_EQ(wrong_size.error().kind(), QuarrixError::Kind::InvalidArgument);
}

TEST(SegmentReader, AliveIdsSkipExactlyTheDeletedOnesAcrossWords) {
    TestTempFolder folder;
    const Index index = make_index(folder.path(), Schema());
    // The documents are empty because only their number matters. 200 ids take four words of 64
    // bits, of which the last uses just 8.
    const WrittenSegment written = write_segment(index, std::vector<Document>(200));
    // A whole word of deletes, and deletes at both ends of others.
    std::vector<DocId> deleted = {0, 63, 199};
    // Ids 64 to 127 are the whole of word 1, so next() has to step over a word with no bits. Of
    // the ids above, 0 and 63 are the two ends of word 0, and 199 is the last document, bit 7 of
    // word 3.
    for (DocId doc = 64; doc < 128; ++doc) {
        deleted.push_back(doc);
    }
    BitSet alive = BitSet::with_max_value_and_full(200);
    std::vector<DocId> expected;
    for (DocId doc = 0; doc < 200; ++doc) {
        // A plain search decides what is expected, so the expectation does not come from the
        // bitset under test.
        if (std::find(deleted.begin(), deleted.end(), doc) != deleted.end()) {
            alive.remove(doc);
        } else {
            expected.push_back(doc);
        }
    }
    const auto reader =
        SegmentReader::open_with_custom_alive_set(written.segment, AliveBitSet::from_bitset(alive));
    ASSERT_TRUE(reader.has_value()) << reader.error().display();
    // 3 + 64 = 67 ids are deleted and 133 remain. The sum holds because no id is listed twice.
    EXPECT_EQ(reader->num_docs(), 200 - deleted.size());
    EXPECT_EQ(alive_ids(*reader), expected);
}

TEST(SegmentReader, ADelFileForAnotherSegmentSizeIsCorrupt) {
    const Fixture f;
    // The delete count of 1 agrees with the meta; only the size of the set, 5 against 4, is wrong.
    const auto opened = SegmentReader::open(f.with_deletes({1}, 5));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind(), QuarrixError::Kind::DataCorruption);
}

// Scoring reads a norm for every document below max_doc; norms that stop short once stopped
// the scoring thread instead of failing the opening.
TEST(SegmentReader, FieldNormsThatDoNotCoverTheSegmentAreCorrupt) {
    const Fixture f;
    // A meta.json that counts one document more than the segment's files hold.
    const Segment miscounted(
        *f.index, f.index->segment_meta_registry().new_segment_meta(f.written->segment.id(), 5));
    // The new description reuses the written segment's id and with it the names of the files on
    // disk, so they are all found and only the count of 5 is off.
    const auto opened = SegmentReader::open(miscounted);
    ASSERT_FALSE(opened.has_value());
    ASSERT_EQ(opened.error().kind(), QuarrixError::Kind::DataCorruption);
    // The text tells which check refused the segment. Field 0 is `text`, with one norm for each of
    // the 4 documents written.
    EXPECT_EQ(opened.error().data_corruption_payload().comment,
              "The norms of field 0 cover 4 documents, the segment has 5");
}

TEST(SegmentReader, FieldsWithoutPostingsGiveEmptyReadersThatAreNotCached) {
    const Fixture f;
    const SegmentReader reader = open_reader(f.written->segment);

    const auto absent = reader.inverted_index(f.number);
    ASSERT_TRUE(absent.has_value()) << absent.error().display();
    EXPECT_EQ((*absent)->term_dictionary().term_count(), 0u);
    EXPECT_EQ((*absent)->total_num_tokens(), 0u);
    EXPECT_EQ((*absent)->record_option(), IndexRecordOption::Basic);
    // `absent` still holds the first reader, so the second cannot have been given the same address
    // by chance.
    EXPECT_NE(reader.inverted_index(f.number)->get(), absent->get());

    // Has to be in place before the call that logs the warning.
    const ScopedLogCapture capture;
    const auto stored_only = reader.inverted_index(f.note);
    ASSERT_TRUE(stored_only.has_value());
    EXPECT_EQ((*stored_only)->record_option(), IndexRecordOption::Basic);
    EXPECT_EQ((*stored_only)->term_dictionary().term_count(), 0u);
    EXPECT_TRUE(capture.sink().contains(Level::Warn, "Field \"note\" does not seem indexed."));

    // An indexed field with postings is opened once and shared.
    const auto text = reader.inverted_index(f.text);
    ASSERT_TRUE(text.has_value());
    // Equal addresses mean that the second call was answered from the cache.
    EXPECT_EQ(reader.inverted_index(f.text)->get(), text->get());
    EXPECT_EQ((*text)->record_option(), IndexRecordOption::Position);
    // "a b" gives two tokens and the other three documents one each.
    EXPECT_EQ((*text)->total_num_tokens(), 5u);
}

TEST(SegmentReader, PostingsOfPresentAndAbsentTerms) {
    const Fixture f;
    const SegmentReader reader = open_reader(f.written->segment);
    const auto text = reader.inverted_index(f.text);
    ASSERT_TRUE(text.has_value());

    const Term b = Term::from_field_text(f.text, "b");
    EXPECT_EQ((*text)->doc_freq(b), 2u);
    auto postings = (*text)->read_postings(b, IndexRecordOption::Position);
    ASSERT_TRUE(postings.has_value() && postings->has_value());
    std::vector<uint32_t> positions;
    EXPECT_EQ((*postings)->doc(), 0u);
    (*postings)->positions(positions);
    // Positions count from 0, and "b" is the second token of "a b".
    EXPECT_EQ(positions, (std::vector<uint32_t>{1}));
    // Only documents 0 and 1 hold "b", so the next step ends the list.
    EXPECT_EQ((*postings)->advance(), 1u);
    EXPECT_EQ((*postings)->advance(), TERMINATED_DOC);

    const Term missing = Term::from_field_text(f.text, "zzz");
    EXPECT_EQ((*text)->doc_freq(missing), 0u);
    const auto none = (*text)->read_postings(missing, IndexRecordOption::Position);
    // An absent term is a success with nothing in it, not an error.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    // Positions asked of a field that keeps none: documents only.
    const auto tag = reader.inverted_index(f.tag);
    ASSERT_TRUE(tag.has_value());
    auto tag_postings =
        (*tag)->read_postings(Term::from_field_text(f.tag, "t"), IndexRecordOption::Position);
    ASSERT_TRUE(tag_postings.has_value() && tag_postings->has_value());
    EXPECT_EQ((*tag_postings)->doc_freq(), 4u);
    (*tag_postings)->positions(positions);
    // The vector still held the 1 read for "b", so this also shows that the call empties what it
    // is given.
    EXPECT_TRUE(positions.empty());
}

TEST(SegmentReader, FieldNormsOfAFieldWithoutThemAreASchemaError) {
    const Fixture f;
    const SegmentReader reader = open_reader(f.written->segment);
    const auto text_norms = reader.get_fieldnorms_reader(f.text);
    ASSERT_TRUE(text_norms.has_value()) << text_norms.error().display();
    // The norms match the token counts: document 0 is "a b", document 3 is "c".
    EXPECT_EQ(text_norms->fieldnorm(0), 2u);
    EXPECT_EQ(text_norms->fieldnorm(3), 1u);

    const auto tag_norms = reader.get_fieldnorms_reader(f.tag);
    // The schema turned norms off for `tag`. The segment opens all the same, and the error comes
    // only when they are asked for.
    ASSERT_FALSE(tag_norms.has_value());
    EXPECT_EQ(tag_norms.error().kind(), QuarrixError::Kind::SchemaError);
    EXPECT_EQ(tag_norms.error().text(),
              "Field norm not found for field \"tag\". Was the field set to record norm during "
              "indexing?");
}

TEST(SegmentReader, ASegmentWithoutPositionsOpensButItsIndexedFieldsFail) {
    const Fixture f;
    std::filesystem::remove(f.file(SegmentFileKind::Positions));
    const SegmentReader reader = open_reader(f.written->segment);
    // `tag` keeps no positions and fails as well, because a field with postings needs an entry in
    // the positions file whatever its record option.
    for (const Field field : {f.text, f.tag}) {
        const auto inverted = reader.inverted_index(field);
        ASSERT_FALSE(inverted.has_value());
        EXPECT_EQ(inverted.error().kind(), QuarrixError::Kind::DataCorruption);
        EXPECT_EQ(inverted.error().data_corruption_payload().comment,
                  fmt::format("Failed to open field {}'s positions in the composite file. Has "
                              "the schema been modified?",
                              debug_str(reader.schema().get_field_name(field))));
    }
    // Fields without postings never look at the positions.
    EXPECT_TRUE(reader.inverted_index(f.number).has_value());
}

TEST(SegmentReader, AMissingComponentFileFailsTheOpening) {
    // Positions are left out because the segment opens without them, and the `.del` file because
    // this segment has no deletes and so never opens one.
    for (const SegmentFileKind kind :
         {SegmentFileKind::Terms, SegmentFileKind::Store, SegmentFileKind::Postings,
          SegmentFileKind::FastFields, SegmentFileKind::FieldNorms}) {
        // A fresh fixture for each kind, so that just one file is missing at a time.
        const Fixture f;
        SCOPED_TRACE(f.file(kind).filename().string());
        std::filesystem::remove(f.file(kind));
        const auto opened = SegmentReader::open(f.written->segment);
        ASSERT_FALSE(opened.has_value());
        // The failure comes from opening the file, before there is any content to be found
        // corrupt.
        EXPECT_EQ(opened.error().kind(), QuarrixError::Kind::OpenReadError);
    }
}

}  // namespace
}  // namespace quarrix
