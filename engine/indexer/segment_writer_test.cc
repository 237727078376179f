/*
 * Generates random documents together with an in-memory model of what they should become, writes
 * them through the segment writer and compares the segment reader's answers with the model.
 * generate records the expected terms through ModelBuilder while it builds each document, and
 * expect_segment_matches walks the finished Model. The model is kept in order of addition, so the
 * check takes a new-to-old permutation, which lets one routine serve unsorted and sorted segments.
 * The later tests use a few hand-made documents for a refused budget, a refused document and mixed
 * text values.
 */
#include "engine/indexer/segment_writer.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/debug_fmt.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/fieldnorm/fieldnorm_code.h"
#include "engine/indexer/segment_testing.h"
#include "engine/schema/numeric_mapping.h"
#include "engine/store/reader.h"

namespace quarrix {
namespace {

using namespace segment_testing;
using ByteVec = std::vector<uint8_t>;

ByteVec bytes_of(std::string_view text) {
    return ByteVec(text.begin(), text.end());
}

// Most significant byte first, so that comparing keys byte by byte gives numeric order and the
// model's sorted maps list numbers as the term dictionary does. For 258, i = 6 shifts by 8 and
// gives 1, i = 7 shifts by 0 and gives 2, and the bytes before them are 0.
ByteVec u64_be(uint64_t value) {
    ByteVec bytes(8);
    for (size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * (7 - i)));
    }
    return bytes;
}

// Every kind of field the segment writer handles.
struct TestSchema {
    Schema schema;
    // These ids are written by hand and have to follow the order of the add calls in make_schema.
    // Adding or moving a field there means renumbering here.
    Field title{0};     // Text with positions and norms, stored.
    Field body{1};      // Text with frequencies and norms, not stored.
    Field kind{2};      // Text, documents only, no norms, stored.
    Field count{3};     // u64, indexed, single-valued fast, stored.
    Field category{4};  // Facet, stored.
    Field payload{5};   // Bytes, indexed, fast, stored.
    Field attrs{6};     // JSON with positions, stored.
};

// The three text fields each record a different amount (positions, frequencies, documents only),
// so the check meets each of its branches on the field's record option.
TestSchema make_schema() {
    SchemaBuilder builder;
    builder.add_text_field("title",
                           TextOptions{TextFieldIndexing{IndexRecordOption::Position, true}, true});
    builder.add_text_field("body", TextOptions{TextFieldIndexing{IndexRecordOption::Freq, true}});
    builder.add_text_field("kind",
                           TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false}, true});
    builder.add_field(FieldEntry::new_u64(
        "count",
        NumericOptions{.indexed = true, .fast = Cardinality::SingleValue, .stored = true}));
    builder.add_field(FieldEntry::new_facet("category", FacetOptions{.stored = true}));
    builder.add_field(FieldEntry::new_bytes(
        "payload", BytesOptions{.indexed = true, .fast = true, .stored = true}));
    builder.add_field(FieldEntry::new_json(
        "attrs", JsonObjectOptions{.stored = true,
                                   .indexing = TextFieldIndexing{IndexRecordOption::Position}}));
    // Only the schema is given here; the field handles keep the ids from their default
    // initializers.
    return TestSchema{std::move(builder).build()};
}

// What a segment must hold, by the order in which documents were added.
struct Model {
    // Field id → term value bytes → document → positions (none for the terms of values other
    // than text, whose frequency is then 0 in a field that keeps frequencies).
    std::map<uint32_t, std::map<ByteVec, std::map<DocId, std::vector<uint32_t>>>> postings;
    // Field id → occurrences recorded, tokens and values alike.
    std::map<uint32_t, uint64_t> total_num_tokens;
    // Field id → token count per document.
    std::map<uint32_t, std::vector<uint32_t>> token_counts;
    // As handed to the writer, with the body field included.
    std::vector<Document> documents;
    // As the document store must return them: the same values in the same order, less the body
    // field.
    std::vector<Document> stored;
    // Holds 0 for a document without a count, which is what the fast field is expected to read
    // there.
    std::vector<uint64_t> counts;
    std::vector<std::vector<ByteVec>> facets;  // The whole facets' terms, per document.
    std::vector<ByteVec> payloads;             // The first bytes value, per document.
};

