// Whether a document's values fit the fields they are given for. The index writer asks before
// it stamps a document, so a document that cannot be indexed is refused on its own instead of
// failing, later and on another thread, the whole segment that holds it.
#pragma once

#include "engine/core/error.h"
#include "engine/schema/document.h"
#include "engine/schema/field_entry.h"
#include "engine/schema/schema.h"
#include "engine/schema/value.h"

namespace quarrix {

// Text fields take any value (values that are neither text nor pre-tokenized text are not
// indexed); every other kind takes only values of its own type.
bool value_fits_field(const FieldType& field_type, const Value& value);

// Analyzers walk a text with 32-bit signed offsets (as ICU does): a longer text would be cut
// or skipped without a word.
inline constexpr size_t MAX_TEXT_VALUE_LEN = 0x7FFFFFFF;

// InvalidArgument naming the field when a text of `len` bytes is too long to be analysed.
Result<void> check_text_len(const Schema& schema, Field field, size_t len);

// SchemaError "Expected a {:?} for field {:?}" (the field's value type and name in their debug
// forms, `Expected a U64 for field "count"`) for the first value that does not fit its field,
// and SchemaError "Field(7) does not belong to the schema" for a field the schema lacks;
// check_text_len's error for a text or pre-tokenized text too long.
Result<void> check_document(const Schema& schema, const Document& document);

}  // namespace quarrix
