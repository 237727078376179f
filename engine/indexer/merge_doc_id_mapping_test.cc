// The document order of merged segments: stacking, the reader order of sorted indexes, the
// disjointness test and the k-way merge with its tie order.
#include "engine/indexer/merge_doc_id_mapping.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/indexer/merge_testing.h"

namespace quarrix {
namespace {

using namespace merge_testing;

// A segment whose price column holds `prices`, one document each.
FastSegment priced(const std::vector<uint64_t>& prices, const std::vector<DocId>& deleted = {}) {
    std::vector<FastDoc> docs;
    for (const uint64_t price : prices) {
        docs.push_back(FastDoc{.price = price});
    }
    return fast_segment(docs, deleted);
}

std::vector<DynamicFastFieldReader<uint64_t>> price_columns(
    const std::vector<MergeSegment>& segments) {
    const auto columns = get_reader_with_sort_field_accessor(
        fastfield_testing::test_schema(), IndexSortByField{"price", Order::Asc}, segments);
    EXPECT_TRUE(columns.has_value()) << columns.error().display();
    return columns.value();
}

std::vector<MergedDoc> generated(const std::vector<FastSegment>& segments, Order order) {
    const std::vector<MergeSegment> merged = views(segments);
    const MergeDocIdMapping mapping = generate_doc_id_mapping(merged, price_columns(merged), order);
    EXPECT_FALSE(mapping.is_trivial());
    return std::vector<MergedDoc>(mapping.entries().begin(), mapping.entries().end());
}

TEST(MergeDocIdMappingTest, StackingDropsDeletedDocumentsAndKeepsSegmentOrder) {
    const std::vector<FastSegment> segments{priced({0, 0, 0}, {1}), priced({}), priced({0, 0})};
    const std::vector<MergeSegment> merged = views(segments);
    const MergeDocIdMapping mapping = get_doc_id_from_concatenated_data(merged);
    EXPECT_TRUE(mapping.is_trivial());
    EXPECT_EQ(std::vector<MergedDoc>(mapping.entries().begin(), mapping.entries().end()),
              (std::vector<MergedDoc>{{0, 0}, {2, 0}, {0, 2}, {1, 2}}));

    const std::vector<uint32_t> max_docs{3, 0, 2};
    const auto table = mapping.old_to_new(max_docs);
    constexpr DocId NONE = MergeDocIdMapping::NO_NEW_DOC;
    EXPECT_EQ(table, (std::vector<std::vector<DocId>>{{0, NONE, 1}, {}, {2, 3}}));
}

TEST(MergeDocIdMappingTest, ReadersAreOrderedStablyByTheirMinimum) {
    // Minimums 5, 1, 5, 3: the two 5s keep their order in both directions.
    const std::vector<FastSegment> segments{priced({5, 9}), priced({1}), priced({7, 5}),
                                            priced({3})};
    const auto columns = price_columns(views(segments));
    EXPECT_EQ(order_by_min_sort_value(columns, Order::Asc), (std::vector<size_t>{1, 3, 0, 2}));
    EXPECT_EQ(order_by_min_sort_value(columns, Order::Desc), (std::vector<size_t>{0, 2, 3, 1}));
}

TEST(MergeDocIdMappingTest, DisjointnessComparesNeighbouringRanges) {
    struct Case {
        std::vector<std::vector<uint64_t>> segments;
        Order order;
        bool disjoint;
    };
    const Case cases[] = {
        {{}, Order::Asc, true},
        {{{3, 1}}, Order::Desc, true},
        {{{1, 4}, {4, 9}}, Order::Asc, true},  // 4 ≤ 4
        {{{1, 5}, {4, 9}}, Order::Asc, false},
        {{{1, 4}, {5, 9}, {9, 9}}, Order::Asc, true},
        {{{1, 4}, {5, 9}, {8, 10}}, Order::Asc, false},
        {{{6, 9}, {1, 6}}, Order::Desc, true},
        {{{1, 6}, {6, 9}}, Order::Desc, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.segments));
        std::vector<FastSegment> segments;
        for (const auto& prices : c.segments) {
            segments.push_back(priced(prices));
        }
        EXPECT_EQ(is_disjunct_and_sorted_on_sort_property(price_columns(views(segments)), c.order),
                  c.disjoint);
    }
}

TEST(MergeDocIdMappingTest, MergeByValueHandsTiesToTheStreamOnTopOfTheHeap) {
    // Values 1, 3 and 2, 3: the tie between the 3s goes to segment 1, whose stream is on top
    // when it is met.
    EXPECT_EQ(generated({priced({1, 3}), priced({2, 3})}, Order::Asc),
              (std::vector<MergedDoc>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    // All values equal: segment 0 keeps the top until it runs out, then the last stream of the
    // array (segment 2) takes its place and keeps it.
    EXPECT_EQ(generated({priced({4, 4}), priced({4, 4}), priced({4, 4})}, Order::Asc),
              (std::vector<MergedDoc>{{0, 0}, {1, 0}, {0, 2}, {1, 2}, {0, 1}, {1, 1}}));
    // Two equal children below a greater parent: the left one rises.
    EXPECT_EQ(generated({priced({5}), priced({3}), priced({3})}, Order::Asc),
              (std::vector<MergedDoc>{{0, 1}, {0, 2}, {0, 0}}));
    EXPECT_EQ(generated({priced({9, 2}), priced({7, 5, 1})}, Order::Desc),
              (std::vector<MergedDoc>{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 1}}));
}

TEST(MergeDocIdMappingTest, MergeByValueSkipsDeletedDocumentsAndEmptySegments) {
    EXPECT_EQ(
        generated({priced({1, 8, 3}, {1}), priced({}), priced({2, 9}, {0, 1}), priced({0, 5})},
                  Order::Asc),
        (std::vector<MergedDoc>{{0, 3}, {0, 0}, {2, 0}, {1, 3}}));
}

TEST(MergeDocIdMappingTest, OrderOfTheMergeFollowsTheSortSetting) {
    const Schema schema = fastfield_testing::test_schema();
    // The deleted 8 still widens segment 0's range, so the segments overlap.
    const std::vector<FastSegment> overlapping{priced({1, 8}, {1}), priced({4, 6})};
    const std::vector<FastSegment> disjoint{priced({1, 2}), priced({4, 6})};
    const IndexSortByField asc{"price", Order::Asc};

    const auto stacked = merge_doc_id_mapping(schema, std::nullopt, views(overlapping));
    ASSERT_TRUE(stacked.has_value());
    EXPECT_TRUE(stacked->is_trivial());
    const auto sorted_disjoint = merge_doc_id_mapping(schema, asc, views(disjoint));
    ASSERT_TRUE(sorted_disjoint.has_value());
    EXPECT_TRUE(sorted_disjoint->is_trivial());
    const auto merged = merge_doc_id_mapping(schema, asc, views(overlapping));
    ASSERT_TRUE(merged.has_value());
    EXPECT_FALSE(merged->is_trivial());
    EXPECT_EQ(std::vector<MergedDoc>(merged->entries().begin(), merged->entries().end()),
              (std::vector<MergedDoc>{{0, 0}, {0, 1}, {1, 1}}));
}

TEST(MergeDocIdMappingTest, SortFieldErrors) {
    const Schema schema = fastfield_testing::test_schema();
    const std::vector<FastSegment> segments{priced({1})};

    const auto unknown =
        merge_doc_id_mapping(schema, IndexSortByField{"pri\"ce", Order::Asc}, views(segments));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind(), QuarrixError::Kind::InvalidArgument);
    EXPECT_EQ(unknown.error().text(), "field to sort index by not found: \"pri\\\"ce\"");

    // A field without a column: the fast-field readers' error, returned.
    const auto not_fast =
        merge_doc_id_mapping(schema, IndexSortByField{"plain", Order::Asc}, views(segments));
    ASSERT_FALSE(not_fast.has_value());
    EXPECT_EQ(not_fast.error().text(), "Field(plain) data was not found");
}

}  // namespace
}  // namespace quarrix
