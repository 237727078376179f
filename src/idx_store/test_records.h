// Tests and benchmarks only: what the store holds for one path after a commit.
#pragma once

#include <string>
#include <vector>

#include "engine/collector/top_score_collector.h"
#include "engine/query/term_query.h"

#include "src/idx_store/idx_store.h"

namespace vorlix::idx_store::testing {

inline quarrix::TermQuery path_query(const IdxStore& store, const std::string& path) {
    return quarrix::TermQuery(
        quarrix::Term::from_field_bytes(
            store.path_field,
            quarrix::Bytes(reinterpret_cast<const uint8_t*>(path.data()), path.size())),
        quarrix::IndexRecordOption::Basic);
}

// The stored raw content of each record of `path`, one entry per record; nothing when the
// search fails.
inline std::vector<std::string> contents_of(IdxStore& store, const std::string& path) {
    auto searcher = store.safe_reader_lock()->searcher();
    auto hits = searcher->search(path_query(store, path), quarrix::TopDocs::with_limit(100));
    std::vector<std::string> out;
    if (!hits) {
        return out;
    }
    for (const auto& [score, address] : *hits) {
        auto doc = searcher->doc(address);
        const auto* raw = doc ? doc->get_first(store.raw_content_field) : nullptr;
        out.push_back(raw != nullptr ? std::string(*raw->as_str()) : std::string());
    }
    return out;
}

}  // namespace vorlix::idx_store::testing
