// Damage that reads as sound data: a flipped byte in a file that is small enough to check
// whole, in an input of a merge (which would rewrite it under a fresh footer), or a term info
// whose counts cannot be. Each must be reported as damage to the file, never answered from.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/collector/count_collector.h"
#include "engine/collector/top_score_collector.h"
#include "engine/core/searcher.h"
#include "engine/core/segment_reader.h"
#include "engine/directory/composite_file.h"
#include "engine/indexer/index_writer.h"
#include "engine/indexer/segment_testing.h"
#include "engine/query/boolean_query.h"
#include "engine/query/phrase_query.h"
#include "engine/query/term_query.h"
#include "engine/termdict/term_dictionary.h"
#include "engine/termdict/term_dictionary_builder.h"

#include "tests/support/damage.h"
#include "tests/support/memory_directory.h"

namespace quarrix::robustness {
namespace {

// These ids must match the order in which schema() adds the fields: body first, then tag.
constexpr Field BODY{0};
constexpr Field TAG{1};

// Positions on body serve the phrase query and give the positions file content; the fast option on
// tag does the same for the fast field file. The tests damage both files.
Schema schema() {
    SchemaBuilder builder;
    builder.add_text_field("body",
                           TextOptions{TextFieldIndexing{IndexRecordOption::Position, true}, true});
    builder.add_field(FieldEntry::new_u64(
        "tag", NumericOptions{.indexed = true, .fast = Cardinality::SingleValue, .stored = true}));
    return std::move(builder).build();
}

// The tag is unique, so one delete by tag removes one document. The body repeats after seven:
// document 10 reads "alpha beta note 3 gamma". As "alpha" and "beta" stand in all bodies, a full
// segment of 40 has a document frequency of 40 for both.
Document document(uint64_t i) {
    Document doc;
    doc.add_field_value(TAG, Value::u64(i));
    doc.add_field_value(BODY, Value::str(fmt::format("alpha beta note {} gamma", i % 7)));
    return doc;
}

void add_documents(IndexWriter& writer, size_t first, size_t count) {
    for (size_t i = first; i < first + count; ++i) {
        EXPECT_TRUE(writer.add_document(document(i)).has_value());
    }
}

// The length of a footered file's body: all but the footer text and its 8-byte tail.
size_t body_len(const std::vector<uint8_t>& file) {
    // The file must be at least 8 bytes long, or the indexes below wrap around. The footer length
    // is little-endian in the first four bytes of the tail: in a file of 200 bytes with a footer
    // of 60, bytes 192 to 195 hold 60 and the body is 132 bytes.
    const size_t n = file.size();
    const uint32_t footer_len = uint32_t{file[n - 8]} | uint32_t{file[n - 7]} << 8 |
                                uint32_t{file[n - 6]} << 16 | uint32_t{file[n - 5]} << 24;
    return n - 8 - footer_len;
}

// Two committed segments of 40 documents; the first has a deleted document, so a `.del`.
class IntegrityTest : public ::testing::Test {
  protected:
    // The index works on a clone that shares its files with memory_. The tests depend on this:
    // bytes they put into memory_ are what the index reads next.
    IntegrityTest() {
        ManagedDirectory directory = ManagedDirectory::wrap(memory_.box_clone()).value();
        EXPECT_TRUE(save_new_metas(schema(), {}, directory).has_value());
        IndexMeta meta;
        meta.schema = schema();
        index_.emplace(Index::open_from_metas(std::move(directory), meta, SegmentMetaRegistry()));
        // One indexing thread keeps a batch of 40 documents from being spread over several
        // segments.
        writer_.emplace(writer_with_num_threads(*index_, 1, MEMORY_BUDGET_NUM_BYTES_MIN).value());
        // Tags 0 to 39 go into the first commit and 40 to 79 into the second.
        for (size_t segment = 0; segment < 2; ++segment) {
            add_documents(*writer_, segment * 40, 40);
            EXPECT_TRUE(writer_->commit().has_value());
        }
        // Tag 3 belongs to the first batch, so that segment gets the delete file and 79 documents
        // stay alive.
        writer_->delete_term(Term::from_field_u64(TAG, 3));
        EXPECT_TRUE(writer_->commit().has_value());
    }

