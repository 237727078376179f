/*
 * Feeds tokens and whole terms to the postings writers, serializes the result into in-memory files
 * and reads terms, documents, frequencies and positions back from them. `SegmentUnderConstruction`
 * holds what one run shares: the schema, a writer per field, one indexing context for all fields
 * and the output files. Indexing has to come before `serialize`, and reading a term back after it,
 * because the files are filled only by that call. Small helpers build schemas, norm files and the
 * expected warning, and a failing file handle and a write limit drive the error paths.
 */
#include "engine/postings/postings_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/log.h"
#include "engine/postings/postings_testing.h"
#include "engine/schema/field_entry.h"
#include "engine/tokenizer/pre_tokenized.h"
#include "engine/tokenizer/tokenizer_manager.h"

namespace quarrix {
namespace {

using postings_testing::collect_docs;
using postings_testing::InvertedIndexFiles;

// Spelled out here on its own instead of being taken from the writer, so a change of the logged
// wording shows up as a failing comparison.
constexpr std::string_view LONG_TOKEN_WARNING =
    "A token exceeding MAX_TOKEN_LEN ({}>{}) was dropped. Search for MAX_TOKEN_LEN in the "
    "documentation for more information.";

// `len` and `max` are measured alike: token bytes against `MAX_TOKEN_LEN` for a text field, whole
// key bytes against `TermHashMap::MAX_KEY_LEN` for a JSON field.
std::string long_token_warning(size_t len, size_t max) {
    return fmt::format(fmt::runtime(LONG_TOKEN_WARNING), len, max);
}

// The tokenizer name only goes into the schema entry. `index_values` takes its analyzer from its
// own argument, so a test that changes one has to think of the other.
TextOptions text_indexed(IndexRecordOption record, std::string tokenizer = "default") {
    return TextOptions{TextFieldIndexing{record, true, std::move(tokenizer)}, false};
}

Bytes bytes_of(const std::string& text) {
    return as_bytes(text);
}

// A `.fieldnorm` body with one section per given field, each its ids as they are.
FieldNormReaders fieldnorm_file(const std::vector<std::pair<Field, std::vector<uint8_t>>>& fields,
                                std::shared_ptr<const FileHandle>* handle = nullptr) {
    MemoryFile body;
    CompositeWrite write(std::make_unique<MemoryFileWriter>(body));
    for (const auto& [field, ids] : fields) {
        EXPECT_TRUE(write.for_field(field.field_id()).write_all(ids).has_value());
    }
    // The writer refers to `body`, so it has to be closed before the bytes are moved out on the
    // next line; the table that locates the sections would otherwise be lost.
    EXPECT_TRUE(std::move(write).close().has_value());
    const FileSlice slice = FileSlice::from_vec(std::move(body.bytes));
    // Hands out the handle behind the slice so that a test can wrap it and open the same bytes
    // again with other read behaviour.
    if (handle != nullptr) {
        *handle = slice.handle();
    }
    return FieldNormReaders::open(slice).value();
}

// A segment being built over one schema, and its inverted index written in memory.
class SegmentUnderConstruction {
  public:
    // `writers_` is built from the member `schema_`, since the parameter has been moved from by
    // then. This relies on `schema_` being declared before `writers_`.
    explicit SegmentUnderConstruction(Schema schema)
        : schema_(std::move(schema)), writers_(PerFieldPostingsWriter::for_schema(schema_)) {}

    // Indexes each text value of `field` in `doc` with one indexing position for them all.
    IndexingPosition index_values(Field field,
                                  DocId doc,
                                  const std::vector<std::string>& values,
                                  const std::string& analyzer = "default") {
        const TextAnalyzer text_analyzer = TokenizerManager().get(analyzer).value();
        // Declared outside the loop: its `end_position` is what makes the next value continue
        // after the previous one. A new document needs a new one, which each call of this method
        // gives it.
        IndexingPosition position;
        Term term = Term::with_type_and_field(Type::Str, field);
        for (const std::string& value : values) {
            BoxTokenStream stream = text_analyzer.token_stream(value);
            writers_.get_for_field(field).index_text(doc, *stream, term, context_, position);
            // `index_text` must cut the buffer back to the 5 head bytes. Bytes left over from one
            // value would become part of the prefix of every token in the next.
            EXPECT_EQ(term.len(), Term::HEADER_LEN);
        }
        return position;
    }

