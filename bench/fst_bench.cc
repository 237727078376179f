// Builds an FST from one million sorted keys and looks up a random sample of them; prints
// keys built per second, lookups per second and keys streamed per second.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/common/io.h"
#include "engine/fst/build.h"
#include "engine/fst/fst.h"
#include "engine/fst/stream.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t KEY_COUNT = 1'000'000;
constexpr size_t LOOKUP_COUNT = 1'000'000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Term-like keys: lower-case words of 3 to 14 letters with a skewed letter distribution,
// so that prefixes and suffixes repeat as in a real vocabulary.
std::vector<std::string> make_keys(std::mt19937_64& rng) {
    // A letter's chance follows how often it occurs in this string: e has 4 of the 38 places, z
    // has 1.
    static const std::string letters = "eeeetttaaooiinnsshhrrdlcumwfgypbvkjxqz";
    std::vector<std::string> keys;
    // A tenth more keys than needed are made, because short words repeat and the duplicates are
    // removed below.
    keys.reserve(KEY_COUNT + KEY_COUNT / 10);
    while (keys.size() < KEY_COUNT + KEY_COUNT / 10) {
        std::string key(3 + rng() % 12, ' ');
        for (char& c : key) {
            c = letters[rng() % letters.size()];
        }
        keys.push_back(std::move(key));
    }
    // std::unique drops only adjacent duplicates, so the sort must come first; it also provides
    // the order in which main inserts the keys.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The surplus is cut from the end, so the keys that sort last are lost. The min stops resize
    // from padding a short list with empty strings.
    keys.resize(std::min(keys.size(), KEY_COUNT));
    return keys;
}

}  // namespace

int main() {
    using namespace quarrix;
    std::mt19937_64 rng(42);
    const std::vector<std::string> keys = make_keys(rng);

    const Clock::time_point build_start = Clock::now();
    auto builder = fst::MapBuilder<VecWriter>::create(VecWriter()).value();
    for (size_t i = 0; i < keys.size(); ++i) {
        // Each key's value is its index in the sorted list, which is what the lookups later add
        // up.
        if (!builder.insert(as_bytes(keys[i]), i)) {
            fmt::print("insert failed at key {}\n", i);
            return 1;
        }
    }
    // Finishing the builder and taking its bytes falls inside the build time.
    std::vector<uint8_t> bytes = std::move(builder).into_inner().value().take();
    const double build_seconds = seconds_since(build_start);
    // The length is saved now because the next statement moves the bytes away.
    const size_t fst_len = bytes.size();

    const fst::raw::Fst fst = fst::raw::Fst::open(OwnedBytes::from_vec(std::move(bytes))).value();
    // Indexes are drawn with repetition and before the clock starts, so a key may be looked up
    // more than once and the generator's cost is not timed.
    std::vector<size_t> sample(LOOKUP_COUNT);
    for (size_t& i : sample) {
        i = rng() % keys.size();
    }
    // Printing the sum keeps the lookups from being optimised away. A missing key adds UINT64_MAX,
    // which wraps round and lowers the sum by one: 10 becomes 9.
    uint64_t checksum = 0;
    const Clock::time_point lookup_start = Clock::now();
    for (const size_t i : sample) {
        checksum += fst.get(as_bytes(keys[i])).value_or(UINT64_MAX);
    }
    const double lookup_seconds = seconds_since(lookup_start);

    const Clock::time_point stream_start = Clock::now();
    // No bounds are set on the range, so the stream runs over the whole map, and the printed count
    // can be compared with the number of keys built.
    auto stream = fst::range(fst).into_stream();
    size_t streamed = 0;
    while (stream.next()) {
        ++streamed;
    }
    const double stream_seconds = seconds_since(stream_start);

    fmt::print("fst: {} keys, {} bytes ({:.2f} bytes/key)\n", keys.size(), fst_len,
               static_cast<double>(fst_len) / keys.size());
    fmt::print("build:  {:.0f} keys/s ({:.3f} s)\n", keys.size() / build_seconds, build_seconds);
    fmt::print("get:    {:.0f} lookups/s ({:.3f} s, checksum {})\n", sample.size() / lookup_seconds,
               lookup_seconds, checksum);
    fmt::print("stream: {:.0f} keys/s ({} keys, {:.3f} s)\n", streamed / stream_seconds, streamed,
               stream_seconds);
    return 0;
}
