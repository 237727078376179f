/*
 * Turns field values and documents into bytes and back, and looks values up by field. Writing
 * visits the value with ValueWriter, which puts a code byte before the payload; reading takes the
 * code byte first, and read_value picks the matching decoder. The read helpers are templates over
 * the source, so a view in memory and a stream share one decoder. Values follow each other with no
 * offsets between them, so each decoder must consume exactly what its writer produced, or the next
 * value starts at the wrong byte.
 */
#include "engine/schema/document.h"

#include <algorithm>
#include <map>
#include <type_traits>

#include <fmt/format.h>

#include "engine/schema/numeric_mapping.h"

namespace quarrix {

namespace {

// These numbers are part of the stored form. Changing one makes documents already written
// unreadable, and ValueWriter and read_value must agree on each.
enum ValueCode : uint8_t {
    TEXT_CODE = 0,
    U64_CODE = 1,
    I64_CODE = 2,
    HIERARCHICAL_FACET_CODE = 3,
    BYTES_CODE = 4,
    DATE_CODE = 5,
    F64_CODE = 6,
    EXT_CODE = 7,
    JSON_OBJ_CODE = 8,
};
// The code byte after EXT_CODE.
constexpr uint8_t TOK_STR_CODE = 0;

IoError invalid_data(std::string message) {
    return IoError(IoErrorKind::InvalidData, std::move(message));
}

Result<void, IoError> write_u8(uint8_t byte, Write& writer) {
    return BinarySerializable<uint8_t>::serialize(byte, writer);
}

Result<void, IoError> write_u64(uint64_t value, Write& writer) {
    return BinarySerializable<uint64_t>::serialize(value, writer);
}

// Text, facets and pre-tokenized JSON written here are read back through
// BinarySerializable<std::string>, and plain bytes through read_byte_string, so the layout has to
// suit both.
Result<void, IoError> write_byte_string(Bytes bytes, Write& writer) {
    QX_TRY(write_vint(bytes.size(), writer));
    return writer.write_all(bytes);
}

// Writes the code byte and payload of one value.
class ValueWriter {
  public:
    // Keeps a reference only, so the writer must outlive this object. It is used as a temporary
    // within one std::visit call.
    explicit ValueWriter(Write& writer) : writer_(writer) {}

    // The overload is chosen by the type held in the variant, so equal numbers of different kinds
    // stay apart: an unsigned 5 gets code 1 and a signed 5 gets code 2, in front of the same eight
    // bytes.
    Result<void, IoError> operator()(const std::string& text) {
        QX_TRY(write_u8(TEXT_CODE, writer_));
        return write_byte_string(as_bytes(text), writer_);
    }
    Result<void, IoError> operator()(const PreTokenizedString& tokenized) {
        // The JSON is made before the two code bytes are written, so a failed conversion leaves no
        // codes without a payload behind them.
        const auto json = tokenized.to_json();
        if (!json) {
            return Err{invalid_data("Failed to dump Value::PreTokStr(_) to json.")};
        }
        QX_TRY(write_u8(EXT_CODE, writer_));
        QX_TRY(write_u8(TOK_STR_CODE, writer_));
        return write_byte_string(as_bytes(*json), writer_);
    }
    Result<void, IoError> operator()(uint64_t value) {
        QX_TRY(write_u8(U64_CODE, writer_));
        return write_u64(value, writer_);
    }
    Result<void, IoError> operator()(int64_t value) {
        QX_TRY(write_u8(I64_CODE, writer_));
        // The cast keeps the bit pattern: -1 is stored as eight bytes of FF, and read_value casts
        // it back to -1.
        return write_u64(static_cast<uint64_t>(value), writer_);
    }
    Result<void, IoError> operator()(double value) {
        QX_TRY(write_u8(F64_CODE, writer_));
        // read_value undoes this with u64_to_f64; the two mappings must remain exact inverses.
        return write_u64(f64_to_u64(value), writer_);
    }
    Result<void, IoError> operator()(DateTime value) {
        QX_TRY(write_u8(DATE_CODE, writer_));
        // Any fraction of a second is dropped, so such a date does not compare equal after a round
        // trip. Seconds below zero survive through the cast, as for I64.
        return write_u64(static_cast<uint64_t>(timestamp_secs(value)), writer_);
    }
    Result<void, IoError> operator()(const Facet& facet) {
        QX_TRY(write_u8(HIERARCHICAL_FACET_CODE, writer_));
        return write_byte_string(facet.encoded_bytes(), writer_);
    }
    Result<void, IoError> operator()(const std::vector<uint8_t>& bytes) {
        QX_TRY(write_u8(BYTES_CODE, writer_));
        return write_byte_string(bytes, writer_);
    }
    Result<void, IoError> operator()(const JsonObject& object) {
        std::string json;
        try {
            json = nlohmann::json(object).dump();
        } catch (const nlohmann::json::type_error&) {
            // Thrown for text that is not UTF-8.
            return Err{invalid_data("Failed to dump Value::JsonObject(_) to json.")};
        }
        QX_TRY(write_u8(JSON_OBJ_CODE, writer_));
        // A length in front would break reading: before the opening brace the reader accepts
        // nothing but whitespace.
        return writer_.write_all(as_bytes(json));
    }

