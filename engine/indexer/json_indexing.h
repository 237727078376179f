// Indexing of JSON object values, leaf by leaf: every leaf becomes terms under the path of
// keys that leads to it (json_term_writer.h). Text leaves are analysed into tokens; numbers,
// booleans and RFC 3339 date-times become one term each; null adds nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/core/error.h"
#include "engine/indexer/json_term_writer.h"
#include "engine/postings/indexing_context.h"
#include "engine/postings/postings_writer.h"
#include "engine/schema/value.h"
#include "engine/tokenizer/text_analyzer.h"

namespace quarrix {

// One document's indexing positions of a JSON field, per path of text leaves: keyed by the
// MurmurHash2 of the leaf's term prefix (head, path, 0x00, `s`). All text leaves of one path
// share a position, so a later leaf's tokens follow the earlier ones.
using IndexingPositionsPerPath = std::unordered_map<uint32_t, IndexingPosition>;

// Indexes the values of one JSON field of document `doc`; `term_buffer` holds the field's head.
// A value that is not a JSON object is SchemaError "Expected a Json for field {:?}" with
// `field_name` in debug form; the values before it stay indexed.
Result<void> index_json_values(DocId doc,
                               std::span<const std::reference_wrapper<const Value>> values,
                               std::string_view field_name,
                               const TextAnalyzer& analyzer,
                               Term& term_buffer,
                               PostingsWriter& postings_writer,
                               IndexingContext& context);

// Every key of `object` in the object's key order, each under the writer's current path.
void index_json_object(DocId doc,
                       const JsonObject& object,
                       const TextAnalyzer& analyzer,
                       JsonTermWriter& writer,
                       PostingsWriter& postings_writer,
                       IndexingContext& context,
                       IndexingPositionsPerPath& positions_per_path);

// One value under the writer's current path; the elements of an array share that path.
void index_json_value(DocId doc,
                      const nlohmann::json& value,
                      const TextAnalyzer& analyzer,
                      JsonTermWriter& writer,
                      PostingsWriter& postings_writer,
                      IndexingContext& context,
                      IndexingPositionsPerPath& positions_per_path);

}  // namespace quarrix
