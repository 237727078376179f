// A whole segment written by the segment writer, each of its files damaged in turn, read back
// the way searches and merges read it: every flipped byte, cut and extension must either read
// or fail with an error that says the segment is damaged; never a panic, a hang or a read
// outside a file (the memory directory serves every file against a guard page).
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/common/bitset.h"
#include "engine/common/datetime.h"
#include "engine/core/segment_reader.h"
#include "engine/indexer/segment_testing.h"
#include "engine/schema/facet.h"
#include "engine/store/reader.h"

#include "tests/support/damage.h"
#include "tests/support/memory_directory.h"

namespace quarrix::robustness {
namespace {

constexpr size_t DOCS = 150;  // More than one 128-document postings block.

struct Fields {
    Field body{0};    // Positions, norms, stored.
    Field tag{1};     // Documents only.
    Field size{2};    // Indexed, fast, stored.
    Field mod_at{3};  // Fast date.
    Field kind{4};    // Facet.
    Field hash{5};    // Indexed, fast bytes.
};
constexpr Fields F;

Schema segment_schema() {
    SchemaBuilder builder;
    builder.add_text_field("body",
                           TextOptions{TextFieldIndexing{IndexRecordOption::Position, true}, true});
    builder.add_text_field("tag", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false}});
    builder.add_field(FieldEntry::new_u64(
        "size", NumericOptions{.indexed = true, .fast = Cardinality::SingleValue, .stored = true}));
    builder.add_field(
        FieldEntry::new_date("mod_at", NumericOptions{.fast = Cardinality::SingleValue}));
    builder.add_field(FieldEntry::new_facet("kind", FacetOptions{.stored = true}));
    builder.add_field(
        FieldEntry::new_bytes("hash", BytesOptions{.indexed = true, .fast = true, .stored = true}));
    return std::move(builder).build();
}

Document segment_document(size_t i) {
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
    std::string body;
    for (size_t w = 0; w < 3 + i % 5; ++w) {
        body += std::string(words[(i * 7 + w * 3) % 6]) + (w % 2 ? " " : " note ");
    }
    Document document;
    document.add_field_value(F.body, Value::str(body));
    document.add_field_value(F.tag, Value::str("t" + std::to_string(i % 3)));
    document.add_field_value(F.size, Value::u64(1000 + i * 37));
    document.add_field_value(
        F.mod_at, Value::date(*datetime_from_timestamp_secs(1700000000 + int64_t(i) * 60)));
    document.add_field_value(F.kind,
                             Value::facet(*Facet::from_text(i % 2 ? "/kind/pdf" : "/kind/txt")));
    document.add_field_value(F.hash,
                             Value::bytes(std::vector<uint8_t>{uint8_t(i), uint8_t(i * 7)}));
    return document;
}

// What reading a damaged segment may answer: the damage errors, and the schema errors that
// name a field whose part the damaged file no longer holds.
bool is_segment_damage_error(const QuarrixError& error) {
    if (is_damage_error(error)) {
        return true;
    }
    return error.kind() == QuarrixError::Kind::SchemaError &&
           (error.text().find("not found") != std::string::npos);
}

// Every posting with its frequency, positions and field norm, as a scorer reads them.
Result<void> read_postings(const SegmentReader& reader, Field field) {
    const std::shared_ptr<const InvertedIndexReader> inverted =
        QX_TRY(reader.inverted_index(field));
    std::optional<FieldNormReader> norms;
    if (field == F.body) {
        norms = QX_TRY(reader.get_fieldnorms_reader(field));
    }
    TermStreamer<> terms = inverted->term_dictionary().stream_terms();
    std::vector<uint32_t> positions;
    while (terms.step()) {
        SegmentPostings postings = QX_TRY(inverted->read_postings_from_terminfo(
            terms.current_info(), IndexRecordOption::Position));
        for (DocId doc = postings.doc(); doc != TERMINATED_DOC; doc = postings.advance()) {
            if (doc >= reader.max_doc()) {
                return Err{QuarrixError::data_corruption("a posting past the segment")};
            }
            (void)postings.term_freq();
            postings.positions(positions);
            if (norms) {
                (void)norms->fieldnorm_id(doc);
            }
        }
    }
    return {};
}

Result<void> read_fast_fields(const SegmentReader& reader) {
    const FastFieldReaders& fast = reader.fast_fields();
    const auto sizes = QX_TRY(fast.single_reader<uint64_t>(F.size));
    const auto dates = QX_TRY(fast.single_reader<DateTime>(F.mod_at));
    const auto facets = QX_TRY(fast.facet_reader(F.kind));
    const BytesFastFieldReader hashes = QX_TRY(fast.bytes(F.hash));
    std::vector<uint64_t> ordinals;
    for (DocId doc = 0; doc < reader.max_doc(); ++doc) {
        (void)sizes.get(doc);
        (void)dates.get(doc);
        facets.get_vals(doc, ordinals);
        QX_TRY(hashes.get_bytes(doc));
    }
    return {};
}

