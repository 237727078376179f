// The terms a word of a query stands for in one field, by the field's type: analysed text,
// numbers, dates, facets, base64 bytes and typed or text leaves of JSON objects; and the terms
// of range bounds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/common/result.h"
#include "engine/query/range_query.h"
#include "engine/query_grammar/user_input_ast.h"
#include "engine/query_parser/logical_ast.h"
#include "engine/query_parser/query_parser_error.h"
#include "engine/schema/field.h"
#include "engine/schema/schema.h"
#include "engine/tokenizer/tokenizer_manager.h"

namespace quarrix {

// `json_path` (keys joined by ".") matters only for JSON fields. None, one or two literals:
// a JSON field gives its typed value (date, u64, i64 or f64, the first that reads) before its
// text; a text that analyses to two or more tokens is a phrase.
Result<std::vector<LogicalLiteral>, QueryParserError> field_literals(
    const Schema& schema,
    const TokenizerManager& tokenizers,
    Field field,
    std::string_view json_path,
    const std::string& phrase);

// The bound as a term of `field`; "*" and an unbounded side are open. A text bound must
// analyse to exactly one token; JSON fields and JSON paths take no ranges.
Result<TermBound, QueryParserError> range_bound(const Schema& schema,
                                                const TokenizerManager& tokenizers,
                                                Field field,
                                                std::string_view json_path,
                                                const UserInputBound& bound);

}  // namespace quarrix