struct ModelBuilder {
    // Positions continue over the values of one field (or JSON path) with a gap of one.
    void add_words(uint32_t field,
                   const ByteVec& prefix,
                   const std::vector<std::string>& words,
                   uint32_t& end_position,
                   DocId doc) {
        // With end_position at 0, two words get positions 0 and 1 and the end moves to 3, so the
        // next value starts at 3 and position 2 stays unused. A word repeated within the value
        // collects several positions under one document.
        for (size_t i = 0; i < words.size(); ++i) {
            ByteVec key = prefix;
            key.insert(key.end(), words[i].begin(), words[i].end());
            model.postings[field][key][doc].push_back(end_position + static_cast<uint32_t>(i));
        }
        end_position += static_cast<uint32_t>(words.size()) + 1;
        // Only real words are counted; the gap between values affects positions but neither this
        // total nor the norms.
        model.total_num_tokens[field] += words.size();
    }

    void add_term(uint32_t field, const ByteVec& key, DocId doc) {
        // The bare lookup is what creates the entry, with an empty position list. Adding the same
        // term to the same document again leaves one posting, while the total below still rises by
        // one.
        model.postings[field][key][doc];
        model.total_num_tokens[field] += 1;
    }

    Model model;
};

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        // After the last space find returns npos, which min clamps to the end of the text so that
        // the loop finishes. Runs of spaces give empty pieces, which are dropped: two spaces
        // between a and b still yield two words.
        const size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

