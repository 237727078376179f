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

}  // namespace

TopSegmentCollector::TopSegmentCollector(size_t capacity,
                                         uint32_t segment_ord,
                                         size_t reserve_bound)
    : capacity_(capacity), segment_ord_(segment_ord) {
    QX_CHECK(capacity_ > 0, "a top-documents heap keeps at least one document");
    heap_.reserve(std::min(capacity_, reserve_bound));
}

Score TopSegmentCollector::collect(DocId doc, Score score) {
    if (heap_.size() < capacity_) {
        heap_.push_back({score, doc});
        std::push_heap(heap_.begin(), heap_.end());
        if (heap_.size() == capacity_) {
            threshold_ = heap_.front().score;
        }
        return threshold_;
    }
    heap_.front() = {score, doc};
    sift_down_top(heap_);
    threshold_ = heap_.front().score;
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
    sort_best_first(heap);
    Output out;
    if (offset_ >= heap.size()) {
        return out;
    }
    out.reserve(heap.size() - offset_);
    for (size_t i = offset_; i < heap.size(); ++i) {
        out.emplace_back(heap[i].score, heap[i].doc);
    }
    return out;
}

}  // namespace quarrix