    // Bypasses the analyzers, so a test can choose token lengths, positions and position lengths
    // freely. The bytes already in `term_buffer` are the prefix of each key, which is how a JSON
    // path gets in, and the caller decides through `position` whether two calls belong to one
    // document.
    void index_tokens(Field field,
                      DocId doc,
                      Term& term_buffer,
                      std::vector<Token> tokens,
                      IndexingPosition& position) {
        PreTokenizedStream stream(PreTokenizedString{"", std::move(tokens)});
        writers_.get_for_field(field).index_text(doc, stream, term_buffer, context_, position);
    }

    // The writer is chosen by the field id inside the term, so term and writer cannot disagree.
    // The result is empty when the key is too long to be stored.
    std::optional<UnorderedTermId> subscribe(DocId doc, uint32_t position, const Term& term) {
        return writers_.get_for_field(term.field()).subscribe(doc, position, term, context_);
    }

    // The count kept by the writer in memory, as opposed to `files().total_num_tokens`, which
    // reads the number that was written.
    uint64_t total_num_tokens(Field field) const {
        return writers_.get_for_field(field).total_num_tokens();
    }

    // Without norms given, the readers come from a composite file that has no section for any
    // field; serialization has to succeed with that too.
    Result<TermOrdinalMaps> serialize(std::optional<OldToNewDocIds> doc_id_map = std::nullopt,
                                      const FieldNormReaders& fieldnorms = no_fieldnorms()) {
        InvertedIndexSerializer serializer = files_.serializer(schema_);
        auto ordinals =
            serialize_postings(context_, writers_, fieldnorms, doc_id_map, schema_, serializer);
        // The serializer is closed only after success. After an error it is dropped as it stands,
        // and `files_` keeps whatever had been written up to then, which the failure tests look
        // at.
        if (ordinals) {
            EXPECT_TRUE(std::move(serializer).close().has_value());
        }
        return ordinals;
    }

    // A written term's postings, read with everything its field records.
    SegmentPostings read(Field field, Bytes value) const {
        const std::optional<TermInfo> info = files_.term_info(field, value);
        EXPECT_TRUE(info.has_value());
        const IndexRecordOption option = record_option(field);
        // The first option says what the field's postings hold, the second what the caller wants
        // decoded. A missing term has already failed the expectation above, and the default
        // `TermInfo` merely avoids reading an empty optional.
        return files_.read_postings(field, info.value_or(TermInfo{}), option, option);
    }
    // A freshly opened cursor already stands on its first document, so there is no `advance` here,
    // and positions in later documents are not looked at.
    std::vector<uint32_t> positions_in_first_doc(Field field, const std::string& value) const {
        SegmentPostings postings = read(field, bytes_of(value));
        std::vector<uint32_t> positions;
        postings.positions(positions);
        return positions;
    }

    // Fields without text indexing options, such as numbers, facets and text that is not indexed,
    // fall back to `Basic`, which matches the documents-only recording they get.
    IndexRecordOption record_option(Field field) const {
        const TextFieldIndexing* indexing =
            schema_.get_field_entry(field).field_type().text_indexing();
        return indexing != nullptr ? indexing->record : IndexRecordOption::Basic;
    }
    const InvertedIndexFiles& files() const { return files_; }
    // Mutable access lets a test set a write limit on a file before `serialize` runs.
    InvertedIndexFiles& files() { return files_; }
    IndexingContext& context() { return context_; }

  private:
    static FieldNormReaders no_fieldnorms() { return fieldnorm_file({}); }

