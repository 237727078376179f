// quarrix-cli search: a query text parsed over default fields, the best hits with their stored
// fields, or only their count.
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/collector/count_collector.h"
#include "engine/collector/top_score_collector.h"
#include "engine/common/debug_fmt.h"
#include "engine/core/error.h"
#include "engine/core/index_reader_builder.h"
#include "engine/core/searcher.h"
#include "engine/query_parser/query_parser.h"
#include "engine/reader/index_reader.h"

#include "tools/quarrix_cli/commands.h"
#include "tools/quarrix_cli/field_values.h"

namespace quarrix_cli {
namespace {

// Without names, the indexed text fields are taken in schema order; a text field that is merely
// stored is left out. Given names are looked up but not checked for type or indexing: a numeric
// field passes here, and a word that does not fit it is refused later by the query parser.
CliResult<std::vector<quarrix::Field>> default_fields(const quarrix::Schema& schema,
                                                      const std::vector<std::string>& names) {
    std::vector<quarrix::Field> fields;
    if (names.empty()) {
        // A field's id is its position in the schema's list, so the loop counter serves for both.
        for (uint32_t id = 0; id < schema.num_fields(); ++id) {
            const quarrix::FieldType& type = schema.fields()[id].field_type();
            if (type.value_type() == quarrix::Type::Str && type.is_indexed()) {
                fields.emplace_back(id);
            }
        }
        return fields;
    }
    for (const std::string& name : names) {
        const std::optional<quarrix::Field> field = schema.get_field(name);
        if (!field) {
            return Err{failure(fmt::format("unknown field {}", quarrix::debug_str(name)))};
        }
        fields.push_back(*field);
    }
    return fields;
}

// The shortest text that reads back as the same float; JSON has no NaN or infinity.
std::string score_text(quarrix::Score score) {
    // The float 0.1 prints as 0.1, where its double would print as 0.10000000149011612. The text
    // goes unquoted into the output line, so null stays a valid JSON value.
    return std::isfinite(score) ? fmt::format("{}", score) : "null";
}

}  // namespace

CliResult<void> run_search(const SearchArgs& args, std::ostream& out) {
    const quarrix::Index index = QX_TRY(open_existing_index(args.index));
    const std::vector<quarrix::Field> fields = QX_TRY(default_fields(index.schema(), args.fields));
    const quarrix::QueryParser parser = quarrix::QueryParser::for_index(index, fields);
    // Unknown or unindexed fields and values of the wrong type named in the query surface here
    // along with syntax errors, before a reader is built. An empty query text parses and matches
    // nothing.
    auto query = parser.parse_query(args.query);
    if (!query) {
        return Err{failure(fmt::format("bad query {}: {}", quarrix::debug_str(args.query),
                                       query.error().display()))};
    }
    // One command runs one search, so a single searcher is enough and no reloading is wanted.
    quarrix::Result<quarrix::IndexReader> reader =
        index.reader_builder()
            .with_reload_mode(quarrix::ReaderReloadMode::ManualReload)
            .with_searcher_count(1)
            .try_into();
    if (!reader) {
        return Err{failure(fmt::format("cannot read the index at '{}': {}", args.index.string(),
                                       reader.error().display()))};
    }
    // Kept for the whole command: a hit's address is a segment position and a document number
    // within it, which mean something only to the searcher that produced them. The documents must
    // be loaded from this same one.
    const auto searcher = reader->searcher();
    const auto search_failed = [&](const quarrix::QuarrixError& error) {
        return Err{failure(fmt::format("the search failed: {}", error.display()))};
    };
    // Returns before the limit is used, so the count covers all matches and no document is loaded.
    if (args.count) {
        const quarrix::Result<uint64_t> count = searcher->search(**query, quarrix::Count());
        if (!count) {
            return search_failed(count.error());
        }
        out << nlohmann::ordered_json{{"count", *count}}.dump() << '\n';
        return {};
    }
    const quarrix::Result<quarrix::ScoredAddresses> hits =
        searcher->search(**query, quarrix::TopDocs::with_limit(args.limit));
    if (!hits) {
        return search_failed(hits.error());
    }
    // Each hit is printed as soon as its document is loaded, so an error part way leaves the
    // earlier lines on the output. Stored text with invalid UTF-8 is printed with replacement
    // characters, because the JSON library's default handler would throw.
    for (const auto& [score, address] : *hits) {
        const quarrix::Result<quarrix::Document> document = searcher->doc(address);
        if (!document) {
            return search_failed(document.error());
        }
        // Written by hand around the fields: a float put into the JSON value would print as
        // the longer double it widens to.
        out << fmt::format(R"({{"segment":{},"doc":{},"score":{},"fields":{}}})",
                           address.segment_ord, address.doc_id, score_text(score),
                           document_to_json(index.schema(), *document)
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            << '\n';
    }
    return {};
}

}  // namespace quarrix_cli
