// One value of a document, of one of nine kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/common/datetime.h"
#include "engine/common/io.h"
#include "engine/schema/facet.h"
#include "engine/tokenizer/pre_tokenized.h"

namespace quarrix {

// A JSON object value: keys kept in sorted order, as JSON fields are indexed and stored.
using JsonObject = nlohmann::json::object_t;

template <class T, class Variant>
inline constexpr bool IS_VARIANT_ALTERNATIVE = false;
template <class T, class... Alternatives>
inline constexpr bool IS_VARIANT_ALTERNATIVE<T, std::variant<Alternatives...>> =
    (std::is_same_v<T, Alternatives> || ...);

class Value {
  public:
    // In this order; the debug form names the kind.
    using Variant = std::variant<std::string,
                                 PreTokenizedString,
                                 uint64_t,
                                 int64_t,
                                 double,
                                 DateTime,
                                 Facet,
                                 std::vector<uint8_t>,
                                 JsonObject>;

    static Value str(std::string text) { return Value(std::move(text)); }
    static Value pre_tok_str(PreTokenizedString tokenized) { return Value(std::move(tokenized)); }
    static Value u64(uint64_t value) { return Value(value); }
    static Value i64(int64_t value) { return Value(value); }
    static Value f64(double value) { return Value(value); }
    static Value date(DateTime value) { return Value(value); }
    static Value facet(Facet facet) { return Value(std::move(facet)); }
    // Copies the bytes.
    static Value bytes(Bytes bytes) {
        return Value(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    static Value bytes(std::vector<uint8_t> bytes) { return Value(std::move(bytes)); }
    static Value json_object(JsonObject object) { return Value(std::move(object)); }

    const Variant& variant() const { return value_; }

    // The content when the value is of that kind; none (or nullptr) otherwise.
    const std::string* as_str() const { return std::get_if<std::string>(&value_); }
    const PreTokenizedString* as_pre_tok_str() const {
        return std::get_if<PreTokenizedString>(&value_);
    }
    std::optional<uint64_t> as_u64() const { return get<uint64_t>(); }
    std::optional<int64_t> as_i64() const { return get<int64_t>(); }
    std::optional<double> as_f64() const { return get<double>(); }
    std::optional<DateTime> as_date() const { return get<DateTime>(); }
    const Facet* as_facet() const { return std::get_if<Facet>(&value_); }
    std::optional<Bytes> as_bytes() const;
    const JsonObject* as_json_object() const { return std::get_if<JsonObject>(&value_); }

    // The kind's name, then the content's debug form in parentheses: "U64(5)", "Str(\"a\")".
    std::string debug() const;

    friend bool operator==(const Value&, const Value&) = default;

  private:
    // The kinds themselves only. Unconstrained, the constructor claims to take anything, and
    // asking whether a Value is made from a Result<Value> loops back into that Result's own
    // copy constructor, which clang refuses to compile.
    template <class T>
        requires IS_VARIANT_ALTERNATIVE<T, Variant>
    explicit Value(T value) : value_(std::move(value)) {}

    template <class T>
    std::optional<T> get() const {
        const T* value = std::get_if<T>(&value_);
        return value ? std::optional<T>(*value) : std::nullopt;
    }

    Variant value_;
};

}  // namespace quarrix