    Schema schema_;
    PerFieldPostingsWriter writers_;
    // The table starts with 1024 buckets, small enough for a test to make it grow. All fields
    // share this one context, so unordered term ids run on across fields.
    IndexingContext context_{1024};
    InvertedIndexFiles files_;
};

// The single field gets id 0, which is why the tests built on this schema address it as
// `Field(0)`.
Schema one_text_field(IndexRecordOption record, std::string tokenizer = "default") {
    SchemaBuilder builder;
    builder.add_text_field("body", text_indexed(record, std::move(tokenizer)));
    return std::move(builder).build();
}

TEST(PostingsWriter, LaterValuesOfADocumentFollowTheEarlierOnes) {
    struct Case {
        const char* name;
        std::vector<std::string> values;
        std::vector<std::pair<std::string, uint32_t>> positions;
        uint32_t num_tokens;
    };
    // In "a b" the last token ends at 2 and the gap of 1 is added, so "c" lands on 3, while the
    // token count stays 3 because the gap is not a token. A value that yields no token adds no gap
    // either: "c" is still at 3 with an empty value between, and "a" is at 0 after an empty first
    // value.
    const Case cases[] = {
        {"two values", {"a b", "c"}, {{"a", 0}, {"b", 1}, {"c", 3}}, 3},
        // A value without tokens leaves the end where it was (it used to restart at 1).
        {"an empty value between", {"a b", "", "c"}, {{"a", 0}, {"b", 1}, {"c", 3}}, 3},
        {"punctuation only between", {"a b", "?!", "c"}, {{"a", 0}, {"b", 1}, {"c", 3}}, 3},
        {"an empty first value", {"", "a"}, {{"a", 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentUnderConstruction segment(one_text_field(IndexRecordOption::Position));
        const IndexingPosition position = segment.index_values(Field(0), 0, c.values);
        EXPECT_EQ(position.num_tokens, c.num_tokens);
        ASSERT_TRUE(segment.serialize().has_value());
        for (const auto& [text, expected] : c.positions) {
            EXPECT_EQ(segment.positions_in_first_doc(Field(0), text),
                      std::vector<uint32_t>{expected})
                << text;
        }
    }
}

TEST(PostingsWriter, TermsTakeIdsInTokenOrderWhileTheTableGrows) {
    // Enough distinct words to double the 1024-bucket table twice in the middle of one value;
    // the first word comes back at the end.
    std::string text;
    std::vector<std::string> words;
    for (int i = 0; i < 1000; ++i) {
        words.push_back("w" + std::to_string(i));
        text += words.back() + " ";
    }
    text += "w0";
    SegmentUnderConstruction segment(one_text_field(IndexRecordOption::Position));
    const IndexingPosition position = segment.index_values(Field(0), 0, {text});
    EXPECT_EQ(position.num_tokens, 1001u);
    EXPECT_EQ(segment.total_num_tokens(Field(0)), 1001u);
    // 1024 doubled twice is 4096, so this confirms that the text really made the table grow and
    // the checks below are not run on an untouched table.
    EXPECT_GE(segment.context().term_index.capacity(), 4096u);

    size_t id = 0;
    // Walked before serialization, when entries come in the order they were inserted: the ids must
    // be 0, 1, 2 and so on without holes. The repeated "w0" gets no second entry, so 1001 tokens
    // leave 1000 terms.
    for (const TermHashMap::Entry& entry : segment.context().term_index) {
        ASSERT_LT(id, words.size());
        EXPECT_EQ(entry.term_id, id);
        EXPECT_EQ(entry.key.subspan(Term::HEADER_LEN).size(), words[id].size());
        EXPECT_TRUE(std::ranges::equal(entry.key.subspan(Term::HEADER_LEN), bytes_of(words[id])))
            << words[id];
        ++id;
    }
    EXPECT_EQ(id, words.size());
    ASSERT_TRUE(segment.serialize().has_value());
    // Position 0 was recorded before the table grew and 1000 after it, so having both shows that
    // the term's recorder was carried over intact.
    EXPECT_EQ(segment.positions_in_first_doc(Field(0), "w0"), (std::vector<uint32_t>{0, 1000}));
    EXPECT_EQ(segment.positions_in_first_doc(Field(0), "w999"), std::vector<uint32_t>{999});
}

TEST(PostingsWriter, OverLongTokensAreDroppedWithAWarning) {
    SegmentUnderConstruction segment(one_text_field(IndexRecordOption::Position));
    const std::string longest(MAX_TOKEN_LEN, 'x');
    const std::string too_long(MAX_TOKEN_LEN + 1, 'y');
    // Must be in place before the tokens are indexed, because the warning is logged during
    // `index_text`, not when the segment is written.
    ScopedLogCapture capture(Level::Warn);
    IndexingPosition position;
    Term term = Term::with_type_and_field(Type::Str, Field(0));
    // The first token makes a key of exactly 5 + 65530 = 65535 bytes and is kept; the second is
    // one byte longer and is dropped.
    segment.index_tokens(
        Field(0), 0, term,
        {Token{0, 0, 0, longest, 1}, Token{0, 0, 1, too_long, 1}, Token{0, 0, 2, "z", 1}},
        position);
    EXPECT_EQ(position.num_tokens, 2u);
    EXPECT_EQ(segment.total_num_tokens(Field(0)), 2u);
    const auto lines = capture.sink().lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, "quarrix::postings::postings_writer");
    EXPECT_EQ(lines[0].message, long_token_warning(MAX_TOKEN_LEN + 1, MAX_TOKEN_LEN));

    ASSERT_TRUE(segment.serialize().has_value());
    EXPECT_EQ(segment.positions_in_first_doc(Field(0), longest), std::vector<uint32_t>{0});
    // "z" stays at position 2: a dropped token leaves a hole, and the tokens after it are not
    // moved up. Only the count skips it, giving 2 instead of 3.
    EXPECT_EQ(segment.positions_in_first_doc(Field(0), "z"), std::vector<uint32_t>{2});
    EXPECT_FALSE(segment.files().term_info(Field(0), bytes_of(too_long)).has_value());
}

// A position is recorded as position + 1 in 32 bits, 0 ending a document's list: the last
// recordable position must read back, one past it must be dropped, never wrap.
TEST(PostingsWriter, TokensPastTheLastRecordablePositionAreDroppedWithAWarning) {
    // 0xFFFFFFFE + 1 is 0xFFFFFFFF, the largest 32-bit value. Position 0xFFFFFFFF would be stored
    // as 0 and be taken for the end of the document's list.
    constexpr uint64_t LAST = 0xFFFFFFFEu;
    struct Case {
        size_t position;
        size_t position_length;
        bool recorded;
    };
    // The end of a token, position plus length, counts and not just its start: LAST - 1 with
    // length 1 ends at LAST and is kept, LAST with length 1 ends one past it and is dropped. The
    // larger values catch arithmetic that is too narrow: 1 << 40 cut to 32 bits is 0, and 5 +
    // SIZE_MAX wraps to 4 in 64 bits, so both could pass for small positions.
    const Case cases[] = {
        {LAST - 1, 1, true},           {LAST, 1, false},     {0xFFFFFFFFu, 1, false},
        {uint64_t{1} << 40, 1, false}, {SIZE_MAX, 1, false}, {5, SIZE_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} + {}", c.position, c.position_length));
        SegmentUnderConstruction segment(one_text_field(IndexRecordOption::Position));
        ScopedLogCapture capture(Level::Warn);
        IndexingPosition position;
        Term term = Term::with_type_and_field(Type::Str, Field(0));
        segment.index_tokens(
            Field(0), 0, term,
            {Token{0, 0, 0, "a", 1}, Token{0, 0, c.position, "far", c.position_length}}, position);
        // A second document holds "far" at an ordinary position. It keeps the term in the
        // dictionary when the first occurrence is dropped, so that `read` finds it, and it would
        // come out damaged if a wrapped position had ended the first document's list early.
        IndexingPosition next_document;
        segment.index_tokens(Field(0), 1, term, {Token{0, 0, 3, "far", 1}}, next_document);
        EXPECT_EQ(capture.sink().lines().size(), c.recorded ? 0u : 1u);
        ASSERT_TRUE(segment.serialize().has_value());
        SegmentPostings postings = segment.read(Field(0), bytes_of("far"));
        std::vector<std::pair<DocId, std::vector<uint32_t>>> seen;
        for (DocId doc = postings.doc(); doc != TERMINATED_DOC; doc = postings.advance()) {
            // A dropped occurrence must leave no trace of its document, not even an entry with a
            // frequency of zero.
            ASSERT_GT(postings.term_freq(), 0u);
            std::vector<uint32_t> positions;
            postings.positions(positions);
            seen.emplace_back(doc, positions);
        }
        if (c.recorded) {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0],
                      (std::pair<DocId, std::vector<uint32_t>>{0, {uint32_t(c.position)}}));
            EXPECT_EQ(seen[1].first, 1u);
        } else {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].first, 1u);
            EXPECT_EQ(seen[0].second, std::vector<uint32_t>{3});
        }
    }
}

