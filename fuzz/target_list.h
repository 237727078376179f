// Every target's entry points, gathered by fuzz_targets.cc into the table the drivers use.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/common/io.h"

namespace quarrix::fuzz {

using Seeds = std::vector<std::vector<uint8_t>>;

bool run_query_grammar(Bytes input);
Seeds query_grammar_seeds();

bool run_query_parser(Bytes input);
Seeds query_parser_seeds();

bool run_fst(Bytes input);
Seeds fst_seeds();
bool run_fst_build(Bytes input);
Seeds fst_build_seeds();

// Both targets return false when the bytes do not open, and accept only a data-corruption error
// for that; true means the input opened and was read through.
bool run_term_info_store(Bytes input);
Seeds term_info_store_seeds();
bool run_term_dictionary(Bytes input);
Seeds term_dictionary_seeds();

bool run_postings(Bytes input);
Seeds postings_seeds();

bool run_doc_store(Bytes input);
Seeds doc_store_seeds();

bool run_footer(Bytes input);
Seeds footer_seeds();
bool run_composite_file(Bytes input);
Seeds composite_file_seeds();
bool run_managed_json(Bytes input);
Seeds managed_json_seeds();
bool run_meta_json(Bytes input);
Seeds meta_json_seeds();

bool run_xml_reader(Bytes input);
Seeds xml_reader_seeds();
bool run_office_extraction(Bytes input);
Seeds office_extraction_seeds();

// Shared by the targets.
inline std::vector<uint8_t> to_vec(std::string_view text) {
    // Copies the text byte for byte and adds no terminating zero, so a seed holds exactly the
    // given bytes.
    return std::vector<uint8_t>(text.begin(), text.end());
}
// Borrows the input without copying or checking its encoding; the view is usable only while those
// bytes live, and has no terminating zero to rely on.
inline std::string_view as_text(Bytes input) {
    return std::string_view(reinterpret_cast<const char*>(input.data()), input.size());
}

}  // namespace quarrix::fuzz
