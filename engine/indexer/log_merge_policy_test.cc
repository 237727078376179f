/*
 * Builds segment metas without any segment data and checks which of them the policy groups, and in
 * what order. The fixture's helpers make the metas and the expected candidates; expectations take
 * their ids from the metas themselves, because the ids are random. Tests lower the minimum segment
 * count or the delete ratio where that rule would otherwise hide the one being checked.
 */
#include "engine/indexer/log_merge_policy.h"

#include <initializer_list>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

// GoogleTest makes a new fixture for each test, so settings changed on policy_ do not carry over
// to another test.
class LogMergePolicyTest : public ::testing::Test {
  protected:
    // `max_doc` includes the deleted documents: segment(100, 20) has 80 live ones.
    SegmentMeta segment(uint32_t max_doc, uint32_t deleted = 0) const {
        const SegmentMeta meta = registry_.new_segment_meta(SegmentId::generate_random(), max_doc);
        return deleted == 0 ? meta : meta.with_delete_meta(deleted, 1);
    }
    std::vector<SegmentMeta> segments(std::initializer_list<uint32_t> max_docs) const {
        std::vector<SegmentMeta> metas;
        for (uint32_t max_doc : max_docs) {
            metas.push_back(segment(max_doc));
        }
        return metas;
    }
    // List the metas in the order the policy emits them, which is larger max_doc first and input
    // order among equals.
    static MergeCandidate candidate(std::initializer_list<const SegmentMeta*> metas) {
        MergeCandidate c;
        for (const SegmentMeta* meta : metas) {
            c.segment_ids.push_back(meta->id());
        }
        return c;
    }
    static MergeCandidate candidate_of(const std::vector<SegmentMeta>& metas) {
        MergeCandidate c;
        for (const SegmentMeta& meta : metas) {
            c.segment_ids.push_back(meta.id());
        }
        return c;
    }

    SegmentMetaRegistry registry_;
    LogMergePolicy policy_;
};

TEST_F(LogMergePolicyTest, DebugTextListsFieldsInOrder) {
    EXPECT_EQ(policy_.debug(),
              "LogMergePolicy { min_num_segments: 8, max_docs_before_merge: 10000000, "
              "min_layer_size: 10000, level_log_size: 0.75, del_docs_ratio_before_merge: 1.0 }");
    policy_.set_min_num_segments(3);
    policy_.set_level_log_size(2.0);
    policy_.set_del_docs_ratio_before_merge(0.1f);
    // The ratio is printed as a float, giving 0.1; widened to double it would show extra digits.
    EXPECT_EQ(policy_.debug(),
              "LogMergePolicy { min_num_segments: 3, max_docs_before_merge: 10000000, "
              "min_layer_size: 10000, level_log_size: 2.0, del_docs_ratio_before_merge: 0.1 }");
}

TEST_F(LogMergePolicyTest, EightSmallSegmentsMakeOneCandidateInInputOrder) {
    // One segment short of the default minimum of eight.
    const std::vector<SegmentMeta> seven = segments({100, 100, 100, 100, 100, 100, 100});
    EXPECT_TRUE(policy_.compute_merge_candidates(seven).empty());

    std::vector<SegmentMeta> eight = seven;
    eight.push_back(segment(100));
    // All sizes are equal, so the stable sort must keep the input order.
    EXPECT_EQ(policy_.compute_merge_candidates(eight), std::vector{candidate_of(eight)});
}