Schema json_schema(std::optional<IndexRecordOption> record) {
    SchemaBuilder builder;
    JsonObjectOptions options;
    // Without a record option the JSON entry keeps the default indexing of `JsonObjectOptions`.
    if (record) {
        options.indexing = TextFieldIndexing{*record, true, "default"};
    }
    builder.add_field(FieldEntry::new_json("attributes", options));
    return std::move(builder).build();
}

// The term buffer of a JSON text leaf under `path`: the head, the path, 0 and the code 's'.
Term json_str_prefix(Field field, const std::string& path) {
    Term term = Term::with_type_and_field(Type::Json, field);
    term.append_bytes(bytes_of(path));
    term.append_bytes(std::vector<uint8_t>{JSON_END_OF_PATH, type_code(Type::Str)});
    return term;
}

TEST(PostingsWriter, JsonTokensAreMeasuredOnTheirWholeKey) {
    SegmentUnderConstruction segment(json_schema(IndexRecordOption::Freq));
    // 5 head bytes, the path "a", 0 and 's': 8 bytes before the token.
    Term term = json_str_prefix(Field(0), "a");
    // 65535 - 8 = 65527 token bytes fill the key exactly.
    const std::string fits(TermHashMap::MAX_KEY_LEN - 8, 'f');
    // This token would pass in a text field, where the head takes only 5 bytes. Here the key would
    // be 8 + 65530 = 65538 bytes, over the 65535 the table stores, so the limit has to be applied
    // to the key.
    const std::string too_long(MAX_TOKEN_LEN, 'g');
    ScopedLogCapture capture(Level::Warn);
    IndexingPosition position;
    segment.index_tokens(Field(0), 0, term, {Token{0, 0, 0, fits, 1}, Token{0, 0, 1, too_long, 1}},
                         position);
    EXPECT_EQ(term.len(), 8u);
    EXPECT_EQ(position.num_tokens, 1u);
    EXPECT_EQ(segment.total_num_tokens(Field(0)), 1u);
    const auto lines = capture.sink().lines();
    ASSERT_EQ(lines.size(), 1u);
    // Both numbers in the warning are key lengths here, 65538 and 65535, not token lengths.
    EXPECT_EQ(lines[0].message, long_token_warning(8 + MAX_TOKEN_LEN, TermHashMap::MAX_KEY_LEN));
    // The rejected key must not leave an entry behind in the table.
    EXPECT_EQ(segment.context().term_index.len(), 1u);
}