Result<void> read_store(const SegmentReader& reader) {
    const StoreReader store =
        QX_TRY(StoreReader::open_for_segment(reader.store_file(), reader.max_doc()));
    DocIdsAlive alive = reader.doc_ids_alive();
    while (const std::optional<DocId> doc = alive.next()) {
        QX_TRY(store.get(*doc));
    }
    DocIter documents = store.iter(
        reader.alive_bitset() ? std::optional(reader.alive_bitset()->bitset()) : std::nullopt);
    while (std::optional<Result<Document>> document = documents.next()) {
        QX_TRY(std::move(*document));
    }
    return {};
}

Result<void> read_segment(const Segment& segment) {
    const SegmentReader reader = QX_TRY(SegmentReader::open(segment));
    for (const Field field : {F.body, F.tag, F.size, F.kind, F.hash}) {
        QX_TRY(read_postings(reader, field));
    }
    const FieldNormReader norms = QX_TRY(reader.get_fieldnorms_reader(F.body));
    for (DocId doc = 0; doc < reader.max_doc(); ++doc) {
        (void)norms.fieldnorm(doc);
    }
    QX_TRY(read_fast_fields(reader));
    return read_store(reader);
}

class CorruptSegmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ManagedDirectory directory = ManagedDirectory::wrap(memory_.box_clone()).value();
        ASSERT_TRUE(save_new_metas(segment_schema(), {}, directory).has_value());
        IndexMeta meta;
        meta.schema = segment_schema();
        index_.emplace(Index::open_from_metas(std::move(directory), meta, SegmentMetaRegistry()));
        std::vector<Document> documents;
        for (size_t i = 0; i < DOCS; ++i) {
            documents.push_back(segment_document(i));
        }
        const Segment written = segment_testing::write_segment(*index_, documents).segment;
        // Every fifth document deleted, so that the `.del` file is read too.
        BitSet alive = BitSet::with_max_value_and_full(DOCS);
        for (DocId doc = 0; doc < DOCS; doc += 5) {
            alive.remove(doc);
        }
        segment_.emplace(written.with_delete_meta(DOCS / 5, 7));
        auto del = segment_->open_write(SegmentFileKind::Delete);
        ASSERT_TRUE(del.has_value());
        ASSERT_TRUE(alive.serialize(*del).has_value());
        ASSERT_TRUE(del->terminate_ref().has_value());
        ASSERT_TRUE(read_segment(*segment_).has_value());
    }

    // More than a quarter of the damaged copies must fail to read: a reader that fails none is
    // not looking.
    void expect_damage_reported(SegmentFileKind kind) {
        const std::string path = segment_->meta().relative_path(kind);
        SCOPED_TRACE(path);
        const DamageTally tally = check_damaged_copies(
            memory_.bytes(path).value(),
            [&](const std::vector<uint8_t>& bytes) { memory_.put(path, bytes); },
            [&] { return read_segment(*segment_); },
            [](const DamagedCopy&, const Result<void>& outcome) {
                return outcome || is_segment_damage_error(outcome.error());
            },
            {.max_positions = 512});
        EXPECT_GT(tally.detected, tally.copies / 4);
    }

    MemoryDirectory memory_;
    std::optional<Index> index_;
    std::optional<Segment> segment_;
};

TEST_F(CorruptSegmentTest, DamagedPostingsAreReported) {
    expect_damage_reported(SegmentFileKind::Postings);
}

TEST_F(CorruptSegmentTest, DamagedPositionsAreReported) {
    expect_damage_reported(SegmentFileKind::Positions);
}

// A damaged term info points the postings readers at the wrong bytes.
TEST_F(CorruptSegmentTest, DamagedTermDictionariesAreReported) {
    expect_damage_reported(SegmentFileKind::Terms);
}

TEST_F(CorruptSegmentTest, DamagedFieldNormsAreReported) {
    expect_damage_reported(SegmentFileKind::FieldNorms);
}

TEST_F(CorruptSegmentTest, DamagedFastFieldsAreReported) {
    expect_damage_reported(SegmentFileKind::FastFields);
}

TEST_F(CorruptSegmentTest, DamagedStoresAreReported) {
    expect_damage_reported(SegmentFileKind::Store);
}

TEST_F(CorruptSegmentTest, DamagedDeleteFilesAreReported) {
    expect_damage_reported(SegmentFileKind::Delete);
}

}  // namespace
}  // namespace quarrix::robustness
