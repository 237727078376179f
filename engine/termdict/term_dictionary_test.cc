/*
 * Builds dictionaries in memory with the builder, reopens the written bytes and compares every
 * read path with the terms that went in. Keys are prepared in sorted order, so a key's index in
 * the input is also the ordinal it must get back; the fixtures supply term infos whose ranges
 * follow on from one another, as the store writer demands. The remaining tests damage the bytes,
 * the file or the writer and check which error comes out, or that a dictionary which still opens
 * can be read to the end. The random generators have fixed seeds, so a failing case comes up again
 * on the next run.
 */
#include "engine/termdict/term_dictionary.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/common/guard_page_testing.h"
#include "engine/common/io.h"
#include "engine/common/panic.h"
#include "engine/fst/error.h"
#include "engine/fst/fst_testing.h"
#include "engine/termdict/term_dictionary_builder.h"
#include "engine/termdict/termdict_testing.h"

namespace quarrix {
namespace {

using fst::fixtures::describe;
using fst::fixtures::KeyKind;
using fst::fixtures::random_bound;
using fst::fixtures::random_key;
using fst::fixtures::set_bounds;
using fst::fixtures::TestBound;
using fst::fixtures::within;
using termdict_fixtures::as_string;
using termdict_fixtures::build_dictionary;
using termdict_fixtures::build_dictionary_bytes;
using termdict_fixtures::contiguous_infos;
using termdict_fixtures::open_dictionary;

// One term as a stream should yield it. The key is a copy, because the streamer reuses its key
// buffer at the next step.
struct Term {
    std::string key;
    uint64_t ord;
    TermInfo info;

