// Compact JSON written straight from the reply records: a search reply of a few hundred rows
// is encoded in tens of microseconds, where building a JSON tree first takes most of a
// millisecond.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::ui {

// Writes one JSON value. Texts must be UTF-8: the first one that is not is kept as the
// error, and the output is then not to be used.
class JsonWriter {
  public:
    void null();
    void boolean(bool value);
    void number(uint64_t value);
    void string(std::string_view text);

    void begin_object();
    void key(std::string_view key);  // keys are the program's own ASCII names
    void end_object();
    void begin_array();
    void end_array();

    template <class T>
    void field(std::string_view name, const T& value);

    const std::optional<std::string>& error() const { return error_; }
    std::string take() {
        out_.resize(length_);
        length_ = 0;
        return std::move(out_);
    }

  private:
    void separate();
    // Room for `bytes` more after the written ones; the bytes are then written in place.
    char* room(size_t bytes);
    void put(std::string_view bytes);

    // Written bytes are out_[0, length_); the rest is room. Appending to a string checks its
    // capacity at every piece, which costs more than the writing itself.
    std::string out_;
    size_t length_ = 0;
    bool need_comma_ = false;
    std::optional<std::string> error_;
};

inline void write_json(JsonWriter& writer, bool value) {
    writer.boolean(value);
}
template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) void write_json(JsonWriter& writer, T value) {
    writer.number(value);
}
inline void write_json(JsonWriter& writer, const std::string& text) {
    writer.string(text);
}
template <class T>
void write_json(JsonWriter& writer, const std::optional<T>& value) {
    if (value) {
        write_json(writer, *value);
    } else {
        writer.null();
    }
}
template <class T>
void write_json(JsonWriter& writer, const std::vector<T>& values) {
    writer.begin_array();
    for (const T& value : values) {
        write_json(writer, value);
    }
    writer.end_array();
}

template <class T>
void JsonWriter::field(std::string_view name, const T& value) {
    key(name);
    write_json(*this, value);
}

template <class T>
concept WritesJson = requires(JsonWriter& writer, const T& value) {
    write_json(writer, value);
};

}  // namespace vorlix::ui
