// Damaged meta.json and .managed.json, as an index opening its folder meets them: every
// flipped byte, cut and extension must either open or fail with DataCorruption, never a panic
// or an exception that ends the process.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/index.h"

#include "tests/support/damage.h"
#include "tests/support/memory_directory.h"

namespace quarrix::robustness {
namespace {

Schema file_schema() {
    SchemaBuilder builder;
    builder.add_text_field(
        "name", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
    builder.add_field(FieldEntry(
        "size", FieldType::u64(NumericOptions{true, false, Cardinality::SingleValue, true})));
    builder.add_field(FieldEntry("kind", FieldType::facet(FacetOptions{true})));
    return std::move(builder).build();
}

// Index::open_in_dir over a directory in memory: the managed-file list, then meta.json.
Result<Index> open_index(const MemoryDirectory& memory) {
    ManagedDirectory directory = QX_TRY(ManagedDirectory::wrap(memory.box_clone()));
    SegmentMetaRegistry registry;
    const IndexMeta meta = QX_TRY(load_metas(directory, registry));
    return Index::open_from_metas(std::move(directory), meta, std::move(registry));
}

// An index whose meta.json lists two segments, one with deletes, and whose .managed.json
// lists their files.
class CorruptIndexFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const ManagedDirectory directory = ManagedDirectory::wrap(memory_.box_clone()).value();
        const SegmentMetaRegistry registry;
        IndexMeta meta;
        meta.schema = file_schema();
        meta.opstamp = 812;
        meta.payload = "checkpoint 4";
        meta.segments.push_back(registry.new_segment_meta(SegmentId::generate_random(), 0)
                                    .with_max_doc(120)
                                    .with_delete_meta(3, 800));
        meta.segments.push_back(
            registry.new_segment_meta(SegmentId::generate_random(), 0).with_max_doc(7));
        ASSERT_TRUE(save_metas(meta, directory).has_value());
        for (const SegmentMeta& segment : meta.segments) {
            for (const std::string& file : segment.list_files()) {
                ASSERT_TRUE(directory.register_file_as_managed(file).has_value());
            }
        }
    }

    // With `mostly_detected`, more than a quarter of the damaged copies must fail: a reader
    // that fails none is not looking. A list of names stays a list of names under most damage.
    void expect_damage_reported(const std::string& name, bool mostly_detected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(open_index(memory_).has_value());
        const DamageTally tally = check_damaged_copies(
            memory_.bytes(name).value(),
            [&](const std::vector<uint8_t>& bytes) { memory_.put(name, bytes); },
            [&]() -> Result<void> {
                QX_TRY(open_index(memory_));
                return {};
            },
            [](const DamagedCopy&, const Result<void>& outcome) {
                return outcome || outcome.error().kind() == QuarrixError::Kind::DataCorruption;
            });
        if (mostly_detected) {
            EXPECT_GT(tally.detected, tally.copies / 4);
        }
    }

    MemoryDirectory memory_;
};

TEST_F(CorruptIndexFileTest, DamagedMetaFilesAreDataCorruption) {
    expect_damage_reported("meta.json", true);
}

TEST_F(CorruptIndexFileTest, DamagedManagedFileListsAreDataCorruption) {
    expect_damage_reported(".managed.json", false);
}

}  // namespace
}  // namespace quarrix::robustness
