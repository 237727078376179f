/*
 * Exercises creating, opening and committing an index on real temporary folders, and the reading
 * and writing of meta.json in memory. Tests of damaged or refused input overwrite meta.json
 * directly and then go through the public calls, so they check the error a caller sees. The format
 * is held in place from both ends: one test compares a new file byte for byte, others feed in
 * hand-written variants or send a filled IndexMeta through text and back. Registry counts are
 * taken while segments are held, because entries last only that long.
 */
#include "engine/core/index.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/common/log.h"
#include "engine/core/index_reader_builder.h"
#include "engine/directory/mmap_directory.h"
#include "engine/directory/test_temp_folder.h"

namespace quarrix {
namespace {

// NEW_META_JSON spells out these two fields, so the two have to change together. The unset third
// option of "size" does not show in that text.
Schema two_field_schema() {
    SchemaBuilder builder;
    builder.add_text_field(
        "title",
        TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
    builder.add_field(
        FieldEntry("size", FieldType::u64(NumericOptions{true, false, std::nullopt, true})));
    return std::move(builder).build();
}

// Binary mode keeps line endings as they are on disk, which the byte comparison needs. A file that
// cannot be opened gives an empty string rather than a failure.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content. The stream is flushed and closed when it goes out of scope, so the
// text is on hand for the next open.
void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The line break before the closing delimiter is part of the expected text: it is the newline
// save_metas appends after to_text.
constexpr std::string_view NEW_META_JSON = R"({
  "index_settings": {
    "docstore_compression": "lz4"
  },
  "segments": [],
  "schema": [
    {
      "name": "title",
      "type": "text",
      "options": {
        "indexing": {
          "record": "position",
          "fieldnorms": true,
          "tokenizer": "default"
        },
        "stored": true
      }
    },
    {
      "name": "size",
      "type": "u64",
      "options": {
        "indexed": true,
        "fieldnorms": false,
        "stored": true
      }
    }
  ],
  "opstamp": 0
}
)";

// Comparing the whole text also catches a change in key order, indentation or the final newline,
// which a comparison of parsed values would miss.
TEST(IndexTest, CreationWritesTheExactMetaFile) {
    TestTempFolder folder;
    ASSERT_TRUE(Index::create_in_dir(folder.path(), two_field_schema()).has_value());
    EXPECT_EQ(read_text(folder.path() / "meta.json"), NEW_META_JSON);
}

TEST(IndexTest, ReopeningGivesTheSameSchemaAndSettings) {
    TestTempFolder folder;
    const Index created = Index::create_in_dir(folder.path(), two_field_schema()).value();
    const Index opened = Index::open_in_dir(folder.path()).value();
    EXPECT_EQ(opened.schema(), created.schema());
    EXPECT_EQ(opened.settings(), created.settings());
    // Pins the default itself; the comparison above would still hold if both handles took on a
    // different one.
    EXPECT_EQ(opened.settings().docstore_compression, Compressor::Lz4);
    EXPECT_TRUE(opened.searchable_segment_metas().value().empty());
    EXPECT_TRUE(opened.search_executor().is_single_thread());
}

TEST(IndexTest, CreationRefusesAnExistingIndexAndAMissingFolder) {
    TestTempFolder folder;
    ASSERT_TRUE(Index::create_in_dir(folder.path(), two_field_schema()).has_value());
    // This text is not valid metadata, so the refusal must come from the file being there and not
    // from what it says. Finding it unchanged afterwards shows that nothing was written.
    write_text(folder.path() / "meta.json", "kept as it is");
    auto again = Index::create_in_dir(folder.path(), two_field_schema());
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().display(), "Index already exists");
    EXPECT_EQ(read_text(folder.path() / "meta.json"), "kept as it is");

    const std::filesystem::path missing = folder.path() / "missing";
    auto nowhere = Index::create_in_dir(missing, two_field_schema());
    ASSERT_FALSE(nowhere.has_value());
    EXPECT_EQ(nowhere.error().kind(), QuarrixError::Kind::OpenDirectoryError);
    // Creation needs an existing folder and must not make one on the way to failing.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A missing meta.json is a read error, kept apart from DataCorruption, which is for a file that
// exists but cannot be understood.
TEST(IndexTest, OpeningAFolderWithoutMetaFails) {
    TestTempFolder folder;
    auto opened = Index::open_in_dir(folder.path());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind(), QuarrixError::Kind::OpenReadError);
}