// Documents from a fixed seed over small vocabularies, so that common terms run past a
// postings block of 128 documents.
Model generate(const TestSchema& s, DocId num_docs) {
    // The standard fixes the output of mt19937 for a given seed, while the library's distributions
    // may differ between implementations. Taking the remainder in pick keeps the documents the
    // same everywhere. Inserting or reordering a pick call changes all the data generated after
    // it.
    std::mt19937 rng(20240611);
    const std::vector<std::string> vocabulary = {"alpha", "beta", "gamma", "delta", "omega", "pi"};
    // Gives 0 up to n - 1; n must not be zero.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Both bounds are included: words(1, 4) adds pick(4), which is 0 to 3, to the minimum.
    auto words = [&](size_t min, size_t max) {
        std::string text;
        const size_t n = min + pick(max - min + 1);
        for (size_t i = 0; i < n; ++i) {
            text += (i ? " " : "") + vocabulary[pick(vocabulary.size())];
        }
        return text;
    };
    // The first facet is also an ancestor of the second, so one term can be reached both as a
    // whole facet and as a prefix.
    const std::vector<std::string> facet_texts = {"/a", "/a/b", "/c/d/e"};

    ModelBuilder builder;
    Model& m = builder.model;
    for (DocId doc = 0; doc < num_docs; ++doc) {
        Document document;
        // Declared outside the loop over values so that positions run on from one title to the
        // next. The token count is kept apart because the end position also contains the gaps.
        uint32_t title_end = 0;
        uint32_t title_tokens = 0;
        for (size_t v = 0, n = 1 + pick(2); v < n; ++v) {
            const std::string text = words(1, 4);
            document.add_field_value(s.title, Value::str(text));
            const auto split = split_words(text);
            title_tokens += static_cast<uint32_t>(split.size());
            builder.add_words(s.title.field_id(), {}, split, title_end, doc);
        }
        // Stays 0 for a document without a body, which must still have a norm.
        uint32_t body_tokens = 0;
        if (pick(3) != 0) {
            // Upper case on the way in: the default analyzer lowers it.
            std::string text = words(1, 6);
            // Split before the first letter is raised, so the model holds the lower-case terms
            // expected from the analyzer. The text has at least one word, which makes stepping one
            // past begin valid.
            const auto split = split_words(text);
            std::transform(text.begin(), text.begin() + 1, text.begin(), ::toupper);
            document.add_field_value(s.body, Value::str(text));
            body_tokens = static_cast<uint32_t>(split.size());
            uint32_t end = 0;
            builder.add_words(s.body.field_id(), {}, split, end, doc);
        }
        if (pick(2) == 0) {
            const std::string text = pick(2) ? "x" : "y";
            document.add_field_value(s.kind, Value::str(text));
            uint32_t end = 0;
            // The model notes position 0 here as for other text, but this field records documents
            // only, so the check never compares it.
            builder.add_words(s.kind.field_id(), {}, {text}, end, doc);
        }
        // A missing count and a count that was drawn as 0 look the same in the fast field. They
        // differ in the postings: only the second one adds a term.
        uint64_t count = 0;
        if (pick(5) != 0) {
            count = pick(20);
            document.add_field_value(s.count, Value::u64(count));
            builder.add_term(s.count.field_id(), u64_be(count), doc);
        }
        std::vector<ByteVec> facets;
        for (size_t v = 0, n = pick(3); v < n; ++v) {
            const Facet facet = *Facet::from_text(facet_texts[pick(facet_texts.size())]);
            document.add_field_value(s.category, Value::facet(facet));
            // The facet and every prefix of it are terms; the root is the empty term.
            const std::string& encoded = facet.encoded_str();
            builder.add_term(s.category.field_id(), {}, doc);
            // The bound includes the size so that the whole facet is added as well as its
            // prefixes. For an encoding of a, separator, b, the loop adds a at i = 1 and the full
            // three bytes at i = 3; with the root above, that makes three occurrences for one
            // facet.
            for (size_t i = 0; i <= encoded.size(); ++i) {
                if (i == encoded.size() || encoded[i] == FACET_SEP_BYTE) {
                    builder.add_term(s.category.field_id(), bytes_of(encoded.substr(0, i)), doc);
                }
            }
            facets.push_back(bytes_of(encoded));
        }
        // The check maps fast-field ordinals back to terms and expects them in byte order, not in
        // the order of addition. A facet drawn twice stays in the list twice.
        std::sort(facets.begin(), facets.end());
        // All the payloads are indexed and stored, but the fast field is expected to keep just the
        // first. It stays empty when the document has none.
        ByteVec first_payload;
        for (size_t v = 0, n = pick(3); v < n; ++v) {
            ByteVec bytes(1 + pick(3));
            for (uint8_t& b : bytes) {
                b = static_cast<uint8_t>(pick(4));
            }
            document.add_field_value(s.payload, Value::bytes(bytes));
            builder.add_term(s.payload.field_id(), bytes, doc);
            if (v == 0) {
                first_payload = bytes;
            }
        }
        if (pick(2) == 0) {
            JsonObject object;
            const uint32_t attrs = s.attrs.field_id();
            // Each path has its own running position, starting at 0 in every document. Text under
            // one path therefore never shifts the positions under another.
            std::map<std::string, uint32_t> path_ends;
            // A JSON text term is the path, the end-of-path byte, the code s and then the word.
            // The path's end position is passed by reference, so a second text under the same path
            // continues after the first.
            auto add_text = [&](const std::string& path, const std::string& text) {
                ByteVec prefix = bytes_of(path);
                prefix.push_back(JSON_END_OF_PATH);
                prefix.push_back('s');
                builder.add_words(attrs, prefix, split_words(text), path_ends[path], doc);
            };
            // For values other than text, the type code is followed by eight big-endian bytes of
            // the value mapped to u64. No position is recorded, and the path's running position
            // does not move.
            auto add_fast = [&](const std::string& path, uint8_t code, uint64_t mapped) {
                ByteVec key = bytes_of(path);
                key.push_back(JSON_END_OF_PATH);
                key.push_back(code);
                const ByteVec value = u64_be(mapped);
                key.insert(key.end(), value.begin(), value.end());
                builder.add_term(attrs, key, doc);
            };
            if (pick(2)) {
                const std::string text = words(1, 3);
                object["k"] = text;
                add_text("k", text);
            }
            if (pick(2)) {
                // Ranges from -3 to 3, so both branches below are exercised. Drawing 5 gives 2, a
                // term with code u; drawing 1 gives -2, which is mapped through i64_to_u64 and
                // takes code i.
                const int64_t n = static_cast<int64_t>(pick(7)) - 3;
                object["n"] = n;
                if (n >= 0) {
                    add_fast("n", 'u', static_cast<uint64_t>(n));
                } else {
                    add_fast("n", 'i', i64_to_u64(n));
                }
            }
            if (pick(2)) {
                object["f"] = 0.25;
                add_fast("f", 'f', f64_to_u64(0.25));
            }
            if (pick(2)) {
                // A string that parses as a date is expected as one date term, holding its Unix
                // time in seconds, and not as words.
                object["when"] = "2022-01-01T00:00:00Z";
                add_fast("when", 'd', i64_to_u64(1640995200));
            }
            if (pick(2)) {
                const std::string a = words(1, 2);
                const std::string b = words(1, 2);
                // The boolean becomes the u64 term 1 and the null adds nothing. Neither moves the
                // text position: if the first text has two words at 0 and 1, the second starts at
                // 3, just as with two adjacent texts.
                object["arr"] = nlohmann::json::array({a, true, nullptr, b});
                add_text("arr", a);
                add_fast("arr", 'u', 1);
                add_text("arr", b);
            }
            if (pick(2)) {
                const std::string text = words(1, 2);
                object["o"] = nlohmann::json::object({{"x", text}});
                // Nested keys are joined by a 0x01 byte. The hex escape stops before the x, which
                // is not a hex digit, so the literal has exactly the three bytes asked for.
                add_text(std::string("o\x01x", 3), text);
            }
            document.add_field_value(s.attrs, Value::json_object(object));
        }

        // Pushed for every document, zeros included, because the check indexes these lists by old
        // document id.
        m.token_counts[s.title.field_id()].push_back(title_tokens);
        m.token_counts[s.body.field_id()].push_back(body_tokens);
        // Copied before the document itself is moved into the model below.
        Document stored;
        for (const FieldValue& field_value : document.field_values()) {
            if (field_value.field != s.body) {
                stored.add(field_value);
            }
        }
        m.stored.push_back(stored);
        m.documents.push_back(std::move(document));
        m.counts.push_back(count);
        m.facets.push_back(std::move(facets));
        m.payloads.push_back(std::move(first_payload));
    }
    return m;
}

