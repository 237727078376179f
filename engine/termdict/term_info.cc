/*
 * Formats a TermInfo as one line, each range as start..end; doubled braces make fmt print single
 * ones.
 */
#include "engine/termdict/term_info.h"

#include <fmt/format.h>

namespace quarrix {

std::string TermInfo::debug() const {
    return fmt::format(
        "TermInfo {{ doc_freq: {}, postings_range: {}..{}, positions_range: {}..{} }}", doc_freq,
        postings_range.start, postings_range.end, positions_range.start, positions_range.end);
}

}  // namespace quarrix
