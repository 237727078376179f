// Helpers shared by the term dictionary tests: term infos laid out as a postings writer lays
// them out, and dictionaries built from sorted keys.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/termdict/term_dictionary.h"
#include "engine/termdict/term_dictionary_builder.h"
#include "engine/termdict/term_info.h"

namespace quarrix {

inline void PrintTo(const TermInfo& info, std::ostream* out) {
    *out << info.debug();
}

namespace termdict_fixtures {

// `count` term infos whose ranges follow on from each other, from `first_start` on; without
// positions every positions range is [0, 0).
inline std::vector<TermInfo> contiguous_infos(size_t count,
                                              std::mt19937_64& rng,
                                              bool with_positions,
                                              uint64_t first_start = 0) {
    std::vector<TermInfo> infos;
    uint64_t postings = first_start;
    uint64_t positions = with_positions ? first_start / 2 : 0;
    for (size_t i = 0; i < count; ++i) {
        TermInfo info;
        // Mostly small document counts, now and then one that needs every bit.
        info.doc_freq = rng() % 8 == 0 ? static_cast<uint32_t>(rng()) : 1 + rng() % 300;
        const uint64_t postings_len = rng() % 16 == 0 ? rng() % 100'000 : rng() % 200;
        info.postings_range = {postings, postings + postings_len};
        postings += postings_len;
        if (with_positions) {
            const uint64_t positions_len = rng() % 500;
            info.positions_range = {positions, positions + positions_len};
            positions += positions_len;
        }
        infos.push_back(info);
    }
    return infos;
}

// Keys in increasing order, term i getting infos[i].
inline std::vector<uint8_t> build_dictionary_bytes(const std::vector<std::string>& keys,
                                                   const std::vector<TermInfo>& infos) {
    EXPECT_EQ(keys.size(), infos.size());
    auto builder = TermDictionaryBuilder<VecWriter>::create(VecWriter()).value();
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto ord = builder.add_key(as_bytes(keys[i]));
        EXPECT_EQ(ord, i) << (ord ? "" : ord.error().display());
        const auto added = builder.add_info(infos[i]);
        EXPECT_TRUE(added.has_value()) << added.error().display();
    }
    return std::move(builder).finish().value().take();
}

inline TermDictionary open_dictionary(std::vector<uint8_t> bytes) {
    auto dictionary = TermDictionary::open(FileSlice::from_vec(std::move(bytes)));
    EXPECT_TRUE(dictionary.has_value()) << dictionary.error().display();
    return std::move(dictionary).value();
}

inline TermDictionary build_dictionary(const std::vector<std::string>& keys,
                                       const std::vector<TermInfo>& infos) {
    return open_dictionary(build_dictionary_bytes(keys, infos));
}

inline std::string as_string(Bytes bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace termdict_fixtures
}  // namespace quarrix
