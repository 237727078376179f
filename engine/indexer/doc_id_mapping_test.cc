#include "engine/indexer/doc_id_mapping.h"

#include <vector>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

using Ids = std::vector<DocId>;

Ids to_vec(std::span<const DocId> ids) {
    return Ids(ids.begin(), ids.end());
}

TEST(DocIdMapping, OldToNewInvertsNewToOld) {
    const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({2, 0, 1});
    EXPECT_EQ(to_vec(mapping.old_to_new()), (Ids{1, 2, 0}));
    for (DocId new_doc = 0; new_doc < 3; ++new_doc) {
        EXPECT_EQ(mapping.get_new_doc_id(mapping.get_old_doc_id(new_doc)), new_doc);
    }

    const DocIdMapping empty = DocIdMapping::from_new_id_to_old_id({});
    EXPECT_TRUE(empty.is_empty());
    EXPECT_TRUE(empty.old_to_new().empty());

    // Old ids that are not mapped (the merge side drops deleted documents) read as 0.
    const DocIdMapping sparse = DocIdMapping::from_new_id_to_old_id({3, 1});
    EXPECT_EQ(to_vec(sparse.old_to_new()), (Ids{0, 1, 0, 0}));
}

TEST(DocIdMapping, SortValuesOrderDocumentsAndTiesKeepTheirOrderBothWays) {
    struct Case {
        std::vector<uint64_t> values;
        Order order;
        Ids new_to_old;
    };
    const Case cases[] = {
        {{5, 3, 5, 1}, Order::Asc, {3, 1, 0, 2}},
        {{5, 3, 5, 1}, Order::Desc, {0, 2, 1, 3}},
        {{7, 7, 7}, Order::Desc, {0, 1, 2}},
        {{}, Order::Asc, {}},
        // Unsigned order: the mapped form of negative numbers sorts below the rest.
        {{UINT64_MAX, 0, 1}, Order::Asc, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values) +
                     (c.order == Order::Asc ? " asc" : " desc"));
        const DocIdMapping mapping = doc_id_mapping_from_sort_values(
            static_cast<DocId>(c.values.size()), [&](DocId doc) { return c.values[doc]; },
            c.order);
        EXPECT_EQ(to_vec(mapping.new_to_old()), c.new_to_old);
    }
}

}  // namespace
}  // namespace quarrix
