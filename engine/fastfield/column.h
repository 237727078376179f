// What every fast-field codec is handed about the column it writes: its statistics, random
// access to its values, and passes over them in position order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ranges>
#include <span>
#include <type_traits>
#include <vector>

namespace quarrix {

// Computed by the caller before the column is written; min_value ≤ max_value.
struct FastFieldValueStats {
    uint64_t min_value = 0;
    uint64_t max_value = 0;
    uint64_t num_vals = 0;

    friend bool operator==(const FastFieldValueStats&, const FastFieldValueStats&) = default;
};

// Random access to the column being written, in the order in which it is written. The codecs
// read a few values through it (first, last, samples for their estimates).
class FastFieldDataAccess {
  public:
    FastFieldDataAccess() = default;
    FastFieldDataAccess(const FastFieldDataAccess&) = delete;
    FastFieldDataAccess& operator=(const FastFieldDataAccess&) = delete;
    virtual ~FastFieldDataAccess() = default;

    // A position at or beyond the column's length stops the thread.
    virtual uint64_t get_val(uint64_t position) const = 0;
};

// A plain list of values; borrows it.
class SpanDataAccess final : public FastFieldDataAccess {
  public:
    explicit SpanDataAccess(std::span<const uint64_t> values) : values_(values) {}
    uint64_t get_val(uint64_t position) const override;

  private:
    std::span<const uint64_t> values_;
};

// One pass over a column's values in position order. Codecs that need two passes are given
// two of these; each is read once, front to back.
class ColumnValues {
  public:
    ColumnValues() = default;
    ColumnValues(const ColumnValues&) = delete;
    ColumnValues& operator=(const ColumnValues&) = delete;
    virtual ~ColumnValues() = default;

    // Fills the front of `out` with the next values and says how many; 0 once the pass is
    // over. Batches keep the per-value cost of the interface negligible.
    virtual size_t next_batch(std::span<uint64_t> out) = 0;
};

// A pass over any input range of u64 (a vector, a BlockedBitpacker, a view); borrows it.
template <class Range>
class RangeValues final : public ColumnValues {
  public:
    explicit RangeValues(const Range& range)
        : it_(std::ranges::begin(range)), end_(std::ranges::end(range)) {}

    size_t next_batch(std::span<uint64_t> out) override {
        size_t n = 0;
        while (n < out.size() && it_ != end_) {
            out[n++] = *it_;
            ++it_;
        }
        return n;
    }

  private:
    std::ranges::iterator_t<const Range> it_;
    std::ranges::sentinel_t<const Range> end_;
};

// Positions 0 … num_vals − 1 of a random access, in order.
class AccessValues final : public ColumnValues {
  public:
    AccessValues(const FastFieldDataAccess& access, uint64_t num_vals)
        : access_(access), num_vals_(num_vals) {}
    size_t next_batch(std::span<uint64_t> out) override;

  private:
    const FastFieldDataAccess& access_;
    uint64_t num_vals_;
    uint64_t next_ = 0;
};

// Calls f(value) for every value of the pass. When f returns a Result, the first error ends
// the pass and is returned.
template <class F>
auto for_each_value(ColumnValues& values, F&& f) {
    using R = std::invoke_result_t<F&, uint64_t>;
    uint64_t batch[256];
    while (const size_t n = values.next_batch(batch)) {
        for (size_t i = 0; i < n; ++i) {
            if constexpr (std::is_void_v<R>) {
                f(batch[i]);
            } else {
                R result = f(batch[i]);
                if (!result) {
                    return result;
                }
            }
        }
    }
    if constexpr (!std::is_void_v<R>) {
        return R{};
    }
}

// The whole pass in memory.
std::vector<uint64_t> collect_values(ColumnValues& values);

}  // namespace quarrix
