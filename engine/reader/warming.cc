/*
 * Runs the registered warmers on each new searcher and later tells them which generations are
 * still held. warm_new_searcher_generation records the generation id and starts one background
 * thread on first need; that thread wakes every second and runs gc_tick, which compares the
 * recorded ids with the inventory. Both paths work on the same state under one mutex, so warming
 * and pruning take turns. The thread has only a weak pointer to that state, so it ends by itself
 * once the last WarmingState is gone.
 */
#include "engine/reader/warming.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "engine/common/debug_fmt.h"
#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/common/thread.h"
#include "engine/core/executor.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::reader::warming";
constexpr const char* POISONED = "the warming state's lock is poisoned";

Result<void> start_gc_thread_maybe(WarmingStateInner& inner,
                                   const std::shared_ptr<SharedWarmingState>& state) {
    // The caller holds the warming lock, so testing the flag here and setting it below cannot race
    // with another reload, and one state gets one thread.
    if (inner.gc_thread_started) {
        return {};
    }
    // A strong pointer in the thread would keep the state alive for good, and the loop would never
    // see its end.
    std::weak_ptr<SharedWarmingState> weak = state;
    // std::thread reports a failure to start as an exception.
    try {
        spawn_thread("quarrix-warm-gc", [weak = std::move(weak)]() mutable {
            WarmingState::gc_loop(std::move(weak));
        });
    } catch (const std::system_error&) {
        return Err{QuarrixError::system_error("Failed to spawn warmer GC thread")};
    }
    // Set only after the thread has started: after a failure the next warming tries again.
    inner.gc_thread_started = true;
    return {};
}

}  // namespace

std::vector<std::shared_ptr<Warmer>> WarmingStateInner::pruned_warmers() {
    std::vector<std::shared_ptr<Warmer>> live;
    std::vector<std::weak_ptr<Warmer>> kept;
    for (const std::weak_ptr<Warmer>& warmer : warmers) {
        if (std::shared_ptr<Warmer> strong = warmer.lock()) {
            // Copied before the move on the next line, which leaves `strong` empty.
            kept.push_back(strong);
            live.push_back(std::move(strong));
        }
    }
    warmers = std::move(kept);
    return live;
}

void WarmingStateInner::gc_tick() {
    const LiveGenerations live = inventory->list();
    std::unordered_set<uint64_t> live_ids;
    for (const std::shared_ptr<const SearcherGeneration>& generation : live) {
        live_ids.insert(generation->generation_id());
    }
    // With warmed ids {1, 2} and live ids {2, 3}, 1 is missing, so the warmers prune. With live
    // ids {1, 2, 3} nothing was dropped and the tick ends early.
    bool all_live = true;
    for (uint64_t id : warmed_generation_ids) {
        all_live = all_live && live_ids.contains(id);
    }
    if (all_live) {
        return;
    }
    for (const std::shared_ptr<Warmer>& warmer : pruned_warmers()) {
        warmer->prune_generations(live);
    }
    // Ids that are gone must leave the set, or every later tick would prune again.
    warmed_generation_ids = std::move(live_ids);
}

WarmingState::WarmingState(size_t num_warming_threads,
                           std::vector<std::weak_ptr<Warmer>> warmers,
                           std::shared_ptr<GenerationInventory> inventory)
    : inner_(std::make_shared<SharedWarmingState>(WarmingStateInner{
          num_warming_threads, std::move(warmers), false, {}, std::move(inventory)})) {}

Result<void> WarmingState::warm_new_searcher_generation(const Searcher& searcher) const {
    auto inner = inner_->lock(POISONED);
    const std::vector<std::shared_ptr<Warmer>> warmers = inner->pruned_warmers();
    if (warmers.empty()) {
        return {};
    }
    QX_TRY(start_gc_thread_maybe(*inner, inner_));
    // Recorded before any warmer runs, so state left by a warming that fails halfway is still
    // pruned once the generation goes.
    inner->warmed_generation_ids.insert(searcher.generation().generation_id());

    // More threads than warmers would sit idle. A single warmer, or a setting of 0 or 1, runs on
    // the calling thread without a pool.
    const size_t num_threads = std::min(inner->num_warming_threads, warmers.size());
    if (num_threads <= 1) {
        for (const std::shared_ptr<Warmer>& warmer : warmers) {
            QX_TRY(warmer->warm_searcher(searcher));
        }
        return {};
    }
    const Executor pool = QX_TRY(Executor::multi_thread(num_threads, "quarrix-warm-"));
    QX_TRY(pool.map<Unit>(
        [&](const std::shared_ptr<Warmer>& warmer) -> Result<Unit> {
            QX_TRY(warmer->warm_searcher(searcher));
            return Unit{};
        },
        warmers));
    return {};
}

void WarmingState::gc_loop(std::weak_ptr<SharedWarmingState> state) {
    while (true) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Taken after the sleep and released at the end of each round, so the thread does not hold
        // the state while it waits.
        const std::shared_ptr<SharedWarmingState> strong = state.lock();
        // The state never comes back once its reader is gone: nothing is left to tick for.
        if (!strong) {
            return;
        }
        try {
            auto inner = strong->lock(POISONED);
            inner->gc_tick();
        } catch (...) {
            log(Level::Error, LOG_TARGET,
                "Panic in Warmer GC " + debug_str(describe_current_exception()));
        }
    }
}

bool WarmingState::gc_thread_started() const {
    return inner_->lock(POISONED)->gc_thread_started;
}

void WarmingState::run_gc_tick() const {
    inner_->lock(POISONED)->gc_tick();
}

}  // namespace quarrix
