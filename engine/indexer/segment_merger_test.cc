// Whole merges of segments written by the segment writer into a temporary index: new ids,
// postings, positions, norms, stored documents, fast fields, deletes, sorted indexes and the
// limits of opening.
#include "engine/indexer/segment_merger.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/log.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/postings_merger.h"
#include "engine/indexer/segment_testing.h"
#include "engine/store/reader.h"

namespace quarrix {
namespace {

using namespace segment_testing;

constexpr Field BODY{0};    // Positions and norms, stored.
constexpr Field TITLE{1};   // Frequencies, no norms.
constexpr Field PRICE{2};   // u64, single-valued fast, stored.
constexpr Field FACETS{3};  // Facet.

// The fields are added in the order of the constants above: their ids 0 to 3 must go on matching
// this order.
Schema merge_schema() {
    SchemaBuilder builder;
    builder.add_text_field("body",
                           TextOptions{TextFieldIndexing{IndexRecordOption::Position, true}, true});
    builder.add_text_field("title", TextOptions{TextFieldIndexing{IndexRecordOption::Freq, false}});
    builder.add_field(FieldEntry::new_u64(
        "price", NumericOptions{.fast = Cardinality::SingleValue, .stored = true}));
    builder.add_field(FieldEntry::new_facet("facets", FacetOptions{}));
    return std::move(builder).build();
}

// Body and price are written for each document. An empty title or facet list adds no value at all,
// so the field is absent from that document.
struct Doc {
    std::string body;
    uint64_t price = 0;
    std::string title = {};
    std::vector<std::string> facets = {};
};

std::vector<Document> documents(const std::vector<Doc>& docs) {
    std::vector<Document> out;
    for (const Doc& doc : docs) {
        std::vector<FieldValue> values{{BODY, Value::str(doc.body)},
                                       {PRICE, Value::u64(doc.price)}};
        if (!doc.title.empty()) {
            values.push_back({TITLE, Value::str(doc.title)});
        }
        for (const std::string& facet : doc.facets) {
            values.push_back({FACETS, Value::facet(Facet::from_text(facet).value())});
        }
        out.emplace_back(std::move(values));
    }
    return out;
}

// The segment with its documents `deleted` recorded in a `.del` file, as delete application
// leaves it.
Segment with_deletes(const Segment& segment, const std::vector<DocId>& deleted) {
    // The deleted count is the length of the list, while the bit set below drops ids. The ids must
    // therefore be distinct and below max_doc, or the metadata and the `.del` file would disagree.
    const Segment result =
        segment.with_delete_meta(static_cast<uint32_t>(deleted.size()), /*opstamp=*/1000);
    // A set bit means alive: the set starts full and loses one bit per deleted document.
    BitSet alive = BitSet::with_max_value_and_full(segment.meta().max_doc());
    for (const DocId doc : deleted) {
        alive.remove(doc);
    }
    WriteHandle file = result.open_write(SegmentFileKind::Delete).value();
    EXPECT_TRUE(alive.serialize(file).has_value());
    EXPECT_TRUE(file.terminate_ref().has_value());
    return result;
}

class SegmentMergerTest : public ::testing::Test {
  protected:
    // The settings go into the index itself, so a derived fixture changes how merge() orders
    // documents just by passing others.
    explicit SegmentMergerTest(IndexSettings settings = {})
        : index_(make_index(folder_.path(), merge_schema(), settings)) {}

    // Each call writes a separate segment, with document ids counted from 0 in the order of
    // `docs`. Without deletes no `.del` file is written.
    Segment segment(const std::vector<Doc>& docs, const std::vector<DocId>& deleted = {}) {
        const Segment written = write_segment(index_, documents(docs)).segment;
        return deleted.empty() ? written : with_deletes(written, deleted);
    }

    // Goes through opening, writing and reopening, so a test sees what a reader finds in the
    // finished files. An error from any of the three is returned to the test.
    Result<SegmentReader> merge(const std::vector<Segment>& segments) {
        IndexMerger merger =
            QX_TRY(IndexMerger::open(index_.schema(), index_.settings(), segments));
        return write(std::move(merger));
    }

