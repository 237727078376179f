// An input iterator over positions 0 … n − 1 of a container that computes each element on
// demand (packed values, arena entries), so it has nothing to hand out a reference to.
#pragma once

#include <cstddef>
#include <iterator>

namespace quarrix {

template <class Owner, class Value, Value (Owner::*Get)(size_t) const>
class IndexIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;

    IndexIterator() = default;
    IndexIterator(const Owner* owner, size_t index) : owner_(owner), index_(index) {}

    Value operator*() const { return (owner_->*Get)(index_); }
    IndexIterator& operator++() {
        ++index_;
        return *this;
    }
    IndexIterator operator++(int) {
        IndexIterator before = *this;
        ++index_;
        return before;
    }
    friend bool operator==(const IndexIterator& a, const IndexIterator& b) {
        return a.index_ == b.index_;
    }

  private:
    const Owner* owner_ = nullptr;
    size_t index_ = 0;
};

}  // namespace quarrix