TEST(PostingsWriter, JsonStringsAndOtherValuesGoToTheirOwnRecorders) {
    SegmentUnderConstruction segment(json_schema(IndexRecordOption::Position));
    for (const DocId doc : {0u, 3u}) {
        Term prefix = json_str_prefix(Field(0), "a");
        IndexingPosition position;
        segment.index_tokens(Field(0), doc, prefix, {Token{0, 5, 0, "hello", 1}}, position);
        Term number = Term::with_type_and_field(Type::Json, Field(0));
        // Path "a", the end-of-path byte, the type code 'u' and the value 1 as eight bytes,
        // highest first, so that byte order is also numeric order.
        number.append_bytes(
            std::vector<uint8_t>{'a', JSON_END_OF_PATH, 'u', 0, 0, 0, 0, 0, 0, 0, 1});
        // Subscribed twice for the same document: both occurrences are counted, but a
        // documents-only recorder lists the document once, as `collect_docs` confirms below.
        segment.subscribe(doc, 0, number);
        segment.subscribe(doc, 0, number);
    }
    // Two string occurrences and four number occurrences.
    EXPECT_EQ(segment.total_num_tokens(Field(0)), 6u);
    // Terms that are not JSON terms are passed over when written.
    for (const std::vector<uint8_t>& value : std::vector<std::vector<uint8_t>>{
             {'n', 'o', 'p', 'a', 't', 'h'},        // no end of path
             {0xFF, JSON_END_OF_PATH, 's', 'x'},    // a path that is not UTF-8
             {'a', JSON_END_OF_PATH},               // no type code
             {'a', JSON_END_OF_PATH, 'z', 'x'}}) {  // an unknown type code
        // `subscribe` does not look at the key's layout, so these terms do enter the table and are
        // recorded for document 1. They are filtered out by `serialize`, which reads the path and
        // the type code. The total is checked before this loop because these occurrences would add
        // to it.
        Term odd = Term::with_type_and_field(Type::Json, Field(0));
        odd.append_bytes(value);
        segment.subscribe(1, 0, odd);
    }
    ASSERT_TRUE(segment.serialize().has_value());

    EXPECT_EQ(segment.files().dictionary(Field(0)).term_count(), 2u);
    // The 0 byte is appended as a character, since a literal "a\0shello" would be cut off at it
    // when turned into a string. The 's' is the type code and "hello" the token.
    const std::string hello_key = std::string("a") + '\0' + "shello";
    SegmentPostings hello = segment.read(Field(0), bytes_of(hello_key));
    EXPECT_EQ(collect_docs(hello), (std::vector<DocId>{0, 3}));
    EXPECT_EQ(segment.positions_in_first_doc(Field(0), hello_key), std::vector<uint32_t>{0});

    const std::vector<uint8_t> number_key{'a', JSON_END_OF_PATH, 'u', 0, 0, 0, 0, 0, 0, 0, 1};
    const TermInfo number_info = *segment.files().term_info(Field(0), number_key);
    // The field as a whole records positions, but the number's postings hold documents only, so no
    // more than `Basic` is asked for.
    SegmentPostings number = segment.files().read_postings(
        Field(0), number_info, IndexRecordOption::Position, IndexRecordOption::Basic);
    EXPECT_EQ(collect_docs(number), (std::vector<DocId>{0, 3}));
}

