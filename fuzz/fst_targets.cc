// The FST reader over arbitrary bytes, and the builder against an ordered map.
#include <map>
#include <string>

#include "engine/common/guard_page_testing.h"
#include "engine/fst/build.h"
#include "engine/fst/fst.h"
#include "engine/fst/stream.h"

#include "fuzz/fuzz_targets.h"
#include "fuzz/target_list.h"

namespace quarrix::fuzz {
namespace {

using fst::raw::Fst;
using KeyMap = std::map<std::string, uint64_t>;

// A corrupt DAG can hold exponentially many paths: streams are read this far at most.
constexpr size_t MAX_STREAM_ITEMS = 4096;

// Keys with an even number of 'a' bytes; pruned below depth 6 so that streams meet dead
// states too.
struct EvenAAutomaton {
    struct State {
        bool even = true;
        uint8_t depth = 0;
    };
    State start() const { return {}; }
    State accept(State state, uint8_t byte) const {
        // The parity flips only on 'a': from even, an 'a' gives true != true, which is false,
        // while another byte gives true != false and stays even. An empty key counts as even.
        return {state.even != (byte == 'a'), static_cast<uint8_t>(state.depth + 1)};
    }
    bool is_match(State state) const { return state.even; }
    bool can_match(State state) const { return state.depth < 6; }
};

std::string key_of(Bytes key) {
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

// Reads until the stream ends or the limit is reached, whichever comes first. The keys are copied
// into strings, so they do not depend on the item they came from.
template <class S>
std::vector<std::string> drain(S& stream, size_t limit) {
    std::vector<std::string> keys;
    while (keys.size() < limit) {
        const auto item = stream.next();
        if (!item) {
            break;
        }
        keys.push_back(key_of(item->first));
    }
    return keys;
}

std::vector<uint8_t> build_bytes(const KeyMap& keys) {
    auto builder = fst::MapBuilder<VecWriter>::create(VecWriter());
    if (!builder) {
        fault("creating an FST builder failed: " + builder.error().display());
    }
    // The map compares keys byte by byte as unsigned values, so it hands them over in the
    // ascending order the builder demands, bytes above 0x7F included.
    for (const auto& [key, value] : keys) {
        if (const auto inserted = builder->insert(as_bytes(key), value); !inserted) {
            fault("inserting a sorted key failed: " + inserted.error().display());
        }
    }
    // Finishing consumes the builder and gives back its writer, from which the bytes are taken.
    auto writer = std::move(*builder).into_inner();
    if (!writer) {
        fault("finishing an FST failed: " + writer.error().display());
    }
    return writer->take();
}

// Key records: [length: low 4 bits of a byte] [key bytes] [value selector: 1 byte].
std::vector<std::pair<std::string, uint64_t>> key_records(Bytes input) {
    // No input is refused: a key cut short by the end keeps the bytes there are, and a missing
    // value selector reads as 0. The bytes 02 61 62 FF give the key "ab" with value UINT64_MAX.
    std::vector<std::pair<std::string, uint64_t>> records;
    size_t at = 0;
    while (at < input.size()) {
        // The upper four bits are ignored, so 0x13 also means 3 and a key has at most 15 bytes. A
        // length of 0 gives the empty key.
        const size_t wanted = input[at++] & 0x0F;
        const size_t len = std::min(wanted, input.size() - at);
        std::string key(reinterpret_cast<const char*>(input.data() + at), len);
        at += len;
        const uint8_t v = at < input.size() ? input[at++] : 0;
        uint64_t value = v;
        // Small values stay as they are, 200 to 249 are spread over the 64-bit range by a
        // multiplication that wraps, and 250 to 255 become UINT64_MAX - 5 up to UINT64_MAX.
        if (v >= 250) {
            value = UINT64_MAX - (255 - v);
        } else if (v >= 200) {
            value = v * 0x9E3779B97F4A7C15ull;
        }
        records.emplace_back(std::move(key), value);
    }
    return records;
}

// Compares the FST with the map in three ways: the full stream in step with the map, single
// lookups, and ranges that start after a key.
void check_against(const Fst& fst, const KeyMap& model) {
    if (fst.len() != model.size()) {
        fault("the FST counts " + std::to_string(fst.len()) + " keys, not " +
              std::to_string(model.size()));
    }
    auto all = fst::range(fst).into_stream();
    auto expected = model.begin();
    while (const auto item = all.next()) {
        // The end of the map is tested first, because a stream with too many keys would otherwise
        // read past it.
        if (expected == model.end() || key_of(item->first) != expected->first ||
            item->second != expected->second) {
            fault("the stream gives key '" + key_of(item->first) + "' out of step with the map");
        }
        ++expected;
    }
    if (expected != model.end()) {
        fault("the stream ends before key '" + expected->first + "'");
    }
    for (const auto& [key, value] : model) {
        // For "ab" the probes are "ab", "ab\0" and "a". The last two may or may not be keys, so
        // the map decides what each lookup should give.
        for (const std::string& probe : {key, key + '\0', key.substr(0, key.size() / 2)}) {
            const auto found = model.find(probe);
            const std::optional<uint64_t> got = fst.get(as_bytes(probe));
            // An absent key must give no value. For a present one the optional is compared with
            // the value itself, so a missing result counts as different too.
            if (found == model.end() ? got.has_value() : got != found->second) {
                fault("get('" + probe + "') disagrees with the map");
            }
        }
        auto from = fst::range(fst).gt(as_bytes(key)).into_stream();
        const auto next = from.next();
        // upper_bound finds the first key strictly above this one, just as gt should. With keys a,
        // ab and b, the range after a starts at ab, and the one after b must be empty.
        const auto after = model.upper_bound(key);
        if (next.has_value() != (after != model.end()) ||
            (next && key_of(next->first) != after->first)) {
            fault("the stream after '" + key + "' does not start at the map's next key");
        }
    }
}

}  // namespace

bool run_fst(Bytes input) {
    const auto opened =
        Fst::open(guarded_bytes(std::vector<uint8_t>(input.begin(), input.end()), true));
    // Any refusal is accepted here, whatever its error says.
    if (!opened) {
        return false;
    }
    const Fst& fst = *opened;
    (void)fst.empty_final_output();
    // Arbitrary bytes have no model to compare with, so the results below are dropped; the point
    // is that every read finishes.
    auto all = fst::range(fst).into_stream();
    const std::vector<std::string> keys = drain(all, MAX_STREAM_ITEMS);
    const EvenAAutomaton even_a;
    auto filtered = fst::search(fst, even_a).into_stream();
    (void)drain(filtered, MAX_STREAM_ITEMS);
    for (size_t i = 0; i < keys.size() && i < 64; ++i) {
        // Spreads at most 64 probes evenly over the keys: with 4096 keys it takes 0, 64, 128 and
        // so on, with 10 it takes each one. With no keys the loop does not run, so the divisor is
        // never 0.
        const std::string& key = keys[i * keys.size() / std::min<size_t>(keys.size(), 64)];
        (void)fst.get(as_bytes(key));
        // From the key itself up to the key followed by 0xFF, which takes in most keys that extend
        // it.
        auto from = fst::range(fst).ge(as_bytes(key)).lt(as_bytes(key + '\xFF')).into_stream();
        (void)drain(from, 16);
        // The lower bound is the key's first byte and is left out. For an empty or one-byte key
        // both bounds are equal, which asks for an empty range.
        auto before =
            fst::range(fst).gt(as_bytes(key.substr(0, 1))).le(as_bytes(key)).into_stream();
        (void)drain(before, 16);
    }
    return true;
}

bool run_fst_build(Bytes input) {
    auto builder = fst::MapBuilder<VecWriter>::create(VecWriter());
    if (!builder) {
        fault("creating an FST builder failed: " + builder.error().display());
    }
    // Keys go in as they come: the builder must refuse exactly those not above the last one
    // it took, and a refused key must change nothing.
    KeyMap model;
    for (const auto& [key, value] : key_records(input)) {
        // The model holds exactly the keys taken so far, so its last key is the one to beat. The
        // first key is always in order, even the empty one.
        const bool in_order = model.empty() || key > model.rbegin()->first;
        const auto inserted = builder->insert(as_bytes(key), value);
        if (inserted.has_value() != in_order) {
            fault("the builder " + std::string(in_order ? "refused" : "took") + " key '" + key +
                  "'");
        }
        if (!inserted) {
            // A refusal that gets here was expected, so the model has a last key to compare with.
            // An equal key must be reported as repeated, a smaller one as out of order.
            const auto want = key == model.rbegin()->first ? fst::raw::Error::Kind::RepeatedKey
                                                           : fst::raw::Error::Kind::KeyOutOfOrder;
            if (!inserted.error().is_fst() || inserted.error().fst().kind() != want) {
                fault("the builder refused key '" + key + "' with " + inserted.error().display());
            }
            // The refused key stays out of the model, so the comparison at the end would show any
            // trace it left in the FST.
            continue;
        }
        model.emplace(key, value);
    }
    auto writer = std::move(*builder).into_inner();
    if (!writer) {
        fault("finishing an FST failed: " + writer.error().display());
    }
    const auto opened = Fst::open(guarded_bytes(writer->take(), true));
    if (!opened) {
        fault("a built FST does not open: " + opened.error().display());
    }
    check_against(*opened, model);
    return true;
}

Seeds fst_seeds() {
    Seeds seeds;
    seeds.push_back(build_bytes({}));
    seeds.push_back(build_bytes({{"", 7}}));
    // One key is the prefix of another, and the values span both ends of the 64-bit range.
    seeds.push_back(build_bytes({{"a", 0}, {"ab", 1}, {"b", UINT64_MAX}}));
    KeyMap words;
    for (const char* word : {"alpha", "alphabet", "beta", "betamax", "delta", "gamma", "gammas",
                             "omega", "/usr/bin", "/usr/lib", "/usr/local/bin", "zeta"}) {
        // Values follow the order of the list, not of the keys: "alpha" gets 0, while "/usr/bin",
        // which sorts first, gets 8000.
        words.emplace(word, words.size() * 1000);
    }
    seeds.push_back(build_bytes(words));
    // One node with a transition on every byte: the indexed node form.
    KeyMap fan;
    // Gives 256 two-byte keys, each a different first byte followed by x. The string is built from
    // a count and a character so that the NUL byte is kept.
    for (int b = 0; b < 256; ++b) {
        fan.emplace(std::string(1, static_cast<char>(b)) + "x", b);
    }
    seeds.push_back(build_bytes(fan));
    return seeds;
}

Seeds fst_build_seeds() {
    Seeds seeds;
    // Read by key_records as a with 1, ab with 2 and b with UINT64_MAX, all in order. The literals
    // are split because \x01a would be read as one escape.
    seeds.push_back(
        to_vec("\x01"
               "a"
               "\x01"
               "\x02"
               "ab"
               "\x02"
               "\x01"
               "b"
               "\xFF"));
    // Out of order and repeated keys.
    seeds.push_back(
        to_vec("\x02"
               "bb"
               "\x05"
               "\x01"
               "a"
               "\x06"
               "\x02"
               "bb"
               "\x07"
               "\x03"
               "bbc"
               "\xC8"));
    std::vector<uint8_t> many;
    for (int i = 0; i < 40; ++i) {
        // As 7 and 40 share no factor, the numbers 100 to 139 come up once each, but shuffled:
        // 100, 107, 114, 121, 128, 135, then 102. Only eight of the keys are above all earlier
        // ones, so most of this seed exercises refusals.
        const std::string key = "key" + std::to_string(i * 7 % 40 + 100);
        many.push_back(static_cast<uint8_t>(key.size()));
        many.insert(many.end(), key.begin(), key.end());
        // The cast wraps above 255: for i = 20, 260 becomes 4.
        many.push_back(static_cast<uint8_t>(i * 13));
    }
    seeds.push_back(many);
    return seeds;
}

}  // namespace quarrix::fuzz
