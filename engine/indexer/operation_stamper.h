// The one counter that orders every operation of an index writer: adds, deletes, commits and
// the segment updater's merge considerations all take their stamp from it.
#pragma once

#include <atomic>
#include <memory>

#include "engine/core/segment_meta.h"

namespace quarrix {

// Copies share the counter. Stamps are unique and strictly increasing in the order the counter
// was reached, but not consecutive for any one kind of operation.
class Stamper {
  public:
    explicit Stamper(Opstamp first) : counter_(std::make_shared<std::atomic<Opstamp>>(first)) {}

    // The current value, which the counter then passes.
    Opstamp stamp() const { return counter_->fetch_add(1, std::memory_order_seq_cst); }

  private:
    std::shared_ptr<std::atomic<Opstamp>> counter_;
};

}  // namespace quarrix