TEST(PostingsWriter, TotalNumTokensCountsEveryOccurrence) {
    SchemaBuilder builder;
    builder.add_field(
        FieldEntry::new_u64("size", NumericOptions{true, false, std::nullopt, false}));
    SegmentUnderConstruction segment(std::move(builder).build());
    for (const DocId doc : {0u, 1u}) {
        // 10 occurs twice in each document and counts twice: 2 documents times 3 values make 6,
        // although only two distinct terms exist.
        for (const uint64_t value : {10u, 20u, 10u}) {
            segment.subscribe(doc, 0, Term::from_field_u64(Field(0), value));
        }
    }
    EXPECT_EQ(segment.total_num_tokens(Field(0)), 6u);
    ASSERT_TRUE(segment.serialize().has_value());
    EXPECT_EQ(segment.files().total_num_tokens(Field(0)), 6u);
}

TEST(PostingsWriter, TermsAreWrittenByFieldThenByUnsignedBytes) {
    SchemaBuilder builder;
    for (const char* name : {"f0", "f1", "f2", "f3"}) {
        builder.add_text_field(name, text_indexed(IndexRecordOption::Basic, "raw"));
    }
    SegmentUnderConstruction segment(std::move(builder).build());
    // Field 3 is filled before field 1 and its terms are out of order, so neither the order of the
    // sections nor that of the terms can come from insertion.
    for (const std::string text : {"ba", "b", "ab", "\xC3\xA9"}) {
        segment.subscribe(0, 0, Term::from_field_text(Field(3), text));
    }
    segment.subscribe(0, 0, Term::from_field_text(Field(1), "z"));
    ASSERT_TRUE(segment.serialize().has_value());

    const auto sections = InvertedIndexFiles::sections(segment.files().postings);
    // Fields 0 and 2 have no terms and so get no section.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_LT(sections.at(SubFileAddress{1, 0}).first, sections.at(SubFileAddress{3, 0}).first);
    // Ranges count from the start of the field's own section: the first one starts at 0 although
    // field 1 lies before it in the file. Each term starting where the previous one ended proves
    // the written order. 0xC3 sorts last as an unsigned byte; compared as a signed one it would be
    // negative and come first.
    uint64_t previous_end = 0;
    for (const std::string text : {"ab", "b", "ba", "\xC3\xA9"}) {
        const TermInfo info = *segment.files().term_info(Field(3), bytes_of(text));
        EXPECT_EQ(info.postings_range.start, previous_end) << text;
        previous_end = info.postings_range.end;
    }
}

