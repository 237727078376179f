// The query parser over arbitrary text, against a schema with a field of every kind: it must
// end, give the same query every time, and every query it gives must run on a small index.
#include <memory>
#include <optional>
#include <string>

#include "engine/collector/top_score_collector.h"
#include "engine/common/datetime.h"
#include "engine/common/lazy.h"
#include "engine/core/index.h"
#include "engine/core/index_meta.h"
#include "engine/core/index_reader_builder.h"
#include "engine/indexer/segment_testing.h"
#include "engine/query_parser/query_parser.h"
#include "engine/reader/index_reader.h"
#include "engine/schema/facet.h"

#include "fuzz/fuzz_targets.h"
#include "fuzz/target_list.h"
#include "tests/support/memory_directory.h"

namespace quarrix::fuzz {
namespace {

// The numbers follow the order of the add calls in parser_schema, from title as 0 to attrs as 9.
// parser_document and the parsers' default fields address fields by these numbers, so a field
// added or moved in one place must be changed in the other.
struct Fields {
    Field title{0};
    Field body{1};
    Field path{2};
    Field size{3};
    Field delta{4};
    Field ratio{5};
    Field mod_at{6};
    Field hash{7};
    Field kind{8};
    Field attrs{9};
};
constexpr Fields F;

// The Searchable constructor calls this twice, for the saved meta.json and for the meta the index
// opens with, so it must give the same schema each time.
Schema parser_schema() {
    const TextOptions positions{TextFieldIndexing{IndexRecordOption::Position, true}, true};
    SchemaBuilder builder;
    builder.add_text_field("title", positions);
    builder.add_text_field("body", positions);
    builder.add_text_field("path",
                           TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "raw"}});
    builder.add_field(FieldEntry::new_u64("size", {.indexed = true, .stored = true}));
    builder.add_field(FieldEntry::new_i64("delta", {.indexed = true}));
    builder.add_field(FieldEntry::new_f64("ratio", {.indexed = true}));
    builder.add_field(FieldEntry::new_date("mod_at", {.indexed = true}));
    builder.add_field(FieldEntry::new_bytes("hash", {.indexed = true}));
    builder.add_field(FieldEntry::new_facet("kind", {}));
    builder.add_field(FieldEntry::new_json(
        "attrs", {false, TextFieldIndexing{IndexRecordOption::Position, true}}));
    return std::move(builder).build();
}

// Values are computed from i alone, so the index has the same content in every run. Document 3,
// for example, has title "notes a", body "the notes of year 2003", size 300, delta -7, ratio 0.75,
// facet /kind/pdf and color "dark blue". Some seeds below name such values, like
// path:/home/someone/3 and size:300.
Document parser_document(size_t i) {
    static const char* const words[] = {"annual", "report", "draft", "notes", "photo", "a"};
    Document document;
    document.add_field_value(F.title,
                             Value::str(std::string(words[i % 6]) + " " + words[(i + 2) % 6]));
    document.add_field_value(F.body, Value::str("the " + std::string(words[(i * 5) % 6]) +
                                                " of year " + std::to_string(2000 + i)));
    document.add_field_value(F.path, Value::str("/home/someone/" + std::to_string(i)));
    document.add_field_value(F.size, Value::u64(i * 100));
    document.add_field_value(F.delta, Value::i64(static_cast<int64_t>(i) - 10));
    document.add_field_value(F.ratio, Value::f64(0.25 * static_cast<double>(i)));
    // One day apart, starting at 2020-09-13T12:26:40Z, which is the lower bound used in the mod_at
    // seed.
    document.add_field_value(
        F.mod_at, Value::date(*datetime_from_timestamp_secs(1600000000 + int64_t(i) * 86400)));
    // The cast to one byte loses nothing while i stays below 256; the index uses 0 to 19.
    document.add_field_value(F.hash, Value::bytes(std::vector<uint8_t>{uint8_t(i), 0xFF}));
    document.add_field_value(F.kind,
                             Value::facet(*Facet::from_text(i % 2 ? "/kind/pdf" : "/kind/txt")));
    JsonObject attrs;
    attrs["color"] = i % 3 ? "red" : "dark blue";
    attrs["n"] = i;
    document.add_field_value(F.attrs, Value::json_object(std::move(attrs)));
    return document;
}

