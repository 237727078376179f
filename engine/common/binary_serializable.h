// The engine's binary forms of its basic types, all integers little-endian:
//   u8: 1 byte · u32: 4 bytes · u64: 8 bytes · VInt: as vint.h · pair: A then B ·
//   string: VInt byte length, UTF-8 bytes · vector: VInt count, then each item.
// `Source` is a stream (Read) or an in-memory view (Bytes) that reading advances.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/vint.h"

namespace quarrix {

template <class T>
struct BinarySerializable;

template <class T>
Result<void, IoError> serialize(const T& value, Write& writer) {
    return BinarySerializable<T>::serialize(value, writer);
}

template <class T, class Source>
Result<T, IoError> deserialize(Source& source) {
    return BinarySerializable<T>::deserialize(source);
}

namespace serializable_detail {

template <class T>
struct FixedWidth {
    static Result<void, IoError> serialize(T value, Write& writer) {
        uint8_t bytes[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i) {
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return writer.write_all(Bytes(bytes, sizeof(T)));
    }
    template <class Source>
    static Result<T, IoError> deserialize(Source& source) {
        uint8_t bytes[sizeof(T)];
        QX_TRY(read_exact(source, std::span<uint8_t>(bytes, sizeof(T))));
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            value |= static_cast<T>(bytes[i]) << (8 * i);
        }
        return value;
    }
};

bool is_valid_utf8(std::string_view text);

}  // namespace serializable_detail

template <>
struct BinarySerializable<uint8_t> : serializable_detail::FixedWidth<uint8_t> {};
template <>
struct BinarySerializable<uint32_t> : serializable_detail::FixedWidth<uint32_t> {};
template <>
struct BinarySerializable<uint64_t> : serializable_detail::FixedWidth<uint64_t> {};

template <>
struct BinarySerializable<VInt> {
    static Result<void, IoError> serialize(VInt value, Write& writer) {
        return write_vint(value.value, writer);
    }
    template <class Source>
    static Result<VInt, IoError> deserialize(Source& source) {
        return VInt{QX_TRY(read_vint(source))};
    }
};

template <class A, class B>
struct BinarySerializable<std::pair<A, B>> {
    static Result<void, IoError> serialize(const std::pair<A, B>& value, Write& writer) {
        QX_TRY(BinarySerializable<A>::serialize(value.first, writer));
        return BinarySerializable<B>::serialize(value.second, writer);
    }
    template <class Source>
    static Result<std::pair<A, B>, IoError> deserialize(Source& source) {
        A first = QX_TRY(BinarySerializable<A>::deserialize(source));
        B second = QX_TRY(BinarySerializable<B>::deserialize(source));
        return std::pair<A, B>(std::move(first), std::move(second));
    }
};

// A length that promises more bytes than the source holds is an unexpected end of file,
// like every other fixed-size read: a shorter string must not pass for the stored one.
template <>
struct BinarySerializable<std::string> {
    static Result<void, IoError> serialize(const std::string& value, Write& writer) {
        QX_TRY(write_vint(value.size(), writer));
        return writer.write_all(as_bytes(value));
    }
    template <class Source>
    static Result<std::string, IoError> deserialize(Source& source) {
        const uint64_t len = QX_TRY(read_vint(source));
        std::string text;
        if constexpr (std::is_same_v<Source, Bytes>) {
            if (len > source.size()) {
                source = source.subspan(source.size());
                return Err{unexpected_eof()};
            }
        }
        // A stream cannot say how much it holds, so the text grows a bounded window at a
        // time as bytes arrive: a damaged length of 2^62 fails at the stream's end instead of
        // asking for that much memory first.
        constexpr uint64_t WINDOW = uint64_t{1} << 16;
        while (text.size() < len) {
            const size_t from = text.size();
            text.resize(from + static_cast<size_t>(std::min<uint64_t>(WINDOW, len - from)));
            QX_TRY(read_exact(source,
                              std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()) + from,
                                                 text.size() - from)));
        }
        if (!serializable_detail::is_valid_utf8(text)) {
            return Err{IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8")};
        }
        return text;
    }
};

template <class T>
struct BinarySerializable<std::vector<T>> {
    static Result<void, IoError> serialize(const std::vector<T>& items, Write& writer) {
        QX_TRY(write_vint(items.size(), writer));
        for (const T& item : items) {
            QX_TRY(BinarySerializable<T>::serialize(item, writer));
        }
        return {};
    }
    template <class Source>
    static Result<std::vector<T>, IoError> deserialize(Source& source) {
        const uint64_t count = QX_TRY(read_vint(source));
        std::vector<T> items;
        // A corrupt count must not reserve gigabytes before the reads fail.
        items.reserve(std::min<uint64_t>(count, 4096));
        for (uint64_t i = 0; i < count; ++i) {
            items.push_back(QX_TRY(BinarySerializable<T>::deserialize(source)));
        }
        return items;
    }
};

}  // namespace quarrix
