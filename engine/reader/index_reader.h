// The index reader: turns the last commit of an index folder into generations of searchers
// and lends them out one at a time, reloading when asked or after each commit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/common/sync.h"
#include "engine/core/error.h"
#include "engine/core/index.h"
#include "engine/core/index_reader_builder.h"
#include "engine/core/searcher.h"
#include "engine/directory/watch_event_router.h"
#include "engine/reader/pool.h"
#include "engine/reader/warming.h"

namespace quarrix {

using SearcherPool = Pool<Searcher>;

// Shared by the reader's handle, the commit watch and every thread that reloads or takes a
// searcher. Taking a searcher takes no lock: the pool is a channel with atomic generation
// numbers, the counter is atomic, the warming state and the inventory have their own locks.
// Reloads run one at a time under the lock of what the last one published, which they compare
// with the folder and reuse; the meta lock file is always taken after it.
class InnerIndexReader {
  public:
    InnerIndexReader(Index index,
                     size_t searcher_count,
                     WarmingState warming_state,
                     std::shared_ptr<GenerationInventory> inventory)
        : index_(std::move(index)),
          searcher_count_(searcher_count),
          warming_state_(std::move(warming_state)),
          inventory_(std::move(inventory)) {}

    // Opens the segments of the last commit (under the meta lock, so that the index's file
    // garbage collection cannot delete them meanwhile), builds a generation of searchers,
    // warms it and publishes it. On failure the current generation stays in service. When
    // meta.json has not changed since the last publish, nothing is built; otherwise the
    // segments that are still there, unchanged, keep their readers, open files, caches and
    // store readers instead of being opened again.
    Result<void> reload();
    LeasedItem<Searcher> searcher() { return pool_.acquire(); }

    const GenerationInventory& inventory() const { return *inventory_; }

  private:
    // What the last published generation was built from, kept for the next reload.
    struct Published {
        // meta.json as it was read; empty before the first publish.
        std::vector<uint8_t> meta_bytes;
        std::vector<SegmentReader> readers;
        // Each searcher's store readers, in the order of `readers`.
        std::vector<std::vector<StoreReader>> store_readers;
    };

    // The segments of the last commit, each with the place of its reader in the last publish
    // when that reader was reused.
    struct Opened {
        std::vector<uint8_t> meta_bytes;
        std::vector<SegmentReader> readers;
        std::vector<std::optional<size_t>> reused_from;
    };

    Result<Opened> open_segment_readers(const Published& published) const;
    Result<void> publish(Published& published, Opened opened);

    Index index_;
    size_t searcher_count_;
    SearcherPool pool_;
    WarmingState warming_state_;
    std::atomic<uint64_t> generation_counter_{0};
    std::shared_ptr<GenerationInventory> inventory_;
    Mutex<Published> published_;
};

// Cheap to copy: copies share the inner reader and the commit watch.
class IndexReader {
  public:
    // Builds and publishes a new generation of searchers from the last commit.
    Result<void> reload() const { return inner_->reload(); }
    // A searcher of the freshest generation; waits while every one is on loan. The loan ends
    // when the returned item is destroyed.
    LeasedItem<Searcher> searcher() const { return inner_->searcher(); }

    // The generations some searcher still holds, oldest first.
    LiveGenerations live_generations() const { return inner_->inventory().list(); }

  private:
    friend struct IndexReaderBuilder;
    IndexReader(std::shared_ptr<InnerIndexReader> inner, std::optional<WatchSubscription> watch)
        : inner_(std::move(inner)), watch_(std::move(watch)) {}

    std::shared_ptr<InnerIndexReader> inner_;
    // Present in ReloadOnCommit mode; the watch ends with the last copy.
    std::optional<WatchSubscription> watch_;
};

}  // namespace quarrix
