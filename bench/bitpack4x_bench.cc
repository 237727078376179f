// Packs and unpacks 128-value four-lane blocks at every width 0 to 32 with the scalar and, where
// the build has them, the vector kernels, and prints millions of values per second.
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "engine/common/bitpack4x_kernels.h"

namespace {

namespace bitpack4x = quarrix::bitpack4x;

constexpr size_t NUM_BLOCKS = 512;  // 64 Ki values: input and output stay in the L2 cache.
constexpr double MIN_SECONDS = 0.05;

using Clock = std::chrono::steady_clock;

// One set of kernels behind plain function pointers, so that measure drives each set through the
// same loops. The arguments run width, input, output, and unpack_delta takes the value preceding
// the block just before its output.
struct Kernels {
    const char* name;
    void (*pack)(uint8_t, const uint32_t*, uint8_t*);
    void (*unpack)(uint8_t, const uint8_t*, uint32_t*);
    void (*unpack_delta)(uint8_t, const uint8_t*, uint32_t, uint32_t*);
};

// Runs `pass` (one sweep over every block) until MIN_SECONDS have gone by; values per second.
template <class F>
double values_per_second(F&& pass) {
    // The clock is read after each whole pass, so at least one pass runs and the last may
    // overshoot the minimum. Ten passes in 0.05 s would be 10 * 65,536 / 0.05, about 13.1 million
    // values per second.
    size_t passes = 0;
    const Clock::time_point start = Clock::now();
    double seconds = 0;
    do {
        pass();
        ++passes;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < MIN_SECONDS);
    return static_cast<double>(passes * NUM_BLOCKS * bitpack4x::BLOCK_LEN) / seconds;
}

struct Figures {
    double pack;
    double unpack;
    double unpack_delta;
};

// Each pass stores one result here. A volatile store must be carried out, which keeps the compiler
// from dropping the work that leads to it.
volatile uint32_t sink;

// The order of the three timings matters: both unpack loops read the blocks that the pack loop
// left in the packed buffer. Values must fit in the given width.
Figures measure(const Kernels& kernels, uint8_t width, const std::vector<uint32_t>& values) {
    // The 512 here is bytes per block, room for the widest case: 128 values of 32 bits are 4,096
    // bits. Narrower widths fill only the front of the buffer, since blocks lie block_bytes apart.
    std::vector<uint8_t> packed(NUM_BLOCKS * 512);
    std::vector<uint32_t> out(NUM_BLOCKS * bitpack4x::BLOCK_LEN);
    const size_t block_bytes = bitpack4x::packed_len(width);
    Figures figures{};
    figures.pack = values_per_second([&] {
        for (size_t b = 0; b < NUM_BLOCKS; ++b) {
            kernels.pack(width, values.data() + b * 128, packed.data() + b * block_bytes);
        }
        sink = packed[0];
    });
    figures.unpack = values_per_second([&] {
        for (size_t b = 0; b < NUM_BLOCKS; ++b) {
            kernels.unpack(width, packed.data() + b * block_bytes, out.data() + b * 128);
        }
        sink = out[out.size() - 1];
    });
    figures.unpack_delta = values_per_second([&] {
        uint32_t initial = 0;
        for (size_t b = 0; b < NUM_BLOCKS; ++b) {
            kernels.unpack_delta(width, packed.data() + b * block_bytes, initial,
                                 out.data() + b * 128);
            // The last value decoded, at index 127 of the block, is the base of the next one, so
            // the blocks form a chain within a pass and must be decoded in order. Each pass starts
            // again from 0.
            initial = out[b * 128 + 127];
        }
        sink = initial;
    });
    return figures;
}

}  // namespace

int main() {
    std::vector<Kernels> all{{"scalar", &bitpack4x::scalar::pack, &bitpack4x::scalar::unpack,
                              &bitpack4x::scalar::unpack_delta}};
#if defined(QX_HAVE_BITPACK4X_SSE2)
    all.push_back(
        {"sse2", &bitpack4x::sse2::pack, &bitpack4x::sse2::unpack, &bitpack4x::sse2::unpack_delta});
#endif
    // The fixed seed makes every run draw the same values.
    std::mt19937 rng(1);
    fmt::print("Millions of values per second, {} blocks of 128 values per pass.\n", NUM_BLOCKS);
    fmt::print("{:>5}", "width");
    for (const Kernels& kernels : all) {
        fmt::print(" {:>8}-pack {:>6}-unpack {:>6}-delta", kernels.name, kernels.name,
                   kernels.name);
    }
    fmt::print("\n");
    // Three slots per kernel set, at 3 * k for pack, then unpack, then delta, in the order of the
    // printed columns.
    std::vector<double> totals(3 * all.size(), 0);
    for (uint8_t width = 0; width <= 32; ++width) {
        std::vector<uint32_t> values(NUM_BLOCKS * bitpack4x::BLOCK_LEN);
        // Shifting a 32-bit value by 32 is undefined, hence the separate case for full width.
        // Width 5 gives 31, and width 0 gives 0, which makes every value zero.
        const uint32_t mask = width == 32 ? ~uint32_t{0} : (uint32_t{1} << width) - 1;
        for (uint32_t& value : values) {
            value = static_cast<uint32_t>(rng()) & mask;
        }
        fmt::print("{:>5}", width);
        for (size_t k = 0; k < all.size(); ++k) {
            const Figures figures = measure(all[k], width, values);
            fmt::print(" {:>13.0f} {:>13.0f} {:>12.0f}", figures.pack / 1e6, figures.unpack / 1e6,
                       figures.unpack_delta / 1e6);
            // Widths 0 to 32 are 33 rounds, so adding a 33rd of each figure builds the plain mean
            // of the rates. A change to the width range must change this divisor too.
            totals[3 * k] += figures.pack / 33;
            totals[3 * k + 1] += figures.unpack / 33;
            totals[3 * k + 2] += figures.unpack_delta / 33;
        }
        fmt::print("\n");
    }
    fmt::print("{:>5}", "mean");
    for (size_t k = 0; k < all.size(); ++k) {
        fmt::print(" {:>13.0f} {:>13.0f} {:>12.0f}", totals[3 * k] / 1e6, totals[3 * k + 1] / 1e6,
                   totals[3 * k + 2] / 1e6);
    }
    fmt::print("\n");
    return 0;
}
