/*
 * Turns a parser error into the sentence shown to the user, choosing the wording by kind and
 * filling in whatever payload the error carries. The payload accessors return pointers, which are
 * dereferenced here without a check.
 */
#include "engine/query_parser/query_parser_error.h"

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"

namespace quarrix {

std::string QueryParserError::display() const {
    // Each dereference relies on the factories in the header: the constructor is private, and they
    // pair each kind with the payload type read in its case. A new kind needs the same pairing, or
    // its accessor yields null here.
    switch (kind_) {
        case Kind::Syntax:
            return "Syntax Error";
        case Kind::Unsupported:
            return "Unsupported query: " + *text();
        case Kind::UnknownField:
            // debug_str adds its own double quotes inside the single ones, so nosuch prints as
            // '"nosuch"'.
            return fmt::format("Field does not exists: '{}'", debug_str(*text()));
        case Kind::BadInteger:
            return fmt::format("Expected a valid integer: '{}'", int_error()->debug());
        case Kind::BadBase64:
            return fmt::format("Expected base64: '{}'", base64_error()->debug());
        case Kind::BadFloat:
            return fmt::format("Expected a valid float: '{}'", float_error()->debug());
        case Kind::OnlyExcluding:
            return "Invalid query: Only excluding terms given";
        case Kind::NoDefaultField:
            return "No default field declared and no field specified in query";
        case Kind::UnindexedField:
            return fmt::format("The field '{}' is not declared as indexed", debug_str(*text()));
        case Kind::NoPositions:
            return fmt::format("The field '{}' does not have positions indexed",
                               debug_str(*text()));
        case Kind::MissingTokenizer:
            return fmt::format("The tokenizer '{}' for the field '{}' is unknown",
                               debug_str(tokenizer_of_field()->tokenizer),
                               debug_str(tokenizer_of_field()->field));
        case Kind::PhraseInRangeBound:
            return "A range query cannot have a phrase as one of the bounds";
        case Kind::BadDate:
            return "The date field has an invalid format";
        case Kind::BadFacet:
            return "The facet field is malformed: " + facet_error()->display();
    }
    // Reached only if kind_ holds a value outside the enumerators.
    return "Syntax Error";
}

}  // namespace quarrix
