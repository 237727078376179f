// Warmers: hooks of the engine's users that prepare per-generation state when a reload builds
// new searchers, and forget it once a generation is no longer held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/common/sync.h"
#include "engine/core/error.h"
#include "engine/core/searcher.h"
#include "engine/reader/inventory.h"

namespace quarrix {

using GenerationInventory = Inventory<SearcherGeneration>;
using LiveGenerations = std::vector<std::shared_ptr<const SearcherGeneration>>;

// Implemented by users of the engine; called from several threads at once.
class Warmer {
  public:
    virtual ~Warmer() = default;
    Warmer() = default;
    Warmer(const Warmer&) = delete;
    Warmer& operator=(const Warmer&) = delete;

    // Handed a searcher of a new generation.
    virtual Result<void> warm_searcher(const Searcher& searcher) = 0;
    // Discards what is kept for any generation not in `live`.
    virtual void prune_generations(const LiveGenerations& live) = 0;
};

// Everything under the warming mutex.
struct WarmingStateInner {
    size_t num_warming_threads;
    // Weak: the reader never keeps a warmer alive.
    std::vector<std::weak_ptr<Warmer>> warmers;
    bool gc_thread_started = false;
    std::unordered_set<uint64_t> warmed_generation_ids;
    std::shared_ptr<GenerationInventory> inventory;

    // The warmers still alive; the others are forgotten.
    std::vector<std::shared_ptr<Warmer>> pruned_warmers();
    // One tick of the garbage-collection thread: when a warmed generation is no longer held,
    // every live warmer prunes down to the live generations.
    void gc_tick();
};

using SharedWarmingState = Mutex<WarmingStateInner>;

// Copies share the state. The warming mutex is taken inside a reload and by each tick of the
// garbage-collection thread, and held while warmers run.
class WarmingState {
  public:
    WarmingState(size_t num_warming_threads,
                 std::vector<std::weak_ptr<Warmer>> warmers,
                 std::shared_ptr<GenerationInventory> inventory);

    // Runs every live warmer on the searcher; with no live warmer nothing happens and no
    // thread is started. The first warmer failure is returned.
    Result<void> warm_new_searcher_generation(const Searcher& searcher) const;

    // The body of the "quarrix-warm-gc" thread: a tick every second while the state lives.
    static void gc_loop(std::weak_ptr<SharedWarmingState> state);

    // For tests: whether the garbage-collection thread was started.
    bool gc_thread_started() const;
    // For tests: one tick, as the garbage-collection thread runs it.
    void run_gc_tick() const;

  private:
    std::shared_ptr<SharedWarmingState> inner_;
};

}  // namespace quarrix