    Result<SegmentReader> write(IndexMerger merger) {
        const Segment merged = index_.new_segment();
        // The `true` opens the serializer for a merge, which IndexMerger::write requires.
        SegmentSerializer serializer = QX_TRY(SegmentSerializer::for_segment(merged, true));
        const uint32_t max_doc = QX_TRY(std::move(merger).write(std::move(serializer)));
        // The new segment is created before its size is known, so the count returned by the write
        // has to be put into its metadata before it is opened.
        return SegmentReader::open(merged.with_max_doc(max_doc));
    }

    // Declared before `index_`, whose initializer uses the folder's path. Members are destroyed in
    // reverse order, so the folder also outlives the index.
    TestTempFolder folder_;
    Index index_;
};

// (document, frequency, positions) of every posting of the word.
using Posting = std::tuple<DocId, uint32_t, std::vector<uint32_t>>;

// Reads with the field's own record option, so postings of a field without positions come back
// with empty position lists. A word that the dictionary lacks gives an empty result, not a
// failure.
std::vector<Posting> postings_of(const SegmentReader& reader, Field field, std::string_view word) {
    const auto inverted = reader.inverted_index(field).value();
    auto postings =
        inverted->read_postings(Term::from_field_text(field, word), inverted->record_option());
    EXPECT_TRUE(postings.has_value()) << postings.error().display();
    std::vector<Posting> out;
    if (!postings->has_value()) {
        return out;
    }
    SegmentPostings& walk = **postings;
    // Stops at the TERMINATED_DOC sentinel. Postings cut short by damage end in the same way,
    // without an error, and the damage test below counts on that.
    for (DocId doc = walk.doc(); doc != TERMINATED_DOC; doc = walk.advance()) {
        std::vector<uint32_t> positions;
        walk.positions(positions);
        out.emplace_back(doc, walk.term_freq(), positions);
    }
    return out;
}

// Bodies in document id order, which makes the result a direct picture of the new numbering. It
// fetches each id below max_doc, without looking at deletes.
std::vector<std::string> stored_bodies(const SegmentReader& reader) {
    const StoreReader store = StoreReader::open(reader.store_file()).value();
    std::vector<std::string> bodies;
    for (DocId doc = 0; doc < reader.max_doc(); ++doc) {
        const Document document = store.get(doc).value();
        bodies.push_back(*document.get_first(BODY)->as_str());
    }
    return bodies;
}

std::vector<uint64_t> prices(const SegmentReader& reader) {
    const auto column = reader.fast_fields().single_reader<uint64_t>(PRICE).value();
    std::vector<uint64_t> values;
    for (DocId doc = 0; doc < reader.max_doc(); ++doc) {
        values.push_back(column.get(doc));
    }
    return values;
}

// Terms in the order of the dictionary, so an index into the result is the term's ordinal. The
// facet test relies on this.
std::vector<std::string> terms_of(const SegmentReader& reader, Field field) {
    std::vector<std::string> terms;
    for (const auto& term : field_terms(reader, field)) {
        terms.emplace_back(term.begin(), term.end());
    }
    return terms;
}

// Follows a merge through each kind of data it writes. "apple" is in both segments and in the
// deleted document, "cherry" in the deleted document and in B, and "gone" in the deleted document
// alone, so the three cases of a term losing a document are covered.
TEST_F(SegmentMergerTest, DeletedDocumentsLeaveAndTheOthersAreRenumbered) {
    const Segment a =
        segment({{"apple banana", 10}, {"gone cherry apple", 11}, {"banana banana date", 12}}, {1});
    const Segment b = segment({{"cherry elder", 20, "tea tea"}, {"apple fig apple", 21}});
    // Created before the merge, at Debug level, because the lines checked at the end are logged
    // while the merge runs.
    const ScopedLogCapture logs(Level::Debug);
    const auto merged = merge({a, b});
    ASSERT_TRUE(merged.has_value()) << merged.error().display();

    // A0 → 0, A2 → 1, B0 → 2, B1 → 3.
    EXPECT_EQ(merged->max_doc(), 4u);
    // The deletes are used up by the merge: the new segment has no alive bit set of its own to
    // apply.
    EXPECT_FALSE(merged->has_deletes());
    EXPECT_EQ(stored_bodies(*merged),
              (std::vector<std::string>{"apple banana", "banana banana date", "cherry elder",
                                        "apple fig apple"}));
    // Price 11 belonged to the deleted A1. The column is checked apart from the store because the
    // two are written by different steps from the same mapping.
    EXPECT_EQ(prices(*merged), (std::vector<uint64_t>{10, 12, 20, 21}));
    // "gone" was only in the deleted document.
    EXPECT_EQ(terms_of(*merged, BODY),
              (std::vector<std::string>{"apple", "banana", "cherry", "date", "elder", "fig"}));
    // Written once, A's documents before B's.
    EXPECT_EQ(postings_of(*merged, BODY, "apple"),
              (std::vector<Posting>{{0, 1, {0}}, {3, 2, {0, 2}}}));
    // A2 moves from id 2 to 1, and its positions 0 and 1 stay as they were: a merge renumbers
    // documents, not the tokens inside them.
    EXPECT_EQ(postings_of(*merged, BODY, "banana"),
              (std::vector<Posting>{{0, 1, {1}}, {1, 2, {0, 1}}}));
    // Held by the deleted A1 and by B0: one document left.
    EXPECT_EQ(merged->inverted_index(BODY).value()->doc_freq(Term::from_field_text(BODY, "cherry")),
              1u);
    EXPECT_EQ(postings_of(*merged, BODY, "cherry"), (std::vector<Posting>{{2, 1, {0}}}));

    // A field without positions: frequencies only.
    EXPECT_EQ(postings_of(*merged, TITLE, "tea"), (std::vector<Posting>{{2, 2, {}}}));

    // A norm here is the number of body tokens: "apple banana" has 2, "banana banana date" 3,
    // "cherry elder" 2 and "apple fig apple" 3.
    const FieldNormReader norms = merged->get_fieldnorms_reader(BODY).value();
    EXPECT_EQ((std::vector<uint32_t>{norms.fieldnorm(0), norms.fieldnorm(1), norms.fieldnorm(2),
                                     norms.fieldnorm(3)}),
              (std::vector<uint32_t>{2, 3, 2, 3}));

    for (const std::string_view line : {"write-fieldnorms", "write-postings", "write-fastfields",
                                        "write-storagefields", "close-serializer"}) {
        EXPECT_TRUE(logs.sink().contains(Level::Debug, line)) << line;
    }
}

TEST_F(SegmentMergerTest, CustomAliveSetNarrowsASegmentFurther) {
    const Segment a = segment({{"apple", 1}, {"gone", 2}, {"kept", 3}}, {1});
    const Segment b = segment({{"cherry", 4}, {"fig", 5}});
    const std::vector<Segment> segments{a, b};
    // Covers B's two documents, ids 0 and 1. Removing 0 leaves out "cherry", which B itself does
    // not record as deleted.
    BitSet narrowed = BitSet::with_max_value_and_full(2);
    narrowed.remove(0);
    // The first entry stays empty, so A is narrowed by nothing beyond its own `.del` file.
    std::vector<std::optional<AliveBitSet>> alive_sets(2);
    alive_sets[1] = AliveBitSet::from_bitset(narrowed);
    auto merger = IndexMerger::open_with_custom_alive_set(index_.schema(), index_.settings(),
                                                          segments, std::move(alive_sets));
    ASSERT_TRUE(merger.has_value()) << merger.error().display();
    // A has 3 documents less 1 deleted, B has 2 less 1 narrowed away: 2 + 1 = 3. The figure comes
    // from the readers; B's metadata would still say 2.
    EXPECT_EQ(merger->max_doc(), 3u);
    const auto merged = write(std::move(*merger));
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    EXPECT_EQ(stored_bodies(*merged), (std::vector<std::string>{"apple", "kept", "fig"}));
    // "cherry" has also left the dictionary, so the alive set reaches the postings as well as the
    // store.
    EXPECT_EQ(terms_of(*merged, BODY), (std::vector<std::string>{"apple", "fig", "kept"}));
}

// Two segments with one alive set are refused before a segment is opened.
TEST_F(SegmentMergerTest, AliveSetsMustPairWithSegments) {
    const std::vector<Segment> segments{segment({{"apple", 1}}), segment({{"fig", 2}})};
    const auto merger = IndexMerger::open_with_custom_alive_set(
        index_.schema(), index_.settings(), segments, std::vector<std::optional<AliveBitSet>>(1));
    ASSERT_FALSE(merger.has_value());
    EXPECT_EQ(merger.error().kind(), QuarrixError::Kind::InvalidArgument);
}

TEST_F(SegmentMergerTest, SegmentsWithoutAliveDocumentsAreNotOpened) {
    // Its metadata counts every document deleted and no `.del` file exists: opening it would
    // fail.
    const Segment emptied = write_segment(index_, documents({{"gone", 1}})).segment;
    // One document, one deleted: the metadata leaves 0 alive, and that count is what opening tests
    // before it creates a reader.
    const Segment meta_only = emptied.with_delete_meta(1, 1000);
    const Segment b = segment({{"fig", 2}});
    const auto merger =
        IndexMerger::open(index_.schema(), index_.settings(), std::vector<Segment>{meta_only, b});
    ASSERT_TRUE(merger.has_value()) << merger.error().display();
    // The remaining reader has ordinal 0 although its segment was second in the list.
    EXPECT_EQ(merger->readers().size(), 1u);
    const auto merged = write(std::move(*merger));
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    EXPECT_EQ(stored_bodies(*merged), std::vector<std::string>{"fig"});
}

// The metadata of both segments counts no alive document, 2 of 2 and 1 of 1 being deleted, so the
// merger holds no reader at all. The write still has to go through each step and leave files that
// can be opened.
TEST_F(SegmentMergerTest, AllDeletedMergeGivesAnEmptySegment) {
    const Segment a = segment({{"apple", 1, "x", {"/a"}}, {"banana", 2}}, {0, 1});
    const Segment b = segment({{"cherry", 3}}, {0});
    const auto merged = merge({a, b});
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    EXPECT_EQ(merged->max_doc(), 0u);
    for (const Field field : {BODY, TITLE, FACETS}) {
        SCOPED_TRACE(field.field_id());
        EXPECT_TRUE(terms_of(*merged, field).empty());
    }
    // The norms file still has an entry for the field, a column of length zero.
    EXPECT_EQ(merged->get_fieldnorms_reader(BODY).value().num_docs(), 0u);
    const StoreReader store = StoreReader::open(merged->store_file()).value();
    EXPECT_FALSE(store.iter_raw(std::nullopt).next().has_value());
    // With no value to take them from, the column reports 0 for both its minimum and its maximum.
    const auto price = merged->fast_fields().single_reader<uint64_t>(PRICE).value();
    EXPECT_EQ(price.min_value(), 0u);
    EXPECT_EQ(price.max_value(), 0u);
}

// A facet column stores term ordinals, which change when dictionaries are merged. B's
// "/fruit/cherry" now comes after A's "/fruit/apple", so B's old ordinal would point at another
// facet if the column were copied unchanged.
TEST_F(SegmentMergerTest, FacetOrdinalsFollowTheMergedDictionary) {
    const Segment a =
        segment({{"a", 1, "", {"/fruit/apple", "/veg"}}, {"b", 2, "", {"/gone"}}}, {1});
    const Segment b = segment({{"c", 3, "", {"/fruit/cherry"}}});
    const auto merged = merge({a, b});
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    const std::vector<std::string> terms = terms_of(*merged, FACETS);
    // The dictionary holds facets in encoded form, so the text is encoded before the search. A
    // missing facet would give the number of terms, which is no valid ordinal.
    const auto ordinal_of = [&](std::string_view text) {
        const std::string encoded = Facet::from_text(text).value().encoded_str();
        return static_cast<uint64_t>(std::ranges::find(terms, encoded) - terms.begin());
    };
    // "/gone" was held by the deleted A1 alone and must not take up an ordinal.
    EXPECT_EQ(std::ranges::find(terms, Facet::from_text("/gone").value().encoded_str()),
              terms.end());
    // Document 0 is A0 with two facets, document 1 is B0: A1 was deleted, so B starts at 1.
    const auto column = merged->fast_fields().facet_reader(FACETS).value();
    std::vector<uint64_t> doc0;
    std::vector<uint64_t> doc1;
    column.get_vals(0, doc0);
    column.get_vals(1, doc1);
    EXPECT_EQ(doc0, (std::vector<uint64_t>{ordinal_of("/fruit/apple"), ordinal_of("/veg")}));
    EXPECT_EQ(doc1, std::vector<uint64_t>{ordinal_of("/fruit/cherry")});
}

TEST_F(SegmentMergerTest, TokenCountsAreExactOnlyForSegmentsWithoutDeletes) {
    // Body tokens: A 1 + 4 + 3 (A1 deleted), B 2 + 3. Titles (no norms): A 1 + 4 + 3.
    const Segment a =
        segment({{"a", 1, "t"}, {"b b b b", 2, "t t t t"}, {"c c c", 3, "t t t"}}, {1});
    // B has no titles, so it adds nothing to the title total below.
    const Segment b = segment({{"d d", 4}, {"e e e", 5}});
    // The count is taken from readers directly, with no merge written.
    const std::vector<SegmentReader> readers{open_reader(a), open_reader(b)};
    // B exactly, A from the norms of its alive documents.
    EXPECT_EQ(merged_total_num_tokens(BODY, readers).value(), 4u + 5u);
    // A's 8 scaled by 2 / 3 and truncated: 5, although its alive documents hold 4.
    EXPECT_EQ(merged_total_num_tokens(TITLE, readers).value(), 5u);
}

// Damaged postings end early when read; a merge that met them and went on would write a
// segment short of the term's documents and let the damaged one be deleted.
TEST_F(SegmentMergerTest, PostingsEndingBeforeTheirDocumentsFailTheMerge) {
    // Titles keep frequencies only: no positions count to check the postings against at open.
    const Segment damaged = segment(std::vector<Doc>(300, Doc{"b", 1, "word"}));
    const Segment other = segment({{"b", 2, "word other"}});
    const auto inverted = open_reader(damaged).inverted_index(TITLE).value();
    const TermInfo info = inverted->get_term_info(Term::from_field_text(TITLE, "word")).value();
    // 300 documents make two full blocks of 128 and a rest of 44, so the skip data has the second
    // entry that is damaged below.
    ASSERT_EQ(info.doc_freq, 300u);
    const OwnedBytes term_bytes = inverted->postings_bytes(info).value();
    const std::string term(term_bytes.as_slice().begin(), term_bytes.as_slice().end());

    // The term opens with its skip data's length and one entry per full block, each starting
    // with the block's last document: the second one moved past the segment ends the postings
    // after the first block.
    // A one-byte VInt: its stop bit set.
    ASSERT_TRUE(static_cast<uint8_t>(term[0]) & 0x80);
    // The low seven bits of the byte are the length.
    const size_t skip_len = static_cast<uint8_t>(term[0]) & 0x7f;
    // The two entries have the same size, so half of the skip data is one entry.
    ASSERT_EQ(skip_len % 2, 0u);
    const std::filesystem::path path =
        folder_.path() / damaged.meta().relative_path(SegmentFileKind::Postings);
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The term's bytes are located by searching the whole file. They must occur exactly once, or
    // the change below could hit another term's postings.
    const size_t at = bytes.find(term);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(term, at + 1), std::string::npos);
    // The offset steps over the length byte (1), the first entry (skip_len / 2) and one byte more,
    // which lands on the second byte of the second entry's last document. The first entry is
    // untouched, so the first block still reads normally.
    bytes[at + 1 + skip_len / 2 + 1] = 9;
    // The temporary stream is closed at the end of this statement, so the damaged bytes are in the
    // file before it is opened again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // Confirms that the damage has the intended form: the reader gives the 128 documents of the
    // first block and stops without an error. The merge has to notice the shortfall by itself.
    ASSERT_EQ(postings_of(open_reader(damaged), TITLE, "word").size(), 128u);