    friend bool operator==(const Term&, const Term&) = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The key goes through
// PrintToString so that binary bytes show up escaped.
void PrintTo(const Term& term, std::ostream* out) {
    *out << testing::PrintToString(term.key) << " #" << term.ord << " " << term.info.debug();
}

// Runs a streamer to its end and returns its terms in the order they came. It takes the streamer
// by value, since stepping uses it up.
template <class A>
std::vector<Term> drain(TermStreamer<A> streamer) {
    std::vector<Term> terms;
    while (streamer.step()) {
        terms.push_back({as_string(streamer.current_key()), streamer.current_ordinal(),
                         streamer.current_info()});
    }
    // A finished stream must stay finished when it is stepped again.
    EXPECT_FALSE(streamer.step());
    return terms;
}

// Zero padding makes byte order equal to numeric order for up to 100000 keys. Without it "term10"
// would sort before "term9", and the builder would refuse the key.
std::vector<std::string> numbered_keys(size_t count) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < count; ++i) {
        keys.push_back(fmt::format("term{:05}", i));
    }
    return keys;
}

// Every way of reading the dictionary agrees with the terms it was built from.
void expect_holds_exactly(const TermDictionary& dictionary,
                          const std::vector<std::string>& keys,
                          const std::vector<TermInfo>& infos) {
    // A failed ASSERT returns from this helper only; the calling test carries on. The loop below
    // indexes by ordinal, so the count has to match first.
    ASSERT_EQ(dictionary.term_count(), keys.size());
    std::vector<Term> expected;
    // One buffer serves all the ordinals, which also checks that ord_to_term replaces the old
    // content instead of appending to it.
    std::vector<uint8_t> key_of_ord;
    for (size_t ord = 0; ord < keys.size(); ++ord) {
        const Bytes key = as_bytes(keys[ord]);
        ASSERT_EQ(dictionary.ordinal_of(key), ord) << keys[ord];
        ASSERT_EQ(dictionary.find(key), infos[ord]) << keys[ord];
        ASSERT_EQ(dictionary.info_at(ord), infos[ord]) << ord;
        ASSERT_TRUE(dictionary.ord_to_term(ord, key_of_ord)) << ord;
        ASSERT_EQ(as_string(key_of_ord), keys[ord]) << ord;
        expected.push_back({keys[ord], ord, infos[ord]});
    }
    // The first ordinal past the end names no term. For an empty dictionary that is ordinal 0.
    EXPECT_FALSE(dictionary.ord_to_term(keys.size(), key_of_ord));
    EXPECT_EQ(drain(dictionary.stream_terms()), expected);
}

TEST(TermDictionaryTest, TheEmptyDictionaryIsFiftyNineBytes) {
    const std::vector<uint8_t> expected = {
        // The FST without keys: header, the root without transitions, key count 0, root 18.
        2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   //
        0x00, 0x00, 0x00,                                 //
        0, 0, 0, 0, 0, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0,  //
        // The store: no block metas, no terms.
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
        16, 0, 0, 0, 0, 0, 0, 0,                         // the store's length
    };
    // The bytes are compared whole, so any change to the layout fails here, even one that the
    // reader and the builder make together.
    const std::vector<uint8_t> written = build_dictionary_bytes({}, {});
    ASSERT_EQ(written, expected);

    // The dictionary read back from written bytes and the built-in one must behave alike.
    for (const TermDictionary& dictionary : {open_dictionary(written), TermDictionary::empty()}) {
        // 16 + 3 + 16 bytes: the FST's slice must end before the store and the length behind it.
        EXPECT_EQ(dictionary.fst().as_bytes().size(), 35u);
        expect_holds_exactly(dictionary, {}, {});
        EXPECT_EQ(dictionary.find(as_bytes("")), std::nullopt);
        EXPECT_EQ(dictionary.find(as_bytes("a")), std::nullopt);
    }
}

// The counts straddle the block length of 256: a block with only its first term, a full block, and
// a full block followed by one that holds a single term.
TEST(TermDictionaryTest, HoldsOneBlockAndTheFirstTermOfTheNext) {
    std::mt19937_64 rng(3);
    for (const size_t count : {1, 256, 257}) {
        SCOPED_TRACE(count);
        const std::vector<std::string> keys = numbered_keys(count);
        const std::vector<TermInfo> infos = contiguous_infos(count, rng, true);
        const TermDictionary dictionary = build_dictionary(keys, infos);
        expect_holds_exactly(dictionary, keys, infos);
    }
    // Ordinal 255 takes its ends from block 0's closing pair; ordinal 256 is block 1's first
    // term, kept whole in its meta.
    const std::vector<TermInfo> infos = contiguous_infos(257, rng, false);
    // Passing false above gives terms without positions, so the positions width is 0 and those
    // ranges must come back as 0..0.
    const TermDictionary dictionary = build_dictionary(numbered_keys(257), infos);
    EXPECT_EQ(dictionary.find(as_bytes("term00255")), infos[255]);
    EXPECT_EQ(dictionary.find(as_bytes("term00256")), infos[256]);
    // The two sides are read from different places, the packed bits of block 0 and the meta of
    // block 1, and must still meet.
    EXPECT_EQ(dictionary.info_at(255).postings_range.end, infos[256].postings_range.start);
    EXPECT_EQ(dictionary.info_at(256).positions_range, (ByteRange{0, 0}));
}

// The keys are listed in unsigned byte order: "\x7f" comes before "\x80", which a comparison of
// signed chars would turn round. The keys with a zero byte need an explicit length, as a plain
// literal would end at it.
TEST(TermDictionaryTest, KeepsTheEmptyKeyAndBinaryKeys) {
    std::mt19937_64 rng(5);
    const std::vector<std::string> keys = {
        "", std::string("\0", 1), std::string("\0\xff", 2), "\x7f", "\x80", "\xff\xff"};
    const std::vector<TermInfo> infos = contiguous_infos(keys.size(), rng, true);
    expect_holds_exactly(build_dictionary(keys, infos), keys, infos);
}

// The reference answer for a range: it tests every term against both bounds, with no use of the
// order.
std::vector<Term> in_range(const std::vector<Term>& terms,
                           const TestBound& min,
                           const TestBound& max) {
    std::vector<Term> out;
    std::ranges::copy_if(terms, std::back_inserter(out),
                         [&](const Term& term) { return within(term.key, min, max); });
    return out;
}

// A std::map serves as the model because it compares std::string keys byte by byte as unsigned
// values, the order the dictionary uses too.
TEST(TermDictionaryDifferentialTest, LookupsAndRangesMatchAnOrderedMap) {
    for (const KeyKind kind : {KeyKind::Ascii, KeyKind::Utf8, KeyKind::Binary}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Each kind has its own seed, so its data does not depend on the kinds run before it.
        std::mt19937_64 rng(77 + static_cast<int>(kind));
        std::map<std::string, TermInfo> model;
        // A repeated random key does not grow the map, so this loops until there are 4000 distinct
        // ones.
        while (model.size() < 4000) {
            model[random_key(rng, kind)] = {};
        }
        std::vector<std::string> keys;
        for (const auto& [key, unused] : model) {
            keys.push_back(key);
        }
        // The Utf8 round is the one whose terms keep no positions.
        const std::vector<TermInfo> infos =
            contiguous_infos(keys.size(), rng, kind != KeyKind::Utf8);
        std::vector<Term> terms;
        // Ordinals are known only once all keys are in and sorted, so the model gets its infos in
        // this second pass.
        for (size_t ord = 0; ord < keys.size(); ++ord) {
            model[keys[ord]] = infos[ord];
            terms.push_back({keys[ord], ord, infos[ord]});
        }
        const TermDictionary dictionary = build_dictionary(keys, infos);
        expect_holds_exactly(dictionary, keys, infos);

        // A random probe may or may not be in the dictionary; the map decides which answer is
        // right, so hits and misses are both compared.
        for (int i = 0; i < 4000; ++i) {
            const std::string probe = random_key(rng, kind);
            const auto found = model.find(probe);
            const std::optional<TermInfo> expected =
                found == model.end() ? std::nullopt : std::optional<TermInfo>(found->second);
            ASSERT_EQ(dictionary.find(as_bytes(probe)), expected) << testing::PrintToString(probe);
        }

        // The two bounds are drawn independently, so the lower one may lie above the upper one.
        // The filter then keeps nothing, and the stream must be empty as well.
        for (int i = 0; i < 300; ++i) {
            const TestBound min = random_bound(rng, kind, model);
            const TestBound max = random_bound(rng, kind, model);
            TermRangeBuilder<> builder = dictionary.range_builder();
            set_bounds(builder, min, max);
            ASSERT_EQ(drain(builder.open_stream()), in_range(terms, min, max))
                << describe(min, max);
        }
    }
}

// Accepts the keys that start with a given byte.
struct FirstByteIs {
    // The one byte that decides: with 'b', the key "ba" goes 0, 1, 1 and "ab" goes 0, 2, 2.
    uint8_t byte;
    // 0: nothing read yet, 1: matched, 2: dead.
    using State = int;

