/*
 * Opens the composite table once, then on each lookup resolves the field id to its sub-file and
 * moves the bytes into a reader, keeping an absent column apart from a failed read.
 */
#include "engine/fieldnorm/fieldnorm_readers.h"

namespace quarrix {

Result<FieldNormReaders> FieldNormReaders::open(const FileSlice& file) {
    CompositeFile data = QX_TRY(CompositeFile::open(file));
    return FieldNormReaders(std::make_shared<const CompositeFile>(std::move(data)));
}

Result<std::optional<FieldNormReader>> FieldNormReaders::get_field(Field field) const {
    const std::optional<FileSlice> slice = data_->open_read(field.field_id());
    if (!slice) {
        return std::nullopt;
    }
    OwnedBytes bytes = QX_TRY(slice->read_bytes());
    return FieldNormReader::from_bytes(std::move(bytes));
}

}  // namespace quarrix
