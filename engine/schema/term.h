// The unit of lookup and deletion: one field and one value as a byte string that sorts like
// the values it holds.
//
//   bytes 0..3  field id, u32 big-endian
//   byte  4     Type code ('s', 'u', 'i', 'f', 'd', 'h', 'b', 'j')
//   bytes 5..   value: Str and Bytes as they are, U64 8 bytes big-endian, I64/Date/F64 mapped
//               to u64 (numeric_mapping.h) then 8 bytes big-endian, Facet its encoded form,
//               Json path segments joined by 0x01, 0x00, the leaf's type code, its value bytes.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/datetime.h"
#include "engine/common/io.h"
#include "engine/schema/field.h"
#include "engine/schema/field_type.h"

namespace quarrix {

inline constexpr uint8_t JSON_PATH_SEGMENT_SEP = 0x01;
inline constexpr uint8_t JSON_END_OF_PATH = 0x00;

class Term {
  public:
    // Field id and type code.
    static constexpr size_t HEADER_LEN = 5;

    // A term buffer holding only the header, to be filled by the setters.
    static Term with_type_and_field(Type type, Field field);

    static Term from_field_u64(Field field, uint64_t value);
    static Term from_field_i64(Field field, int64_t value);
    static Term from_field_f64(Field field, double value);
    // Whole seconds: the fraction of a second is dropped.
    static Term from_field_date(Field field, DateTime value);
    static Term from_field_text(Field field, std::string_view text);
    static Term from_field_bytes(Field field, Bytes bytes);
    // Any type code with the value bytes as given (facet terms use Type::Facet).
    static Term create_bytes_term(Type type, Field field, Bytes value);
    // A term's whole bytes, as a term dictionary or a delete operation carries them; at least
    // the header.
    static Term wrap(std::vector<uint8_t> bytes);

    // Cuts the buffer back to a header for this field and type.
    void set_field_and_type(Field field, Type type);
    // Replace the value by its 8-byte form, keeping the header; the buffer becomes exactly 13
    // bytes (zero-filled first when shorter). A date is set with set_i64 of its seconds.
    void set_u64(uint64_t value);
    void set_i64(int64_t value);
    void set_f64(double value);
    // Replace the value by these bytes, keeping the header.
    void set_bytes(Bytes value);
    void set_text(std::string_view text) { set_bytes(as_bytes(text)); }

    // Cuts the whole buffer to `len` bytes, never below the header.
    void truncate(size_t len);
    void append_bytes(Bytes bytes);
    // truncate(len) then append_bytes(bytes) in one resize and one copy: text indexing makes
    // every token's term this way.
    void replace_suffix(size_t len, Bytes bytes) {
        if (len < HEADER_LEN) [[unlikely]] {
            truncate(len);
        }
        len = std::min(len, bytes_.size());
        bytes_.resize(len + bytes.size());
        if (!bytes.empty()) {
            std::memcpy(bytes_.data() + len, bytes.data(), bytes.size());
        }
    }
    // In-place access for writers that patch separators (JSON paths); the length is fixed.
    std::span<uint8_t> as_mut_slice() { return bytes_; }

    Field field() const;
    // Stops the thread with "The term has an invalid type code" when byte 4 is not a code.
    Type type() const;
    Bytes value_bytes() const { return Bytes(bytes_).subspan(HEADER_LEN); }
    Bytes as_slice() const { return bytes_; }
    size_t len() const { return bytes_.size(); }

    // The decoded value when the term has that type (and, for numbers, exactly 8 value bytes).
    std::optional<uint64_t> as_u64() const;
    std::optional<int64_t> as_i64() const;
    std::optional<double> as_f64() const;
    std::optional<DateTime> as_date() const;
    // None unless the type is Str and the bytes are UTF-8.
    std::optional<std::string_view> as_str() const;

    // "Term(type=U64, field=3, 1000)"; messages embed it.
    std::string debug() const;

    friend bool operator==(const Term&, const Term&) = default;
    // Byte order, unsigned: within a field and type it is the order of the values.
    friend auto operator<=>(const Term&, const Term&) = default;

  private:
    explicit Term(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::vector<uint8_t> bytes_;
};

}  // namespace quarrix

template <>
struct std::hash<quarrix::Term> {
    size_t operator()(const quarrix::Term& term) const noexcept {
        const quarrix::Bytes bytes = term.as_slice();
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};
