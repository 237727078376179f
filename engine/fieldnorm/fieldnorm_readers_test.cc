/*
 * Pins the on-disk bytes of a small field-norm file and checks how lookups treat present, absent,
 * empty, damaged and unreadable columns. Most tests build the file in memory through the shared
 * fixtures from the same three-document segment, while one goes through a real directory and so
 * meets the footer too. Failures are split by stage: a bad table fails on opening, an unreadable
 * column only when its field is asked for.
 */
#include "engine/fieldnorm/fieldnorm_readers.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/directory/footer.h"
#include "engine/directory/managed_directory.h"
#include "engine/directory/mmap_directory.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/fieldnorm/fieldnorm_testing.h"

namespace quarrix {
namespace {

using fieldnorm_fixtures::column;
using fieldnorm_fixtures::open_body;
using fieldnorm_fixtures::serialized;
using fieldnorm_fixtures::WITH_NORMS;

// Fields 0 and 2 keep norms, field 1 does not.
Schema three_field_schema() {
    SchemaBuilder builder;
    builder.add_text_field("title", TextOptions{.indexing = WITH_NORMS});
    builder.add_text_field("path", TextOptions{.stored = true});
    builder.add_text_field("body", TextOptions{.indexing = WITH_NORMS});
    return std::move(builder).build();
}

// Three documents: the title has 3 tokens, none, then 42; the body 1000, then nothing.
FieldNormsWriter tiny_segment() {
    // Gaps are padded at two moments: recording document 2 gives the title's document 1 its id 0,
    // while the body's two trailing zeros come from the final fill.
    FieldNormsWriter writer = FieldNormsWriter::for_schema(three_field_schema());
    writer.record(0, Field(0), 3);
    writer.record(2, Field(0), 42);
    writer.record(0, Field(2), 1000);
    writer.fill_up_to_max_doc(3);
    return writer;
}

TEST(FieldNormReadersTest, TinyFileBytes) {
    // The table takes 13 bytes, one for the entry count and six per entry: an offset step, a
    // four-byte field id with the low byte first, and the idx. The one-byte numbers have their top
    // bit set, so 0x82 is 2 and 0x83 is 3.
    const std::vector<uint8_t> body = {
        // Title ids, then body ids.
        0x03,
        0x00,
        0x29,
        0x57,
        0x00,
        0x00,
        // Two sub-files: (field 0, idx 0) at 0, (field 2, idx 0) 3 bytes further.
        0x82,
        0x80,
        0x00,
        0x00,
        0x00,
        0x00,
        0x80,
        0x83,
        0x02,
        0x00,
        0x00,
        0x00,
        0x80,
        // The table's length.
        0x0D,
        0x00,
        0x00,
        0x00,
    };
    TestTempFolder folder;
    // Two views of one folder: the raw directory shows the file as stored, footer included, while
    // the managed one hands back only the body, which is what the readers expect.
    const MmapDirectory raw = MmapDirectory::open(folder.path()).value();
    const ManagedDirectory directory =
        ManagedDirectory::wrap(std::make_unique<MmapDirectory>(raw)).value();
    const std::filesystem::path path = "seg.fieldnorm";
    WriteHandle handle = directory.open_write(path).value();
    ASSERT_TRUE(tiny_segment()
                    .serialize(FieldNormsSerializer::from_write(
                                   std::make_unique<WriteHandle>(std::move(handle))),
                               std::nullopt)
                    .has_value());

    // The body, then the file footer.
    const FileSlice file = raw.open_read(path).value();
    const auto [footer, file_body] = Footer::extract_footer(file).value();
    const OwnedBytes written = file_body.read_bytes().value();
    EXPECT_EQ(std::vector<uint8_t>(written.as_slice().begin(), written.as_slice().end()), body);

    const FieldNormReaders readers =
        FieldNormReaders::open(directory.open_read(path).value()).value();
    const FieldNormReader title = readers.get_field(Field(0)).value().value();
    EXPECT_EQ(title.num_docs(), 3u);
    EXPECT_EQ(title.fieldnorm(0), 3u);
    EXPECT_EQ(title.fieldnorm(1), 0u);
    EXPECT_EQ(title.fieldnorm(2), 42u);
    const FieldNormReader body_norms = readers.get_field(Field(2)).value().value();
    EXPECT_EQ(body_norms.fieldnorm_id(0), 87);
    // The id is coarser than the count: 1000 tokens were recorded, and id 87 decodes to 984.
    EXPECT_EQ(body_norms.fieldnorm(0), 984u);
}

TEST(FieldNormReadersTest, FieldsWithoutAColumnGiveNone) {
    const FieldNormReaders readers = open_body(serialized(tiny_segment()));
    // Field 1 is in the schema without norms, 3 and 1000 are beyond it; the caller cannot tell
    // these cases apart.
    for (const uint32_t field : {1u, 3u, 1000u}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(readers.get_field(Field(field)).value(), std::nullopt);
    }
}

TEST(FieldNormReadersTest, EmptySegmentStillHasItsColumns) {
    FieldNormsWriter writer = FieldNormsWriter::for_schema(three_field_schema());
    // The columns already exist, empty, from the schema, and filling up to 0 adds nothing to them.
    writer.fill_up_to_max_doc(0);
    // Both columns start at offset 0 and must not swallow each other.
    const FieldNormReaders readers = open_body(serialized(writer));
    EXPECT_EQ(column(readers, Field(0)), std::vector<uint8_t>{});
    EXPECT_EQ(column(readers, Field(2)), std::vector<uint8_t>{});
    EXPECT_EQ(column(readers, Field(1)), std::nullopt);
}

TEST(FieldNormReadersTest, DamagedTableIsAnIoError) {
    const std::vector<uint8_t> good = serialized(tiny_segment());
    // Drops the four length bytes and the six of the second entry, then appends a length of 7. The
    // table still counts two entries but holds only one.
    std::vector<uint8_t> cut_entries(good.begin(), good.end() - 4 - 6);
    cut_entries.insert(cut_entries.end(), {0x07, 0x00, 0x00, 0x00});
    std::vector<uint8_t> long_table = good;
    // Overwrites the low byte of the length, which becomes 255 in a file of 23 bytes.
    long_table[long_table.size() - 4] = 0xFF;
    const struct {
        std::string name;
        std::vector<uint8_t> body;
    } cases[] = {
        {"too short for a table length", {0x00, 0x00}},
        {"table longer than the file", long_table},
        {"second entry cut off", cut_entries},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = FieldNormReaders::open(FileSlice::from_vec(c.body));
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind(), QuarrixError::Kind::IoError);
    }
}

// Serves the composite table but fails every read of the columns before it.
class UnreadableColumns final : public FileHandle {
  public:
    UnreadableColumns(std::vector<uint8_t> body, uint64_t columns_end)
        : bytes_(OwnedBytes::from_vec(std::move(body))), columns_end_(columns_end) {}
    uint64_t len() const override { return bytes_.len(); }
    std::string debug() const override { return "UnreadableColumns"; }
    Result<OwnedBytes, IoError> read_bytes(uint64_t from, uint64_t to) const override {
        // Only the start of the range decides, so opening succeeds as long as its reads begin at
        // the table or later.
        if (from < columns_end_) {
            return Err{IoError(IoErrorKind::Other, "bad sector")};
        }
        return bytes_.slice(from, to);
    }

  private:
    OwnedBytes bytes_;
    uint64_t columns_end_;
};

TEST(FieldNormReadersTest, UnreadableColumnIsAnIoError) {
    // Six is two columns of three bytes, so the failing range ends exactly where the table begins.
    const FileSlice file(std::make_shared<UnreadableColumns>(serialized(tiny_segment()), 6));
    const FieldNormReaders readers = FieldNormReaders::open(file).value();
    const auto title = readers.get_field(Field(0));
    ASSERT_FALSE(title.has_value());
    EXPECT_EQ(title.error().kind(), QuarrixError::Kind::IoError);
    // The file handle's own message survives inside the engine's error.
    EXPECT_EQ(title.error().io_error().message(), "bad sector");
    // Absent fields never touch the file.
    EXPECT_EQ(readers.get_field(Field(1)).value(), std::nullopt);
}

}  // namespace
}  // namespace quarrix
