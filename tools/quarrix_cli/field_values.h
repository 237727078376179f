// Documents and terms from their JSON and text forms, and stored documents back to JSON, by
// the schema's field types.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/common/result.h"
#include "engine/schema/document.h"
#include "engine/schema/schema.h"
#include "engine/schema/term.h"

namespace quarrix_cli {

// A JSON object whose keys are field names. Text fields take strings; u64 and i64 fields
// integers in their range; f64 fields any number; date fields RFC 3339 strings; bytes
// fields base64 strings; facet fields "/a/b" strings; JSON fields objects. An array gives
// one value per element, null no value. The error names the field and what was found.
quarrix::Result<quarrix::Document, std::string> document_from_json(
    const quarrix::Schema& schema, const nlohmann::ordered_json& object);

// A document's values by field name in field order: a field with one value maps to it, one
// with several to their array, in the document's order. The inverse of document_from_json.
nlohmann::ordered_json document_to_json(const quarrix::Schema& schema,
                                        const quarrix::Document& document);

// The term a field's documents hold for the text: a text field's term is the text itself,
// not analysed; numbers are read as query texts write them, the other types as
// document_from_json reads their strings. JSON fields have no single term.
quarrix::Result<quarrix::Term, std::string> term_from_text(const quarrix::Schema& schema,
                                                           quarrix::Field field,
                                                           std::string_view text);

}  // namespace quarrix_cli
