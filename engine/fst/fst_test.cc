/*
 * Tests opening and reading FSTs on files that the builder makes in memory. Some tests patch
 * single header or footer fields to reach states the builder does not write. The differential test
 * compares lookups and range streams with a std::map holding the same pairs. The last test
 * overwrites node bytes and root addresses at random and reads the result from guarded memory,
 * where it matters only that reads stay inside the FST, not what they return.
 */
#include "engine/fst/fst.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/guard_page_testing.h"
#include "engine/fst/fst_testing.h"
#include "engine/fst/stream.h"

namespace quarrix::fst {
namespace {

using fixtures::build_bytes;
using fixtures::build_fst;
using fixtures::collect;
using fixtures::describe;
using fixtures::KeyKind;
using fixtures::KeyValues;
using fixtures::random_bound;
using fixtures::random_key;
using fixtures::set_bounds;
using fixtures::TestBound;
using fixtures::within;

// Overwrites eight bytes in place, little-endian like the file's own fields; at + 8 must not pass
// the end.
void put_u64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

TEST(FstOpenTest, ChecksLengthVersionAndEmptyRoot) {
    const std::vector<uint8_t> only_empty_key = build_bytes({{"", 0}});
    // 16 header bytes plus 16 footer bytes: the root of this FST is not written, and its address
    // is 0.
    ASSERT_EQ(only_empty_key.size(), 32u);
    std::vector<uint8_t> no_keys = build_bytes({});
    ASSERT_EQ(no_keys.size(), 35u);
    std::vector<uint8_t> root_zero = no_keys;
    // The root address is the last field of the file, so it starts at 35 - 8 = 27. The three node
    // bytes stay, which makes address 0 invalid here.
    put_u64(root_zero, 27, 0);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<raw::Error> error;
    };
    auto with_version = [&](uint64_t version) {
        std::vector<uint8_t> bytes = no_keys;
        put_u64(bytes, 0, version);
        return bytes;
    };
    // Address 0 is accepted at exactly 32 bytes and refused at 35. Version 1 opens although the
    // mismatch errors name 2 as the expected version.
    const Case cases[] = {
        {"31 bytes", std::vector<uint8_t>(only_empty_key.begin(), only_empty_key.end() - 1),
         raw::Error::not_an_fst()},
        {"32 bytes, root 0", only_empty_key, std::nullopt},
        {"35 bytes, root 0", root_zero, raw::Error::not_an_fst()},
        {"version 0", with_version(0), raw::Error::version_mismatch(2, 0)},
        {"version 3", with_version(3), raw::Error::version_mismatch(2, 3)},
        {"version 1", with_version(1), std::nullopt},
        {"version 2", no_keys, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = raw::Fst::open(OwnedBytes::from_vec(c.bytes));
        ASSERT_EQ(opened.has_value(), !c.error.has_value());
        if (c.error) {
            ASSERT_TRUE(opened.error().is_fst());
            // Compares all fields, so the expected and got versions are checked along with the
            // kind.
            EXPECT_EQ(opened.error().fst(), *c.error);
        }
    }
}

TEST(FstOpenTest, ErrorTexts) {
    EXPECT_EQ(fst::Error(raw::Error::not_an_fst()).debug(),
              "Fst(Error opening FST: An unknown error occurred. This usually means you're "
              "trying\nto read data that isn't actually an encoded FST.)");
    const std::string mismatch = raw::Error::version_mismatch(2, 3).display();
    EXPECT_TRUE(
        mismatch.starts_with("Error opening FST: expected API version 2, got API version 3.\n"))
        << mismatch;
    EXPECT_EQ(raw::Error::type_mismatch(0, 1).display(),
              "Error opening FST: expected type 0, got type 1.");
    EXPECT_EQ(raw::Error::invalid_utf8_key("invalid utf-8 sequence").cause(),
              "invalid utf-8 sequence");
    EXPECT_EQ(raw::Error::not_an_fst().cause(), std::nullopt);
}

TEST(FstOpenTest, ReadsTheFooter) {
    std::vector<uint8_t> bytes = build_bytes({{"a", 0}, {"b", 1}});
    // The builder wrote type 0. Opening reports the type as it stands and does not check it, so 42
    // comes back.
    put_u64(bytes, 8, 42);
    const raw::Fst fst = fixtures::open_bytes(bytes);
    EXPECT_EQ(fst.meta().version, 2u);
    EXPECT_EQ(fst.meta().type, 42u);
    EXPECT_EQ(fst.meta().len, 2u);
    // A node's address is that of its last byte, the state byte: 16 header bytes + 8 node bytes -
    // 1 = 23.
    EXPECT_EQ(fst.meta().root_addr, 23u);
}

TEST(FstGetTest, FindsTheEmptyKeyOnlyWhenPresent) {
    struct Case {
        const char* name;
        KeyValues pairs;
        std::optional<uint64_t> empty;
    };
    const Case cases[] = {
        {"no keys", {}, std::nullopt},
        {"only the empty key", {{"", 0}}, 0},
        {"empty key with a value", {{"", 5}}, 5},
        {"empty key among others", {{"", 3}, {"a", 1}}, 3},
        {"one key", {{"a", 1}}, std::nullopt},
        {"two keys", {{"a", 1}, {"b", 2}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const raw::Fst fst = build_fst(c.pairs);
        // The two calls treat a root address of 0 differently: get decodes a node there, while
        // empty_final_output returns 0 without decoding. Both have to give the same answer.
        EXPECT_EQ(fst.get(Bytes()), c.empty);
        EXPECT_EQ(fst.empty_final_output(), c.empty);
        EXPECT_EQ(fst.get(as_bytes("z")), std::nullopt);
    }
}

TEST(FstGetTest, VersionOneFstsReadWithoutIndexes) {
    // Written by an older library: the same nodes, no index below 33 transitions.
    KeyValues pairs = {{"abc", 1}, {"abd", 2}, {"b", 3}};
    std::vector<uint8_t> bytes = build_bytes(pairs);
    // Changing the version field alone is enough because no node here has more than two
    // transitions, so none carries an index.
    put_u64(bytes, 0, 1);
    const raw::Fst fst = fixtures::open_bytes(bytes);
    EXPECT_EQ(fst.meta().version, 1u);
    for (const auto& [key, value] : pairs) {
        EXPECT_EQ(fst.get(as_bytes(key)), value);
    }
    auto stream = range(fst).into_stream();
    EXPECT_EQ(collect(stream), pairs);
}

// Mixes value sizes: tiny values that repeat often, values below 100,000, values of varying bit
// width, and full 64-bit ones. The shift count stays in 0..63, since shifting by 64 would be
// undefined.
uint64_t random_value(std::mt19937_64& rng) {
    switch (rng() % 4) {
        case 0:
            return rng() % 4;
        case 1:
            return rng() % 100'000;
        case 2:
            return rng() >> (rng() % 64);
        default:
            return rng();
    }
}

// The expected result of a range query, found by testing every key of the model, so it shares no
// seeking logic with the stream. The map's order is kept.
KeyValues in_range(const std::map<std::string, uint64_t>& model,
                   const TestBound& min,
                   const TestBound& max) {
    KeyValues out;
    for (const auto& [key, value] : model) {
        if (within(key, min, max)) {
            out.emplace_back(key, value);
        }
    }
    return out;
}

TEST(FstDifferentialTest, LookupsAndRangesMatchAnOrderedMap) {
    for (const KeyKind kind : {KeyKind::Ascii, KeyKind::Utf8, KeyKind::Binary}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // A fixed seed per key kind gives the same generator sequence on every run.
        std::mt19937_64 rng(1234 + static_cast<int>(kind));
        std::map<std::string, uint64_t> model;
        // Counts distinct keys, not draws: a repeated key only replaces its value.
        while (model.size() < 5000) {
            model[random_key(rng, kind)] = random_value(rng);
        }
        // std::string compares its characters as unsigned bytes, so the map yields keys in the
        // strictly increasing order that the builder demands, for binary keys too.
        const raw::Fst fst = build_fst(KeyValues(model.begin(), model.end()));
        ASSERT_EQ(fst.len(), model.size());

        for (const auto& [key, value] : model) {
            ASSERT_EQ(fst.get(as_bytes(key)), value) << ::testing::PrintToString(key);
        }
        for (int i = 0; i < 5000; ++i) {
            const std::string probe = random_key(rng, kind);
            const auto found = model.find(probe);
            const std::optional<uint64_t> expected =
                found == model.end() ? std::nullopt : std::optional<uint64_t>(found->second);
            ASSERT_EQ(fst.get(as_bytes(probe)), expected) << ::testing::PrintToString(probe);
        }

        auto all = range(fst).into_stream();
        ASSERT_EQ(collect(all), KeyValues(model.begin(), model.end()));

        for (int i = 0; i < 300; ++i) {
            // The two bounds are drawn independently of each other, so nothing here puts min below
            // max.
            const TestBound min = random_bound(rng, kind, model);
            const TestBound max = random_bound(rng, kind, model);
            StreamBuilder<> builder = range(fst);
            set_bounds(builder, min, max);
            auto stream = builder.into_stream();
            ASSERT_EQ(collect(stream), in_range(model, min, max)) << describe(min, max);
        }
    }
}

// Reads as much of a possibly corrupt FST as a caller could.
void exercise(const raw::Fst& fst, const std::vector<std::string>& probes) {
    for (const std::string& probe : probes) {
        (void)fst.get(as_bytes(probe));
    }
    (void)fst.empty_final_output();
    // A corrupt DAG can hold exponentially many paths: read a bounded number of keys.
    auto all = range(fst).into_stream();
    for (int i = 0; i < 2000 && all.next(); ++i) {
    }
    for (const std::string& probe : probes) {
        // Starts inside the FST instead of at its first key. For the probe "ab" the range takes in
        // "ab" and "aby" but stops before "abz".
        auto from = range(fst).ge(as_bytes(probe)).lt(as_bytes(probe + "z")).into_stream();
        for (int i = 0; i < 20 && from.next(); ++i) {
        }
    }
}

TEST(FstGarbageTest, CorruptBytesNeverReadOutsideTheFst) {
    std::mt19937_64 rng(99);
    std::vector<std::vector<uint8_t>> sources;
    std::vector<std::string> probes;
    for (const KeyKind kind : {KeyKind::Ascii, KeyKind::Binary}) {
        std::map<std::string, uint64_t> model;
        while (model.size() < 300) {
            model[random_key(rng, kind)] = random_value(rng);
        }
        // Adds 86 one-byte keys (0, 3, ... 255), so the root has more than 63 transitions and
        // carries both the index and the separate count byte. Corruption can then hit those parts
        // too.
        for (int b = 0; b < 256; b += 3) {
            model[std::string(1, static_cast<char>(b))] = b;
        }
        for (const auto& [key, value] : model) {
            // Keeps about a tenth of the real keys as probes; a key that was stored can lead a
            // lookup deep into the nodes before it meets a damaged byte.
            if (rng() % 10 == 0) {
                probes.push_back(key);
            }
        }
        sources.push_back(build_bytes(KeyValues(model.begin(), model.end())));
    }
    // Only 8 node bytes, so each overwrite is likely to hit something that a lookup uses.
    sources.push_back(build_bytes({{"a", 0}, {"b", 1}}));

    // There are three sources, and 3, 2, 5 and 7 share no factor, so every mix of source, guard
    // flag, root change and noise comes up within 210 rounds.
    for (int round = 0; round < 600; ++round) {
        // A fresh copy each round, so damage does not build up.
        std::vector<uint8_t> bytes = sources[round % sources.size()];
        const size_t flips = 1 + rng() % 6;
        for (size_t i = 0; i < flips; ++i) {
            // Offsets run from 16 to size - 17, which spares the header and footer. The modulus
            // needs a source longer than 32 bytes; the shortest here has 40.
            bytes[16 + rng() % (bytes.size() - 32)] = static_cast<uint8_t>(rng());
        }
        if (round % 5 == 0) {
            // A root address anywhere, the footer's own bytes included.
            put_u64(bytes, bytes.size() - 8, rng() % (bytes.size() + 8));
        }
        if (round % 7 == 0) {
            // Pure noise between a valid header and footer.
            for (size_t i = 16; i + 16 < bytes.size(); ++i) {
                bytes[i] = static_cast<uint8_t>(rng());
            }
        }
        SCOPED_TRACE(round);
        const auto fst = raw::Fst::open(guarded_bytes(bytes, round % 2 == 0));
        // A drawn root address of 0 is refused by open, because these files are longer than 32
        // bytes. Such a round ends here without counting as a failure.
        if (fst) {
            exercise(*fst, probes);
        }
    }
}

}  // namespace
}  // namespace quarrix::fst
