// Whether a commit's files reach stable storage before meta.json names them cannot be seen in
// the folder afterwards, so this test watches the system calls of a commit.
#include <gtest/gtest.h>

#ifdef __linux__

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/core/index_meta.h"
#include "engine/directory/syscall_recording_testing.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/index_writer.h"

namespace quarrix {
namespace {

constexpr size_t BUDGET = 64'000'000;

Schema id_schema() {
    SchemaBuilder builder;
    builder.add_field(
        FieldEntry("id", FieldType::u64(NumericOptions{true, false, std::nullopt, true})));
    return std::move(builder).build();
}

Document doc_with_id(uint64_t id) {
    Document doc;
    doc.add_field_value(Field(0), Value::u64(id));
    return doc;
}

// The files of the committed segments that exist: a segment without deletes lists a `.del`
// name it never writes.
std::set<std::string> files_named(const Index& index, const std::filesystem::path& folder) {
    std::set<std::string> files;
    const IndexMeta meta = load_metas(index.directory(), SegmentMetaRegistry()).value();
    for (const SegmentMeta& segment : meta.segments) {
        for (const std::string& file : segment.list_files()) {
            if (std::filesystem::exists(folder / file)) {
                files.insert(file);
            }
        }
    }
    return files;
}

TEST(CommitDurability, EveryNewFileAndItsNameAreDurableBeforeMetaJsonNamesThem) {
    TestTempFolder folder;
    const Index index = Index::create_in_dir(folder.path(), id_schema()).value();
    IndexWriter writer = writer_with_num_threads(index, 1, BUDGET).value();
    for (uint64_t id = 0; id < 10; ++id) {
        ASSERT_TRUE(writer.add_document(doc_with_id(id)).has_value());
    }
    ASSERT_TRUE(writer.commit().has_value());
    const std::set<std::string> before = files_named(index, folder.path());

    // A new segment and a delete in the old one: the commit writes both kinds of file.
    for (uint64_t id = 10; id < 20; ++id) {
        ASSERT_TRUE(writer.add_document(doc_with_id(id)).has_value());
    }
    writer.delete_term(Term::from_field_u64(Field(0), 3));
    syscall_recording::Recording recording;
    ASSERT_TRUE(writer.commit().has_value());
    const std::vector<std::string> events = recording.stop();

    std::vector<std::string> created;
    for (const std::string& file : files_named(index, folder.path())) {
        if (!before.contains(file)) {
            created.push_back(file);
        }
    }
    ASSERT_EQ(created.size(), 7u) << testing::PrintToString(created);
    EXPECT_EQ(std::count_if(created.begin(), created.end(),
                            [](const std::string& file) { return file.ends_with(".del"); }),
              1);

    const auto meta_rename = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.starts_with("rename .tmp") && e.ends_with(" meta.json");
    });
    ASSERT_NE(meta_rename, events.end()) << testing::PrintToString(events);
    auto last_file_sync = events.begin();
    for (const std::string& file : created) {
        SCOPED_TRACE(file);
        const auto synced = std::find(events.begin(), meta_rename, "sync file " + file);
        ASSERT_NE(synced, meta_rename) << testing::PrintToString(events);
        last_file_sync = std::max(last_file_sync, synced);
    }
    // The files' names are entries of the folder: a folder sync between the files' syncs and
    // the rename makes them durable too.
    const std::string folder_sync = "sync folder " + folder.path().filename().string();
    EXPECT_NE(std::find(last_file_sync, meta_rename, folder_sync), meta_rename)
        << testing::PrintToString(events);
}

// Each write of the managed list is a synced file and a rename; workers starting together, at
// the writer's creation and after every commit, share one instead of queueing theirs.
TEST(CommitDurability, WorkersStartedTogetherListTheirSegmentsInOneWrite) {
    TestTempFolder folder;
    const Index index = Index::create_in_dir(folder.path(), id_schema()).value();
    syscall_recording::Recording recording;
    IndexWriter writer = writer_with_num_threads(index, 4, 4 * BUDGET).value();
    for (uint64_t id = 0; id < 100; ++id) {
        ASSERT_TRUE(writer.add_document(doc_with_id(id)).has_value());
    }
    ASSERT_TRUE(writer.commit().has_value());
    const std::vector<std::string> events = recording.stop();

    const auto meta_rename = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.starts_with("rename .tmp") && e.ends_with(" meta.json");
    });
    ASSERT_NE(meta_rename, events.end()) << testing::PrintToString(events);
    // One write for the first four workers, at most one more for their replacements.
    EXPECT_LE(std::count_if(events.begin(), meta_rename,
                            [](const std::string& e) {
                                return e.starts_with("rename .tmp") &&
                                       e.ends_with(" .managed.json");
                            }),
              2)
        << testing::PrintToString(events);
}

}  // namespace
}  // namespace quarrix

#endif  // __linux__
