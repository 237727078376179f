// What Index::reader_builder hands out: the settings of a reader still to be built. The search
// side gives it the operation that builds the reader.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/index.h"

namespace quarrix {

class IndexReader;
class Warmer;

enum class ReloadPolicy {
    // Reload by hand only.
    Manual,
    // Reload after each commit, through a watch on meta.json.
    OnCommit,
};

struct IndexReaderBuilder {
    explicit IndexReaderBuilder(Index index_handle) : index(std::move(index_handle)) {}

    Index index;
    std::vector<std::weak_ptr<Warmer>> warmers;
    size_t num_searchers = std::max<size_t>(1, std::thread::hardware_concurrency());
    size_t num_warming_threads = 1;
    ReloadPolicy reload_policy = ReloadPolicy::OnCommit;
};

}  // namespace quarrix