TEST_F(LogMergePolicyTest, LargeSegmentFormsLevelOfItsOwn) {
    std::vector<SegmentMeta> small = segments({100, 100, 100, 100, 100, 100, 100, 100});
    std::vector<SegmentMeta> input = small;
    // Put in the middle to show that the place in the input does not matter: the sort moves it to
    // the front, where it forms a level of one and is dropped, and the eight small ones remain
    // together.
    input.insert(input.begin() + 3, segment(1'000'000));
    EXPECT_EQ(policy_.compute_merge_candidates(input), std::vector{candidate_of(small)});

    // Every small segment counts as the minimal layer size, so sizes below it do not split
    // the level; 20,000 (log2 ≈ 14.29) is too far above it to join.
    const std::vector<SegmentMeta> mixed = segments({9'999, 1, 5'000, 20'000, 300, 10, 7, 2, 1});
    // Descending by max_doc. The two segments of size 1, mixed[1] and mixed[8], keep their input
    // order. Without the 20,000 there are exactly eight, just enough for a merge.
    const std::vector<SegmentMeta> expected = {mixed[0], mixed[2], mixed[4], mixed[5],
                                               mixed[6], mixed[7], mixed[1], mixed[8]};
    EXPECT_EQ(policy_.compute_merge_candidates(mixed), std::vector{candidate_of(expected)});
}

TEST_F(LogMergePolicyTest, SegmentsAboveDocumentLimitAreNeverMerged) {
    // Two segments suffice from here on, so where no candidate comes back the limit is the reason
    // and not the count.
    policy_.set_min_num_segments(2);
    const SegmentMeta over = segment(10'000'001);
    const SegmentMeta at_limit_a = segment(10'000'000);
    const SegmentMeta at_limit_b = segment(10'000'000);
    // The limit itself is still allowed; only the segment one document above it is left out.
    EXPECT_EQ(policy_.compute_merge_candidates(std::vector{over, at_limit_a, at_limit_b}),
              std::vector{candidate({&at_limit_a, &at_limit_b})});
    EXPECT_TRUE(policy_.compute_merge_candidates(std::vector{over, segment(10'000'001)}).empty());
    EXPECT_TRUE(policy_.compute_merge_candidates({}).empty());

    // Live documents count, not max_doc.
    const SegmentMeta shrunk = segment(10'000'005, 5);
    // Both have 10,000,000 live documents, but `shrunk` comes first because its max_doc is larger.
    EXPECT_EQ(policy_.compute_merge_candidates(std::vector{shrunk, at_limit_a}),
              std::vector{candidate({&shrunk, &at_limit_a})});

    // Only the low 32 bits of the limit count: 2^32 + 150 is a limit of 150.
    policy_.set_max_docs_before_merge((uint64_t{1} << 32) + 150);
    const SegmentMeta a = segment(150);
    const SegmentMeta b = segment(100);
    // The segment of 151 drops out; 150 and 100 both count as the minimal layer size and share a
    // level.
    EXPECT_EQ(policy_.compute_merge_candidates(std::vector{segment(151), a, b}),
              std::vector{candidate({&a, &b})});
}

TEST_F(LogMergePolicyTest, LevelsSpanAFactorOfTwoToTheLevelWidth) {
    // Makes every level of two or more segments visible as a candidate, while a level of one stays
    // out.
    policy_.set_min_num_segments(2);
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> max_doc_and_deleted;
        // Indices into the input, one list per candidate.
        std::vector<std::vector<size_t>> candidates;
    };
    // Index lists follow the sort, not the input: {1, 2, 0} in the first case stands for 80,000,
    // 60,000, 50,000. With two levels, the one with the larger segments is proposed first.
    const Case cases[] = {
        // log2: 16.29, 15.87, 15.61: within 0.75 of the level's first segment.
        {"one level of three", {{50'000, 0}, {80'000, 0}, {60'000, 0}}, {{1, 2, 0}}},
        // 15.29 < 16.29 − 0.75 opens a new level; each level holds one segment.
        {"split", {{80'000, 0}, {40'000, 0}}, {}},
        {"two levels", {{80'000, 0}, {40'000, 0}, {70'000, 0}, {35'000, 0}}, {{0, 2}, {1, 3}}},
        // Sorted by max_doc: 30,000 (15,000 live, 13.87) opens the level; 20,000 live (14.29)
        // lies above the key and still stays; 12,000 (13.55) too.
        {"deletes reorder", {{20'000, 0}, {12'000, 0}, {30'000, 15'000}}, {{2, 0, 1}}},
        // A max_doc of 0 counts as the minimal layer size.
        {"empty segment", {{0, 0}, {100, 0}}, {{1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SegmentMeta> input;
        for (const auto& [max_doc, deleted] : c.max_doc_and_deleted) {
            input.push_back(segment(max_doc, deleted));
        }
        std::vector<MergeCandidate> expected;
        for (const auto& indices : c.candidates) {
            MergeCandidate candidate;
            for (size_t i : indices) {
                // Turns the case's indices into the random ids that the input has just been given.
                candidate.segment_ids.push_back(input[i].id());
            }
            expected.push_back(std::move(candidate));
        }
        EXPECT_EQ(policy_.compute_merge_candidates(input), expected);
    }
}

TEST_F(LogMergePolicyTest, DeletedShareAboveRatioProposesLevel) {
    // The default ratio of 1.0 can never be exceeded.
    const SegmentMeta all_deleted = segment(100, 100);
    // A share of 100 / 100 equals the ratio and does not exceed it, and two segments are too few
    // for a merge by count.
    EXPECT_TRUE(policy_.compute_merge_candidates(std::vector{all_deleted, segment(100)}).empty());

    // 10 / 100 in float division rounds to this same 0.1f, so the case below that only reaches the
    // ratio is exact.
    policy_.set_del_docs_ratio_before_merge(0.1f);
    const SegmentMeta plain = segment(100);
    const SegmentMeta deleted_20 = segment(100, 20);
    // Two segments are far below the minimum of eight, so the share of 0.2 alone brings the
    // candidate about. The whole level is proposed, including the segment without deletes.
    EXPECT_EQ(policy_.compute_merge_candidates(std::vector{plain, deleted_20}),
              std::vector{candidate({&plain, &deleted_20})});
    // The share must exceed the ratio, not reach it.
    EXPECT_TRUE(policy_.compute_merge_candidates(std::vector{plain, segment(100, 10)}).empty());

    // An empty segment has no deleted share, even against a ratio of 0.
    policy_.set_del_docs_ratio_before_merge(0.0f);
    EXPECT_TRUE(policy_.compute_merge_candidates(std::vector{segment(0)}).empty());
    // A share of 0.01 exceeds the ratio of 0, so this segment is proposed on its own.
    const SegmentMeta one_deleted = segment(100, 1);
    EXPECT_EQ(policy_.compute_merge_candidates(std::vector{one_deleted}),
              std::vector{candidate({&one_deleted})});
}

}  // namespace
}  // namespace quarrix
