/*
 * Gives each field its own sub-file of one composite file: a column is written whole and flushed,
 * and the table that locates the columns follows on close.
 */
#include "engine/fieldnorm/fieldnorms_serializer.h"

namespace quarrix {

FieldNormsSerializer FieldNormsSerializer::from_write(std::unique_ptr<TerminatingWrite> writer) {
    return FieldNormsSerializer(CompositeWrite(std::move(writer)));
}

Result<void, IoError> FieldNormsSerializer::serialize_field(Field field, Bytes fieldnorm_ids) {
    CompositeWriter& writer = composite_.for_field(field.field_id());
    QX_TRY(writer.write_all(fieldnorm_ids));
    return writer.flush();
}

Result<void, IoError> FieldNormsSerializer::close() && {
    return std::move(composite_).close();
}

}  // namespace quarrix