// One committed segment of 20 documents in memory, and the two parsers over it.
struct Searchable {
    robustness::MemoryDirectory memory;
    std::optional<Index> index;
    std::optional<IndexReader> reader;
    std::optional<QueryParser> loose;
    std::optional<QueryParser> strict;

    // The steps depend on their order: an empty meta.json is saved, the index opens over it, the
    // segment is written through the index, and save_metas commits it. Only then is the reader
    // built. A failing step faults, since no query could be judged without the index.
    Searchable() {
        ManagedDirectory directory = ManagedDirectory::wrap(memory.box_clone()).value();
        if (!save_new_metas(parser_schema(), {}, directory)) {
            fault("cannot write the first meta.json");
        }
        IndexMeta meta;
        meta.schema = parser_schema();
        // The directory is moved into the index here, so later steps must reach it through
        // index->directory().
        index.emplace(Index::open_from_metas(std::move(directory), meta, SegmentMetaRegistry()));
        std::vector<Document> documents;
        for (size_t i = 0; i < 20; ++i) {
            documents.push_back(parser_document(i));
        }
        meta.segments.push_back(segment_testing::write_segment(*index, documents).segment.meta());
        meta.opstamp = 200;
        if (!save_metas(meta, index->directory())) {
            fault("cannot commit the segment");
        }
        // With manual reload and no reload call here, the reader must be opened after the commit
        // to see the 20 documents.
        auto built = index->reader_builder()
                         .with_reload_mode(ReaderReloadMode::ManualReload)
                         .with_searcher_count(1)
                         .try_into();
        if (!built) {
            fault("cannot open a reader: " + built.error().display());
        }
        reader.emplace(*std::move(built));
        // The two parsers read the same text differently. This one looks in title and body for
        // words without a field; the strict one adds path and attrs, requires all words by default
        // and doubles the weight of title.
        loose.emplace(QueryParser::for_index(*index, {F.title, F.body}));
        strict.emplace(QueryParser::for_index(*index, {F.title, F.body, F.path, F.attrs}));
        strict->set_conjunction_by_default();
        strict->set_field_boost(F.title, 2.0f);
    }
};

// Built by the first input, kept for every later one.
constinit Lazy<Searchable> SEARCHABLE{[] { return Searchable(); }};

const Searchable& searchable() {
    return *SEARCHABLE;
}

// Returns false only when the parser refuses the text. Once a query is accepted, a differing
// second parse or a failing search is a fault.
bool parse_and_run(const QueryParser& parser, std::string_view text) {
    const auto parsed = parser.parse_query(text);
    if (!parsed) {
        return false;
    }
    const auto again = parser.parse_query(text);
    // Queries are compared by their debug text, so a difference that debug() does not print goes
    // unnoticed.
    if (!again || (*again)->debug() != (*parsed)->debug()) {
        fault("a second parse differs from " + (*parsed)->debug());
    }
    const LeasedItem<Searcher> searcher = searchable().reader->searcher();
    // Only the success of the search matters; which documents it finds is not checked.
    const auto hits = searcher->search(**parsed, TopDocs::with_limit(5));
    if (!hits) {
        fault("the parsed query " + (*parsed)->debug() +
              " fails to run: " + hits.error().display());
    }
    return true;
}

}  // namespace

// Both parsers run before the results are combined. Folding the calls into the `||` would skip the
// strict one whenever the loose one accepts.
bool run_query_parser(Bytes input) {
    const std::string_view text = as_text(input);
    const bool loose = parse_and_run(*searchable().loose, text);
    const bool strict = parse_and_run(*searchable().strict, text);
    return loose || strict;
}

// A seed passes when at least one of the two parsers accepts it, but a query from either must
// still run. The texts use the field names of parser_schema, so renaming a field there means
// changing them here.
Seeds query_parser_seeds() {
    Seeds seeds;
    for (const std::string_view text : {
             "annual report",
             "title:draft AND body:notes",
             "\"the report\"~2 title:\"annual report\"^3",
             "size:[100 TO 500} delta:<0 ratio:>=1.5",
             "mod_at:[2020-09-13T12:26:40Z TO *]",
             "hash:/w== kind:/kind/pdf",
             "attrs:red dark",
             "path:/home/someone/3 *",
             "(a OR (b AND NOT c)) d^0.5",
             "+photo -title:notes -size:300",
         }) {
        seeds.push_back(to_vec(text));
    }
    return seeds;
}

}  // namespace quarrix::fuzz
