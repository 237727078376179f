#include "engine/reader/index_reader.h"

#include "engine/common/log.h"
#include "engine/directory/directory.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::reader";

}  // namespace

Result<std::vector<SegmentReader>> InnerIndexReader::open_segment_readers() const {
    Result<DirectoryLock, LockError> meta_lock = index_.directory().acquire_lock(META_LOCK.get());
    if (!meta_lock) {
        return Err{QuarrixError::lock_failure(std::move(meta_lock).error(), std::nullopt)};
    }
    const std::vector<SegmentMeta> metas = QX_TRY(index_.searchable_segment_metas());
    std::vector<SegmentReader> readers;
    readers.reserve(metas.size());
    for (const SegmentMeta& meta : metas) {
        readers.push_back(QX_TRY(SegmentReader::open(Segment(index_, meta))));
    }
    return readers;
}

Result<void> InnerIndexReader::reload() {
    std::vector<SegmentReader> readers = QX_TRY(open_segment_readers());
    const uint64_t generation_id = generation_counter_.fetch_add(1, std::memory_order_acq_rel);
    const std::shared_ptr<const SearcherGeneration> generation =
        inventory_->track(SearcherGeneration::from_segment_readers(readers, generation_id));

    std::vector<Searcher> searchers;
    searchers.reserve(searcher_count_);
    for (size_t i = 0; i < searcher_count_; ++i) {
        searchers.push_back(QX_TRY(Searcher::create(index_.schema(), index_, readers, generation)));
    }
    QX_TRY(warming_state_.warm_new_searcher_generation(searchers.front()));
    pool_.publish(std::move(searchers));
    return {};
}

Result<IndexReader> IndexReaderBuilder::try_into() const {
    if (searcher_count == 0) {
        return Err{QuarrixError::invalid_argument("the searcher count must be at least 1")};
    }
    auto inventory = std::make_shared<GenerationInventory>();
    auto inner = std::make_shared<InnerIndexReader>(
        index, searcher_count, WarmingState(warming_thread_count, warmers, inventory), inventory);
    QX_TRY(inner->reload());

    std::optional<WatchSubscription> watch;
    if (reload_mode == ReaderReloadMode::ReloadOnCommit) {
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