TEST(IndexBuilderTest, SchemaIsRequired) {
    EXPECT_EQ(IndexBuilder().get_expect_schema().error().display(),
              "Missing required index builder argument when open/create index: 'schema'");
}

TEST(IndexBuilderTest, CreatesAnIndexWithItsSettings) {
    TestTempFolder folder;
    IndexSettings settings;
    // Differs from the lz4 default, so settings lost on the way to the handle or to the file would
    // show below.
    settings.docstore_compression = Compressor::None;
    IndexBuilder builder;
    builder.schema(two_field_schema()).settings(settings);
    const Index created = builder.create_in_dir(folder.path()).value();
    EXPECT_EQ(created.settings().docstore_compression, Compressor::None);
    EXPECT_EQ(Index::open_in_dir(folder.path()).value().settings(), created.settings());
    // create_in_dir leaves the builder usable, so the second refusal comes from the folder and not
    // from a used-up builder.
    EXPECT_EQ(builder.create_in_dir(folder.path()).error().display(), "Index already exists");
}

// Joins head, a one-field schema and tail into one object. The head must open the brace and end in
// a comma if it has keys, and the tail must close it: with_schema("{") gives just a schema and
// opstamp 3, which serves as the missing-segments case.
std::string with_schema(std::string_view head, std::string_view tail = R"(, "opstamp": 3})") {
    return std::string(head) + R"("schema": [{"name": "size", "type": "u64", "options": )" +
           R"({"indexed": true, "fieldnorms": false, "stored": true}}])" + std::string(tail);
}

TEST(IndexMetaTest, ReadsTheAcceptedVariants) {
    const std::string id = "0123abcd-4567-4890-9abc-def012345678";
    struct Case {
        const char* name;
        std::string text;
        std::optional<DeleteMeta> deletes;
    };
    const Case cases[] = {
        {"no index settings, deletes missing",
         with_schema(R"({"segments": [{"segment_id": ")" + id + R"(", "max_doc": 5}], )"),
         std::nullopt},
        {"null deletes, extra keys",
         with_schema(R"({"extra": [1, 2], "segments": [{"segment_id": ")" + id +
                     R"(", "max_doc": 5, "deletes": null, "other": 1}], )"),
         std::nullopt},
        {"deletes, payload null",
         with_schema(
             R"({"segments": [{"segment_id": ")" + id +
                 R"(", "max_doc": 5, "deletes": {"num_deleted_docs": 2, "opstamp": 12}}], )",
             R"(, "opstamp": 3, "payload": null})"),
         DeleteMeta{2, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one segment id, so each gets its own registry and the count below covers
        // that case alone.
        SegmentMetaRegistry registry;
        auto meta = IndexMeta::deserialize(c.text, registry);
        ASSERT_TRUE(meta.has_value()) << meta.error().message;
        EXPECT_EQ(meta->index_settings, IndexSettings{});
        EXPECT_EQ(meta->opstamp, 3u);
        EXPECT_EQ(meta->payload, std::nullopt);
        ASSERT_EQ(meta->segments.size(), 1u);
        EXPECT_EQ(meta->segments[0].id().hyphenated(), id);
        EXPECT_EQ(meta->segments[0].max_doc(), 5u);
        EXPECT_EQ(meta->segments[0].deletes(), c.deletes);
        EXPECT_FALSE(meta->segments[0].include_temp_doc_store());
        // Counted while meta still holds the segment, since an entry goes away with its last
        // holder.
        EXPECT_EQ(registry.list().size(), 1u);
    }
}

