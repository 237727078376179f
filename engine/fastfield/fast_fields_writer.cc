/*
 * Sorts the fast fields of a schema into three lists of column writers, feeds them documents and
 * writes them out. from_schema fixes the lists and nothing here adds or removes a writer later, so
 * pointers from the lookup methods hold while the object stays in place. add_document gives every
 * writer exactly one more document, which keeps document i at the same position in all columns. It
 * works in two passes that share pending_ and must visit fields and values in the same order.
 * serialize hands the same document mapping to every column.
 */
#include "engine/fastfield/fast_fields_writer.h"

#include "engine/fastfield/fast_columns.h"
#include "engine/fastfield/fast_value.h"
#include "engine/schema/numeric_mapping.h"

namespace quarrix {

namespace {

// Linear search in one list. The return type follows the constness of the list, so one template
// serves both the const and the mutable lookups. A field whose writer sits in another list gives
// nullptr.
template <class Writers>
auto find_writer(Writers& writers, Field field) -> decltype(&writers.front()) {
    for (auto& writer : writers) {
        if (writer.field() == field) {
            return &writer;
        }
    }
    return nullptr;
}

}  // namespace

FastFieldsWriter FastFieldsWriter::from_schema(const Schema& schema) {
    FastFieldsWriter writers;
    for (size_t id = 0; id < schema.num_fields(); ++id) {
        const Field field(static_cast<uint32_t>(id));
        const FieldType& type = schema.get_field_entry(field).field_type();
        switch (fast_columns(type)) {
            case FastColumns::SingleValue: {
                // The mapped zero of the signed and float types, so that a missing value reads
                // back as 0, 0.0 or the epoch.
                const uint64_t missing = type.value_type() == Type::U64 ? 0 : HIGHEST_BIT;
                // Signed zero is stored as 2^63 and the smallest i64 as 0, so a plain 0 here would
                // make a missing signed value read back as the smallest one.
                writers.single_.emplace_back(field, missing);
                break;
            }
            case FastColumns::MultiValues:
                writers.multi_.emplace_back(field, false);
                break;
            case FastColumns::Facet:
                // The flag marks a facet writer. add_document opens documents in it but gives it
                // no values.
                writers.multi_.emplace_back(field, true);
                break;
            case FastColumns::Bytes:
                writers.bytes_.emplace_back(field);
                break;
            case FastColumns::None:
                break;
        }
    }
    return writers;
}

Result<void> FastFieldsWriter::add_document(const Document& document) {
    // Every value is mapped before any writer takes one, so that a refused document leaves
    // all columns as they were: single-valued values first, then the multi-valued ones.
    pending_.clear();
    // Adds exactly one entry per writer, with the missing value filling in for an absent field, so
    // the second pass can take one entry for each writer without looking at the document again.
    for (const IntFastFieldWriter& writer : single_) {
        const Value* value = document.get_first(writer.field());
        // A refused value returns from here with pending_ partly filled, which does no harm
        // because the next call clears it first.
        pending_.push_back(value != nullptr ? QX_TRY(value_to_u64(*value))
                                            : writer.missing_value());
    }
    for (const MultiValuedFastFieldWriter& writer : multi_) {
        if (writer.is_facet()) {
            continue;
        }
        for (const FieldValue& field_value : document.field_values()) {
            if (field_value.field == writer.field()) {
                pending_.push_back(QX_TRY(value_to_u64(field_value.value)));
            }
        }
    }

    // next walks pending_ in the order of the pass above. A document with 7 in the first of four
    // single-valued fields and 5, 3 in a multi-valued one gives six entries: 7, three missing
    // values, then 5 and 3 in mapped form. A change to the conditions of one pass has to be made
    // in the other too.
    size_t next = 0;
    for (IntFastFieldWriter& writer : single_) {
        writer.add_val(pending_[next++]);
    }
    for (MultiValuedFastFieldWriter& writer : multi_) {
        // Comes before the facet test, so that facet writers also open the document and the ids
        // added afterwards land in it.
        writer.next_doc();
        if (writer.is_facet()) {
            continue;
        }
        for (const FieldValue& field_value : document.field_values()) {
            if (field_value.field == writer.field()) {
                writer.add_val(pending_[next++]);
            }
        }
    }
    // Bytes need no mapping and cannot be refused, so they are absent from the first pass.
    for (BytesFastFieldWriter& writer : bytes_) {
        Bytes bytes;
        for (const FieldValue& field_value : document.field_values()) {
            if (field_value.field != writer.field()) {
                continue;
            }
            if (const auto value = field_value.value.as_bytes()) {
                bytes = *value;
                break;
            }
        }
        // Called with empty bytes when no value was found. Skipping the call would shift the bytes
        // of all later documents.
        writer.add_doc(bytes);
    }
    return {};
}

IntFastFieldWriter* FastFieldsWriter::get_field_writer(Field field) {
    return find_writer(single_, field);
}

const IntFastFieldWriter* FastFieldsWriter::get_field_writer(Field field) const {
    return find_writer(single_, field);
}

MultiValuedFastFieldWriter* FastFieldsWriter::get_multivalue_writer_mut(Field field) {
    return find_writer(multi_, field);
}

BytesFastFieldWriter* FastFieldsWriter::get_bytes_writer_mut(Field field) {
    return find_writer(bytes_, field);
}

size_t FastFieldsWriter::mem_usage() const {
    size_t total = 0;
    for (const IntFastFieldWriter& writer : single_) {
        total += writer.mem_usage();
    }
    for (const MultiValuedFastFieldWriter& writer : multi_) {
        total += writer.mem_usage();
    }
    for (const BytesFastFieldWriter& writer : bytes_) {
        total += writer.mem_usage();
    }
    return total;
}

Result<void, IoError> FastFieldsWriter::serialize(CompositeFastFieldSerializer& serializer,
                                                  const TermOrdinalMaps& term_ordinals,
                                                  std::optional<NewToOldDocIds> new_to_old) const {
    for (const IntFastFieldWriter& writer : single_) {
        QX_TRY(writer.serialize(serializer, new_to_old));
    }
    for (const MultiValuedFastFieldWriter& writer : multi_) {
        const auto map = term_ordinals.find(writer.field());
        // A field without an entry in the maps, such as a numeric one, is written with a null map.
        const TermOrdinalMap* field_map = map != term_ordinals.end() ? &map->second : nullptr;
        QX_TRY(writer.serialize(serializer, field_map, new_to_old));
    }
    for (const BytesFastFieldWriter& writer : bytes_) {
        QX_TRY(writer.serialize(serializer, new_to_old));
    }
    return {};
}

}  // namespace quarrix