    std::vector<SegmentMeta> segments() const { return index_->searchable_segment_metas().value(); }
    // The committed segment that holds the deleted document.
    Segment damaged_segment() const {
        // Looks for the deletes themselves, so the tests do not rely on the order in which
        // segments are listed.
        for (const SegmentMeta& meta : segments()) {
            if (meta.has_deletes()) {
                return Segment(*index_, meta);
            }
        }
        // ADD_FAILURE records the failure without leaving the function, so a segment still has to
        // be returned.
        ADD_FAILURE() << "no segment has deletes";
        return Segment(*index_, segments().front());
    }

    static void expect_corruption_in(const QuarrixError& error, const std::string& path) {
        // The kind is checked first because the payload belongs to this kind of error. A failed
        // ASSERT leaves just this helper, and the calling test goes on.
        ASSERT_EQ(error.kind(), QuarrixError::Kind::DataCorruption) << error.display();
        EXPECT_EQ(error.data_corruption_payload().filepath, path) << error.display();
    }

    // Members are destroyed in reverse order: the writer goes before the index, and both before
    // the memory they use. The optionals let the constructor body build them once the directory is
    // ready.
    MemoryDirectory memory_;
    std::optional<Index> index_;
    std::optional<IndexWriter> writer_;
};

// Both are read whole at every open anyway: a flipped bit would change which documents are
// alive, or every score of a field.
TEST_F(IntegrityTest, EveryDamagedBodyByteOfTheSmallFilesIsCaughtWhenTheSegmentOpens) {
    const Segment segment = damaged_segment();
    for (const SegmentFileKind kind : {SegmentFileKind::Delete, SegmentFileKind::FieldNorms}) {
        const std::string path = segment.meta().relative_path(kind);
        SCOPED_TRACE(path);
        const std::vector<uint8_t> original = memory_.bytes(path).value();
        // The loop stops at the end of the body; damage to the footer itself is not tried here.
        for (size_t at = 0; at < body_len(original); ++at) {
            // The lowest and the highest bit of the byte, one at a time.
            for (const uint8_t mask : {0x01, 0x80}) {
                SCOPED_TRACE(fmt::format("byte {} ^ {:#x}", at, mask));
                // Starting from the original again keeps the damage to a single bit per attempt.
                std::vector<uint8_t> damaged = original;
                damaged[at] ^= mask;
                memory_.put(path, damaged);
                const Result<SegmentReader> opened = SegmentReader::open(segment);
                ASSERT_FALSE(opened.has_value());
                expect_corruption_in(opened.error(), path);
            }
        }
        // With the original bytes back the segment must open again, which shows that the failures
        // came from the flipped bits and not from the setup.
        memory_.put(path, original);
        EXPECT_TRUE(SegmentReader::open(segment).has_value());
    }
}

// Every term of every indexed field with its documents, as a search reads them; an error is
// what the read reports.
Result<std::vector<std::pair<std::string, std::vector<DocId>>>> every_posting(
    const Segment& segment) {
    // Opens the segment anew on each call, so it sees the bytes that memory_ holds at that moment.
    const SegmentReader reader = QX_TRY(SegmentReader::open(segment));
    std::vector<std::pair<std::string, std::vector<DocId>>> postings;
    for (const Field field : {BODY, TAG}) {
        const std::shared_ptr<const InvertedIndexReader> inverted =
            QX_TRY(reader.inverted_index(field));
        TermStreamer<> terms = inverted->term_dictionary().stream_terms();
        while (terms.step()) {
            const Bytes key = terms.current_key();
            std::vector<DocId> docs;
            // Basic asks for document ids alone, and the deletes are not applied here, so a
            // deleted document may still be listed.
            SegmentPostings term_postings = QX_TRY(inverted->read_postings_from_terminfo(
                terms.current_info(), IndexRecordOption::Basic));
            // The postings already stand on their first document, so doc() is read before
            // advance(). An empty list would start at TERMINATED_DOC and add nothing.
            for (DocId doc = term_postings.doc(); doc != TERMINATED_DOC;
                 doc = term_postings.advance()) {
                docs.push_back(doc);
            }
            // The field id in front, as in "0:alpha", keeps equal key bytes of two fields apart,
            // so terms handed to the wrong field show up in the comparison.
            postings.emplace_back(
                std::to_string(field.field_id()) + ":" + std::string(key.begin(), key.end()),
                std::move(docs));
        }
    }
    return postings;
}

// A composite table names each field's part by its field id and start: a damaged entry must
// not hand a field's terms or postings to another, or drop them, without a word.
TEST_F(IntegrityTest, ADamagedCompositeTableIsReportedOrChangesNoHit) {
    const Segment segment = damaged_segment();
    // Taken before any damage, as the answer that later reads are compared with.
    const auto expected = every_posting(segment).value();
    for (const SegmentFileKind kind :
         {SegmentFileKind::Postings, SegmentFileKind::Terms, SegmentFileKind::Positions,
          SegmentFileKind::FastFields, SegmentFileKind::FieldNorms}) {
        const std::string path = segment.meta().relative_path(kind);
        SCOPED_TRACE(path);
        const std::vector<uint8_t> original = memory_.bytes(path).value();
        const size_t body = body_len(original);
        // The body ends with the table and then the table's length in four little-endian bytes.
        // With a body of 500 bytes and a table of 30, the loop below damages bytes 466 to 499, so
        // the length is covered too.
        const size_t table_len = uint32_t{original[body - 4]} | uint32_t{original[body - 3]} << 8 |
                                 uint32_t{original[body - 2]} << 16 |
                                 uint32_t{original[body - 1]} << 24;
        for (size_t at = body - 4 - table_len; at < body; ++at) {
            for (const uint8_t mask : {0x01, 0x02, 0x10, 0x80, 0xFF}) {
                std::vector<uint8_t> damaged = original;
                damaged[at] ^= mask;
                memory_.put(path, damaged);
                const auto read = every_posting(segment);
                // A successful read is accepted if it gives the same postings, since this check
                // need not touch the damaged entry. A failed one must be a damage error, not some
                // other kind.
                if (read) {
                    EXPECT_EQ(*read, expected) << fmt::format("byte {} ^ {:#x}", at, mask);
                } else {
                    EXPECT_TRUE(is_damage_error(read.error()))
                        << fmt::format("byte {} ^ {:#x}: ", at, mask) << read.error().display();
                }
            }
        }
        memory_.put(path, original);
    }
}

// A merge reads its inputs and writes them out under fresh footers: damage it let through
// would pass for sound data from then on.
TEST_F(IntegrityTest, AMergeRefusesAnInputWithADamagedFileAndNamesIt) {
    const Segment segment = damaged_segment();
    // The same two ids serve all merges below, so a refused merge must leave both segments in
    // place for the next attempt.
    std::vector<SegmentId> ids;
    for (const SegmentMeta& meta : segments()) {
        ids.push_back(meta.id());
    }
    for (const SegmentFileKind kind :
         {SegmentFileKind::Postings, SegmentFileKind::Positions, SegmentFileKind::Terms,
          SegmentFileKind::FieldNorms, SegmentFileKind::FastFields, SegmentFileKind::Store,
          SegmentFileKind::Delete}) {
        const std::string path = segment.meta().relative_path(kind);
        SCOPED_TRACE(path);
        const std::vector<uint8_t> original = memory_.bytes(path).value();
        std::vector<uint8_t> damaged = original;
        // One bit in the middle of the body: for a body of 300 bytes, byte 150.
        damaged[body_len(original) / 2] ^= 0x10;
        memory_.put(path, damaged);
        // Starting the merge succeeds even with a damaged input; the error arrives through wait().
        Result<TaskResult<SegmentMeta>> started = writer_->merge(ids);
        ASSERT_TRUE(started.has_value()) << started.error().display();
        const Result<SegmentMeta> merged = std::move(*started).wait();
        ASSERT_FALSE(merged.has_value());
        expect_corruption_in(merged.error(), path);
        memory_.put(path, original);
    }
    // With all files restored the same merge must go through, so the refusals above were due to
    // the damage. The 80 documents less the deleted one give 79.
    Result<TaskResult<SegmentMeta>> started = writer_->merge(ids);
    ASSERT_TRUE(started.has_value());
    const Result<SegmentMeta> merged = std::move(*started).wait();
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    EXPECT_EQ(merged->num_docs(), 79u);
}

// Rewrites the segment's dictionary of BODY with the same terms and postings, but says the
// term `word` occurs in `doc_freq` documents.
void inflate_doc_freq(const MemoryDirectory& memory,
                      const Segment& segment,
                      const std::string& word,
                      uint32_t doc_freq) {
    const std::string path = segment.meta().relative_path(SegmentFileKind::Terms);
    const CompositeFile original =
        CompositeFile::open(segment.index().directory().open_read(path).value()).value();
    // The original is still being read while the copy is written, so the copy needs a name of its
    // own. Writing through the directory gives it a footer that fits the new bytes, which leaves
    // the count as the sole sign of damage.
    const std::string rewritten = path + ".rewritten";
    {
        CompositeWrite composite(std::make_unique<WriteHandle>(
            segment.index().directory().open_write(rewritten).value()));
        // Copies the dictionaries of all fields under their old field and index, so tag's terms
        // survive the rewrite.
        for (const auto& [address, range] : original.ranges()) {
            auto builder = TermDictionaryBuilder<CompositeWriter*>::create(
                &composite.for_field_with_idx(address.field, address.idx));
            ASSERT_TRUE(builder.has_value());
            const TermDictionary dictionary =
                TermDictionary::open(*original.open_read_with_idx(address.field, address.idx))
                    .value();
            TermStreamer<> terms = dictionary.stream_terms();
            while (terms.step()) {
                // A copy of the term info: changing its count leaves the place of the postings as
                // it was.
                TermInfo info = terms.current_info();
                const Bytes key = terms.current_key();
                // The field is compared as well as the key, because another field could hold the
                // same key bytes.
                if (address.field == BODY.field_id() &&
                    std::string(key.begin(), key.end()) == word) {
                    info.doc_freq = doc_freq;
                }
                ASSERT_TRUE(builder->add_key(key).has_value());
                ASSERT_TRUE(builder->add_info(info).has_value());
            }
            ASSERT_TRUE(std::move(*builder).finish().has_value());
        }
        // The composite must be closed before its bytes are copied over the original below.
        ASSERT_TRUE(std::move(composite).close().has_value());
    }
    memory.put(path, memory.bytes(rewritten).value());
}

// BM25's idf has no value for a term in more documents than the index holds; counting would
// report more hits than documents.
TEST_F(IntegrityTest, ATermSaidToOccurInMoreDocumentsThanItsSegmentHoldsIsDamage) {
    const Segment segment = damaged_segment();
    // The smallest impossible count: the segment has 40 documents, deleted one included, so "beta"
    // is said to occur in 41.
    inflate_doc_freq(memory_, segment, "beta", segment.meta().max_doc() + 1);
    // The readers are opened after the rewrite so that they load the changed dictionary. Opening
    // still succeeds, so it is the search that has to report the damage.
    std::vector<SegmentReader> readers;
    for (const SegmentMeta& meta : segments()) {
        readers.push_back(SegmentReader::open(Segment(*index_, meta)).value());
    }
    const Searcher searcher =
        Searcher::create(schema(), *index_, readers,
                         std::make_shared<const SearcherGeneration>(
                             SearcherGeneration::from_segment_readers(readers, 1)))
            .value();
    const auto term = [](const std::string& word) {
        return std::make_unique<TermQuery>(Term::from_field_text(BODY, word),
                                           IndexRecordOption::Freq);
    };
    std::vector<std::pair<Occur, std::unique_ptr<Query>>> either;
    // The entry of "alpha" is unchanged; the query must fail as a whole and not answer from that
    // half.
    either.emplace_back(Occur::Should, term("alpha"));
    either.emplace_back(Occur::Should, term("beta"));
    const BooleanQuery or_query(std::move(either));
    // Offsets 0 and 1 ask for "beta" right after "alpha", which all documents contain, so the
    // phrase cannot fail for want of a match.
    const PhraseQuery phrase = PhraseQuery::new_with_offset(
        {{0, Term::from_field_text(BODY, "alpha")}, {1, Term::from_field_text(BODY, "beta")}});
    const TermQuery single(Term::from_field_text(BODY, "beta"), IndexRecordOption::Freq);
    const std::string path = segment.meta().relative_path(SegmentFileKind::Terms);
    for (const Query* query : std::initializer_list<const Query*>{&single, &or_query, &phrase}) {
        SCOPED_TRACE(query->debug());
        // TopDocs needs scores while Count needs just the number of hits, so both are tried on all
        // three queries, and both must name the terms file.
        const auto top = searcher.search(*query, TopDocs::with_limit(5));
        ASSERT_FALSE(top.has_value());
        expect_corruption_in(top.error(), path);
        const auto count = searcher.search(*query, Count());
        ASSERT_FALSE(count.has_value());
        expect_corruption_in(count.error(), path);
    }
}

}  // namespace
}  // namespace quarrix::robustness
