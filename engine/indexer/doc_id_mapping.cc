/*
 * Works out the document order a sort field asks for and keeps it as two tables, new id to old and
 * old id to new. get_doc_id_mapping_from_field finds the field's writer and reads sort values from
 * it, doc_id_mapping_from_sort_values sorts the documents by them, and from_new_id_to_old_id
 * builds the table back. The sorted list of old ids is itself the first table, as a document's
 * place in it is its new id.
 */
#include "engine/indexer/doc_id_mapping.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/panic.h"

namespace quarrix {

DocIdMapping DocIdMapping::from_new_id_to_old_id(std::vector<DocId> new_to_old) {
    std::vector<DocId> old_to_new;
    // An empty list has no largest element to read, so both tables stay empty.
    if (!new_to_old.empty()) {
        old_to_new.assign(static_cast<size_t>(*std::ranges::max_element(new_to_old)) + 1, 0);
        for (size_t new_doc = 0; new_doc < new_to_old.size(); ++new_doc) {
            // For {3, 1} the table has four entries and ends as {0, 1, 0, 0}: the 0 at old id 3 is
            // a real new id, those at 0 and 2 are only the filler.
            old_to_new[new_to_old[new_doc]] = static_cast<DocId>(new_doc);
        }
    }
    return DocIdMapping(std::move(new_to_old), std::move(old_to_new));
}

DocId DocIdMapping::get_old_doc_id(DocId new_doc) const {
    QX_CHECK(new_doc < new_to_old_.size(), "new doc id outside the mapping");
    return new_to_old_[new_doc];
}

DocId DocIdMapping::get_new_doc_id(DocId old_doc) const {
    QX_CHECK(old_doc < old_to_new_.size(), "old doc id outside the mapping");
    return old_to_new_[old_doc];
}

DocIdMapping doc_id_mapping_from_sort_values(DocId num_docs,
                                             const std::function<uint64_t(DocId)>& sort_value,
                                             Order order) {
    std::vector<std::pair<uint64_t, DocId>> pairs;
    pairs.reserve(num_docs);
    for (DocId doc = 0; doc < num_docs; ++doc) {
        // Each value is read once, up front, so the sort compares stored numbers without calling
        // sort_value again.
        pairs.emplace_back(sort_value(doc), doc);
    }
    // Stable in both directions: a descending order compares values the other way round
    // instead of reversing an ascending result, which would reverse the ties too.
    if (order == Order::Asc) {
        // The projection compares the value alone: {5, 3, 5, 1} gives documents 3, 1, 0, 2, with
        // the two fives left in order of addition.
        std::ranges::stable_sort(pairs, std::less<>{}, &std::pair<uint64_t, DocId>::first);
    } else {
        std::ranges::stable_sort(pairs, std::greater<>{}, &std::pair<uint64_t, DocId>::first);
    }
    std::vector<DocId> new_to_old;
    new_to_old.reserve(pairs.size());
    for (const auto& [value, doc] : pairs) {
        new_to_old.push_back(doc);
    }
    return DocIdMapping::from_new_id_to_old_id(std::move(new_to_old));
}

Result<DocIdMapping> get_doc_id_mapping_from_field(const IndexSortByField& sort_by_field,
                                                   const Schema& schema,
                                                   const FastFieldsWriter& fast_field_writers) {
    const std::optional<Field> field = schema.get_field(sort_by_field.field);
    if (!field) {
        return Err{QuarrixError::invalid_argument(
            fmt::format("field to sort index by not found: {}", debug_str(sort_by_field.field)))};
    }
    const IntFastFieldWriter* writer = fast_field_writers.get_field_writer(*field);
    if (writer == nullptr) {
        return Err{QuarrixError::invalid_argument(
            fmt::format("sort index by field is required to be a fast field {}",
                        debug_str(sort_by_field.field)))};
    }
    // The writer's value count serves as the number of documents, which relies on one value per
    // document, in order of addition.
    return doc_id_mapping_from_sort_values(
        static_cast<DocId>(writer->val_count()), [&](DocId doc) { return writer->get(doc); },
        sort_by_field.order);
}

}  // namespace quarrix