TEST(PostingsWriter, TermOrdinalMapOfTextAndFacetFields) {
    SchemaBuilder builder;
    builder.add_text_field("title", text_indexed(IndexRecordOption::Basic, "raw"));
    builder.add_field(
        FieldEntry::new_u64("size", NumericOptions{true, false, std::nullopt, false}));
    builder.add_field(FieldEntry::new_facet("tag", FacetOptions{}));
    SegmentUnderConstruction segment(std::move(builder).build());
    EXPECT_EQ(segment.subscribe(0, 0, Term::from_field_text(Field(0), "b")), 0u);
    EXPECT_EQ(segment.subscribe(0, 0, Term::from_field_text(Field(0), "a")), 1u);
    // The number takes id 2 from the same sequence, which is why the facet below gets 3. It has no
    // entry in the returned maps, as only text and facet fields get one.
    EXPECT_EQ(segment.subscribe(0, 0, Term::from_field_u64(Field(1), 5)), 2u);
    EXPECT_EQ(
        segment.subscribe(0, 0, Term::create_bytes_term(Type::Facet, Field(2), bytes_of("x"))), 3u);
    const TermOrdinalMaps ordinals = segment.serialize().value();
    EXPECT_EQ(ordinals.size(), 2u);
    // "b" came first and has id 0 but sorts second, so its ordinal is 1; "a" has id 1 and ordinal
    // 0. Ordinals start again at 0 in each field, so the facet with id 3 also has ordinal 0.
    EXPECT_EQ(ordinals.at(Field(0)),
              (std::unordered_map<UnorderedTermId, uint64_t>{{0, 1}, {1, 0}}));
    EXPECT_EQ(ordinals.at(Field(2)), (std::unordered_map<UnorderedTermId, uint64_t>{{3, 0}}));
}

