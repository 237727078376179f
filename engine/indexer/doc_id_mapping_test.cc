/*
 * Checks the id tables against small orders worked out by hand. The first test covers the
 * inversion of a new-to-old list, the second the order made from plain sort values, and the third
 * the whole path from a schema and a fast-field writer, including the errors for fields that
 * cannot be sorted by.
 */
#include "engine/indexer/doc_id_mapping.h"

#include <vector>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

using Ids = std::vector<DocId>;

// A span has no equality operator, so the ids are copied into a vector that can be compared and
// printed.
Ids to_vec(std::span<const DocId> ids) {
    return Ids(ids.begin(), ids.end());
}

TEST(DocIdMapping, OldToNewInvertsNewToOld) {
    const DocIdMapping mapping = DocIdMapping::from_new_id_to_old_id({2, 0, 1});
    // New document 0 is old 2, new 1 is old 0 and new 2 is old 1; read the other way, old 0, 1 and
    // 2 become 1, 2 and 0.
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
    // In the descending case documents 0 and 2 share the value 5 and stay in that order; reversing
    // the ascending result {3, 1, 0, 2} would give {2, 0, 1, 3} instead.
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
            static_cast<DocId>(c.values.size()), [&](DocId doc) { return c.values[doc]; }, c.order);
        EXPECT_EQ(to_vec(mapping.new_to_old()), c.new_to_old);
    }
}

TEST(DocIdMapping, FromTheSortFieldsFastFieldWriter) {
    SchemaBuilder builder;
    // The three fields cover one outcome each: `score` has a single-valued writer, `tags` is fast
    // but multi-valued, and `plain` is not fast. The last two must fail with the same message.
    const Field score = builder.add_field(
        FieldEntry::new_i64("score", NumericOptions{.fast = Cardinality::SingleValue}));
    builder.add_field(
        FieldEntry::new_i64("tags", NumericOptions{.fast = Cardinality::MultiValues}));
    builder.add_field(FieldEntry::new_i64("plain", NumericOptions{.indexed = true}));
    const Schema schema = std::move(builder).build();
    FastFieldsWriter writers = FastFieldsWriter::from_schema(schema);
    // A document without a value sorts as the missing value, the mapped 0.
    for (const std::optional<int64_t> value :
         {std::optional<int64_t>(3), std::optional<int64_t>(), std::optional<int64_t>(-2)}) {
        Document doc;
        if (value) {
            doc.add_field_value(score, Value::i64(*value));
        }
        ASSERT_TRUE(writers.add_document(doc).has_value());
    }

    const auto mapping =
        get_doc_id_mapping_from_field(IndexSortByField{"score", Order::Desc}, schema, writers);
    ASSERT_TRUE(mapping.has_value()) << mapping.error().display();
    // The values are 3, none and −2, so the document without a value lands between the positive
    // and the negative one.
    EXPECT_EQ(to_vec(mapping->new_to_old()), (Ids{0, 1, 2}));
    const auto ascending =
        get_doc_id_mapping_from_field(IndexSortByField{"score", Order::Asc}, schema, writers);
    // All three sort values differ, so ascending is the exact reverse, with −2 from document 2
    // first.
    EXPECT_EQ(to_vec(ascending->new_to_old()), (Ids{2, 1, 0}));

    const std::pair<std::string, std::string> failures[] = {
        {"missing", "field to sort index by not found: \"missing\""},
        {"tags", "sort index by field is required to be a fast field \"tags\""},
        {"plain", "sort index by field is required to be a fast field \"plain\""},
    };
    for (const auto& [name, text] : failures) {
        SCOPED_TRACE(name);
        const auto failed =
            get_doc_id_mapping_from_field(IndexSortByField{name, Order::Asc}, schema, writers);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().kind(), QuarrixError::Kind::InvalidArgument);
        // The full text is compared, since the quotes around the field name are part of the
        // message.
        EXPECT_EQ(failed.error().text(), text);
    }
}

}  // namespace
}  // namespace quarrix
