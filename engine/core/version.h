// The engine's version record, written into every file footer and checked on open.
#pragma once

#include <cstdint>

namespace quarrix {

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

}  // namespace quarrix
