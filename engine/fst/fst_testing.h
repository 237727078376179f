// Helpers shared by the FST tests and the tests built on FSTs: build an FST from (key, value)
// pairs, drain streams, make random keys.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/io.h"
#include "engine/fst/build.h"
#include "engine/fst/fst.h"
#include "engine/fst/stream.h"

namespace quarrix::fst::fixtures {

using KeyValues = std::vector<std::pair<std::string, uint64_t>>;

inline std::vector<uint8_t> build_bytes(const KeyValues& pairs) {
    auto builder = MapBuilder<VecWriter>::create(VecWriter()).value();
    for (const auto& [key, value] : pairs) {
        const auto inserted = builder.insert(as_bytes(key), value);
        EXPECT_TRUE(inserted.has_value()) << inserted.error().display();
    }
    return std::move(builder).into_inner().value().take();
}

inline raw::Fst open_bytes(std::vector<uint8_t> bytes) {
    auto fst = raw::Fst::open(OwnedBytes::from_vec(std::move(bytes)));
    EXPECT_TRUE(fst.has_value()) << fst.error().display();
    return std::move(fst).value();
}

inline raw::Fst build_fst(const KeyValues& pairs) {
    return open_bytes(build_bytes(pairs));
}

template <class S>
KeyValues collect(S& stream) {
    KeyValues out;
    while (auto item = stream.next()) {
        out.emplace_back(std::string(item->first.begin(), item->first.end()), item->second);
    }
    return out;
}

enum class KeyKind { Ascii, Utf8, Binary };

// Up to 11 units of the kind's alphabet.
inline std::string random_key(std::mt19937_64& rng, KeyKind kind) {
    std::string key;
    const size_t len = rng() % 12;
    for (size_t i = 0; i < len; ++i) {
        switch (kind) {
            case KeyKind::Ascii:
                // A small alphabet makes long shared prefixes and suffixes.
                key += "abcdeWXYZ0/."[rng() % 12];
                break;
            case KeyKind::Utf8: {
                static const char* const pieces[] = {"a", "é", "ß", "中", "文", "😀", "z"};
                key += pieces[rng() % 7];
                break;
            }
            case KeyKind::Binary: {
                static const uint8_t edges[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
                key += static_cast<char>(rng() % 2 ? edges[rng() % 6] : rng() % 256);
                break;
            }
        }
    }
    return key;
}

// A bound of a differential test: (inclusive, key), or none for no bound.
using TestBound = std::optional<std::pair<bool, std::string>>;

// Unbounded a quarter of the time; otherwise a random key, or half the time the first key of
// `model` not below it, so that both "on a path" and "off any path" seeks happen.
template <class Map>
TestBound random_bound(std::mt19937_64& rng, KeyKind kind, const Map& model) {
    if (rng() % 4 == 0) {
        return std::nullopt;
    }
    std::string key = random_key(rng, kind);
    if (rng() % 2) {
        const auto it = model.lower_bound(key);
        if (it != model.end()) {
            key = it->first;
        }
    }
    return std::pair(rng() % 2 == 0, key);
}

inline bool within(const std::string& key, const TestBound& min, const TestBound& max) {
    if (min && (min->first ? key < min->second : key <= min->second)) {
        return false;
    }
    return !(max && (max->first ? key > max->second : key >= max->second));
}

// Sets the bounds on a stream builder (ge/gt, le/lt).
template <class Builder>
void set_bounds(Builder& builder, const TestBound& min, const TestBound& max) {
    if (min) {
        min->first ? builder.ge(as_bytes(min->second)) : builder.gt(as_bytes(min->second));
    }
    if (max) {
        max->first ? builder.le(as_bytes(max->second)) : builder.lt(as_bytes(max->second));
    }
}

inline std::string describe(const TestBound& min, const TestBound& max) {
    return (min ? ::testing::PrintToString(*min) : "-") + " .. " +
           (max ? ::testing::PrintToString(*max) : "-");
}

}  // namespace quarrix::fst::fixtures
