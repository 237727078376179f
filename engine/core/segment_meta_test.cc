/*
 * Checks the text forms of segment ids, the file names and counts derived from a description, and
 * the registry's tally of live ones. The description tests make their own registry, start from a
 * description of 0 documents and derive the one under test with with_max_doc and with_delete_meta,
 * so those two calls are exercised along the way. The registry tests hold or drop handles and then
 * compare what list() and live_count() report.
 */
#include "engine/core/segment_meta.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

const SegmentId FIXED_ID =
    SegmentId::parse("0123abcd-4567-4890-9abc-def012345678").value();

TEST(SegmentIdTest, TextForms) {
    EXPECT_EQ(FIXED_ID.uuid_string(), "0123abcd45674890" "9abcdef012345678");
    EXPECT_EQ(FIXED_ID.hyphenated(), "0123abcd-4567-4890-9abc-def012345678");
    EXPECT_EQ(FIXED_ID.short_uuid_string(), "0123abcd");
    EXPECT_EQ(FIXED_ID.debug(), "Seg(\"0123abcd\")");
    EXPECT_EQ(SegmentId::parse(FIXED_ID.uuid_string()).value(), FIXED_ID);
}

TEST(SegmentIdTest, RandomIdsAreVersionFourAndDistinct) {
    const SegmentId a = SegmentId::generate_random();
    const SegmentId b = SegmentId::generate_random();
    EXPECT_NE(a, b);
    // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits and another
    // hyphen come before it. A UUID keeps its version there.
    EXPECT_EQ(a.hyphenated()[14], '4');
    EXPECT_EQ(SegmentId::parse(a.hyphenated()).value(), a);
}

TEST(SegmentIdTest, MalformedTextIsRefused) {
    // The last two have the full length of 36, so a length test alone would let them through: one
    // ends in a letter outside hexadecimal, the other has a plus sign in place of the first
    // hyphen.
    for (const char* text : {"", "0123abcd", "0123abcd-4567-4890-9abc-def01234567g",
                             "0123abcd+4567-4890-9abc-def012345678"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SegmentId::parse(text).has_value());
    }
}

TEST(SegmentMetaTest, FileNamesPerKind) {
    SegmentMetaRegistry registry;
    const SegmentMeta meta = registry.new_segment_meta(FIXED_ID, 0).with_max_doc(10);
    const std::string plain = FIXED_ID.uuid_string();
    // With no deletes recorded, the `.del` name carries stamp 0.
    const std::pair<SegmentFileKind, std::string> cases[] = {
        {SegmentFileKind::Postings, plain + ".idx"},
        {SegmentFileKind::Positions, plain + ".pos"},
        {SegmentFileKind::FastFields, plain + ".fast"},
        {SegmentFileKind::FieldNorms, plain + ".fieldnorm"},
        {SegmentFileKind::Terms, plain + ".term"},
        {SegmentFileKind::Store, plain + ".store"},
        {SegmentFileKind::TempStore, plain + ".store.temp"},
        {SegmentFileKind::Delete, plain + ".0.del"},
    };
    for (const auto& [kind, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(meta.relative_path(kind), name);
    }
    const SegmentMeta deleted = meta.with_delete_meta(3, 12);
    EXPECT_EQ(deleted.relative_path(SegmentFileKind::Delete), plain + ".12.del");
    // 10 documents less 3 deleted. The stamp 12 plays no part in the count.
    EXPECT_EQ(deleted.num_docs(), 7u);
    EXPECT_EQ(deleted.delete_opstamp(), 12u);
}

TEST(SegmentMetaTest, TempStoreIsListedUntilForgotten) {
    SegmentMetaRegistry registry;
    const SegmentMeta meta = registry.new_segment_meta(FIXED_ID, 0).with_max_doc(1);
    // One name for each of the eight file kinds.
    EXPECT_EQ(meta.list_files().size(), 8u);
    EXPECT_TRUE(meta.list_files().contains(FIXED_ID.uuid_string() + ".store.temp"));
    const SegmentMeta copy = meta;
    // Callable on a const handle because it changes the shared flag and not the description.
    copy.forget_temp_store();
    EXPECT_EQ(meta.list_files().size(), 7u);
    EXPECT_FALSE(meta.list_files().contains(FIXED_ID.uuid_string() + ".store.temp"));
    EXPECT_TRUE(meta.list_files().contains(FIXED_ID.uuid_string() + ".0.del"));
}

TEST(SegmentMetaTest, BrokenPreconditionsStopTheThread) {
    SegmentMetaRegistry registry;
    const SegmentMeta meta = registry.new_segment_meta(FIXED_ID, 0).with_max_doc(2);
    // max_doc is already 2 here, and it can be set only while it is 0.
    EXPECT_THROW(meta.with_max_doc(3), Panic);
    try {
        // 3 deletes against 2 documents: num_docs() is an unsigned difference and would wrap
        // around.
        meta.with_delete_meta(3, 1);
        FAIL() << "expected a panic";
    } catch (const Panic& p) {
        EXPECT_EQ(p.message(), "There cannot be more deleted docs than there are docs.");
    }
}

TEST(SegmentMetaRegistryTest, ListsDescriptionsWhileTheyAreHeld) {
    SegmentMetaRegistry registry;
    // The optionals let the test end each handle's life at a chosen point with reset().
    std::optional<SegmentMeta> a = registry.new_segment_meta(SegmentId::generate_random(), 0);
    std::optional<SegmentMeta> b = registry.new_segment_meta(SegmentId::generate_random(), 0);
    EXPECT_NE(a->id(), b->id());
    EXPECT_EQ(registry.list().size(), 2u);
    EXPECT_EQ(registry.live_count(), 2u);

    a.reset();
    ASSERT_EQ(registry.list().size(), 1u);
    // The handles in the returned vector count as live too, but the vector is a temporary that
    // dies with its statement, so listing does not keep a description registered.
    EXPECT_EQ(registry.list()[0].id(), b->id());
    b.reset();
    EXPECT_TRUE(registry.list().empty());
    EXPECT_EQ(registry.live_count(), 0u);
}

TEST(SegmentMetaRegistryTest, ReplacementsAreRegisteredBesideTheOriginal) {
    SegmentMetaRegistry registry;
    const SegmentMeta empty = registry.new_segment_meta(FIXED_ID, 0);
    const SegmentMeta full = empty.with_max_doc(4);
    // Both carry the same id and still count as two, since the registry tracks descriptions, not
    // ids.
    EXPECT_EQ(registry.list().size(), 2u);
    EXPECT_EQ(full.debug(),
              "SegmentMeta { segment_id: Seg(\"0123abcd\"), max_doc: 4, deletes: None }");
}

}  // namespace
}  // namespace quarrix
