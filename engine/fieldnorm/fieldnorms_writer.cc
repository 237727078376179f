/*
 * Grows one byte column per field that keeps norms, using id 0 wherever a document had no value,
 * and writes the columns in field-id order. A writer is made from the schema, fed documents in
 * increasing order, filled up to the document count so that the columns reach equal length, and
 * then serialized. Fields without norms are empty optionals, which these steps skip.
 */
#include "engine/fieldnorm/fieldnorms_writer.h"

#include "engine/common/panic.h"
#include "engine/fieldnorm/fieldnorm_code.h"

namespace quarrix {

namespace {

// A segment's documents rarely stop short of this; reserving it spares the first regrowths.
constexpr size_t INITIAL_CAPACITY = 1000;

}  // namespace

std::vector<Field> FieldNormsWriter::fields_with_fieldnorm(const Schema& schema) {
    std::vector<Field> fields;
    const std::vector<FieldEntry>& entries = schema.fields();
    for (size_t id = 0; id < entries.size(); ++id) {
        if (entries[id].has_fieldnorms()) {
            fields.emplace_back(static_cast<uint32_t>(id));
        }
    }
    return fields;
}

FieldNormsWriter FieldNormsWriter::for_schema(const Schema& schema) {
    std::vector<std::optional<std::vector<uint8_t>>> fieldnorm_ids(schema.num_fields());
    for (const Field field : fields_with_fieldnorm(schema)) {
        // Creating the column here, even if nothing is ever recorded, is what gives the field a
        // sub-file later.
        fieldnorm_ids[field.field_id()].emplace().reserve(INITIAL_CAPACITY);
    }
    return FieldNormsWriter(std::move(fieldnorm_ids));
}

void FieldNormsWriter::record(DocId doc, Field field, uint32_t token_count) {
    if (field.field_id() >= fieldnorm_ids_.size() || !fieldnorm_ids_[field.field_id()]) {
        return;
    }
    std::vector<uint8_t>& ids = *fieldnorm_ids_[field.field_id()];
    // The size is one past the last recorded document: after document 2 it is 3, the lowest id
    // still accepted. The check also keeps the resize from shrinking the column.
    QX_CHECK(ids.size() <= doc, "Cannot register a given fieldnorm twice");
    ids.resize(doc, 0);
    ids.push_back(fieldnorm_to_id(token_count));
}

void FieldNormsWriter::fill_up_to_max_doc(DocId max_doc) {
    for (auto& ids : fieldnorm_ids_) {
        if (ids && ids->size() < max_doc) {
            ids->resize(max_doc, 0);
        }
    }
}

size_t FieldNormsWriter::mem_usage() const {
    size_t usage = 0;
    for (const auto& ids : fieldnorm_ids_) {
        if (ids) {
            usage += ids->capacity();
        }
    }
    return usage;
}

Result<void, IoError> FieldNormsWriter::serialize(
    FieldNormsSerializer serializer, std::optional<std::span<const DocId>> new_to_old) const {
    std::vector<uint8_t> remapped;
    for (size_t id = 0; id < fieldnorm_ids_.size(); ++id) {
        if (!fieldnorm_ids_[id]) {
            continue;
        }
        const std::vector<uint8_t>& ids = *fieldnorm_ids_[id];
        // A view, not a copy: the vector behind it, recorded or remapped, must stay unchanged
        // until the field has been serialized.
        Bytes column = ids;
        if (new_to_old) {
            remapped.clear();
            remapped.reserve(new_to_old->size());
            for (const DocId old_doc : *new_to_old) {
                QX_CHECK(old_doc < ids.size(),
                         "document id mapping names a document beyond the recorded norms");
                remapped.push_back(ids[old_doc]);
            }
            column = remapped;
        }
        QX_TRY(serializer.serialize_field(Field(static_cast<uint32_t>(id)), column));
    }
    return std::move(serializer).close();
}

}  // namespace quarrix
