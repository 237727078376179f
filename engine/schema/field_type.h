// What a field holds and how it is indexed, stored and kept in columns: the value type with
// the option record of its kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quarrix {

// The kind of a term's or value's payload; the enumerator is the code byte written in terms.
enum class Type : uint8_t {
    Str = 's',
    U64 = 'u',
    I64 = 'i',
    F64 = 'f',
    Date = 'd',
    Facet = 'h',
    Bytes = 'b',
    Json = 'j',
};

constexpr uint8_t type_code(Type type) {
    return static_cast<uint8_t>(type);
}
// None for a byte that is not one of the eight codes.
std::optional<Type> type_from_code(uint8_t code);
// The debug form: "Str", "U64", ... "Json".
std::string_view type_name(Type type);

// What the postings of a field record, from least to most.
enum class IndexRecordOption : uint8_t {
    Basic = 0,     // Document ids.
    Freq = 1,      // Plus the term's frequency in each document.
    Position = 2,  // Plus the position of every occurrence.
};

constexpr bool has_freq(IndexRecordOption option) {
    return option != IndexRecordOption::Basic;
}
constexpr bool has_positions(IndexRecordOption option) {
    return option == IndexRecordOption::Position;
}
// The schema's JSON spelling: "basic", "freq", "position".
std::string_view index_record_option_name(IndexRecordOption option);

// Values per document of a fast-field column.
enum class Cardinality : uint8_t { SingleValue, MultiValues };

// "SingleValue" or "MultiValues", as messages print them.
std::string_view cardinality_name(Cardinality cardinality);

struct TextFieldIndexing {
    IndexRecordOption record = IndexRecordOption::Basic;
    bool fieldnorms = true;
    // The analyzer's name in the tokenizer registry; an unknown name is found only where the
    // analyzer is looked up.
    std::string tokenizer = "default";

    friend bool operator==(const TextFieldIndexing&, const TextFieldIndexing&) = default;
};

struct TextOptions {
    // None: the field is not indexed, its values can only be stored.
    std::optional<TextFieldIndexing> indexing = std::nullopt;
    bool stored = false;

    friend bool operator==(const TextOptions&, const TextOptions&) = default;
};

// u64, i64, f64 and date fields.
struct NumericOptions {
    bool indexed = false;
    bool fieldnorms = false;
    // None: no fast-field column.
    std::optional<Cardinality> fast = std::nullopt;
    bool stored = false;

    friend bool operator==(const NumericOptions&, const NumericOptions&) = default;
};

// A bytes column has no cardinality: one value per document.
struct BytesOptions {
    bool indexed = false;
    bool fieldnorms = false;
    bool fast = false;
    bool stored = false;

    friend bool operator==(const BytesOptions&, const BytesOptions&) = default;
};

// A facet field is always indexed.
struct FacetOptions {
    bool stored = false;

    friend bool operator==(const FacetOptions&, const FacetOptions&) = default;
};

struct JsonObjectOptions {
    bool stored = false;
    // How the text leaves of the objects are indexed; none: the field is not indexed.
    std::optional<TextFieldIndexing> indexing = std::nullopt;

    friend bool operator==(const JsonObjectOptions&, const JsonObjectOptions&) = default;
};

// One of the eight field kinds with its options. The kind is named by its value type: Str is
// a text field, U64/I64/F64/Date numeric fields, Json a JSON object field.
class FieldType {
  public:
    static FieldType text(TextOptions options) { return FieldType(Type::Str, std::move(options)); }
    static FieldType u64(NumericOptions options) { return FieldType(Type::U64, options); }
    static FieldType i64(NumericOptions options) { return FieldType(Type::I64, options); }
    static FieldType f64(NumericOptions options) { return FieldType(Type::F64, options); }
    static FieldType date(NumericOptions options) { return FieldType(Type::Date, options); }
    static FieldType facet(FacetOptions options) { return FieldType(Type::Facet, options); }
    static FieldType bytes(BytesOptions options) { return FieldType(Type::Bytes, options); }
    static FieldType json_object(JsonObjectOptions options) {
        return FieldType(Type::Json, std::move(options));
    }

    Type value_type() const { return value_type_; }
    // "text", "u64", "i64", "f64", "date", "facet", "bytes" or "json_object".
    std::string_view json_tag() const;

    // The options of the kind, or nullptr for a field of another kind.
    const TextOptions* text_options() const { return std::get_if<TextOptions>(&options_); }
    const NumericOptions* numeric_options() const { return std::get_if<NumericOptions>(&options_); }
    const FacetOptions* facet_options() const { return std::get_if<FacetOptions>(&options_); }
    const BytesOptions* bytes_options() const { return std::get_if<BytesOptions>(&options_); }
    const JsonObjectOptions* json_object_options() const {
        return std::get_if<JsonObjectOptions>(&options_);
    }
    // The text indexing of a text field or of a JSON field's text leaves; nullptr when the
    // field is of another kind or not indexed.
    const TextFieldIndexing* text_indexing() const;

    bool is_indexed() const;
    // None for a field that is not indexed; facets and indexed numeric and bytes fields record
    // Basic.
    std::optional<IndexRecordOption> get_index_record_option() const;
    bool has_fieldnorms() const;
    bool is_stored() const;
    bool is_fast() const;
    // The column's cardinality for numeric fields that are fast and for facets (always
    // multi-valued); none otherwise, bytes fields included.
    std::optional<Cardinality> fast_cardinality() const;

    friend bool operator==(const FieldType&, const FieldType&) = default;

  private:
    using Options =
        std::variant<TextOptions, NumericOptions, FacetOptions, BytesOptions, JsonObjectOptions>;

    FieldType(Type value_type, Options options)
        : value_type_(value_type), options_(std::move(options)) {}

    Type value_type_;
    Options options_;
};

}  // namespace quarrix
