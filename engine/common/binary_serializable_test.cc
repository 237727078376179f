/*
 * Pins the exact bytes of the engine's basic binary forms and the errors that damaged input gives.
 * Values are written through serialized() into memory and read back from a Bytes view, which
 * reading shortens, and in several tests also from a SliceReader stream, since the two kinds of
 * source can take different paths. Further tests cover the packed 32-bit integer form, whose bad
 * input panics instead of returning an error, and the byte count of CountingWriter.
 */
#include "engine/common/binary_serializable.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/common/vint.h"

namespace quarrix {
namespace {

using ByteVec = std::vector<uint8_t>;

template <class T>
ByteVec serialized(const T& value) {
    VecWriter writer;
    EXPECT_TRUE(serialize(value, writer).has_value());
    return writer.take();
}

// Each byte carries seven bits, lowest first, and the high bit marks the last byte. 300 is 2 * 128
// + 44, hence 0x2C and then 0x82. The 64-bit maximum needs nine full groups and one more bit, so
// ten bytes.
TEST(VIntTest, EncodesBoundaryValuesBothWays) {
    const std::pair<uint64_t, ByteVec> cases[] = {
        {0, {0x80}},
        {127, {0xFF}},
        {128, {0x00, 0x81}},
        {300, {0x2C, 0x82}},
        {16383, {0x7F, 0xFF}},
        {16384, {0x00, 0x00, 0x81}},
        {(uint64_t{1} << 63) - 1, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF}},
        {std::numeric_limits<uint64_t>::max(),
         {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}},
    };
    for (const auto& [value, bytes] : cases) {
        SCOPED_TRACE(value);
        ByteVec out;
        VInt::serialize_into_vec(value, out);
        EXPECT_EQ(out, bytes);
        EXPECT_EQ(serialized(VInt{value}), bytes);

        Bytes view(bytes);
        EXPECT_EQ(read_vint(view).value(), value);
        // An empty view proves that the reader consumed exactly the bytes of the value.
        EXPECT_TRUE(view.empty());

        SliceReader stream{Bytes(bytes)};
        EXPECT_EQ(read_vint(stream).value(), value);
    }
}

TEST(VIntTest, CutShortFailsAsInvalidData) {
    // None of these bytes has the high bit set, so the input ends before the value does. The
    // failed read still uses up the view.
    for (const ByteVec& bytes : {ByteVec{}, ByteVec{0x00}, ByteVec{0x7F, 0x7F}}) {
        SCOPED_TRACE(bytes.size());
        Bytes view(bytes);
        auto result = read_vint(view);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidData);
        EXPECT_EQ(result.error().display(), "Reach end of buffer while reading VInt");
        EXPECT_TRUE(view.empty());
    }
}

TEST(VIntTest, RunWithoutStopMarkIsRejected) {
    // Eleven unmarked bytes are one more than the longest valid form.
    const ByteVec bytes(11, 0x01);
    Bytes view(bytes);
    auto result = read_vint(view);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), IoErrorKind::InvalidData);
}

TEST(VIntTest, U32FormPacksBytesAndReadsFifthByteLowBits) {
    EXPECT_EQ(serialize_vint_u32(0), std::make_pair(uint64_t{0x80}, size_t{1}));
    // The first byte sits in the lowest position of the packed integer, so 0x2C, 0x82 reads as
    // 0x822C.
    EXPECT_EQ(serialize_vint_u32(300), std::make_pair(uint64_t{0x822C}, size_t{2}));
    // 32 bits take four groups of seven and a fifth byte with the remaining four bits.
    const auto [packed, n] = serialize_vint_u32(std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(n, 5u);

    ByteVec bytes;
    for (size_t i = 0; i < n; ++i) {
        bytes.push_back(static_cast<uint8_t>(packed >> (8 * i)));
    }
    bytes.push_back(0x42);  // The next value's byte stays unread.
    Bytes view(bytes);
    EXPECT_EQ(read_u32_vint(view), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(view.size(), 1u);
}

TEST(VIntTest, U32FormWithoutStopMarkStopsTheThread) {
    // The first input has the full five bytes without a mark; the second runs out after one.
    for (const ByteVec& bytes : {ByteVec{0x01, 0x01, 0x01, 0x01, 0x01}, ByteVec{0x01}}) {
        Bytes view(bytes);
        try {
            read_u32_vint(view);
            FAIL() << "expected a panic";
        } catch (const Panic& p) {
            EXPECT_EQ(p.message(), "Corrupted data. Invalid VInt 32");
        }
    }
}

TEST(BinarySerializableTest, FixedWidthIntegersAreLittleEndian) {
    EXPECT_EQ(serialized(uint8_t{7}), (ByteVec{7}));
    EXPECT_EQ(serialized(uint32_t{0x01020304}), (ByteVec{4, 3, 2, 1}));
    EXPECT_EQ(serialized(uint64_t{0x0102030405060708}), (ByteVec{8, 7, 6, 5, 4, 3, 2, 1}));

    const ByteVec three = {1, 2, 3};
    Bytes view(three);
    auto result = deserialize<uint32_t>(view);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), IoErrorKind::UnexpectedEof);
    EXPECT_EQ(result.error().display(), "failed to fill whole buffer");
}