    State start() const { return 0; }
    // Only the first byte can change the state; later bytes keep whatever it settled.
    State accept(State state, uint8_t input) const {
        if (state == 0) {
            return input == byte ? 1 : 2;
        }
        return state;
    }
    // State 0 is no match, so the empty key is not accepted.
    bool is_match(State state) const { return state == 1; }
    // State 0 must count as able to match, or a walk would give up at the root. State 2 lets it
    // skip everything below a wrong first byte.
    bool can_match(State state) const { return state != 2; }
};

TEST(TermDictionaryTest, AutomatonStreamsKeepTheOrdinalsAndInfosOfTheirTerms) {
    std::mt19937_64 rng(9);
    const std::vector<std::string> keys = {"a", "b", "ba", "bb", "bc", "c"};
    const std::vector<TermInfo> infos = contiguous_infos(keys.size(), rng, true);
    const TermDictionary dictionary = build_dictionary(keys, infos);
    // A named object, because the builder keeps to the automaton it is given and the overload for
    // temporaries is deleted.
    const FirstByteIs starts_with_b{'b'};

    // Ordinals still count from the start of the dictionary: "b" is 1 although "a" is never
    // yielded.
    EXPECT_EQ(
        drain(dictionary.automaton_builder(starts_with_b).open_stream()),
        (std::vector<Term>{
            {"b", 1, infos[1]}, {"ba", 2, infos[2]}, {"bb", 3, infos[3]}, {"bc", 4, infos[4]}}));
    // Bounds and automaton apply together. Both bounds are exclusive, so "b" and "bc" themselves
    // drop out.
    EXPECT_EQ(drain(dictionary.automaton_builder(starts_with_b)
                        .gt(as_bytes("b"))
                        .lt(as_bytes("bc"))
                        .open_stream()),
              (std::vector<Term>{{"ba", 2, infos[2]}, {"bb", 3, infos[3]}}));
}

// A file whose every read fails.
class UnreadableFile final : public FileHandle {
  public:
    // More than the 8-byte footer, so that the length alone gives no reason to report corruption.
    uint64_t len() const override { return 100; }
    std::string debug() const override { return "UnreadableFile"; }
    Result<OwnedBytes, IoError> read_bytes(uint64_t, uint64_t) const override {
        return Err{IoError(IoErrorKind::PermissionDenied, "no access")};
    }
};

// Overwrites eight bytes in place, lowest byte first, as the format stores its lengths. `at` + 8
// must not exceed the size of the vector.
void put_u64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

TEST(TermDictionaryTest, OpeningReportsCorruptBytesAndFailedReads) {
    // The empty dictionary: 35 bytes of FST, 16 of store, 8 of store length.
    const std::vector<uint8_t> valid = build_dictionary_bytes({}, {});
    // Applies one change to a fresh copy of the valid bytes, so that cases do not affect each
    // other.
    auto with = [&](auto change) {
        std::vector<uint8_t> bytes = valid;
        change(bytes);
        return bytes;
    };
    // 35 bytes of FST and 15 of the 16 store bytes, then a new length field at 50 that says 15.
    // The length is consistent with the file, so only the store's own header check can object.
    std::vector<uint8_t> short_store(valid.begin(), valid.begin() + 35 + 15);
    short_store.resize(short_store.size() + 8);
    put_u64(short_store, 50, 15);
    const std::string not_an_fst = fst::Error(fst::raw::Error::not_an_fst()).debug();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string comment;
    };
    // The length field sits at 51 = 59 - 8. A store of 51 bytes is the longest that fits before it
    // and leaves 0 bytes for the FST; 52 is one too many. The version case overwrites the leading
    // 2 of the FST header with 3.
    const Case cases[] = {
        {"7 bytes", std::vector<uint8_t>(7, 0),
         "Term dictionary of 7 bytes is shorter than its 8-byte footer"},
        {"store longer than the file", with([&](auto& b) { put_u64(b, 51, 52); }),
         "Term info store of 52 bytes does not fit in a term dictionary of 59 bytes"},
        {"nothing left for the FST", with([&](auto& b) { put_u64(b, 51, 51); }),
         "Fst data is corrupted: " + not_an_fst},
        {"FST of another version", with([&](auto& b) { put_u64(b, 0, 3); }),
         "Fst data is corrupted: " + fst::Error(fst::raw::Error::version_mismatch(2, 3)).debug()},
        {"store shorter than its header", short_store,
         "Term info store of 15 bytes is shorter than its 16-byte header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = TermDictionary::open(FileSlice::from_vec(c.bytes));
        // The lines below read error(), which must not be done on a result that holds a value.
        ASSERT_FALSE(opened.has_value());
        ASSERT_EQ(opened.error().kind(), QuarrixError::Kind::DataCorruption);
        EXPECT_EQ(opened.error().data_corruption_payload().comment, c.comment);
        EXPECT_EQ(opened.error().data_corruption_payload().filepath, std::nullopt);
    }
    // The same damage again, this time for the full text a user sees around the comment.
    const auto no_fst = with([&](auto& b) { put_u64(b, 51, 51); });
    EXPECT_EQ(TermDictionary::open(FileSlice::from_vec(no_fst)).error().display(),
              "Data corrupted: 'Data corruption: Fst data is corrupted: " + not_an_fst + ".'");

    // A read that fails says nothing about the content, so it must keep its I/O kind and not turn
    // into DataCorruption.
    const auto unreadable = TermDictionary::open(FileSlice(std::make_shared<UnreadableFile>()));
    ASSERT_FALSE(unreadable.has_value());
    ASSERT_EQ(unreadable.error().kind(), QuarrixError::Kind::IoError);
    EXPECT_EQ(unreadable.error().io_error().kind(), IoErrorKind::PermissionDenied);
}

TEST(TermDictionaryBuilderTest, RefusedKeysUseUpNoOrdinal) {
    auto builder = TermDictionaryBuilder<VecWriter>::create(VecWriter()).value();
    // The postings ranges 0..4 and 4..9 join up. A gap between them would stop the thread in the
    // store writer when `second` is pushed.
    const TermInfo first{1, {0, 4}, {}};
    const TermInfo second{2, {4, 9}, {}};
    ASSERT_EQ(builder.add_key(as_bytes("b")), 0u);
    ASSERT_TRUE(builder.add_info(first).has_value());

    struct Case {
        const char* key;
        std::string message;
    };
    // The second message still names "b" as the previous key: the refused duplicate before it left
    // the FST builder as it was.
    const Case refused[] = {
        {"b", "Error inserting duplicate key: b."},
        {"a",
         "Error inserting out-of-order key: a. (Previous key was b.) Keys must be\n"
         "inserted in lexicographic order."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.key);
        const auto ord = builder.add_key(as_bytes(c.key));
        ASSERT_FALSE(ord.has_value());
        EXPECT_EQ(ord.error().kind(), IoErrorKind::Other);
        EXPECT_EQ(ord.error().display(), c.message);
    }
    // A refused key leaves no term waiting for its info.
    EXPECT_THROW((void)builder.add_info(second), Panic);
    // Two keys were refused in between, yet "c" gets 1, the ordinal right after that of "b".
    ASSERT_EQ(builder.add_key(as_bytes("c")), 1u);
    ASSERT_TRUE(builder.add_info(second).has_value());
    const TermDictionary dictionary = open_dictionary(std::move(builder).finish().value().take());
    expect_holds_exactly(dictionary, {"b", "c"}, {first, second});
}

// Accepts `budget` bytes, then fails every write.
class ShortWriter final : public Write {
  public:
    explicit ShortWriter(size_t budget) : budget_(budget) {}
    // Takes what still fits and reports a short count, so the error appears only on the next call.
    // With a budget of 15, a 16-byte write gets 15 bytes through before it fails.
    Result<size_t, IoError> write(Bytes bytes) override {
        if (budget_ == 0) {
            return Err{IoError(IoErrorKind::PermissionDenied, "disk full")};
        }
        const size_t n = std::min(budget_, bytes.size());
        budget_ -= n;
        return n;
    }
    // Succeeds even when the budget is spent, so any error a test sees came from a write.
    Result<void, IoError> flush() override { return {}; }

