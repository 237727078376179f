#include "engine/collector/top_score_collector.h"

#include <algorithm>

#include "engine/common/panic.h"
#include "engine/core/segment_reader.h"

namespace quarrix {

namespace {

// Restores the heap after its top was replaced: the top sinks below every child that is
// worse than it.
template <class Entry>
void sift_down_top(std::vector<Entry>& heap) {
    const size_t size = heap.size();
    size_t parent = 0;
    while (true) {
        const size_t left = 2 * parent + 1;
        if (left >= size) {
            return;
        }
        size_t worst = left;
        if (left + 1 < size && heap[left] < heap[left + 1]) {
            worst = left + 1;
        }
        if (!(heap[parent] < heap[worst])) {
            return;
        }
        std::swap(heap[parent], heap[worst]);
        parent = worst;
    }
}

// Best first. sort_heap only moves entries through heap steps, so even a NaN score, which
// breaks the strict order, cannot send it outside the vector.
template <class Entry>
void sort_best_first(std::vector<Entry>& heap) {
    std::sort_heap(heap.begin(), heap.end());
}

// Takes an entry that beats the heap's worst, or any while the heap holds fewer than
// `capacity`; returns the threshold after it, `threshold` until the heap is full.
template <class Entry>
Score offer(std::vector<Entry>& heap, size_t capacity, const Entry& entry, Score threshold) {
    if (heap.size() < capacity) {
        heap.push_back(entry);
        std::push_heap(heap.begin(), heap.end());
        return heap.size() == capacity ? heap.front().score : threshold;
    }
    heap.front() = entry;
    sift_down_top(heap);
    return heap.front().score;
}

// The heap best first, without its first `offset` entries.
ScoredAddresses best_first_after(std::vector<ScoredDocEntry<DocAddress>>& heap, size_t offset) {
    sort_best_first(heap);
    ScoredAddresses out;
    if (offset >= heap.size()) {
        return out;
    }
    out.reserve(heap.size() - offset);
    for (size_t i = offset; i < heap.size(); ++i) {
        out.emplace_back(heap[i].score, heap[i].doc);
    }
    return out;
}

}  // namespace

TopSegmentCollector::TopSegmentCollector(size_t capacity,
                                         uint32_t segment_ord,
                                         size_t reserve_bound)
    : capacity_(capacity), segment_ord_(segment_ord) {
    QX_CHECK(capacity_ > 0, "a top-documents heap keeps at least one document");
    heap_.reserve(std::min(capacity_, reserve_bound));
}

Score TopSegmentCollector::collect(DocId doc, Score score) {
    threshold_ = offer(heap_, capacity_, ScoredDocEntry<DocId>{score, doc}, threshold_);
    return threshold_;
}

ScoredAddresses TopSegmentCollector::harvest() && {
    sort_best_first(heap_);
    ScoredAddresses out;
    out.reserve(heap_.size());
    for (const ScoredDocEntry<DocId>& entry : heap_) {
        out.emplace_back(entry.score, DocAddress{segment_ord_, entry.doc});
    }
    return out;
}

TopDocs TopDocs::with_limit(size_t limit) {
    QX_CHECK(limit > 0, "Limit must be strictly greater than 0.");
    return TopDocs(limit, 0);
}

size_t TopDocs::kept() const {
    size_t n = 0;
    if (__builtin_add_overflow(limit_, offset_, &n)) {
        return SIZE_MAX;
    }
    return n;
}

Result<TopDocs::Fruit> TopDocs::collect_segment(const Weight& weight,
                                                uint32_t segment_ord,
                                                const SegmentReader& reader) const {
    // A huge limit must not reserve a huge heap: the segment offers at most max_doc entries.
    TopSegmentCollector top(kept(), segment_ord, reader.max_doc());
    const std::optional<AliveBitSet>& alive = reader.alive_bitset();
    QX_TRY(weight.for_each_pruning(LOWEST_THRESHOLD, reader, [&](DocId doc, Score score) {
        if (alive && !alive->is_doc_alive(doc)) {
            return top.threshold();
        }
        return top.collect(doc, score);
    }));
    return std::move(top).harvest();
}

Result<TopDocs::Output> TopDocs::merge_fruits(std::vector<Fruit> fruits) const {
    if (limit_ == 0) {
        return Output{};
    }
    const size_t n = kept();
    size_t offered = 0;
    for (const Fruit& fruit : fruits) {
        offered += fruit.size();
    }
    std::vector<ScoredDocEntry<DocAddress>> heap;
    heap.reserve(std::min(n, offered));
    for (const Fruit& fruit : fruits) {
        for (const auto& [score, address] : fruit) {
            if (heap.size() < n) {
                heap.push_back({score, address});
                std::push_heap(heap.begin(), heap.end());
            } else if (score > heap.front().score) {
                heap.front() = {score, address};
                sift_down_top(heap);
            }
        }
    }
    return best_first_after(heap, offset_);
}

Result<TopDocs::Output> TopDocs::collect_segments_in_order(
    const Weight& weight, std::span<const SegmentReader> readers) const {
    if (!weight.pruning_keeps_scores()) {
        // A walk started from another threshold could score a document with other bits than
        // the walk of its segment alone.
        std::vector<Fruit> fruits;
        fruits.reserve(readers.size());
        for (size_t ord = 0; ord < readers.size(); ++ord) {
            fruits.push_back(
                QX_TRY(collect_segment(weight, static_cast<uint32_t>(ord), readers[ord])));
        }
        return merge_fruits(std::move(fruits));
    }
    const size_t n = kept();
    uint64_t offered = 0;
    for (const SegmentReader& reader : readers) {
        offered += reader.max_doc();
    }
    // What the pruning callback reaches through one pointer: a std::function keeps a
    // callable of that size without allocating it.
    struct Walk {
        std::vector<ScoredDocEntry<DocAddress>> heap;
        Score threshold = LOWEST_THRESHOLD;
        size_t capacity = 0;
        uint32_t segment_ord = 0;
        const AliveBitSet* alive = nullptr;
    };
    Walk walk;
    walk.capacity = n;
    walk.heap.reserve(static_cast<size_t>(std::min<uint64_t>(n, offered)));
    for (const SegmentReader& reader : readers) {
        const std::optional<AliveBitSet>& alive = reader.alive_bitset();
        walk.alive = alive ? &*alive : nullptr;
        // Entries of later segments lose ties to those kept, so a walk only has to beat the
        // threshold the earlier segments left, as it would beat them in merge_fruits.
        QX_TRY(weight.for_each_pruning(
            walk.threshold, reader, [state = &walk](DocId doc, Score score) {
                if (state->alive != nullptr && !state->alive->is_doc_alive(doc)) {
                    return state->threshold;
                }
                state->threshold =
                    offer(state->heap, state->capacity,
                          ScoredDocEntry<DocAddress>{score, DocAddress{state->segment_ord, doc}},
                          state->threshold);
                return state->threshold;
            }));
        ++walk.segment_ord;
    }
    return best_first_after(walk.heap, offset_);
}

}  // namespace quarrix