    for (const bool with_deletes_too : {false, true}) {
        SCOPED_TRACE(with_deletes_too ? "with a deleted document" : "without deletes");
        // Document 3 lies in the first, still readable block. The message below must name 300 in
        // both runs: the postings are measured against the term's document frequency, deleted
        // documents included, not against the 299 alive ones.
        const Segment first = with_deletes_too ? with_deletes(damaged, {3}) : damaged;
        const auto merged = merge({first, other});
        ASSERT_FALSE(merged.has_value());
        EXPECT_EQ(merged.error().kind(), QuarrixError::Kind::DataCorruption);
        EXPECT_NE(merged.error().display().find("end after 128 of their 300 documents"),
                  std::string::npos)
            << merged.error().display();
    }
}

TEST(DeltaComputerTest, TurnsPositionsIntoGaps) {
    DeltaComputer deltas;
    // The first gap is counted from 0 and the others from the position before: 3 - 0 = 3, 7 - 3 =
    // 4, 8 - 7 = 1, 12 - 8 = 4.
    const std::vector<uint32_t> positions{3, 7, 8, 12};
    EXPECT_EQ(std::vector<uint32_t>(deltas.compute_delta(positions).begin(),
                                    deltas.compute_delta(positions).end()),
              (std::vector<uint32_t>{3, 4, 1, 4}));
    // The same computer has just handled four positions; none of those gaps may show in the result
    // for an empty list.
    EXPECT_TRUE(deltas.compute_delta({}).empty());
    // Longer than the initial list.
    std::vector<uint32_t> many(600);
    for (uint32_t i = 0; i < many.size(); ++i) {
        // Odd numbers 1, 3, 5 up to 1199: the first gap is 1 and the other 599 are 2, so the first
        // and the last result differ.
        many[i] = 2 * i + 1;
    }
    const std::span<const uint32_t> gaps = deltas.compute_delta(many);
    ASSERT_EQ(gaps.size(), 600u);
    EXPECT_EQ(gaps.front(), 1u);
    EXPECT_EQ(gaps.back(), 2u);
}

TEST(MergedDocCountTest, SumsInSixtyFourBitsAndRefusesTwoToTheThirtyOne) {
    // An empty `accepted` means that the sum must be refused. `total` labels the case and is also
    // the figure expected in the message, so it has to be the unwrapped sum.
    struct Case {
        std::vector<uint32_t> num_docs;
        std::optional<uint32_t> accepted;
        uint64_t total;
    };
    // The cases sit on both sides of the limit: 2,147,483,647 is the largest total accepted and
    // one document more is refused. No counts at all give 0, which a merge of fully deleted
    // segments depends on.
    const Case cases[] = {
        {{}, 0, 0},
        {{2'147'483'646, 1}, 2'147'483'647, 2'147'483'647},
        {{2'147'483'647, 1}, std::nullopt, 2'147'483'648},
        // In 32 bits these would wrap to 0 and pass.
        {{2'147'483'648u, 2'147'483'648u}, std::nullopt, 4'294'967'296},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        const auto count = merged_doc_count(c.num_docs);
        if (c.accepted) {
            EXPECT_EQ(count.value(), *c.accepted);
            continue;
        }
        ASSERT_FALSE(count.has_value());
        EXPECT_EQ(count.error().kind(), QuarrixError::Kind::InvalidArgument);
        // The text is compared to the letter, so a change of wording in merged_doc_count has to be
        // repeated here.
        EXPECT_EQ(count.error().text(),
                  fmt::format("The segment resulting from this merge would have {} docs,which "
                              "exceeds the limit 2147483648.",
                              c.total));
    }
}

// The same helpers over an index sorted by ascending price; merge() passes the index's settings
// on, so the merger sees the sort field.
class SortedMergeTest : public SegmentMergerTest {
  protected:
    SortedMergeTest() : SegmentMergerTest(IndexSettings{IndexSortByField{"price", Order::Asc}}) {}
};

// The price ranges 1 to 3 and 2 to 3 overlap, so placing one segment after the other would break
// the order, and the documents of the two have to be interleaved.
TEST_F(SortedMergeTest, OverlappingSegmentsAreMergedByValueWithTheHeapsTieOrder) {
    const Segment a = segment({{"zero one", 1}, {"zero three", 3}});
    const Segment b = segment({{"one two", 2}, {"one three", 3}});
    const auto merged = merge({a, b});
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    // Entries (0, 0), (0, 1), (1, 1), (1, 0): the tie between the 3s goes to B.
    EXPECT_EQ(stored_bodies(*merged),
              (std::vector<std::string>{"zero one", "one two", "one three", "zero three"}));
    EXPECT_EQ(prices(*merged), (std::vector<uint64_t>{1, 2, 3, 3}));
    // A's two documents end up at 0 and 3, with both of B's between them.
    EXPECT_EQ(postings_of(*merged, BODY, "zero"), (std::vector<Posting>{{0, 1, {0}}, {3, 1, {0}}}));
    EXPECT_EQ(postings_of(*merged, BODY, "one"),
              (std::vector<Posting>{{0, 1, {1}}, {1, 1, {0}}, {2, 1, {0}}}));
    // B's posting comes before A's although A has the lower ordinal: postings must follow the new
    // ids, not the order in which segments are read.
    EXPECT_EQ(postings_of(*merged, BODY, "three"),
              (std::vector<Posting>{{2, 1, {1}}, {3, 1, {1}}}));
}

// The segment with the higher prices is given first. The ranges 1 to 4 and 6 to 9 do not overlap,
// so once the readers are in order the documents follow segment by segment.
TEST_F(SortedMergeTest, ReadersAreOrderedByTheirMinimumThenStacked) {
    const Segment high = segment({{"six", 6}, {"nine", 9}});
    const Segment low = segment({{"one", 1}, {"four", 4}});
    const auto merger =
        IndexMerger::open(index_.schema(), index_.settings(), std::vector<Segment>{high, low});
    ASSERT_TRUE(merger.has_value()) << merger.error().display();
    // Minimum 1 goes before minimum 6, so `low` takes ordinal 0 already at opening, before a
    // mapping is computed.
    EXPECT_EQ(merger->readers().front().segment_id(), low.id());
    // `merger` is const, so this passes a copy to the helper, which consumes its argument.
    const auto merged = write(*merger);
    ASSERT_TRUE(merged.has_value()) << merged.error().display();
    EXPECT_EQ(stored_bodies(*merged), (std::vector<std::string>{"one", "four", "six", "nine"}));
}

// The index itself is unsorted and the unknown field is named in the settings handed to the
// merger, so the error comes from ordering the readers, before a new segment is created.
TEST_F(SegmentMergerTest, UnknownSortFieldFailsAtOpening) {
    IndexSettings settings;
    settings.sort_by_field = IndexSortByField{"missing", Order::Asc};
    const auto merger =
        IndexMerger::open(index_.schema(), settings, std::vector<Segment>{segment({{"a", 1}})});
    ASSERT_FALSE(merger.has_value());
    // The field name is shown in quotes, which belong to the expected text.
    EXPECT_EQ(merger.error().text(), "field to sort index by not found: \"missing\"");
}

}  // namespace
}  // namespace quarrix