  private:
    size_t budget_;
};

TEST(TermDictionaryBuilderTest, WriterFailuresReachTheCaller) {
    struct Case {
        const char* name;
        size_t budget;
        IoErrorKind kind;
    };
    // The empty dictionary: 16 bytes of FST header, 19 more of FST, 16 of store, 8 of length.
    const Case cases[] = {
        {"in the FST header", 15, IoErrorKind::Other},
        {"in the FST body", 20, IoErrorKind::Other},
        {"in the store", 40, IoErrorKind::PermissionDenied},
        {"in the store length", 55, IoErrorKind::PermissionDenied},
    };
    // The budgets end inside successive parts: 20 is 4 bytes past the FST header, 40 is 5 bytes
    // into the store, which starts at 35, and 55 is 4 bytes into the length, which starts at 51.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = TermDictionaryBuilder<ShortWriter>::create(ShortWriter(c.budget));
        // The writer may already fail while the builder is being created; then there is nothing to
        // finish, and the error is checked here.
        if (!builder) {
            EXPECT_EQ(builder.error().kind(), c.kind);
            EXPECT_EQ(builder.error().display(), "disk full");
            continue;
        }
        const auto finished = std::move(*builder).finish();
        ASSERT_FALSE(finished.has_value());
        EXPECT_EQ(finished.error().kind(), c.kind);
        EXPECT_EQ(finished.error().display(), "disk full");
    }
}