TEST(PostingsWriter, EachFieldRecordsWhatItsOptionsAsk) {
    struct Case {
        const char* name;
        FieldEntry entry;
        uint32_t term_freq;
        std::vector<uint32_t> positions;
    };
    // The text "t t" holds the term twice, at 0 and 1. With documents only, the frequency reads
    // back as 1 for want of a recorded count. The field that is not indexed still has a writer,
    // and calling it directly records documents only.
    const Case cases[] = {
        {"text, basic", FieldEntry::new_text("t", text_indexed(IndexRecordOption::Basic)), 1, {}},
        {"text, freq", FieldEntry::new_text("t", text_indexed(IndexRecordOption::Freq)), 2, {}},
        {"text, position",
         FieldEntry::new_text("t", text_indexed(IndexRecordOption::Position)),
         2,
         {0, 1}},
        {"text, not indexed", FieldEntry::new_text("t", TextOptions{}), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemaBuilder builder;
        builder.add_field(c.entry);
        SegmentUnderConstruction segment(std::move(builder).build());
        segment.index_values(Field(0), 4, {"t t"});
        ASSERT_TRUE(segment.serialize().has_value());
        const TermInfo info = *segment.files().term_info(Field(0), bytes_of("t"));
        // Asking for everything gets what the field has.
        SegmentPostings postings = segment.files().read_postings(
            Field(0), info, segment.record_option(Field(0)), IndexRecordOption::Position);
        EXPECT_EQ(postings.doc(), 4u);
        EXPECT_EQ(postings.term_freq(), c.term_freq);
        std::vector<uint32_t> positions;
        postings.positions(positions);
        EXPECT_EQ(positions, c.positions);
        // A field without positions still has its (empty) positions section.
        const auto pos_sections = InvertedIndexFiles::sections(segment.files().positions);
        const auto [start, end] = pos_sections.at(SubFileAddress{0, 0});
        // The section is empty exactly when no positions are expected, so stray bytes in a field
        // without positions fail here as well.
        EXPECT_EQ(end - start == 0, c.positions.empty());
        if (c.positions.empty()) {
            EXPECT_EQ(info.positions_range, (ByteRange{0, 0}));
        }
    }
}

TEST(PostingsWriter, DocIdMappingWritesDocumentsInTheirNewOrder) {
    SegmentUnderConstruction segment(one_text_field(IndexRecordOption::Position));
    segment.index_values(Field(0), 0, {"x y"});
    segment.index_values(Field(0), 1, {"y"});
    segment.index_values(Field(0), 2, {"y x"});
    // Indexed by the old id: document 0 becomes 2, 1 becomes 0 and 2 becomes 1. "x" was recorded
    // in old documents 0 and 2, which are now 2 and 1, so its postings have to be sorted again and
    // each position list has to move with its document: new document 1 is "y x", with "x" at 1,
    // and new document 2 is "x y", with "x" at 0.
    const std::vector<DocId> old_to_new{2, 0, 1};
    ASSERT_TRUE(segment.serialize(OldToNewDocIds(old_to_new)).has_value());
    SegmentPostings x = segment.read(Field(0), bytes_of("x"));
    EXPECT_EQ(x.doc(), 1u);
    std::vector<uint32_t> positions;
    x.positions(positions);
    EXPECT_EQ(positions, std::vector<uint32_t>{1});
    EXPECT_EQ(x.advance(), 2u);
    // The vector is reused: `positions` replaces its contents, so the 1 from the previous document
    // is gone.
    x.positions(positions);
    EXPECT_EQ(positions, std::vector<uint32_t>{0});
    SegmentPostings y = segment.read(Field(0), bytes_of("y"));
    EXPECT_EQ(collect_docs(y), (std::vector<DocId>{0, 1, 2}));
}

TEST(PostingsWriter, FieldNormsFeedTheBlockMaxima) {
    SegmentUnderConstruction segment(one_text_field(IndexRecordOption::Freq));
    for (DocId doc = 0; doc < 128; ++doc) {
        segment.index_values(Field(0), doc, {doc == 60 ? "w w w" : "w"});
    }
    // One norm id per document, found by its document id. Document 60 differs in both norm and
    // frequency, so the stored pair shows which document it was taken from.
    std::vector<uint8_t> ids(128, 10);
    ids[60] = 12;
    ASSERT_TRUE(segment.serialize(std::nullopt, fieldnorm_file({{Field(0), ids}})).has_value());
    SegmentPostings postings = segment.read(Field(0), bytes_of("w"));
    const BlockInfo& info = postings.block_cursor().skip_reader().block_info();
    // Both values must come from document 60: frequency 3 together with norm id 12. The other 127
    // documents have frequency 1 and id 10, and a mixed pair such as 3 with 10 would describe no
    // document at all.
    EXPECT_EQ(info.block_wand_fieldnorm_id, 12u);
    EXPECT_EQ(info.block_wand_term_freq, 3u);
}

// Serves the composite table and fails every read of a section.
class SectionsUnreadable final : public FileHandle {
  public:
    SectionsUnreadable(std::shared_ptr<const FileHandle> inner, uint64_t table_start)
        : inner_(std::move(inner)), table_start_(table_start) {}
    uint64_t len() const override { return inner_->len(); }
    std::string debug() const override { return "SectionsUnreadable"; }
    Result<OwnedBytes, IoError> read_bytes(uint64_t from, uint64_t to) const override {
        // Only the start of the range is tested. Opening the readers needs just the table and
        // succeeds; the error appears once a field's norms are asked for.
        if (from < table_start_) {
            return Err{IoError(IoErrorKind::Other, "norms unreadable")};
        }
        return inner_->read_bytes(from, to);
    }

  private:
    std::shared_ptr<const FileHandle> inner_;
    uint64_t table_start_;
};

TEST(PostingsWriter, AFailedFieldNormReadEndsTheSerialization) {
    SegmentUnderConstruction segment(one_text_field(IndexRecordOption::Freq));
    segment.index_values(Field(0), 0, {"w"});
    std::shared_ptr<const FileHandle> handle;
    // The only section is a single byte at offset 0, so the table starts at offset 1, the value
    // given to `SectionsUnreadable` below.
    fieldnorm_file({{Field(0), {1}}}, &handle);
    const FieldNormReaders unreadable =
        FieldNormReaders::open(FileSlice(std::make_shared<SectionsUnreadable>(handle, 1))).value();
    const auto result = segment.serialize(std::nullopt, unreadable);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().display().find("norms unreadable"), std::string::npos);
    // The norms are read before the field's postings are begun, so the failure leaves no postings
    // bytes behind.
    EXPECT_TRUE(segment.files().postings.bytes.empty());
}

TEST(PostingsWriter, AWriteErrorEndsTheSerialization) {
    SegmentUnderConstruction segment(one_text_field(IndexRecordOption::Position));
    segment.index_values(Field(0), 0, {"a b c"});
    // The token count goes through; the first term's postings do not.
    segment.files().postings.fail_writes_after = 8;
    // The limit has to be set before this call, as all writing happens inside it. The file's I/O
    // error must come back as an engine error of kind `IoError` with its message kept.
    const auto result = segment.serialize();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), QuarrixError::Kind::IoError);
    EXPECT_NE(result.error().display().find("disk full"), std::string::npos);
}

}  // namespace
}  // namespace quarrix
