// The write path with real segments: documents through the segment writer, deletes applied
// in memory and in .del files, commits read back through segment readers.
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/segment_reader.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/index_writer.h"
#include "engine/postings/segment_postings.h"
#include "engine/query/docset.h"

namespace quarrix {
namespace {

using namespace std::chrono_literals;

constexpr Field ID(0);
constexpr Field BODY(1);
constexpr uint64_t NUM_IDS = 40;

Schema schema() {
    SchemaBuilder builder;
    builder.add_field(
        FieldEntry("id", FieldType::u64(NumericOptions{true, false, std::nullopt, true})));
    builder.add_text_field("body",
                           TextOptions{TextFieldIndexing{IndexRecordOption::Position, true}, true});
    return std::move(builder).build();
}

Document doc(uint64_t id) {
    Document d;
    d.add_field_value(ID, Value::u64(id));
    d.add_field_value(BODY, Value::str("word" + std::to_string(id % 3) + " common"));
    return d;
}

Term id_term(uint64_t id) {
    return Term::from_field_u64(ID, id);
}

// Alive documents per id over the segments meta.json lists, read through segment readers.
std::map<uint64_t, size_t> alive_per_id(const Index& index) {
    std::map<uint64_t, size_t> counts;
    const std::vector<SegmentMeta> metas = index.searchable_segment_metas().value();
    for (const SegmentMeta& meta : metas) {
        const SegmentReader reader = SegmentReader::open(Segment(index, meta)).value();
        const auto inverted = reader.inverted_index(ID).value();
        for (uint64_t id = 0; id < NUM_IDS; ++id) {
            std::optional<SegmentPostings> postings =
                inverted->read_postings(id_term(id), IndexRecordOption::Basic).value();
            if (!postings) {
                continue;
            }
            for (DocId d = postings->doc(); d != TERMINATED_DOC; d = postings->advance()) {
                if (!reader.is_doc_deleted(d)) {
                    ++counts[id];
                }
            }
        }
    }
    return counts;
}

// A document added with stamp s survives when no delete of its id is stamped after s.
class Model {
  public:
    void added(uint64_t id, Opstamp stamp) {
        std::lock_guard<std::mutex> lock(mutex_);
        adds_.emplace_back(id, stamp);
    }
    void deleted(uint64_t id, Opstamp stamp) {
        std::lock_guard<std::mutex> lock(mutex_);
        Opstamp& last = last_delete_[id];
        last = std::max(last, stamp);
    }
    std::map<uint64_t, size_t> alive() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::map<uint64_t, size_t> counts;
        for (const auto& [id, stamp] : adds_) {
            const auto it = last_delete_.find(id);
            if (it == last_delete_.end() || it->second < stamp) {
                ++counts[id];
            }
        }
        return counts;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<uint64_t, Opstamp>> adds_;
    std::map<uint64_t, Opstamp> last_delete_;
};

class IndexWriterDocumentsTest : public ::testing::Test {
  protected:
    IndexWriterDocumentsTest() : index_(Index::create_in_dir(folder_.path(), schema()).value()) {}

    // Segment files in the folder whose segment meta.json does not list.
    // The committed segments, read through a registry of their own: descriptions tracked by
    // the index's registry would keep their files alive through a collection that overlaps
    // the read, and a test polling for collected files would then wait in vain.
    std::vector<SegmentMeta> committed_segments() const {
        return load_metas(index_.directory(), SegmentMetaRegistry()).value().segments;
    }

    std::vector<std::string> stray_segment_files() const {
        std::set<std::string> listed;
        const std::vector<SegmentMeta> metas = committed_segments();
        for (const SegmentMeta& meta : metas) {
            for (const std::string& file : meta.list_files()) {
                listed.insert(file);
            }
        }
        std::vector<std::string> stray;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(".") && name != "meta.json" && !listed.contains(name)) {
                stray.push_back(name);
            }
        }
        return stray;
    }

    TestTempFolder folder_;
    Index index_;
};

TEST_F(IndexWriterDocumentsTest, ManyThreadsAddAndDeleteThenCommitAndReopen) {
    Model model;
    {
        IndexWriter writer = writer_with_num_threads(index_, 3, 3 * 10'000'000).value();
        for (int round = 0; round < 3; ++round) {
            std::vector<std::thread> producers;
            for (uint64_t t = 0; t < 4; ++t) {
                producers.emplace_back([&, t] {
                    for (uint64_t i = 0; i < 300; ++i) {
                        const uint64_t id = (i * 7 + t) % NUM_IDS;
                        if (i % 10 == 9) {
                            model.deleted(id, writer.delete_term(id_term(id)));
                        } else {
                            model.added(id, writer.add_document(doc(id)).value());
                        }
                    }
                });
            }
            for (std::thread& producer : producers) {
                producer.join();
            }
            ASSERT_TRUE(writer.commit().has_value());
        }
    }
    const Index reopened = Index::open_in_dir(folder_.path()).value();
    EXPECT_EQ(alive_per_id(reopened), model.alive());
}

