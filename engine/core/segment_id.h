// Segment identifiers: random version-4 UUIDs. Files are named by the 32-digit plain form,
// meta.json holds the hyphenated form.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/result.h"

namespace quarrix {

class SegmentId {
  public:
    static SegmentId generate_random();
    static SegmentId from_bytes(const std::array<uint8_t, 16>& bytes) { return SegmentId(bytes); }
    // Accepts the hyphenated and the plain form; the error is the parser's message.
    static Result<SegmentId, std::string> parse(std::string_view text);

    // 32 lower-case hexadecimal digits.
    std::string uuid_string() const;
    // 8-4-4-4-12 lower-case digits.
    std::string hyphenated() const;
    // The first 8 digits of the plain form.
    std::string short_uuid_string() const;
    // "Seg(\"1a2b3c4d\")".
    std::string debug() const;

    const std::array<uint8_t, 16>& bytes() const { return bytes_; }
    friend auto operator<=>(const SegmentId&, const SegmentId&) = default;

  private:
    explicit SegmentId(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}
    std::array<uint8_t, 16> bytes_;
};

}  // namespace quarrix

template <>
struct std::hash<quarrix::SegmentId> {
    size_t operator()(const quarrix::SegmentId& id) const noexcept {
        size_t h = 0;
        for (uint8_t b : id.bytes()) {
            h = h * 131 + b;
        }
        return h;
    }
};
