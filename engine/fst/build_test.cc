#include "engine/fst/build.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fst/fst.h"
#include "engine/fst/fst_testing.h"
#include "engine/fst/node.h"

namespace quarrix::fst {
namespace {

using fixtures::build_bytes;
using fixtures::build_fst;
using fixtures::KeyValues;

std::vector<uint8_t> u64_le(uint64_t value) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return out;
}

// The whole file: header (version 2, type 0), the node bytes, then the footer.
std::vector<uint8_t> fst_file(const std::vector<uint8_t>& nodes, uint64_t count, uint64_t root) {
    std::vector<uint8_t> out = u64_le(2);
    for (const std::vector<uint8_t>& part : {u64_le(0), nodes, u64_le(count), u64_le(root)}) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::string single_byte_key(int byte) {
    return std::string(1, static_cast<char>(byte));
}

// Keys of one byte each, all leaving the root: 0x00, 0x01, ... with values 0, 1, ...
KeyValues root_fan_out(int count) {
    KeyValues pairs;
    for (int b = 0; b < count; ++b) {
        pairs.emplace_back(single_byte_key(b), b);
    }
    return pairs;
}

TEST(FstBuilderTest, WritesTheSmallFstsByteForByte) {
    struct Case {
        const char* name;
        KeyValues pairs;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        // The root is a non-final node without transitions: sizes, count 0, state.
        {"no keys", {}, fst_file({0x00, 0x00, 0x00}, 0, 18)},
        // The empty final root is never written.
        {"empty key, value 0", {{"", 0}}, fst_file({}, 1, 0)},
        {"empty key, value 5", {{"", 5}}, fst_file({0x05, 0x01, 0x00, 0x40}, 1, 19)},
        // Outputs b, a; deltas to the empty node; inputs b, a; sizes; state with count 2.
        {"a and b",
         {{"a", 0}, {"b", 1}},
         fst_file({0x01, 0x00, 0x00, 0x00, 0x62, 0x61, 0x11, 0x02}, 2, 23)},
        // 'a' leads to a final node holding output 0 and the transition 'b' (output 4); the
        // root's transition carries 3 and points one byte below its own start.
        {"a and ab",
         {{"a", 3}, {"ab", 7}},
         fst_file({0x00, 0x04, 0x00, 0x62, 0x11, 0x41, 0x03, 0x01, 0x11, 0x85}, 2, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_bytes(c.pairs), c.expected);
    }
}

TEST(FstBuilderTest, OneTransitionNodesKeepFrequentInputsInTheStateByte) {
    struct Case {
        std::string key;
        std::vector<uint8_t> nodes;
    };
    const Case cases[] = {
        // One transition to the empty node: [delta 0] [sizes T=1 O=0] [input?] [state].
        {"t", {0x00, 0x10, 0x81}},
        {"W", {0x00, 0x10, 'W', 0x80}},
        {single_byte_key(0xFF), {0x00, 0x10, 0xFF, 0x80}},
        // The root's transition targets the node written just before it: one state byte,
        // plus the input when it is not a frequent one.
        {"ab", {0x00, 0x10, 0x9A, 0xC5}},
        {std::string("\x80\xFF"), {0x00, 0x10, 0xFF, 0x80, 0x80, 0xC0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const uint64_t root = 16 + c.nodes.size() - 1;
        EXPECT_EQ(build_bytes({{c.key, 0}}), fst_file(c.nodes, 1, root));
        EXPECT_EQ(build_fst({{c.key, 9}}).get(as_bytes(c.key)), 9u);
    }
}

TEST(FstBuilderTest, WideNodesCarryTheIndexAndTheCountByte) {
    struct Case {
        int transitions;
        bool has_index;
        // The count byte, when the state byte cannot hold the count.
        std::optional<uint8_t> count_byte;
    };
    const Case cases[] = {
        {32, false, std::nullopt},
        {33, true, std::nullopt},
        {63, true, std::nullopt},
        {64, true, 64},
        {256, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transitions);
        const std::vector<uint8_t> bytes = build_bytes(root_fan_out(c.transitions));
        const raw::Fst fst = fixtures::open_bytes(bytes);
        const raw::Node root = fst.root().value();
        EXPECT_EQ(root.len(), static_cast<size_t>(c.transitions));
        EXPECT_EQ(root.has_index(), c.has_index);

        // Node: outputs, deltas and inputs (one byte each), the index, sizes, count, state.
        const size_t node_len =
            3 * c.transitions + (c.has_index ? 256 : 0) + 2 + (c.count_byte ? 1 : 0);
        ASSERT_EQ(bytes.size(), 32 + node_len);
        const uint64_t root_addr = fst.meta().root_addr;
        EXPECT_EQ(root_addr, 16 + node_len - 1);
        const uint8_t state = bytes[root_addr];
        if (c.count_byte) {
            EXPECT_EQ(state, 0x00);
            EXPECT_EQ(bytes[root_addr - 1], *c.count_byte);
        } else {
            EXPECT_EQ(state, c.transitions);
        }
        if (c.has_index) {
            // Entry b is the position of input b; 255 marks bytes without a transition.
            const size_t index_start = root_addr - (c.count_byte ? 1 : 0) - 1 - 256;
            for (int b = 0; b < 256; ++b) {
                const uint8_t expected = b < c.transitions ? b : 255;
                ASSERT_EQ(bytes[index_start + b], expected) << b;
            }
        }
        for (int b = 0; b < 256; ++b) {
            const std::optional<uint64_t> expected =
                b < c.transitions ? std::optional<uint64_t>(b) : std::nullopt;
            ASSERT_EQ(fst.get(as_bytes(single_byte_key(b))), expected) << b;
        }
    }
}

TEST(FstBuilderTest, SharesEqualSuffixNodes) {
    // Both root transitions lead to the same node "b → end".
    const raw::Fst fst = build_fst({{"ab", 0}, {"cb", 0}});
    const raw::Node root = fst.root().value();
    ASSERT_EQ(root.len(), 2u);
    EXPECT_EQ(root.transition_addr(0), root.transition_addr(1));
    // "b → end" (3 bytes) once, and the root: two deltas, two inputs, sizes, state.
    EXPECT_EQ(fst.as_bytes().size(), 32u + 3 + 6);
}

TEST(FstBuilderTest, PushesOutputsTowardsTheRoot) {
    // Values that shrink and grow along shared prefixes, and widths of every size.
    const KeyValues pairs = {{"", 1 << 20},
                             {"a", 5},
                             {"ab", 3},
                             {"abc", uint64_t{1} << 40},
                             {"abd", 0},
                             {"b", UINT64_MAX},
                             {"ba", UINT64_MAX - 1},
                             {"bb", 255},
                             {"c", 256}};
    const raw::Fst fst = build_fst(pairs);
    EXPECT_EQ(fst.len(), pairs.size());
    for (const auto& [key, value] : pairs) {
        SCOPED_TRACE(key);
        EXPECT_EQ(fst.get(as_bytes(key)), value);
    }
    for (const char* missing : {"abe", "bc", "d", "aa", "abcd"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(fst.get(as_bytes(std::string_view(missing))), std::nullopt);
    }
}

TEST(FstBuilderTest, RefusesRepeatedAndOutOfOrderKeysAndStaysUsable) {
    const std::string binary("\xFF\x00", 2);
    const std::string after_binary("\xFF\x01", 2);
    auto builder = MapBuilder<VecWriter>::create(VecWriter()).value();

    struct Case {
        std::string key;
        std::optional<raw::Error::Kind> refused;
        std::string text;
    };
    const Case cases[] = {
        {"b", std::nullopt, ""},
        {"b", raw::Error::Kind::RepeatedKey, "Error inserting duplicate key: b."},
        {"a", raw::Error::Kind::KeyOutOfOrder,
         "Error inserting out-of-order key: a. (Previous key was b.) Keys must be\n"
         "inserted in lexicographic order."},
        {"", raw::Error::Kind::KeyOutOfOrder,
         "Error inserting out-of-order key: . (Previous key was b.) Keys must be\n"
         "inserted in lexicographic order."},
        {binary, std::nullopt, ""},
        // Keys that are not UTF-8 show as lists of byte values.
        {binary, raw::Error::Kind::RepeatedKey, "Error inserting duplicate key: [255, 0]."},
        {"c", raw::Error::Kind::KeyOutOfOrder,
         "Error inserting out-of-order key: c. (Previous key was [255, 0].) Keys must be\n"
         "inserted in lexicographic order."},
        {after_binary, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto inserted = builder.insert(as_bytes(c.key), 7);
        ASSERT_EQ(inserted.has_value(), !c.refused.has_value());
        if (c.refused) {
            ASSERT_TRUE(inserted.error().is_fst());
            EXPECT_EQ(inserted.error().fst().kind(), *c.refused);
            EXPECT_EQ(inserted.error().display(), c.text);
            EXPECT_EQ(inserted.error().debug(), "Fst(" + c.text + ")");
        }
    }
    // The refused keys left no trace.
    EXPECT_EQ(std::move(builder).into_inner().value().take(),
              build_bytes({{"b", 7}, {binary, 7}, {after_binary, 7}}));
}

// Accepts a fixed number of bytes, then fails every write.
class ShortWriter final : public Write {
  public:
    explicit ShortWriter(size_t budget) : budget_(budget) {}
    Result<size_t, IoError> write(Bytes bytes) override {
        if (bytes.size() > budget_) {
            return Err{IoError(IoErrorKind::Other, "disk full")};
        }
        budget_ -= bytes.size();
        return bytes.size();
    }
    Result<void, IoError> flush() override { return {}; }

  private:
    size_t budget_;
};

TEST(FstBuilderTest, WriterFailuresSurfaceAsIoErrors) {
    const auto no_header = MapBuilder<ShortWriter>::create(ShortWriter(15));
    ASSERT_FALSE(no_header.has_value());
    EXPECT_TRUE(no_header.error().is_io());
    EXPECT_EQ(no_header.error().debug(), "Io(disk full)");

    auto builder = MapBuilder<ShortWriter>::create(ShortWriter(16)).value();
    ASSERT_TRUE(builder.insert(as_bytes("a"), 1).has_value());
    const auto finished = std::move(builder).into_inner();
    ASSERT_FALSE(finished.has_value());
    EXPECT_TRUE(finished.error().is_io());
    EXPECT_EQ(finished.error().display(), "disk full");
    EXPECT_EQ(finished.error().into_io_error().kind(), IoErrorKind::Other);
}

TEST(FstBuilderTest, CountsAddressesFromTheFstsOwnFirstByte) {
    // An FST written after other bytes of the same file is the same FST.
    VecWriter file;
    ASSERT_TRUE(file.write_all(as_bytes("prefix")).has_value());
    auto builder = MapBuilder<VecWriter*>::create(&file).value();
    for (const char* key : {"a", "ab", "b"}) {
        ASSERT_TRUE(builder.insert(as_bytes(std::string_view(key)), 1).has_value());
    }
    ASSERT_TRUE(std::move(builder).into_inner().has_value());
    const std::vector<uint8_t> alone = build_bytes({{"a", 1}, {"ab", 1}, {"b", 1}});
    EXPECT_EQ(std::vector<uint8_t>(file.bytes().begin() + 6, file.bytes().end()), alone);
}

}  // namespace
}  // namespace quarrix::fst
