/*
 * Lays a term out as one byte string: four big-endian field id bytes, a type code, then the value,
 * so that comparing bytes orders terms by field, then type, then value. The from_field functions
 * write this header first and then the value; the value setters leave the type code alone, so the
 * caller must have chosen it. Signed numbers and floats are first mapped onto u64, and each number
 * ends up as eight big-endian bytes. Typed getters give nullopt when the code or the value does
 * not fit.
 */
#include "engine/schema/term.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/common/binary_serializable.h"
#include "engine/common/debug_fmt.h"
#include "engine/common/panic.h"
#include "engine/schema/facet.h"
#include "engine/schema/numeric_mapping.h"

namespace quarrix {

namespace {

constexpr size_t NUMERIC_TERM_LEN = Term::HEADER_LEN + 8;

// Fills from the last byte backwards, low byte first: 258 ends in 1, 2 with six zeros before.
void put_u64_be(uint64_t value, uint8_t* out) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// Requires exactly eight bytes, so a cut or extended value gives nullopt and not a wrong number.
std::optional<uint64_t> read_u64_be(Bytes bytes) {
    if (bytes.size() != 8) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const uint8_t b : bytes) {
        value = (value << 8) | b;
    }
    return value;
}

std::string_view as_text(Bytes bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The value part of a term's debug form; empty when the bytes do not decode.
std::string debug_value(Type type, Bytes value);

// Renders a JSON value: path, end marker, leaf type code, leaf value. Segment separators become
// dots, so segments a and b with a u64 leaf of 5 read "path=a.b", the type name, then 5. The leaf
// goes back through debug_value.
std::string debug_json_value(Bytes value) {
    const auto end_of_path = std::find(value.begin(), value.end(), JSON_END_OF_PATH);
    std::string path(as_text(Bytes(value.begin(), end_of_path)));
    std::replace(path.begin(), path.end(), static_cast<char>(JSON_PATH_SEGMENT_SEP), '.');
    std::string text = "path=" + path;
    // With no end marker, or with nothing after it, there is no leaf to decode and only the path
    // is shown.
    if (end_of_path == value.end() || end_of_path + 1 == value.end()) {
        return text;
    }
    const uint8_t leaf_code = *(end_of_path + 1);
    const std::optional<Type> leaf_type = type_from_code(leaf_code);
    if (!leaf_type) {
        return text + fmt::format(", vtype={}", leaf_code);
    }
    return text + fmt::format(", vtype={}, {}", type_name(*leaf_type),
                              debug_value(*leaf_type, Bytes(end_of_path + 2, value.end())));
}

std::string debug_value(Type type, Bytes value) {
    switch (type) {
        case Type::Str: {
            const std::string_view text = as_text(value);
            return serializable_detail::is_valid_utf8(text) ? debug_str(text) : "";
        }
        case Type::U64: {
            const auto v = read_u64_be(value);
            return v ? fmt::format("{}", *v) : "";
        }
        case Type::I64: {
            const auto v = read_u64_be(value);
            return v ? fmt::format("{}", u64_to_i64(*v)) : "";
        }
        case Type::F64: {
            const auto v = read_u64_be(value);
            return v ? debug_f64(u64_to_f64(*v)) : "";
        }
        case Type::Date: {
            const auto v = read_u64_be(value);
            if (!v) {
                return "";
            }
            const auto date = datetime_from_timestamp_secs(u64_to_i64(*v));
            return date ? format_rfc3339(*date) : fmt::format("{}", u64_to_i64(*v));
        }
        case Type::Facet:
            return debug_str(Facet::from_encoded(std::string(as_text(value))).to_string());
        case Type::Bytes:
            return debug_bytes(value);
        case Type::Json:
            return debug_json_value(value);
    }
    return "";
}

}  // namespace

Term Term::with_type_and_field(Type type, Field field) {
    Term term{std::vector<uint8_t>(HEADER_LEN)};
    term.set_field_and_type(field, type);
    return term;
}

Term Term::from_field_u64(Field field, uint64_t value) {
    Term term = with_type_and_field(Type::U64, field);
    term.set_u64(value);
    return term;
}

Term Term::from_field_i64(Field field, int64_t value) {
    Term term = with_type_and_field(Type::I64, field);
    term.set_i64(value);
    return term;
}

Term Term::from_field_f64(Field field, double value) {
    Term term = with_type_and_field(Type::F64, field);
    term.set_f64(value);
    return term;
}

Term Term::from_field_date(Field field, DateTime value) {
    Term term = with_type_and_field(Type::Date, field);
    // Dates are stored as signed seconds, in the i64 form but under the Date code.
    term.set_i64(timestamp_secs(value));
    return term;
}

Term Term::from_field_text(Field field, std::string_view text) {
    return create_bytes_term(Type::Str, field, as_bytes(text));
}

Term Term::from_field_bytes(Field field, Bytes bytes) {
    return create_bytes_term(Type::Bytes, field, bytes);
}

Term Term::create_bytes_term(Type type, Field field, Bytes value) {
    Term term = with_type_and_field(type, field);
    term.append_bytes(value);
    return term;
}

// Takes over bytes already in term form. Only the length is checked: an unknown type code passes
// here and surfaces in type() as a panic.
Term Term::wrap(std::vector<uint8_t> bytes) {
    QX_CHECK(bytes.size() >= HEADER_LEN, "a term holds at least its field id and type code");
    return Term(std::move(bytes));
}

void Term::set_field_and_type(Field field, Type type) {
    // Drops any old value, so a term can be reused for another field; the value has to be set
    // after this.
    bytes_.resize(HEADER_LEN);
    uint32_t id = field.field_id();
    for (int i = 3; i >= 0; --i) {
        bytes_[i] = static_cast<uint8_t>(id);
        id >>= 8;
    }
    bytes_[4] = type_code(type);
}

void Term::set_u64(uint64_t value) {
    // Fixes the length at header plus eight, which discards a longer earlier value and makes room
    // for a shorter one before the write.
    bytes_.resize(NUMERIC_TERM_LEN);
    put_u64_be(value, bytes_.data() + HEADER_LEN);
}

void Term::set_i64(int64_t value) {
    set_u64(i64_to_u64(value));
}

void Term::set_f64(double value) {
    set_u64(f64_to_u64(value));
}

void Term::set_bytes(Bytes value) {
    truncate(HEADER_LEN);
    append_bytes(value);
}

// A length at or beyond the current size changes nothing; the term is never padded.
void Term::truncate(size_t len) {
    QX_CHECK(len >= HEADER_LEN, "a term cannot be cut below its field id and type code");
    if (len < bytes_.size()) {
        bytes_.resize(len);
    }
}

// `bytes` must not point into this term, since inserting can move its storage.
void Term::append_bytes(Bytes bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

Field Term::field() const {
    uint32_t id = 0;
    for (size_t i = 0; i < 4; ++i) {
        id = (id << 8) | bytes_[i];
    }
    return Field(id);
}

// Panics on an unknown code; debug decodes the code itself so that it can still print such a term.
Type Term::type() const {
    const std::optional<Type> type = type_from_code(bytes_[4]);
    QX_CHECK(type.has_value(), "The term has an invalid type code");
    return *type;
}

std::optional<uint64_t> Term::as_u64() const {
    if (bytes_[4] != type_code(Type::U64)) {
        return std::nullopt;
    }
    return read_u64_be(value_bytes());
}

std::optional<int64_t> Term::as_i64() const {
    if (bytes_[4] != type_code(Type::I64)) {
        return std::nullopt;
    }
    const auto value = read_u64_be(value_bytes());
    return value ? std::optional(u64_to_i64(*value)) : std::nullopt;
}

std::optional<double> Term::as_f64() const {
    if (bytes_[4] != type_code(Type::F64)) {
        return std::nullopt;
    }
    const auto value = read_u64_be(value_bytes());
    return value ? std::optional(u64_to_f64(*value)) : std::nullopt;
}

std::optional<DateTime> Term::as_date() const {
    if (bytes_[4] != type_code(Type::Date)) {
        return std::nullopt;
    }
    const auto value = read_u64_be(value_bytes());
    return value ? datetime_from_timestamp_secs(u64_to_i64(*value)) : std::nullopt;
}

// The view borrows the term's bytes without a copy, so it ends with the next change to the term.
// Bytes of another type or invalid UTF-8 give nullopt.
std::optional<std::string_view> Term::as_str() const {
    const std::string_view text = as_text(value_bytes());
    if (bytes_[4] != type_code(Type::Str) || !serializable_detail::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

std::string Term::debug() const {
    const std::optional<Type> type = type_from_code(bytes_[4]);
    if (!type) {
        return fmt::format("Term(type={}, field={}, {})", bytes_[4], field().field_id(),
                           debug_bytes(value_bytes()));
    }
    return fmt::format("Term(type={}, field={}, {})", type_name(*type), field().field_id(),
                       debug_value(*type, value_bytes()));
}

}  // namespace quarrix