// The delete removes the document added before it and spares the one added after, whether
// the first was committed already (a .del file) or sits in the same new segment (in memory).
TEST_F(IndexWriterDocumentsTest, ADeleteBetweenTwoAddsRemovesOnlyTheEarlierDocument) {
    for (const bool commit_between : {false, true}) {
        SCOPED_TRACE(commit_between);
        TestTempFolder folder;
        const Index index = Index::create_in_dir(folder.path(), schema()).value();
        IndexWriter writer = writer_with_num_threads(index, 1, 10'000'000).value();
        ASSERT_TRUE(writer.add_document(doc(1)).has_value());
        ASSERT_TRUE(writer.add_document(doc(2)).has_value());
        if (commit_between) {
            ASSERT_TRUE(writer.commit().has_value());
        }
        const Opstamp deleted = writer.delete_term(id_term(1));
        EXPECT_GT(writer.add_document(doc(1)).value(), deleted);
        const Opstamp commit = writer.commit().value();

        EXPECT_EQ(alive_per_id(index), (std::map<uint64_t, size_t>{{1, 1}, {2, 1}}));
        const std::vector<SegmentMeta> metas = index.searchable_segment_metas().value();
        bool found_deletes = false;
        for (const SegmentMeta& meta : metas) {
            if (meta.has_deletes()) {
                found_deletes = true;
                EXPECT_EQ(meta.num_deleted_docs(), 1u);
                // In memory for a new segment, and on disk once the segment is written.
                EXPECT_EQ(meta.delete_opstamp(), commit);
                EXPECT_TRUE(std::filesystem::exists(folder.path() /
                                                    meta.relative_path(SegmentFileKind::Delete)));
            }
        }
        EXPECT_TRUE(found_deletes);
    }
}

TEST_F(IndexWriterDocumentsTest, ADocumentThatDoesNotFitTheSchemaIsRefusedAlone) {
    IndexWriter writer = writer_with_num_threads(index_, 1, 10'000'000).value();
    const Opstamp first = writer.add_document(doc(1)).value();
    Document bad;
    bad.add_field_value(ID, Value::str("one"));
    const Result<Opstamp> refused = writer.add_document(std::move(bad));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), QuarrixError::Kind::SchemaError);
    EXPECT_EQ(refused.error().text(), "Expected a U64 for field \"id\"");
    // No stamp was spent on it and the writer goes on.
    EXPECT_EQ(writer.add_document(doc(2)).value(), first + 1);
    ASSERT_TRUE(writer.commit().has_value());
    EXPECT_EQ(alive_per_id(index_), (std::map<uint64_t, size_t>{{1, 1}, {2, 1}}));
}

TEST_F(IndexWriterDocumentsTest, RollbackLeavesOnlyTheCommittedDocumentsAndTheirFiles) {
    IndexWriter writer = writer_with_num_threads(index_, 2, 2 * 10'000'000).value();
    ASSERT_TRUE(writer.add_document(doc(1)).has_value());
    const Opstamp committed = writer.commit().value();
    for (uint64_t id = 2; id < 30; ++id) {
        ASSERT_TRUE(writer.add_document(doc(id)).has_value());
    }
    writer.delete_term(id_term(1));
    // Segments written before the rollback but never committed.
    ASSERT_TRUE(writer.prepare_commit().has_value());

    EXPECT_EQ(writer.rollback().value(), committed);
    EXPECT_EQ(alive_per_id(index_), (std::map<uint64_t, size_t>{{1, 1}}));
    ASSERT_TRUE(writer.add_document(doc(3)).has_value());
    ASSERT_TRUE(writer.commit().has_value());
    EXPECT_EQ(alive_per_id(index_), (std::map<uint64_t, size_t>{{1, 1}, {3, 1}}));
    EXPECT_EQ(stray_segment_files(), std::vector<std::string>{});
}

// Eight committed segments make one level of the merge policy: the merge runs in the
// background, rewrites meta.json with the commit's stamp and collects the inputs' files.
TEST_F(IndexWriterDocumentsTest, EightSegmentsAreMergedAndTheirFilesCollected) {
    IndexWriter writer = writer_with_num_threads(index_, 1, 10'000'000).value();
    Opstamp last_commit = 0;
    for (uint64_t id = 0; id < 16; id += 2) {
        ASSERT_TRUE(writer.add_document(doc(id)).has_value());
        ASSERT_TRUE(writer.add_document(doc(id + 1)).has_value());
        if (id == 6) {
            writer.delete_term(id_term(1));
        }
        last_commit = writer.commit().value();
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto merged = [&] {
        return committed_segments().size() == 1 && stray_segment_files().empty();
    };
    while (!merged() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(merged());
    const IndexMeta meta = load_metas(index_.directory(), index_.segment_meta_registry()).value();
    EXPECT_EQ(meta.opstamp, last_commit);
    // The deleted document is left out of the merged segment.
    EXPECT_EQ(meta.segments[0].max_doc(), 15u);
    std::map<uint64_t, size_t> expected;
    for (uint64_t id = 0; id < 16; ++id) {
        if (id != 1) {
            expected[id] = 1;
        }
    }
    EXPECT_EQ(alive_per_id(index_), expected);
}

}  // namespace
}  // namespace quarrix
