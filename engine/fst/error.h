// Errors of the FST package: the raw errors of building and opening an FST, and the
// package-level error that also carries the I/O failures of the writer underneath.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/io_error.h"

namespace quarrix::fst {

// A key as error texts show it: the text itself when it is valid UTF-8, else its byte values
// as a list ("[255, 0]").
std::string format_bytes(Bytes key);

namespace raw {

class Error {
  public:
    // In variant order; the numbers are stable.
    enum class Kind {
        VersionMismatch = 0,
        NotAnFst = 1,
        RepeatedKey = 2,
        KeyOutOfOrder = 3,
        TypeMismatch = 4,
        InvalidUtf8Key = 5,
    };

    static Error version_mismatch(uint64_t expected, uint64_t got) {
        return Error(Kind::VersionMismatch, expected, got);
    }
    static Error not_an_fst() { return Error(Kind::NotAnFst); }
    static Error repeated_key(Bytes got) {
        Error e(Kind::RepeatedKey);
        e.got_key_.assign(got.begin(), got.end());
        return e;
    }
    static Error key_out_of_order(Bytes previous, Bytes got) {
        Error e(Kind::KeyOutOfOrder);
        e.previous_key_.assign(previous.begin(), previous.end());
        e.got_key_.assign(got.begin(), got.end());
        return e;
    }
    static Error type_mismatch(uint64_t expected, uint64_t got) {
        return Error(Kind::TypeMismatch, expected, got);
    }
    // `decoding_error` is the UTF-8 decoder's own text.
    static Error invalid_utf8_key(std::string decoding_error) {
        Error e(Kind::InvalidUtf8Key);
        e.utf8_error_ = std::move(decoding_error);
        return e;
    }

    Kind kind() const { return kind_; }
    // VersionMismatch and TypeMismatch.
    uint64_t expected() const { return expected_; }
    uint64_t got() const { return got_; }
    // RepeatedKey and KeyOutOfOrder.
    const std::vector<uint8_t>& got_key() const { return got_key_; }
    const std::vector<uint8_t>& previous_key() const { return previous_key_; }

    std::string display() const;
    std::string debug() const { return display(); }
    // Only an invalid UTF-8 key has a cause: the decoding error's text.
    std::optional<std::string> cause() const;

    friend bool operator==(const Error&, const Error&) = default;

  private:
    explicit Error(Kind kind, uint64_t expected = 0, uint64_t got = 0)
        : kind_(kind), expected_(expected), got_(got) {}

    Kind kind_;
    uint64_t expected_ = 0;
    uint64_t got_ = 0;
    std::vector<uint8_t> got_key_;
    std::vector<uint8_t> previous_key_;
    std::string utf8_error_;
};

}  // namespace raw

// The package-level error: a raw FST error or an I/O error of the writer.
class Error {
  public:
    Error(raw::Error error) : payload_(std::move(error)) {}
    Error(IoError error) : payload_(std::move(error)) {}

    bool is_fst() const { return std::holds_alternative<raw::Error>(payload_); }
    bool is_io() const { return std::holds_alternative<IoError>(payload_); }
    // Each stops the thread when the variant differs.
    const raw::Error& fst() const;
    const IoError& io() const;

    // The wrapped error's text.
    std::string display() const;
    // "Fst(...)" or "Io(...)" around the wrapped error's debug form.
    std::string debug() const;
    // The wrapped error's display text.
    std::optional<std::string> cause() const { return display(); }

    // What a caller that only speaks I/O errors gets: kind Other, this error's text.
    IoError into_io_error() const;

  private:
    std::variant<raw::Error, IoError> payload_;
};

}  // namespace quarrix::fst