// Reads as much of a possibly corrupt dictionary as a caller could.
void exercise(const TermDictionary& dictionary, const std::vector<std::string>& probes) {
    // Results are thrown away throughout: on corrupt data any answer will do, as long as the reads
    // stay in bounds and come to an end.
    std::vector<uint8_t> key;
    for (const std::string& probe : probes) {
        (void)dictionary.find(as_bytes(probe));
        // Starts a walk in the middle of the FST and follows it for at most 20 terms.
        auto from = dictionary.range_builder().ge(as_bytes(probe)).open_stream();
        for (int i = 0; i < 20 && from.step(); ++i) {
        }
    }
    // The count comes from the possibly corrupt file, so the loop is capped.
    for (uint64_t ord = 0; ord < std::min<uint64_t>(dictionary.term_count(), 2000); ++ord) {
        (void)dictionary.info_at(ord);
        (void)dictionary.ord_to_term(ord, key);
    }
    // A corrupt DAG can hold exponentially many paths: read a bounded number of terms.
    auto all = dictionary.stream_terms();
    for (int i = 0; i < 2000 && all.step(); ++i) {
    }
}

TEST(TermDictionaryGarbageTest, CorruptBytesNeverReadOutsideTheFile) {
    std::mt19937_64 rng(2024);
    std::vector<std::string> keys;
    {
        // The map sorts the keys and drops duplicates. Even sizes draw a binary key and odd ones
        // an ASCII key, so both kinds are mixed in one dictionary.
        std::map<std::string, int> model;
        while (model.size() < 600) {
            model[random_key(rng, model.size() % 2 ? KeyKind::Ascii : KeyKind::Binary)] = 0;
        }
        for (const auto& [key, unused] : model) {
            keys.push_back(key);
        }
    }
    std::vector<std::string> probes;
    // Every 17th of the 600 keys, which makes 36 probes.
    for (size_t i = 0; i < keys.size(); i += 17) {
        probes.push_back(keys[i]);
    }
    const std::vector<uint8_t> source =
        build_dictionary_bytes(keys, contiguous_infos(keys.size(), rng, true));
    // The two low bytes of the length are enough. A packed record has at most 56 + 56 + 32 bits,
    // or 18 bytes, so 600 terms stay far below 65536 bytes.
    const size_t store_len = static_cast<size_t>(source[source.size() - 8]) |
                             static_cast<size_t>(source[source.size() - 7]) << 8;
    const size_t store_start = source.size() - 8 - store_len;

    size_t opened = 0;
    for (int round = 0; round < 800; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from the undamaged bytes, so damage does not pile up until nothing
        // opens any more.
        std::vector<uint8_t> bytes = source;
        // Between one and four bytes are replaced. The new byte is random and may happen to equal
        // the old one.
        const size_t flips = 1 + rng() % 4;
        for (size_t i = 0; i < flips; ++i) {
            // Half the rounds hit the store only, where nothing checks a byte for sense.
            const size_t at =
                round % 2 ? store_start + rng() % (store_len + 8) : rng() % bytes.size();
            bytes[at] = static_cast<uint8_t>(rng());
        }
        // Every ninth round also moves the border between FST and store to a random place, which
        // single bytes seldom do in a plausible way.
        if (round % 9 == 0) {
            put_u64(bytes, bytes.size() - 8, rng() % bytes.size());
        }
        // The flag is true for rounds 0 and 1 of every four and false for 2 and 3, so each setting
        // meets both choices of where the damage goes.
        const auto dictionary =
            TermDictionary::open(FileSlice::from_bytes(guarded_bytes(bytes, round % 4 < 2)));
        // Being refused is a fine outcome; only dictionaries that open are read.
        if (dictionary) {
            opened += 1;
            exercise(*dictionary, probes);
        }
    }
    // Most rounds must get past the checks, or the reads are never tried.
    EXPECT_GT(opened, 300u);
}

}  // namespace
}  // namespace quarrix
