// Tests only: what the index store holds, asked of its committed records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/collector/top_score_collector.h"
#include "engine/query/term_query.h"

#include "src/idx_store/idx_store.h"

namespace vorlix::testing {

// The stored paths of the records the query finds, the reader reloaded first.
inline std::vector<std::string> stored_paths(idx_store::IdxStore& store,
                                             const quarrix::Query& query) {
    store.reload_reader();
    auto searcher = store.safe_reader_lock()->searcher();
    auto hits = searcher->search(query, quarrix::TopDocs::with_limit(100'000));
    std::vector<std::string> out;
    if (!hits.has_value()) {
        return out;
    }
    for (const auto& [score, address] : *hits) {
        auto doc = searcher->doc(address);
        if (doc.has_value()) {
            const auto* path = doc->get_first(store.path_field);
            if (auto bytes = path != nullptr ? path->as_bytes() : std::nullopt) {
                out.emplace_back(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            }
        }
    }
    return out;
}

// How many records hold this path.
inline size_t records_of(idx_store::IdxStore& store, std::string_view path) {
    quarrix::TermQuery query(
        quarrix::Term::from_field_bytes(
            store.path_field,
            quarrix::Bytes(reinterpret_cast<const uint8_t*>(path.data()), path.size())),
        quarrix::IndexRecordOption::Basic);
    return stored_paths(store, query).size();
}

// The records whose content holds the word.
inline std::vector<std::string> content_matches(idx_store::IdxStore& store, std::string_view word) {
    auto query = store.content_parser().parse_query(word);
    if (!query.has_value()) {
        return {};
    }
    return stored_paths(store, **query);
}

inline idx_store::IdxStore& process_store() {
    auto& store = *idx_store::IDX_STORE;
    return **store;
}

}  // namespace vorlix::testing