// Checks a segment against the model; `new_to_old` gives the segment's order.
void expect_segment_matches(const SegmentReader& reader,
                            const TestSchema& s,
                            const Model& m,
                            const std::vector<DocId>& new_to_old) {
    const DocId num_docs = static_cast<DocId>(m.documents.size());
    ASSERT_EQ(reader.max_doc(), num_docs);
    EXPECT_EQ(reader.num_docs(), num_docs);
    // The inverse permutation, needed because postings are modelled by old id but read by new id.
    // If new_to_old is {2, 0, 1}, old_to_new becomes {1, 2, 0}.
    std::vector<DocId> old_to_new(num_docs);
    for (DocId new_doc = 0; new_doc < num_docs; ++new_doc) {
        old_to_new[new_to_old[new_doc]] = new_doc;
    }

    for (const auto& [field_id, terms] : m.postings) {
        const Field field(field_id);
        SCOPED_TRACE(reader.schema().get_field_name(field));
        const auto inverted = reader.inverted_index(field);
        ASSERT_TRUE(inverted.has_value()) << inverted.error().display();
        const IndexRecordOption option = (*inverted)->record_option();
        std::vector<ByteVec> expected_keys;
        for (const auto& [key, docs] : terms) {
            expected_keys.push_back(key);
        }
        // Comparing the full lists catches surplus terms as well as missing ones. The map already
        // holds its keys in byte order, the order expected of the dictionary.
        ASSERT_EQ(field_terms(reader, field), expected_keys);

        for (const auto& [key, docs] : terms) {
            SCOPED_TRACE(debug_bytes(key));
            // The model keys are value bytes without field or type, so those come from the schema.
            // For the JSON field the key already contains the path and type code.
            const Term term = Term::create_bytes_term(
                reader.schema().get_field_entry(field).field_type().value_type(), field, key);
            // Positions are requested even from fields that record less; the tests on option below
            // limit what is compared.
            auto postings = (*inverted)->read_postings(term, IndexRecordOption::Position);
            ASSERT_TRUE(postings.has_value()) << postings.error().display();
            ASSERT_TRUE(postings->has_value());
            SegmentPostings& p = **postings;
            EXPECT_EQ(p.doc_freq(), docs.size());
            // Rebuilt as a map over new ids, because postings come in increasing new id and a sort
            // can put the old ids in a different order.
            std::map<DocId, std::vector<uint32_t>> expected;
            for (const auto& [old_doc, positions] : docs) {
                expected[old_to_new[old_doc]] = positions;
            }
            std::vector<uint32_t> positions;
            for (const auto& [doc, expected_positions] : expected) {
                ASSERT_EQ(p.doc(), doc);
                // The field's own option decides what can be compared: title is checked for
                // frequencies and positions, body for frequencies only, and kind for its documents
                // alone.
                if (has_freq(option)) {
                    EXPECT_EQ(p.term_freq(), expected_positions.size());
                }
                if (has_positions(option)) {
                    p.positions(positions);
                    EXPECT_EQ(positions, expected_positions);
                }
                p.advance();
            }
            // After one advance per expected document the list has to be exhausted, so an extra
            // posting fails here.
            EXPECT_EQ(p.doc(), TERMINATED_DOC);
        }
        // Counts occurrences, not postings, so a value repeated within a document counts each
        // time.
        EXPECT_EQ((*inverted)->total_num_tokens(), m.total_num_tokens.at(field_id));
    }

    // Only these two fields keep norms. The expected token count is encoded with fieldnorm_to_id,
    // so the comparison is between norm ids and not raw counts.
    for (const Field field : {s.title, s.body}) {
        const auto norms = reader.get_fieldnorms_reader(field);
        ASSERT_TRUE(norms.has_value()) << norms.error().display();
        for (DocId doc = 0; doc < num_docs; ++doc) {
            EXPECT_EQ(norms->fieldnorm_id(doc),
                      fieldnorm_to_id(m.token_counts.at(field.field_id())[new_to_old[doc]]))
                << doc;
        }
    }

    const auto counts = reader.fast_fields().single_reader<uint64_t>(s.count);
    ASSERT_TRUE(counts.has_value()) << counts.error().display();
    const auto facets = reader.fast_fields().facet_reader(s.category);
    ASSERT_TRUE(facets.has_value()) << facets.error().display();
    const auto payloads = reader.fast_fields().bytes(s.payload);
    ASSERT_TRUE(payloads.has_value()) << payloads.error().display();
    const auto category_index = reader.inverted_index(s.category);
    ASSERT_TRUE(category_index.has_value());
    const auto store = StoreReader::open(reader.store_file());
    ASSERT_TRUE(store.has_value()) << store.error().display();
    std::vector<uint64_t> ordinals;
    std::vector<uint8_t> facet_key;
    for (DocId doc = 0; doc < num_docs; ++doc) {
        SCOPED_TRACE(doc);
        const DocId old_doc = new_to_old[doc];
        EXPECT_EQ(counts->get(doc), m.counts[old_doc]);
        facets->get_vals(doc, ordinals);
        std::vector<ByteVec> doc_facets;
        for (const uint64_t ordinal : ordinals) {
            // Facet ordinals refer to the term dictionary of the same field's inverted index, so
            // they mean nothing until looked up there. The key buffer is reused between lookups,
            // and push_back takes a copy of it.
            ASSERT_TRUE((*category_index)->term_dictionary().ord_to_term(ordinal, facet_key));
            doc_facets.push_back(facet_key);
        }
        EXPECT_EQ(doc_facets, m.facets[old_doc]);
        const auto payload = payloads->get_bytes(doc);
        // A document without a payload must still give a value, namely an empty one.
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(ByteVec(payload->begin(), payload->end()), m.payloads[old_doc]);
        const auto stored = store->get(doc);
        ASSERT_TRUE(stored.has_value()) << stored.error().display();
        EXPECT_EQ(*stored, m.stored[old_doc]);
    }
}