  private:
    Write& writer_;
};

template <class Source>
Result<uint8_t, IoError> read_u8(Source& source) {
    return BinarySerializable<uint8_t>::deserialize(source);
}

template <class Source>
Result<uint64_t, IoError> read_u64(Source& source) {
    return BinarySerializable<uint64_t>::deserialize(source);
}

// The length comes from the input and cannot be relied on before the bytes are seen, so each kind
// of source limits the allocation in its own way.
template <class Source>
Result<std::vector<uint8_t>, IoError> read_byte_string(Source& source) {
    const uint64_t len = QX_TRY(read_vint(source));
    std::vector<uint8_t> bytes;
    if constexpr (std::is_same_v<Source, Bytes>) {
        if (len > source.size()) {
            // The view knows its size, so an excessive length is refused before anything is
            // allocated. The view is left empty, as if the read had used up the rest.
            source = source.subspan(source.size());
            return Err{unexpected_eof()};
        }
        bytes.resize(len);
        QX_TRY(read_exact(source, bytes));
    } else {
        // A corrupt length must not allocate more than the stream actually holds.
        constexpr uint64_t CHUNK = 1 << 16;
        // A length of 150000 is read in steps of 65536, 65536 and 18928, with the buffer growing
        // to 65536, 131072 and 150000. A stream that ends early fails in the step it cannot fill.
        for (uint64_t done = 0; done < len;) {
            const uint64_t step = std::min(CHUNK, len - done);
            bytes.resize(done + step);
            QX_TRY(read_exact(source, std::span<uint8_t>(bytes).subspan(done)));
            done += step;
        }
    }
    return bytes;
}

bool is_json_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text of the one JSON object that starts the source, up to its closing brace; the bytes
// after it belong to the next field value. Only brackets outside strings count, which is
// enough to find the end: the JSON parser then checks the text itself.
template <class Source>
Result<std::string, IoError> read_json_object_text(Source& source) {
    // Taken one byte at a time, because a stream cannot take back bytes read past the object. In
    // {"a":"}"} the first closing brace is inside a string and is skipped; the second brings the
    // depth from 1 to 0 and ends the text.
    std::string text;
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (;;) {
        const std::optional<uint8_t> byte = QX_TRY(read_byte(source));
        if (!byte) {
            return Err{IoError(IoErrorKind::UnexpectedEof, "EOF while parsing a JSON object")};
        }
        const char c = static_cast<char>(*byte);
        text.push_back(c);
        if (in_string) {
            // The character after a backslash is taken whatever it is. So \" does not close the
            // string, while in \\" the second backslash is used up and the quote does close it.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (depth == 0) {
            if (c == '{') {
                depth = 1;
            } else if (!is_json_whitespace(c)) {
                return Err{invalid_data("invalid type: expected a JSON object")};
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return text;
        }
    }
}

template <class Source>
Result<JsonObject, IoError> read_json_object(Source& source) {
    const std::string text = QX_TRY(read_json_object_text(source));
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // Syntax errors, and numbers too large for a double, which nlohmann throws as
        // out_of_range.
        return Err{invalid_data(e.what())};
    }
    // get_ref throws on any other JSON type, and this line is outside the try. The scanned text
    // starts with a brace, so whatever parsed is an object.
    return std::move(json.get_ref<JsonObject&>());
}

template <class Source>
Result<Value, IoError> read_value(Source& source) {
    // An unknown code is an error and cannot be skipped, since nothing tells how long its payload
    // is.
    const uint8_t code = QX_TRY(read_u8(source));
    switch (code) {
        case TEXT_CODE:
            return Value::str(QX_TRY(BinarySerializable<std::string>::deserialize(source)));
        case U64_CODE:
            return Value::u64(QX_TRY(read_u64(source)));
        case I64_CODE:
            return Value::i64(static_cast<int64_t>(QX_TRY(read_u64(source))));
        case HIERARCHICAL_FACET_CODE:
            return Value::facet(
                Facet::from_encoded(QX_TRY(BinarySerializable<std::string>::deserialize(source))));
        case BYTES_CODE:
            return Value::bytes(QX_TRY(read_byte_string(source)));
        case DATE_CODE: {
            const auto secs = static_cast<int64_t>(QX_TRY(read_u64(source)));
            // An i64 of seconds can hold values the conversion refuses, so a damaged date becomes
            // an error instead of a wrong date.
            const std::optional<DateTime> date = datetime_from_timestamp_secs(secs);
            if (!date) {
                return Err{invalid_data(fmt::format("Stored date out of range: {} seconds", secs))};
            }
            return Value::date(*date);
        }
        case F64_CODE:
            return Value::f64(u64_to_f64(QX_TRY(read_u64(source))));
        case EXT_CODE: {
            // The second code leaves room for more extended kinds under one first code. Its
            // payload is read only once the kind is known.
            const uint8_t ext_code = QX_TRY(read_u8(source));
            if (ext_code != TOK_STR_CODE) {
                return Err{invalid_data(
                    fmt::format("No extened field type is associated with code {}", ext_code))};
            }
            const std::string json = QX_TRY(BinarySerializable<std::string>::deserialize(source));
            auto tokenized = PreTokenizedString::from_json(json);
            if (!tokenized) {
                return Err{invalid_data("Failed to parse string data as Value::PreTokStr(_).")};
            }
            return Value::pre_tok_str(std::move(*tokenized));
        }
        case JSON_OBJ_CODE:
            return Value::json_object(QX_TRY(read_json_object(source)));
        default:
            return Err{invalid_data(fmt::format("No field type is associated with code {}", code))};
    }
}

template <class Source>
Result<FieldValue, IoError> read_field_value(Source& source) {
    // Read in a statement of its own, ahead of the value, to follow the written order.
    const Field field(QX_TRY(BinarySerializable<uint32_t>::deserialize(source)));
    return FieldValue{field, QX_TRY(read_value(source))};
}

template <class Source>
Result<Document, IoError> read_document(Source& source) {
    const uint64_t count = QX_TRY(read_vint(source));
    std::vector<FieldValue> field_values;
    // A corrupt count must not reserve gigabytes before the reads fail.
    field_values.reserve(std::min<uint64_t>(count, 4096));
    // A count of 5000 reserves 4096 places and lets the vector grow for the rest. The first value
    // that fails ends the reading, and the values before it are dropped.
    for (uint64_t i = 0; i < count; ++i) {
        field_values.push_back(QX_TRY(read_field_value(source)));
    }
    return Document(std::move(field_values));
}

}  // namespace

// The pointer refers into the document's own vector: adding a value may move the storage and leave
// it dangling.
const Value* Document::get_first(Field field) const {
    for (const FieldValue& field_value : field_values_) {
        if (field_value.field == field) {
            return &field_value.value;
        }
    }
    return nullptr;
}

// The references have the same lifetime limits as the pointer from get_first. A field without
// values gives an empty vector.
std::vector<std::reference_wrapper<const Value>> Document::get_all(Field field) const {
    std::vector<std::reference_wrapper<const Value>> values;
    for (const FieldValue& field_value : field_values_) {
        if (field_value.field == field) {
            values.emplace_back(field_value.value);
        }
    }
    return values;
}

std::vector<std::pair<Field, std::vector<std::reference_wrapper<const Value>>>>
Document::get_sorted_field_values() const {
    // The map supplies the ascending field order. Values a, b, c under fields 2, 0, 2 come out as
    // field 0 with b, then field 2 with a and c. Only references are gathered, so the document
    // must stay unchanged while the result is in use.
    std::map<Field, std::vector<std::reference_wrapper<const Value>>> by_field;
    for (const FieldValue& field_value : field_values_) {
        by_field[field_value.field].emplace_back(field_value.value);
    }
    // Move iterators hand over each inner vector instead of copying it; the map is discarded right
    // after.
    return {std::make_move_iterator(by_field.begin()), std::make_move_iterator(by_field.end())};
}

Result<void, IoError> BinarySerializable<FieldValue>::serialize(const FieldValue& field_value,
                                                                Write& writer) {
    QX_TRY(BinarySerializable<uint32_t>::serialize(field_value.field.field_id(), writer));
    return std::visit(ValueWriter(writer), field_value.value.variant());
}

// The view is advanced past the value, so repeated calls read consecutive values.
Result<FieldValue, IoError> BinarySerializable<FieldValue>::deserialize(Bytes& source) {
    return read_field_value(source);
}

Result<FieldValue, IoError> BinarySerializable<FieldValue>::deserialize(Read& source) {
    return read_field_value(source);
}

Result<void, IoError> BinarySerializable<Document>::serialize(const Document& document,
                                                              Write& writer) {
    // read_document reads exactly as many values as this count says, so it must match the loop
    // below. If a value fails, the count and the earlier values have already been written.
    QX_TRY(write_vint(document.len(), writer));
    for (const FieldValue& field_value : document.field_values()) {
        QX_TRY(BinarySerializable<FieldValue>::serialize(field_value, writer));
    }
    return {};
}

Result<Document, IoError> BinarySerializable<Document>::deserialize(Bytes& source) {
    return read_document(source);
}

Result<Document, IoError> BinarySerializable<Document>::deserialize(Read& source) {
    return read_document(source);
}

}  // namespace quarrix
