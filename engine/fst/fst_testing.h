// Helpers shared by the FST tests: build an FST from (key, value) pairs and drain streams.
#pragma once

#include <cstdint>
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

}  // namespace quarrix::fst::fixtures