// The order of a segment whose documents stayed as they were added, and the starting point for the
// sorted order.
std::vector<DocId> identity(DocId n) {
    std::vector<DocId> ids(n);
    for (DocId i = 0; i < n; ++i) {
        ids[i] = i;
    }
    return ids;
}

TEST(SegmentWriter, ASegmentReadsBackAsTheModelOfItsDocuments) {
    const TestSchema s = make_schema();
    // With 300 documents, a term found in nearly all of them fills two blocks of 128 and leaves a
    // partial one.
    const Model m = generate(s, 300);
    TestTempFolder folder;
    const Index index = make_index(folder.path(), s.schema);
    const WrittenSegment written = write_segment(index, m.documents);
    std::vector<Opstamp> expected_opstamps;
    for (size_t i = 0; i < m.documents.size(); ++i) {
        // The operations written by write_segment are expected to be numbered from 100 upwards.
        expected_opstamps.push_back(100 + i);
    }
    EXPECT_EQ(written.opstamps, expected_opstamps);
    const SegmentReader reader = open_reader(written.segment);
    expect_segment_matches(reader, s, m, identity(300));
    // Without a sort order no temporary store may remain beside the segment, in contrast to the
    // sorted test below.
    EXPECT_FALSE(std::filesystem::exists(
        folder.path() / written.segment.meta().relative_path(SegmentFileKind::TempStore)));
}