// The fields get values other than their defaults, so one dropped in either direction cannot pass
// unnoticed.
TEST(IndexMetaTest, RoundTripsSegmentsSettingsAndPayload) {
    SegmentMetaRegistry registry;
    IndexMeta meta;
    meta.index_settings.sort_by_field = IndexSortByField{"size", Order::Desc};
    meta.index_settings.docstore_compression = Compressor::None;
    meta.schema = two_field_schema();
    meta.opstamp = 42;
    meta.payload = "note";
    // One segment with deletes and one without cover both written forms. One deleted document out
    // of nine stays within the limit the reader enforces.
    meta.segments.push_back(registry.new_segment_meta(SegmentId::generate_random(), 0)
                                .with_max_doc(9)
                                .with_delete_meta(1, 40));
    meta.segments.push_back(
        registry.new_segment_meta(SegmentId::generate_random(), 0).with_max_doc(3));

    const std::string text = meta.to_text();
    // The spaces matter in this match: at two per level, "field" sits three levels deep and is
    // indented by six.
    EXPECT_NE(text.find(R"("sort_by_field": {
      "field": "size",
      "order": "Desc"
    },)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("deletes": null)"), std::string::npos);

    // A second registry, so what comes back is built from the text and not from entries already
    // registered.
    SegmentMetaRegistry other;
    IndexMeta back = IndexMeta::deserialize(text, other).value();
    EXPECT_EQ(back.index_settings, meta.index_settings);
    EXPECT_EQ(back.schema, meta.schema);
    EXPECT_EQ(back.opstamp, 42u);
    EXPECT_EQ(back.payload, "note");
    ASSERT_EQ(back.segments.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.segments[i].id(), meta.segments[i].id());
        EXPECT_EQ(back.segments[i].max_doc(), meta.segments[i].max_doc());
        EXPECT_EQ(back.segments[i].deletes(), meta.segments[i].deletes());
        // Seven names for a segment read back, with or without deletes; its temporary-store flag
        // is false by then.
        EXPECT_EQ(back.segments[i].list_files().size(), 7u);
    }
    EXPECT_EQ(back.to_text(), text);
}

TEST(IndexMetaTest, BadFilesAreDataCorruption) {
    TestTempFolder folder;
    ASSERT_TRUE(Index::create_in_dir(folder.path(), two_field_schema()).has_value());
    // Stops at "Error(" because what follows depends on the case and is checked through
    // message_part.
    const std::string prefix =
        "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file cannot be "
        "deserialized. Error(";
    struct Case {
        const char* name;
        std::string text;
        std::string message_part;
    };
    // The empty and bad-uuid cases match just the fixed text around the parser's own wording. The
    // segment listed twice is spelled once with hyphens and once without, which shows that ids are
    // compared after parsing.
    const Case cases[] = {
        {"empty", "", ". Content: \"\".'"},
        {"duplicate key", with_schema(R"({"segments": [], "segments": [], )"),
         "duplicate field `segments`"},
        {"missing segments", with_schema("{"), "missing field `segments`"},
        {"bad uuid", with_schema(R"({"segments": [{"segment_id": "nope", "max_doc": 1}], )"),
         "UUID parsing failed: "},
        {"more deleted than documents",
         with_schema(R"({"segments": [{"segment_id": "0123abcd-4567-4890-9abc-def012345678", )"
                     R"("max_doc": 2, "deletes": {"num_deleted_docs": 3, "opstamp": 1}}], )"),
         "3 deleted documents in a segment of 2"},
        {"a segment listed twice",
         with_schema(R"({"segments": [{"segment_id": "0123abcd-4567-4890-9abc-def012345678", )"
                     R"("max_doc": 2}, {"segment_id": "0123abcd456748909abcdef012345678", )"
                     R"("max_doc": 2}], )"),
         "segment 0123abcd456748909abcdef012345678 is listed twice"},
        {"bad order",
         with_schema(
             R"({"index_settings": {"sort_by_field": {"field": "size", "order": "Up"}}, "segments": [], )"),
         "unknown variant `Up`, expected `Asc` or `Desc`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(folder.path() / "meta.json", c.text);
        auto opened = Index::open_in_dir(folder.path());
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind(), QuarrixError::Kind::DataCorruption);
        const std::string display = opened.error().display();
        // rfind from position 0 can match only at the very start, so this asks whether the message
        // begins with prefix.
        EXPECT_EQ(display.rfind(prefix, 0), 0u) << display;
        EXPECT_NE(display.find(c.message_part), std::string::npos) << display;
    }
}

