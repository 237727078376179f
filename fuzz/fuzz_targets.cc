/*
 * Holds the fixed table that ties each target's name to its run function and its seed maker, and
 * the lookups over it. The drivers either walk the whole table or find one entry by exact name,
 * then call through the function pointers. The table lives as long as the program, so the span and
 * pointers handed out stay valid.
 */
#include "fuzz/fuzz_targets.h"

#include <array>

#include "fuzz/target_list.h"

namespace quarrix::fuzz {
namespace {

// The names also serve as folder names for saved regressions and written seeds, so renaming an
// entry means moving its regressions folder too.
const std::array TARGETS = {
    FuzzTarget{"query_grammar", &run_query_grammar, &query_grammar_seeds},
    FuzzTarget{"query_parser", &run_query_parser, &query_parser_seeds},
    FuzzTarget{"fst", &run_fst, &fst_seeds},
    FuzzTarget{"fst_build", &run_fst_build, &fst_build_seeds},
    FuzzTarget{"term_info_store", &run_term_info_store, &term_info_store_seeds},
    FuzzTarget{"term_dictionary", &run_term_dictionary, &term_dictionary_seeds},
    FuzzTarget{"postings", &run_postings, &postings_seeds},
    FuzzTarget{"doc_store", &run_doc_store, &doc_store_seeds},
    FuzzTarget{"footer", &run_footer, &footer_seeds},
    FuzzTarget{"composite_file", &run_composite_file, &composite_file_seeds},
    FuzzTarget{"managed_json", &run_managed_json, &managed_json_seeds},
    FuzzTarget{"meta_json", &run_meta_json, &meta_json_seeds},
    FuzzTarget{"xml_reader", &run_xml_reader, &xml_reader_seeds},
    FuzzTarget{"office_extraction", &run_office_extraction, &office_extraction_seeds},
};

}  // namespace

void fault(const std::string& message) {
    // Targets use a result straight after `if (!result) fault(...)`, which relies on this never
    // returning.
    throw FuzzFault(message);
}

std::span<const FuzzTarget> fuzz_targets() {
    return TARGETS;
}

const FuzzTarget* find_fuzz_target(std::string_view name) {
    for (const FuzzTarget& target : TARGETS) {
        if (target.name == name) {
            return &target;
        }
    }
    return nullptr;
}

}  // namespace quarrix::fuzz