TEST(SegmentWriter, ASortedIndexWritesItsSegmentsInSortOrder) {
    const TestSchema s = make_schema();
    const Model m = generate(s, 300);
    TestTempFolder folder;
    const Index index =
        make_index(folder.path(), s.schema, IndexSettings{IndexSortByField{"count", Order::Desc}});
    const WrittenSegment written = write_segment(index, m.documents);

    std::vector<DocId> new_to_old = identity(300);
    // Counts lie between 0 and 19, so 300 documents have many ties, and those must keep the order
    // of addition. With counts 5, 9, 5 the result is 1, 0, 2; an unstable sort could swap the last
    // two.
    std::stable_sort(new_to_old.begin(), new_to_old.end(),
                     [&](DocId a, DocId b) { return m.counts[a] > m.counts[b]; });
    std::vector<Opstamp> expected_opstamps;
    for (const DocId old_doc : new_to_old) {
        // Opstamps must move with their documents: the order 1, 0, 2 gives 101, 100, 102.
        expected_opstamps.push_back(100 + old_doc);
    }
    EXPECT_EQ(written.opstamps, expected_opstamps);
    const SegmentReader reader = open_reader(written.segment);
    expect_segment_matches(reader, s, m, new_to_old);
    // The documents went to the temporary store first, in the order of addition.
    const auto temp = written.segment.open_read(SegmentFileKind::TempStore);
    ASSERT_TRUE(temp.has_value());
    const auto temp_store = StoreReader::open(*temp);
    ASSERT_TRUE(temp_store.has_value());
    // Id 0 is the first document added here, whereas in the final store it is the one with the
    // highest count. The expected form has no body, so that field is already left out of the
    // temporary store.
    EXPECT_EQ(*temp_store->get(0), m.stored[0]);
}

TEST(SegmentWriter, ABudgetTooSmallFailsBeforeAnyFileExists) {
    const TestSchema s = make_schema();
    TestTempFolder folder;
    const Index index = make_index(folder.path(), s.schema);
    const Segment segment = index.new_segment();
    const auto writer = SegmentWriter::for_segment(49154, segment, s.schema);
    ASSERT_FALSE(writer.has_value());
    EXPECT_EQ(writer.error().kind(), QuarrixError::Kind::InvalidArgument);
    // The refusal has to come before any file is created, so each name the segment lists is looked
    // up on disk.
    for (const std::string& name : segment.meta().list_files()) {
        EXPECT_FALSE(std::filesystem::exists(folder.path() / name)) << name;
    }
}

