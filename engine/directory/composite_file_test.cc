/*
 * Builds composite files in memory with CompositeWrite and opens them with CompositeFile, checking
 * exact bytes, round trips, slice lifetime, damaged tables and the refusal of a repeated address.
 * The round trips write through composite_of and read through as_text; the damage cases feed
 * hand-made bytes straight to open.
 */
#include "engine/directory/composite_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/memory_file_testing.h"
#include "engine/common/panic.h"

namespace quarrix {
namespace {

struct SubFile {
    uint32_t field;
    size_t idx;
    std::string bytes;
};

// The composite body (before any file footer) of these sub-files, written in this order.
std::vector<uint8_t> composite_of(const std::vector<SubFile>& sub_files) {
    // Declared outside the writer because its bytes are still needed after close has consumed the
    // composite.
    MemoryFile file;
    CompositeWrite composite(std::make_unique<MemoryFileWriter>(file));
    for (const SubFile& sub_file : sub_files) {
        EXPECT_TRUE(composite.for_field_with_idx(sub_file.field, sub_file.idx)
                        .write_all(as_bytes(sub_file.bytes))
                        .has_value());
    }
    EXPECT_TRUE(std::move(composite).close().has_value());
    // Shows that close passed termination on to the underlying writer.
    EXPECT_TRUE(file.terminated);
    return file.bytes;
}

std::string as_text(const FileSlice& slice) {
    const OwnedBytes bytes = slice.read_bytes().value();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.len());
}

TEST(CompositeFile, FramesOneSubFileAndNone) {
    // After the three data bytes come count 1 (0x81, the high bit marking a VInt's last byte),
    // offset 0, a four-byte field 0 and idx 0, which makes 1 + 1 + 4 + 1 = 7 for the table length.
    EXPECT_EQ(composite_of({{0, 0, "xyz"}}),
              (std::vector<uint8_t>{0x78, 0x79, 0x7A, 0x81, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80,
                                    0x07, 0x00, 0x00, 0x00}));

    const std::vector<uint8_t> empty = composite_of({});
    // Even without sub-files a count of 0 is written, so the table is 1 byte long.
    EXPECT_EQ(empty, (std::vector<uint8_t>{0x80, 0x01, 0x00, 0x00, 0x00}));
    const CompositeFile opened = CompositeFile::open(FileSlice::from_vec(empty)).value();
    EXPECT_TRUE(opened.ranges().empty());
    EXPECT_FALSE(opened.open_read(0).has_value());
}

TEST(CompositeFile, EverySubFileReadsBackUnderItsAddress) {
    // Empty sub-files share their offset with the next one, whichever address sorts first.
    const std::vector<SubFile> sub_files = {
        {3, 0, "postings of field three"},
        {1, 0, ""},
        {2, 0, "then field two"},
        {7, 2, ""},
        {7, 1, ""},
        {7, 0, "idx zero written last"},
        {0, 0, std::string(300, 'z')},
    };
    // 7/2, 7/1 and 7/0 all start at 23 + 14 = 37; breaking the tie by address would give the 21
    // bytes of 7/0 to 7/2.
    const CompositeFile file =
        CompositeFile::open(FileSlice::from_vec(composite_of(sub_files))).value();

    for (const SubFile& sub_file : sub_files) {
        SCOPED_TRACE(testing::Message() << sub_file.field << "/" << sub_file.idx);
        const std::optional<FileSlice> slice =
            file.open_read_with_idx(sub_file.field, sub_file.idx);
        ASSERT_TRUE(slice.has_value());
        EXPECT_EQ(as_text(*slice), sub_file.bytes);
    }
    EXPECT_FALSE(file.open_read(4).has_value());
    EXPECT_FALSE(file.open_read_with_idx(3, 1).has_value());
}

TEST(CompositeFile, SubFileSlicesOutliveTheFile) {
    std::optional<FileSlice> slice;
    {
        const CompositeFile file =
            CompositeFile::open(FileSlice::from_vec(composite_of({{5, 0, "kept"}}))).value();
        slice = file.open_read(5);
    }
    // The CompositeFile is gone by now, and the slice must keep the data alive by itself.
    ASSERT_TRUE(slice.has_value());
    EXPECT_EQ(as_text(*slice), "kept");
}

TEST(CompositeFile, DamagedTablesAreErrors) {
    struct Case {
        std::string name;
        std::vector<uint8_t> body;
        IoErrorKind kind;
        std::string message;  // A part of the message.
    };
    // The cases follow the order in which open meets them. The second claims 9 table bytes where 5
    // - 4 = 1 is left; the last has its table at 0 but a start of 5, which is refused because the
    // first sub-file must start at 0.
    const Case cases[] = {
        {"no room for the table length",
         {0x00, 0x00, 0x00},
         IoErrorKind::InvalidData,
         "Composite file corrupted"},
        {"table longer than the body",
         {0x80, 0x09, 0x00, 0x00, 0x00},
         IoErrorKind::InvalidData,
         "Composite file corrupted"},
        {"offset cut short",
         {0x81, 0x01, 0x02, 0x00, 0x00, 0x00},
         IoErrorKind::InvalidData,
         "Reach end of buffer while reading VInt"},
        {"field id cut short",
         {0x81, 0x80, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00},
         IoErrorKind::UnexpectedEof,
         "failed to fill whole buffer"},
        {"offset past the table",
         {0x81, 0x85, 0x00, 0x00, 0x00, 0x00, 0x80, 0x07, 0x00, 0x00, 0x00},
         IoErrorKind::InvalidData,
         "Composite file corrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = CompositeFile::open(FileSlice::from_vec(c.body));
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind(), c.kind);
        EXPECT_NE(opened.error().message().find(c.message), std::string::npos)
            << opened.error().message();
    }
}

TEST(CompositeWrite, StartingAnAddressTwiceStopsTheThread) {
    MemoryFile file;
    CompositeWrite composite(std::make_unique<MemoryFileWriter>(file));
    composite.for_field_with_idx(1, 2);
    try {
        // The first start wrote no bytes, yet the address counts as taken. The failed check
        // surfaces as a Panic exception, so reaching the next line means the repeat was accepted.
        composite.for_field_with_idx(1, 2);
        ADD_FAILURE() << "no panic";
    } catch (const Panic& panic) {
        EXPECT_EQ(panic.message(), "assertion failed: !self.offsets.contains_key(&file_addr)");
    }
}

}  // namespace
}  // namespace quarrix
