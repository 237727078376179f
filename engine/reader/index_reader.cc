/*
 * Turns a changed meta.json into a new set of searchers in three steps: read it, open readers for
 * the segments it names, then build, warm and hand over the searchers. The state of the last
 * publish runs through all three: it is only read while segments are opened, and replaced once
 * warming has succeeded. Building a reader runs the same path once before the commit watch starts,
 * so a failing first load fails the construction.
 */
#include "engine/reader/index_reader.h"

#include "engine/common/log.h"
#include "engine/core/index_meta.h"
#include "engine/directory/directory.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::reader";

// A reader opened for `meta` can serve it again: the same segment with the same deletes.
bool serves(const SegmentReader& reader, const SegmentMeta& meta) {
    return reader.segment_id() == meta.id() && reader.max_doc() == meta.max_doc() &&
           reader.delete_opstamp() == meta.delete_opstamp() && reader.num_docs() == meta.num_docs();
}

}  // namespace

Result<InnerIndexReader::Opened> InnerIndexReader::open_segment_readers(
    const Published& published) const {
    Result<DirectoryLock, LockError> meta_lock = index_.directory().acquire_lock(META_LOCK.get());
    if (!meta_lock) {
        return Err{QuarrixError::lock_failure(std::move(meta_lock).error(), std::nullopt)};
    }
    // Read again under the lock: only the commit named now is safe from garbage collection.
    Opened opened;
    // These bytes, not the ones reload() compared, are kept for the next comparison, so a commit
    // landing between the two reads is recorded as the one built.
    opened.meta_bytes = QX_TRY(index_.directory().atomic_read(std::string(META_FILEPATH)));
    const IndexMeta meta = QX_TRY(parse_metas(opened.meta_bytes, index_.segment_meta_registry()));
    opened.readers.reserve(meta.segments.size());
    for (const SegmentMeta& segment : meta.segments) {
        std::optional<size_t> reused;
        for (size_t i = 0; i < published.readers.size() && !reused; ++i) {
            if (serves(published.readers[i], segment)) {
                reused = i;
            }
        }
        opened.readers.push_back(reused ? published.readers[*reused]
                                        : QX_TRY(SegmentReader::open(Segment(index_, segment))));
        // Stays parallel to `readers`: with A and B published and B and C committed, this becomes
        // {1, nullopt}.
        opened.reused_from.push_back(reused);
    }
    return opened;
}

Result<void> InnerIndexReader::publish(Published& published, Opened opened) {
    // The number is spent even if a later step fails, so ids can skip values but do not repeat.
    const uint64_t generation_id = generation_counter_.fetch_add(1, std::memory_order_acq_rel);
    const std::shared_ptr<const SearcherGeneration> generation =
        inventory_->track(SearcherGeneration::from_segment_readers(opened.readers, generation_id));

    std::vector<Searcher> searchers;
    searchers.reserve(searcher_count_);
    for (size_t i = 0; i < searcher_count_; ++i) {
        std::vector<std::optional<StoreReader>> reused(opened.readers.size());
        if (i < published.store_readers.size()) {
            for (size_t j = 0; j < reused.size(); ++j) {
                if (opened.reused_from[j]) {
                    // Store readers pass from the old searcher i to the new searcher i: for {1,
                    // nullopt} it takes over entry 1 of its predecessor and nothing for the second
                    // segment.
                    reused[j] = published.store_readers[i][*opened.reused_from[j]];
                }
            }
        }
        searchers.push_back(QX_TRY(Searcher::create_reusing(index_.schema(), index_, opened.readers,
                                                            generation, std::move(reused))));
    }
    // Must come before `published` is touched: an error returns here with the old state and the
    // pool unchanged.
    QX_TRY(warming_state_.warm_new_searcher_generation(searchers.front()));
    published.store_readers.clear();
    for (const Searcher& searcher : searchers) {
        published.store_readers.push_back(searcher.store_readers());
    }
    published.readers = std::move(opened.readers);
    published.meta_bytes = std::move(opened.meta_bytes);
    // Comes last because it gives the searchers away, and their store readers had to be collected
    // first.
    pool_.publish(std::move(searchers));
    return {};
}

Result<void> InnerIndexReader::reload() {
    auto published = published_.lock("index reader lock poisoned");
    if (!published->meta_bytes.empty()) {
        // meta.json names the segments and their deletes: the same bytes, the same generation.
        const std::vector<uint8_t> meta_bytes =
            QX_TRY(index_.directory().atomic_read(std::string(META_FILEPATH)));
        // This read needs no lock, as no file is opened from it; a difference leads to a fresh
        // read under the lock.
        if (meta_bytes == published->meta_bytes) {
            return {};
        }
    }
    return publish(*published, QX_TRY(open_segment_readers(*published)));
}

Result<IndexReader> IndexReaderBuilder::try_into() const {
    // Publishing takes the first searcher for warming and the pool refuses an empty list, so zero
    // stops here.
    if (searcher_count == 0) {
        return Err{QuarrixError::invalid_argument("the searcher count must be at least 1")};
    }
    auto inventory = std::make_shared<GenerationInventory>();
    auto inner = std::make_shared<InnerIndexReader>(
        index, searcher_count, WarmingState(warming_thread_count, warmers, inventory), inventory);
    QX_TRY(inner->reload());

    std::optional<WatchSubscription> watch;
    if (reload_mode == ReaderReloadMode::ReloadOnCommit) {
        // The callback holds its own share of the inner reader. A failed reload is only logged:
        // the recorded bytes stay old, so the next event tries again.
        watch = QX_TRY(index.directory().watch([inner] {
            if (Result<void> reloaded = inner->reload(); !reloaded) {
                log(Level::Error, LOG_TARGET,
                    "Error while loading searcher after commit was detected. " +
                        reloaded.error().debug());
            }
        }));
    }
    return IndexReader(std::move(inner), std::move(watch));
}

}  // namespace quarrix
