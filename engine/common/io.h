// Byte writers and readers: the engine's stand-ins for a stream interface, with the
// terminating writer whose `terminate_ref` makes a file complete and durable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/common/io_error.h"
#include "engine/common/result.h"

namespace quarrix {

using Bytes = std::span<const uint8_t>;

inline Bytes as_bytes(std::string_view text) {
    return Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A byte sink used by one thread at a time.
class Write {
  public:
    virtual ~Write() = default;
    // Accepts some of the bytes (at least one for a non-empty input) and says how many.
    virtual Result<size_t, IoError> write(Bytes bytes) = 0;
    virtual Result<void, IoError> flush() = 0;
    // Loops over write until every byte is accepted.
    virtual Result<void, IoError> write_all(Bytes bytes);
};

// A writer whose last call must be terminate_ref: after it succeeds, everything written is
// complete and, for files, on stable storage.
class TerminatingWrite : public Write {
  public:
    virtual Result<void, IoError> terminate_ref() = 0;
};

// Consumes the writer: terminates it, then drops it.
Result<void, IoError> terminate(std::unique_ptr<TerminatingWrite> writer);

// Writes into an owned byte vector; terminating does nothing.
class VecWriter final : public TerminatingWrite {
  public:
    Result<size_t, IoError> write(Bytes bytes) override;
    Result<void, IoError> flush() override { return {}; }
    Result<void, IoError> write_all(Bytes bytes) override;
    Result<void, IoError> terminate_ref() override { return {}; }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

// Counts the bytes its inner writer accepted; composite files learn from it where each
// sub-file starts. `W` is a writer type held by value (a unique_ptr for an owned writer).
template <class W>
class CountingWriter final : public TerminatingWrite {
  public:
    explicit CountingWriter(W inner) : inner_(std::move(inner)) {}

    Result<size_t, IoError> write(Bytes bytes) override {
        size_t n = QX_TRY(target().write(bytes));
        written_bytes_ += n;
        return n;
    }
    Result<void, IoError> write_all(Bytes bytes) override {
        QX_TRY(target().write_all(bytes));
        written_bytes_ += bytes.size();
        return {};
    }
    Result<void, IoError> flush() override { return target().flush(); }
    Result<void, IoError> terminate_ref() override { return target().terminate_ref(); }

    uint64_t written_bytes() const { return written_bytes_; }
    W& inner() { return inner_; }
    W take_inner() { return std::move(inner_); }

  private:
    auto& target() {
        if constexpr (requires { *inner_; }) {
            return *inner_;
        } else {
            return inner_;
        }
    }

    W inner_;
    uint64_t written_bytes_ = 0;
};

// A byte source read from its start; the in-memory sources below are faster for hot paths.
class Read {
  public:
    virtual ~Read() = default;
    // Reads up to buffer.size() bytes; 0 means the end.
    virtual Result<size_t, IoError> read(std::span<uint8_t> buffer) = 0;
};

// Reads from memory, advancing the view it was given.
class SliceReader final : public Read {
  public:
    explicit SliceReader(Bytes bytes) : bytes_(bytes) {}
    Result<size_t, IoError> read(std::span<uint8_t> buffer) override;
    Bytes remaining() const { return bytes_; }

  private:
    Bytes bytes_;
};

// Reads exactly buffer.size() bytes; a source that ends first is "failed to fill whole
// buffer" (the bytes that were there are consumed). Overloads for a stream and for an
// in-memory view that is advanced.
Result<void, IoError> read_exact(Read& source, std::span<uint8_t> buffer);
Result<void, IoError> read_exact(Bytes& source, std::span<uint8_t> buffer);

// One byte, or nothing at the end of the source.
Result<std::optional<uint8_t>, IoError> read_byte(Read& source);
Result<std::optional<uint8_t>, IoError> read_byte(Bytes& source);

}  // namespace quarrix