TEST(BinarySerializableTest, StringsAndVectorsRoundTrip) {
    EXPECT_EQ(serialized(std::string()), (ByteVec{0x80}));
    EXPECT_EQ(serialized(std::string("ab")), (ByteVec{0x82, 'a', 'b'}));
    EXPECT_EQ(serialized(std::vector<uint8_t>{1, 2, 3}), (ByteVec{0x83, 1, 2, 3}));

    // The length counts bytes, not characters: "héllo" is stored with length 6.
    const std::pair<std::string, std::vector<uint64_t>> value{"héllo", {1, 1ull << 40}};
    const ByteVec bytes = serialized(value);
    Bytes view(bytes);
    auto back = deserialize<std::pair<std::string, std::vector<uint64_t>>>(view);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, value);
    EXPECT_TRUE(view.empty());

    SliceReader stream{Bytes(bytes)};
    // The const of value has to be stripped, because BinarySerializable is specialized for the
    // plain pair type.
    EXPECT_EQ(deserialize<std::remove_cvref_t<decltype(value)>>(stream).value(), value);
}

TEST(BinarySerializableTest, StringLongerThanItsDataFails) {
    // The length byte promises five bytes and two follow. The view is refused by comparing sizes
    // and the stream by a failing read, yet both give the same error.
    const ByteVec bytes = {0x85, 'a', 'b'};
    Bytes view(bytes);
    auto from_memory = deserialize<std::string>(view);
    ASSERT_FALSE(from_memory.has_value());
    EXPECT_EQ(from_memory.error().kind(), IoErrorKind::UnexpectedEof);
    EXPECT_EQ(from_memory.error().display(), "failed to fill whole buffer");

    SliceReader stream{Bytes(bytes)};
    auto from_stream = deserialize<std::string>(stream);
    ASSERT_FALSE(from_stream.has_value());
    EXPECT_EQ(from_stream.error().display(), "failed to fill whole buffer");
}

// A stream's length is unknown: a damaged length must fail when the bytes run out, not ask
// for its whole size up front (2^62 bytes would throw bad_alloc).
TEST(BinarySerializableTest, HugeStringLengthOnAStreamFailsAtTheStreamsEnd) {
    // The string reader asks for 65536 bytes at a time. Of the 66000 bytes present the first
    // window succeeds and 464 remain, too few for the second window of any of these lengths; for
    // 70000 it asks for 4464.
    for (const uint64_t len : {uint64_t{1} << 62, uint64_t{1} << 40, uint64_t{70000}}) {
        SCOPED_TRACE(len);
        VecWriter writer;
        ASSERT_TRUE(write_vint(len, writer).has_value());
        ByteVec bytes = writer.take();
        bytes.resize(bytes.size() + 66000, 'a');
        SliceReader stream{Bytes(bytes)};
        auto read = deserialize<std::string>(stream);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind(), IoErrorKind::UnexpectedEof);
    }
    // Two full windows and a third of 8928 bytes, so the windows have to join without a gap.
    const std::string long_text(140000, 'q');
    const ByteVec bytes = serialized(long_text);
    SliceReader stream{Bytes(bytes)};
    EXPECT_EQ(deserialize<std::string>(stream).value(), long_text);
}

TEST(BinarySerializableTest, ReadFailuresCarryTheirTexts) {
    struct Case {
        const char* name;
        ByteVec bytes;
        IoErrorKind kind;
        const char* text;
    };
    // 0x05 lacks the stop mark, so the length itself is cut short. 0xC3 opens a two-byte character
    // that 0x28 cannot continue. 0x83 announces three items where two follow.
    const Case cases[] = {
        {"string length cut short",
         {0x05},
         IoErrorKind::InvalidData,
         "Reach end of buffer while reading VInt"},
        {"invalid utf-8",
         {0x82, 0xC3, 0x28},
         IoErrorKind::InvalidData,
         "stream did not contain valid UTF-8"},
        {"vector ends early",
         {0x83, 1, 2},
         IoErrorKind::UnexpectedEof,
         "failed to fill whole buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes view(c.bytes);
        // The name selects the type to read, so renaming the vector case here alone would decode
        // its bytes as a string.
        IoError error = std::string_view(c.name) == "vector ends early"
                            ? deserialize<std::vector<uint8_t>>(view).error()
                            : deserialize<std::string>(view).error();
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.display(), c.text);
    }
}

TEST(CountingWriterTest, CountsAcceptedBytesAndTerminatesInner) {
    CountingWriter<VecWriter> writer{VecWriter()};
    EXPECT_EQ(writer.written_bytes(), 0u);
    ASSERT_TRUE(write_vint(300, writer).has_value());
    ASSERT_TRUE(writer.write_all(ByteVec{1, 2, 3}).has_value());
    // 300 takes two bytes as a VInt, and three more follow.
    EXPECT_EQ(writer.written_bytes(), 5u);
    EXPECT_TRUE(writer.terminate_ref().has_value());
    EXPECT_EQ(writer.inner().bytes(), (ByteVec{0x2C, 0x82, 1, 2, 3}));
}

}  // namespace
}  // namespace quarrix