TEST(IndexMetaTest, NonUtf8FileLogsOnceAndIsDataCorruption) {
    TestTempFolder folder;
    ASSERT_TRUE(Index::create_in_dir(folder.path(), two_field_schema()).has_value());
    // The byte 0xFF never occurs in valid UTF-8, so the encoding check fails before any JSON is
    // parsed.
    write_text(folder.path() / "meta.json", "{\xFF}");
    ScopedLogCapture capture(Level::Error);
    auto opened = Index::open_in_dir(folder.path());
    ASSERT_FALSE(opened.has_value());
    // The doubled full stop is expected: the message ends with one and the display adds another.
    EXPECT_EQ(opened.error().display(),
              "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file does not "
              "contain valid utf8 file..'");
    ASSERT_EQ(capture.sink().lines().size(), 1u);
    EXPECT_EQ(capture.sink().lines()[0].message, "Meta data is not valid utf8.");
    EXPECT_EQ(capture.sink().lines()[0].target, "quarrix::core::index");
}

TEST(IndexTest, NewSegmentsAreRegisteredWhileHeld) {
    TestTempFolder folder;
    const Index index = Index::create_in_dir(folder.path(), two_field_schema()).value();
    {
        const Segment a = index.new_segment();
        const Segment b = index.new_segment();
        EXPECT_NE(a.id(), b.id());
        EXPECT_EQ(index.segment_meta_registry().list().size(), 2u);
        EXPECT_EQ(a.meta().max_doc(), 0u);
        EXPECT_TRUE(a.meta().include_temp_doc_store());
    }
    // Both segments ended with the block while index lives on, so holding an Index does not keep
    // their entries.
    EXPECT_TRUE(index.segment_meta_registry().list().empty());
}

TEST(IndexTest, SegmentFilesAreWrittenAndReadThroughTheManagedDirectory) {
    TestTempFolder folder;
    const Index index = Index::create_in_dir(folder.path(), two_field_schema()).value();
    const Segment segment = index.new_segment();
    WriteHandle writer = segment.open_write(SegmentFileKind::Store).value();
    const std::vector<uint8_t> body = {1, 2, 3};
    ASSERT_TRUE(writer.write_all(body).has_value());
    // Terminated before the read below, because open_read checks the footer. The bytes compared
    // afterwards are the three of the body, with the footer stripped.
    ASSERT_TRUE(writer.terminate_ref().has_value());
    EXPECT_TRUE(index.directory().managed_paths().contains(
        segment.meta().relative_path(SegmentFileKind::Store)));
    const OwnedBytes bytes = segment.open_read(SegmentFileKind::Store).value().read_bytes().value();
    EXPECT_EQ(std::vector<uint8_t>(bytes.as_slice().begin(), bytes.as_slice().end()), body);
    // Postings was never written, and opening it gives an error rather than an empty file.
    EXPECT_FALSE(segment.open_read(SegmentFileKind::Postings).has_value());
}

TEST(IndexTest, SearchableSegmentsFollowAnotherHandlesCommit) {
    TestTempFolder folder;
    const Index index = Index::create_in_dir(folder.path(), two_field_schema()).value();
    // Opened before the commit, so a segment list remembered from opening would still be empty
    // below.
    const Index other = Index::open_in_dir(folder.path()).value();

    IndexMeta meta;
    meta.schema = index.schema();
    meta.opstamp = 7;
    // The temporary Segment is gone after this statement, and the SegmentMeta kept in meta carries
    // its id on. No segment files are written, as the check needs meta.json alone.
    meta.segments.push_back(index.new_segment().meta().with_max_doc(4));
    ASSERT_TRUE(save_metas(meta, index.directory()).has_value());

    const std::vector<SegmentMeta> seen = other.searchable_segment_metas().value();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id(), meta.segments[0].id());
    EXPECT_EQ(seen[0].max_doc(), 4u);
}

TEST(IndexReaderBuilderTest, Defaults) {
    TestTempFolder folder;
    const Index index = Index::create_in_dir(folder.path(), two_field_schema()).value();
    const IndexReaderBuilder builder = index.reader_builder();
    EXPECT_TRUE(builder.warmers.empty());
    EXPECT_EQ(builder.warming_thread_count, 1u);
    // The default follows the machine's thread count, so only the lower bound is fixed.
    // hardware_concurrency may return 0, which the builder raises to 1.
    EXPECT_GE(builder.searcher_count, 1u);
    EXPECT_EQ(builder.reload_mode, ReaderReloadMode::ReloadOnCommit);
}

}  // namespace
}  // namespace quarrix
