// The term-info store and the term dictionary over arbitrary bytes.
#include <string>

#include "engine/common/guard_page_testing.h"
#include "engine/termdict/term_dictionary.h"
#include "engine/termdict/term_dictionary_builder.h"

#include "fuzz/fuzz_targets.h"
#include "fuzz/target_list.h"

namespace quarrix::fuzz {
namespace {

// Bounds the copied keys held from one stream, whatever term count the input claims.
constexpr size_t MAX_STREAM_ITEMS = 4096;
constexpr uint64_t MAX_LOOKUPS = 2048;

OwnedBytes guarded(Bytes input) {
    return guarded_bytes(std::vector<uint8_t>(input.begin(), input.end()), true);
}

// Arbitrary bytes may be refused only as DataCorruption; an error of any other kind is a finding
// and goes to fault.
void expect_damage(const QuarrixError& error, std::string_view what) {
    if (error.kind() != QuarrixError::Kind::DataCorruption) {
        fault(std::string(what) + " failed with " + error.display());
    }
}

// Ordinals spread over [0, count): all of them when there are few.
std::vector<uint64_t> sample_ordinals(uint64_t count) {
    std::vector<uint64_t> ordinals;
    // For 10000 ordinals the step is 4: the loop stops after 2048 entries, at 8188, and 9999 is
    // added below.
    const uint64_t step = count <= MAX_LOOKUPS ? 1 : count / MAX_LOOKUPS;
    for (uint64_t ord = 0; ord < count && ordinals.size() < MAX_LOOKUPS; ord += step) {
        ordinals.push_back(ord);
    }
    // The last ordinal is tried for any nonzero count, even as a duplicate: a count of 3 gives 0,
    // 1, 2, 2. A count of 0 gives an empty list.
    if (count > 0) {
        ordinals.push_back(count - 1);
    }
    return ordinals;
}

// Keys with a byte below 0x80 at every even position; pruned after 8 bytes.
struct EvenAsciiAutomaton {
    struct State {
        uint8_t depth = 0;
        bool alive = true;
    };
    State start() const { return {}; }
    // The depth before the byte is that byte's position, so 0x41 0xFF 0x42 stays alive, while a
    // leading 0x80 kills the state for good.
    State accept(State state, uint8_t byte) const {
        return {static_cast<uint8_t>(state.depth + 1),
                state.alive && (state.depth % 2 == 1 || byte < 0x80)};
    }
    bool is_match(State state) const { return state.alive; }
    // Turns false once eight bytes are consumed, though is_match can still hold there: an
    // eight-byte key can match, but a walk that heeds can_match goes no deeper.
    bool can_match(State state) const { return state.alive && state.depth < 8; }
};

template <fst::Automaton A>
std::vector<std::pair<std::vector<uint8_t>, uint64_t>> drain(TermStreamer<A> streamer,
                                                             const TermDictionary& dictionary,
                                                             size_t limit) {
    std::vector<std::pair<std::vector<uint8_t>, uint64_t>> terms;
    while (terms.size() < limit && streamer.step()) {
        if (streamer.current_ordinal() >= dictionary.term_count()) {
            fault("a term stream gave ordinal " + std::to_string(streamer.current_ordinal()) +
                  " of " + std::to_string(dictionary.term_count()) + " terms");
        }
        // The key is copied because the list outlives the streamer, which this call owns.
        const Bytes key = streamer.current_key();
        terms.emplace_back(std::vector<uint8_t>(key.begin(), key.end()),
                           streamer.current_ordinal());
    }
    return terms;
}

// Builds a dictionary in memory from keys that must already be sorted. The seed varies the lengths
// and, when even, leaves every positions range empty.
std::vector<uint8_t> build_dictionary(const std::vector<std::string>& keys, uint64_t seed) {
    auto builder = TermDictionaryBuilder<VecWriter>::create(VecWriter());
    if (!builder) {
        fault("creating a term dictionary builder failed: " + builder.error().display());
    }
    uint64_t postings = 0;
    uint64_t positions = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Lengths run from 1 to 100: with seed 2, term 3 gets (111 + 2) % 100 + 1 = 14.
        const uint64_t postings_len = (i * 37 + seed) % 100 + 1;
        const uint64_t positions_len = seed % 2 == 0 ? 0 : (i * 11 + seed) % 300;
        TermInfo info{static_cast<uint32_t>((i + seed) % 50 + 1),
                      {postings, postings + postings_len},
                      {positions, positions + positions_len}};
        postings = info.postings_range.end;
        positions = info.positions_range.end;
        if (!builder->add_key(as_bytes(keys[i])) || !builder->add_info(info)) {
            fault("adding sorted term '" + keys[i] + "' failed");
        }
    }
    auto writer = std::move(*builder).finish();
    if (!writer) {
        fault("finishing a term dictionary failed: " + writer.error().display());
    }
    return writer->take();
}

std::vector<std::string> numbered_keys(size_t count, std::string_view prefix) {
    std::vector<std::string> keys;
    // Starting at 100000 keeps the numbers six digits wide for up to 900000 keys, so text order
    // equals counting order. Plain numbers would put "10" before "9" and break the sorted input
    // that build_dictionary needs.
    for (size_t i = 0; i < count; ++i) {
        keys.push_back(std::string(prefix) + std::to_string(100000 + i));
    }
    return keys;
}

}  // namespace