TEST(SegmentWriter, ADocumentThatDoesNotFitTheSchemaIsRefusedAlone) {
    const TestSchema s = make_schema();
    TestTempFolder folder;
    const Index index = make_index(folder.path(), s.schema);
    const Segment segment = index.new_segment();
    auto writer = SegmentWriter::for_segment(TEST_MEMORY_BUDGET, segment, s.schema);
    ASSERT_TRUE(writer.has_value());
    Document good;
    good.add_field_value(s.count, Value::u64(4));
    good.add_field_value(s.title, Value::str("kept"));
    Document bad;
    // The valid title comes before the wrongly typed count. A writer that indexed values before
    // checking the whole document would leave the term lost behind, which the term list below
    // would reveal.
    bad.add_field_value(s.title, Value::str("lost"));
    bad.add_field_value(s.count, Value::str("4"));
    ASSERT_TRUE(writer->add_document(AddOperation{10, good}).has_value());
    const auto refused = writer->add_document(AddOperation{11, bad});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), QuarrixError::Kind::SchemaError);
    EXPECT_EQ(refused.error().text(), "Expected a U64 for field \"count\"");
    ASSERT_TRUE(writer->add_document(AddOperation{12, good}).has_value());
    // The refused document takes no id, so the one with opstamp 12 gets id 1.
    EXPECT_EQ(writer->max_doc(), 2u);

    // Finalizing consumes the writer, which must not be used afterwards.
    const auto opstamps = std::move(*writer).finalize();
    ASSERT_TRUE(opstamps.has_value()) << opstamps.error().display();
    EXPECT_EQ(*opstamps, (std::vector<Opstamp>{10, 12}));
    // The segment handle was made before any document was added, so the final count is attached
    // before opening.
    const SegmentReader reader = open_reader(segment.with_max_doc(2));
    EXPECT_EQ(field_terms(reader, s.title), std::vector<ByteVec>{bytes_of("kept")});
    const auto counts = reader.fast_fields().single_reader<uint64_t>(s.count);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(counts->get(1), 4u);
    const auto store = StoreReader::open(reader.store_file());
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(*store->get(1), good);
}

TEST(SegmentWriter, TextValuesNormsAndStoredForms) {
    const TestSchema s = make_schema();
    TestTempFolder folder;
    const Index index = make_index(folder.path(), s.schema);
    Document two_values;
    two_values.add_field_value(s.title, Value::str("a b"));
    two_values.add_field_value(s.title, Value::u64(9));  // Not text: ignored, yet stored.
    two_values.add_field_value(s.title, Value::str("c"));
    Document pre_tokenized;
    // Supplies one token for a two-word text, so the test can tell given tokens from a fresh
    // analysis: the norm must be 1, and text must not appear as a term.
    pre_tokenized.add_field_value(s.title, Value::pre_tok_str(PreTokenizedString{
                                               "Given Text", {Token{0, 5, 0, "given", 1}}}));
    pre_tokenized.add_field_value(s.body, Value::str("not stored"));
    const Document empty;
    const WrittenSegment written = write_segment(index, {two_values, pre_tokenized, empty});
    const SegmentReader reader = open_reader(written.segment);

    const auto title_norms = reader.get_fieldnorms_reader(s.title);
    ASSERT_TRUE(title_norms.has_value());
    // Two tokens from the first value and one from the last; the number between them adds none.
    EXPECT_EQ(title_norms->fieldnorm(0), 3u);
    EXPECT_EQ(title_norms->fieldnorm(1), 1u);
    EXPECT_EQ(title_norms->fieldnorm(2), 0u);
    const auto body_norms = reader.get_fieldnorms_reader(s.body);
    ASSERT_TRUE(body_norms.has_value());
    EXPECT_EQ(body_norms->fieldnorm(0), 0u);
    EXPECT_EQ(body_norms->fieldnorm(1), 2u);

    EXPECT_EQ(
        field_terms(reader, s.title),
        (std::vector<ByteVec>{bytes_of("a"), bytes_of("b"), bytes_of("c"), bytes_of("given")}));
    const auto title = reader.inverted_index(s.title);
    auto c =
        (*title)->read_postings(Term::from_field_text(s.title, "c"), IndexRecordOption::Position);
    ASSERT_TRUE(c.has_value() && c->has_value());
    std::vector<uint32_t> positions;
    (*c)->positions(positions);
    // The first value takes 0 and 1, and the gap moves the next start to 3. The ignored number
    // adds no gap of its own, or c would be further on.
    EXPECT_EQ(positions, (std::vector<uint32_t>{3}));

    const auto store = StoreReader::open(reader.store_file());
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(*store->get(0), two_values);
    // Only the original text is kept: the tokens are dropped from the stored form, and the body is
    // not stored at all.
    Document pre_tokenized_stored;
    pre_tokenized_stored.add_field_value(s.title, Value::str("Given Text"));
    EXPECT_EQ(*store->get(1), pre_tokenized_stored);
    // A document without values still takes an id and an entry in the store.
    EXPECT_EQ(*store->get(2), empty);
}

}  // namespace
}  // namespace quarrix
