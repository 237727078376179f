// What Index::reader_builder hands out: the settings of a reader still to be built.
// try_into, which builds the reader, belongs to the search library (engine/reader).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/index.h"

namespace quarrix {

class IndexReader;
class Warmer;

enum class ReaderReloadMode {
    // Searchers change only when the caller reloads.
    ManualReload = 0,
    // A watch on meta.json reloads after each commit.
    ReloadOnCommit = 1,
};

struct IndexReaderBuilder {
    explicit IndexReaderBuilder(Index index_handle) : index(std::move(index_handle)) {}

    IndexReaderBuilder& with_searcher_count(size_t count) {
        searcher_count = count;
        return *this;
    }
    IndexReaderBuilder& with_warming_threads(size_t count) {
        warming_thread_count = count;
        return *this;
    }
    IndexReaderBuilder& with_reload_mode(ReaderReloadMode mode) {
        reload_mode = mode;
        return *this;
    }
    IndexReaderBuilder& with_warmers(std::vector<std::weak_ptr<Warmer>> weak_warmers) {
        warmers = std::move(weak_warmers);
        return *this;
    }

    // Builds the reader and performs its first reload. A searcher count of 0 is
    // InvalidArgument: no searcher could ever be lent.
    Result<IndexReader> try_into() const;

    Index index;
    // Searchers built per generation: how many can be on loan at once.
    size_t searcher_count = std::max<size_t>(1, std::thread::hardware_concurrency());
    size_t warming_thread_count = 1;
    ReaderReloadMode reload_mode = ReaderReloadMode::ReloadOnCommit;
    // Weak: the reader never keeps a warmer alive.
    std::vector<std::weak_ptr<Warmer>> warmers;
};

}  // namespace quarrix
