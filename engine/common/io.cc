/*
 * Implements the shared loops over partial writes and reads, plus the in-memory writer and reader.
 * Stream versions repeat virtual calls until the request is met, while the memory versions finish
 * in one step and advance the caller's view.
 */
#include "engine/common/io.h"

#include <algorithm>
#include <cstring>

namespace quarrix {

Result<void, IoError> Write::write_all(Bytes bytes) {
    while (!bytes.empty()) {
        size_t n = QX_TRY(write(bytes));
        // Without this check, a writer that accepts nothing would keep the loop running forever.
        // Bytes accepted earlier stay written.
        if (n == 0) {
            return Err{IoError(IoErrorKind::Other, "failed to write whole buffer")};
        }
        bytes = bytes.subspan(n);
    }
    return {};
}

// Takes ownership, so the writer is destroyed on return even when terminating fails.
Result<void, IoError> terminate(std::unique_ptr<TerminatingWrite> writer) {
    return writer->terminate_ref();
}

Result<size_t, IoError> VecWriter::write(Bytes bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return bytes.size();
}

Result<void, IoError> VecWriter::write_all(Bytes bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
}

Result<size_t, IoError> SliceReader::read(std::span<uint8_t> buffer) {
    const size_t n = std::min(buffer.size(), bytes_.size());
    // An empty span may hold a null pointer, which memcpy must not be given even for size 0.
    if (n > 0) {
        std::memcpy(buffer.data(), bytes_.data(), n);
    }
    bytes_ = bytes_.subspan(n);
    return n;
}

Result<void, IoError> read_exact(Read& source, std::span<uint8_t> buffer) {
    while (!buffer.empty()) {
        size_t n = QX_TRY(source.read(buffer));
        if (n == 0) {
            return Err{unexpected_eof()};
        }
        buffer = buffer.subspan(n);
    }
    return {};
}

Result<void, IoError> read_exact(Bytes& source, std::span<uint8_t> buffer) {
    if (source.size() < buffer.size()) {
        // Empties the view as a stream that ran dry would be, but leaves `buffer` untouched,
        // whereas the stream overload may have filled part of it.
        source = source.subspan(source.size());
        return Err{unexpected_eof()};
    }
    if (!buffer.empty()) {
        std::memcpy(buffer.data(), source.data(), buffer.size());
    }
    source = source.subspan(buffer.size());
    return {};
}

Result<std::optional<uint8_t>, IoError> read_byte(Read& source) {
    uint8_t byte = 0;
    size_t n = QX_TRY(source.read(std::span<uint8_t>(&byte, 1)));
    // The end of the source is a successful empty result, not an error as in read_exact.
    if (n == 0) {
        return std::optional<uint8_t>();
    }
    return std::optional<uint8_t>(byte);
}

Result<std::optional<uint8_t>, IoError> read_byte(Bytes& source) {
    if (source.empty()) {
        return std::optional<uint8_t>();
    }
    uint8_t byte = source[0];
    source = source.subspan(1);
    return std::optional<uint8_t>(byte);
}

}  // namespace quarrix
