// Writes a column of 1 Mi values with each fast-field codec and reads it back, sequentially
// and at random positions; prints millions of values per second and the bytes per value.
#include <chrono>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/common/bitpacker.h"
#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/fastfield/bitpacked_codec.h"
#include "engine/fastfield/codec_choice.h"
#include "engine/fastfield/linear_codec.h"
#include "engine/fastfield/multilinear_codec.h"

namespace {

using namespace quarrix;

// The read loops and the rates use this constant rather than the column's size, so a column given
// to measure() must hold exactly this many values.
constexpr size_t NUM_VALS = 1 << 20;
constexpr double MIN_SECONDS = 0.1;

using Clock = std::chrono::steady_clock;

// Storing each sum in a volatile keeps the compiler from dropping the read loops as unused work.
volatile uint64_t sink;

template <class F>
double values_per_second(F&& pass) {
    size_t passes = 0;
    const Clock::time_point start = Clock::now();
    double seconds = 0;
    do {
        pass();
        ++passes;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < MIN_SECONDS);
    return static_cast<double>(passes * NUM_VALS) / seconds;
}

// Codec writes the column and Reader must be the type that reads that codec's format, since the
// bytes of one are opened by the other.
template <class Codec, class Reader>
void measure(std::string_view column, const std::vector<uint64_t>& values) {
    const auto bounds = minmax(values).value();
    const FastFieldValueStats stats{bounds.first, bounds.second, values.size()};
    SpanDataAccess access(values);
    std::vector<uint8_t> bytes;
    const double write = values_per_second([&] {
        RangeValues pass(values);
        RangeValues pass_again(values);
        VecWriter out;
        (void)Codec::serialize(out, access, stats, pass, pass_again);
        // Each pass replaces the bytes of the one before; the last result is what the reader opens
        // and what the bytes per value are taken from.
        bytes = out.take();
    });
    const Reader reader = Reader::open_from_bytes(OwnedBytes::from_vec(bytes)).value();
    const double sequential = values_per_second([&] {
        uint64_t sum = 0;
        for (uint64_t p = 0; p < NUM_VALS; ++p) {
            sum += reader.value_at(p);
        }
        sink = sum;
    });
    // The positions are drawn before timing starts, so the cost of the generator stays out of the
    // random-read figure.
    std::mt19937_64 rng(1);
    std::vector<uint64_t> positions(NUM_VALS);
    for (uint64_t& p : positions) {
        p = rng() % NUM_VALS;
    }
    const double random = values_per_second([&] {
        uint64_t sum = 0;
        for (const uint64_t p : positions) {
            sum += reader.value_at(p);
        }
        sink = sum;
    });
    // The chosen codec is worked out from the column and its statistics, not from Codec, so it can
    // differ from the codec named at the start of the row.
    fmt::print("{:<20} {:<8} {:>8.1f} {:>10.1f} {:>10.1f} {:>8.2f}  (chosen: {})\n", Codec::NAME,
               column, write / 1e6, sequential / 1e6, random / 1e6,
               static_cast<double>(bytes.size()) / NUM_VALS,
               codec_name(choose_codec(access, stats)));
}

template <class Codec, class Reader>
void measure_columns() {
    // Each codec's call starts from the same seed and so gets identical columns.
    std::mt19937_64 rng(7);
    std::vector<uint64_t> noisy_line(NUM_VALS);
    std::vector<uint64_t> random(NUM_VALS);
    for (uint64_t p = 0; p < NUM_VALS; ++p) {
        // The values follow a slope of 1,000 with noise of 0 to 255: position 2 falls between
        // 1,002,000 and 1,002,255.
        noisy_line[p] = 1000000 + p * 1000 + rng() % 256;
        // Dropping the low 24 bits leaves values below 2^40 with no trend from one position to the
        // next.
        random[p] = rng() >> 24;
    }
    measure<Codec, Reader>("line", noisy_line);
    measure<Codec, Reader>("random", random);
}

}  // namespace

int main() {
    fmt::print("{:<20} {:<8} {:>8} {:>10} {:>10} {:>8}\n", "codec", "column", "write", "seq read",
               "rand read", "B/value");
    fmt::print("{:<20} {:<8} {:>8} {:>10} {:>10}\n", "", "", "(M/s)", "(M/s)", "(M/s)");
    measure_columns<BitpackedFastFieldSerializer, BitpackedFastFieldReader>();
    measure_columns<LinearInterpolFastFieldSerializer, LinearInterpolFastFieldReader>();
    measure_columns<MultiLinearInterpolFastFieldSerializer, MultiLinearInterpolFastFieldReader>();
}
