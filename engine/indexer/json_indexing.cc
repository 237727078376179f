/*
 * Walks the JSON objects of a field depth first and hands each leaf to the postings writer as a
 * term built in one shared buffer. index_json_values starts the writer at the field's head and
 * owns the per-path positions; index_json_object pushes and pops a key around each call of
 * index_json_value, which switches on the parsed type and recurses for arrays and objects. As the
 * buffer is rewritten in place, a leaf must be handed over before the next one is written.
 */
#include "engine/indexer/json_indexing.h"

#include <fmt/format.h>

#include "engine/common/datetime.h"
#include "engine/common/debug_fmt.h"
#include "engine/postings/murmurhash2.h"

namespace quarrix {

namespace {

// The number's kind and sign choose the type code: 1 goes under `u`, -1 under `i`, 1.5 under `f`,
// and a float with a whole value such as 1.0 stays under `f`. It is a single term, so the per-path
// positions are not involved.
void index_json_number(DocId doc,
                       const nlohmann::json& value,
                       JsonTermWriter& writer,
                       PostingsWriter& postings_writer,
                       IndexingContext& context) {
    if (value.is_number_unsigned()) {
        writer.set_fast_value(value.get<uint64_t>());
    } else if (value.is_number_integer()) {
        // The parser gives non-negative numbers as unsigned, but a value built in code from a
        // signed integer may still be non-negative.
        const int64_t number = value.get<int64_t>();
        // Non-negative signed values join the unsigned ones, so 5 gets the same term whichever way
        // it was stored.
        if (number >= 0) {
            writer.set_fast_value(static_cast<uint64_t>(number));
        } else {
            writer.set_fast_value(number);
        }
    } else {
        writer.set_fast_value(value.get<double>());
    }
    postings_writer.subscribe(doc, 0, writer.term(), context);
}

void index_json_string(DocId doc,
                       const std::string& text,
                       const TextAnalyzer& analyzer,
                       JsonTermWriter& writer,
                       PostingsWriter& postings_writer,
                       IndexingContext& context,
                       IndexingPositionsPerPath& positions_per_path) {
    // The date check comes before the analyzer: a string that parses as RFC 3339 becomes one `d`
    // term and is not split into tokens, so it does not advance the path's text positions either.
    if (const std::optional<DateTime> date = parse_rfc3339(text)) {
        writer.set_fast_value(*date);
        postings_writer.subscribe(doc, 0, writer.term(), context);
        return;
    }
    const BoxTokenStream stream = analyzer.token_stream(text);
    // Must come before the hash and index_text: it cuts off what the previous leaf left in the
    // buffer, so that the prefix ends in `s` and is the same for all text leaves of this path.
    writer.close_path_and_set_type(Type::Str);
    // operator[] makes a new position at the first text leaf of a path and finds the same one
    // again for later leaves.
    IndexingPosition& position = positions_per_path[murmurhash2(writer.term().as_slice())];
    postings_writer.index_text(doc, *stream, writer.term(), context, position);
}

}  // namespace

Result<void> index_json_values(DocId doc,
                               std::span<const std::reference_wrapper<const Value>> values,
                               std::string_view field_name,
                               const TextAnalyzer& analyzer,
                               Term& term_buffer,
                               PostingsWriter& postings_writer,
                               IndexingContext& context) {
    JsonTermWriter writer = JsonTermWriter::wrap(term_buffer);
    // Lives for one call, so all values of the field in this document continue the same positions.
    IndexingPositionsPerPath positions_per_path;
    for (const Value& value : values) {
        const JsonObject* object = value.as_json_object();
        if (object == nullptr) {
            return Err{QuarrixError::schema_error(fmt::format(
                "Expected a {} for field {}", type_name(Type::Json), debug_str(field_name)))};
        }
        index_json_object(doc, *object, analyzer, writer, postings_writer, context,
                          positions_per_path);
    }
    return {};
}

void index_json_object(DocId doc,
                       const JsonObject& object,
                       const TextAnalyzer& analyzer,
                       JsonTermWriter& writer,
                       PostingsWriter& postings_writer,
                       IndexingContext& context,
                       IndexingPositionsPerPath& positions_per_path) {
    for (const auto& [key, value] : object) {
        writer.push_path_segment(key);
        index_json_value(doc, value, analyzer, writer, postings_writer, context,
                         positions_per_path);
        // Without this, the `c` of {"a": {"b": 1}, "c": 1} would be written below `a`.
        writer.pop_path_segment();
    }
}

void index_json_value(DocId doc,
                      const nlohmann::json& value,
                      const TextAnalyzer& analyzer,
                      JsonTermWriter& writer,
                      PostingsWriter& postings_writer,
                      IndexingContext& context,
                      IndexingPositionsPerPath& positions_per_path) {
    switch (value.type()) {
        // Returns before the writer is touched, so a null leaves no term, not even for its path.
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            return;
        case nlohmann::json::value_t::boolean:
            // Booleans share the code `u` with numbers: true gives the same term as 1, and false
            // the same as 0.
            writer.set_fast_value(uint64_t{value.get<bool>() ? 1u : 0u});
            postings_writer.subscribe(doc, 0, writer.term(), context);
            return;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            index_json_number(doc, value, writer, postings_writer, context);
            return;
        case nlohmann::json::value_t::string:
            index_json_string(doc, value.get_ref<const std::string&>(), analyzer, writer,
                              postings_writer, context, positions_per_path);
            return;
        case nlohmann::json::value_t::array:
            // No key is pushed for an element, and each leaf written cuts the buffer back to the
            // path's end, so nothing needs resetting between elements. An empty array adds no
            // term.
            for (const nlohmann::json& element : value) {
                index_json_value(doc, element, analyzer, writer, postings_writer, context,
                                 positions_per_path);
            }
            return;
        case nlohmann::json::value_t::object:
            index_json_object(doc, value.get_ref<const JsonObject&>(), analyzer, writer,
                              postings_writer, context, positions_per_path);
            return;
        case nlohmann::json::value_t::binary:
            // JSON text has no binary values; the documents' JSON never holds one.
            return;
    }
}

}  // namespace quarrix