bool run_term_info_store(Bytes input) {
    const auto store = TermInfoStore::open(guarded(input));
    if (!store) {
        expect_damage(store.error(), "opening a term info store");
        return false;
    }
    for (const uint64_t ord : sample_ordinals(store->num_terms())) {
        (void)store->get(ord);
    }
    return true;
}

Seeds term_info_store_seeds() {
    Seeds seeds;
    for (const size_t count : {size_t{1}, size_t{3}, size_t{256}, size_t{257}, size_t{600}}) {
        TermInfoStoreWriter writer;
        uint64_t start = 0;
        for (size_t i = 0; i < count; ++i) {
            // Mixes large, small and empty ranges: index 7 gets 100000, 8 gets 8 and 13 gets 0.
            const uint64_t len = i % 7 == 0 ? 100000 : i % 13;
            (void)writer.push(TermInfo{static_cast<uint32_t>(i % 1000),
                                       {start, start + len},
                                       {2 * start, 2 * (start + len)}});
            start += len;
        }
        VecWriter out;
        if (!writer.serialize(out)) {
            fault("writing a term info store failed");
        }
        seeds.push_back(out.take());
    }
    return seeds;
}

bool run_term_dictionary(Bytes input) {
    const auto opened = TermDictionary::open(FileSlice::from_bytes(guarded(input)));
    if (!opened) {
        expect_damage(opened.error(), "opening a term dictionary");
        return false;
    }
    const TermDictionary& dictionary = *opened;
    const auto terms = drain(dictionary.stream_terms(), dictionary, MAX_STREAM_ITEMS);
    std::vector<uint8_t> key;
    for (const uint64_t ord : sample_ordinals(dictionary.term_count())) {
        (void)dictionary.info_at(ord);
        (void)dictionary.ord_to_term(ord, key);
    }
    // At most 64 terms are picked at even spacing: of 4096 terms, i = 1 takes number 64 and i = 63
    // number 4032. With 64 or fewer, each is taken.
    for (size_t i = 0; i < terms.size() && i < 64; ++i) {
        const std::vector<uint8_t>& term =
            terms[i * terms.size() / std::min<size_t>(terms.size(), 64)].first;
        (void)dictionary.find(Bytes(term));
        std::vector<uint8_t> above = term;
        // The range from the term up to the term plus 0xFF takes in the term itself and its
        // extensions whose next byte is below 0xFF.
        above.push_back(0xFF);
        (void)drain(dictionary.range_builder().ge(Bytes(term)).lt(Bytes(above)).open_stream(),
                    dictionary, 16);
    }
    const EvenAsciiAutomaton automaton;
    (void)drain(dictionary.automaton_builder(automaton).open_stream(), dictionary,
                MAX_STREAM_ITEMS);
    return true;
}

Seeds term_dictionary_seeds() {
    Seeds seeds;
    seeds.push_back(build_dictionary({}, 0));
    seeds.push_back(build_dictionary({"", "a", "ab", "b"}, 1));
    seeds.push_back(build_dictionary(numbered_keys(300, "term"), 2));
    // The third byte, 0x80, is at an even position, so EvenAsciiAutomaton rejects all of these
    // keys.
    seeds.push_back(build_dictionary(numbered_keys(40, "\x01\xFF\x80"), 3));
    return seeds;
}

}  // namespace quarrix::fuzz
