// The engine's version record, written into every file footer and checked on open.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "engine/common/result.h"

namespace quarrix {

struct JsonError;

struct Version {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    uint32_t index_format_version = 0;

    friend bool operator==(const Version&, const Version&) = default;
};

// The running engine. Only index_format_version decides whether a file can be read.
inline constexpr Version VERSION{0, 17, 0, 4};
inline constexpr uint32_t INDEX_FORMAT_VERSION = VERSION.index_format_version;

// {"major":0,"minor":17,"patch":0,"index_format_version":4}: the keys in this order, which the
// footer's bytes depend on.
nlohmann::ordered_json version_to_json(const Version& version);
// The four members must be present, each a number below 2^32; other members are ignored.
Result<Version, JsonError> version_from_json(const nlohmann::ordered_json& value);

}  // namespace quarrix
