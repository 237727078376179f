/*
 * Serves each document's bytes as a slice of one buffer that is read whole when the reader is
 * opened. Offsets are not examined at opening but on each lookup.
 */
#include "engine/fastfield/multivalue_reader.h"

#include <fmt/format.h>

#include "engine/core/error.h"

namespace quarrix {

Result<BytesFastFieldReader> BytesFastFieldReader::open(DynamicFastFieldReader<uint64_t> idx_reader,
                                                        const FileSlice& values_file) {
    OwnedBytes values = QX_TRY(values_file.read_bytes());
    return BytesFastFieldReader(std::move(idx_reader), std::move(values));
}

Result<Bytes> BytesFastFieldReader::get_bytes(DocId doc) const {
    const uint64_t start = idx_reader_.get(doc);
    // Widened before adding, so the largest DocId does not wrap round to document 0.
    const uint64_t end = idx_reader_.column().get_u64(uint64_t{doc} + 1);
    // The order check comes first in importance: without it, end - start would wrap to a huge
    // length.
    if (end < start || end > values_.len()) {
        return Err{QuarrixError::data_corruption(
            fmt::format("bytes fast field offsets {}..{} for document {} outside its {} bytes",
                        start, end, doc, values_.len()))};
    }
    return values_.as_slice().subspan(start, end - start);
}

}  // namespace quarrix
