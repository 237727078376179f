/*
 * Builds the two kinds of norm reader and decodes ids to token counts, keeping the failure path
 * out of the inline lookups.
 */
#include "engine/fieldnorm/fieldnorm_reader.h"

#include "engine/common/panic.h"
#include "engine/fieldnorm/fieldnorm_code.h"

namespace quarrix {

FieldNormReader FieldNormReader::from_bytes(OwnedBytes data) {
    // Checked before the cast, which would otherwise drop the high bits and give too small a
    // document count.
    QX_CHECK(data.len() <= UINT32_MAX, "field norms of more than 2^32 documents");
    const auto num_docs = static_cast<uint32_t>(data.len());
    return FieldNormReader(std::move(data), false, num_docs, 0, 0);
}

FieldNormReader FieldNormReader::constant(uint32_t num_docs,
                                          uint8_t fieldnorm_id,
                                          uint32_t fieldnorm) {
    return FieldNormReader(OwnedBytes(), true, num_docs, fieldnorm_id, fieldnorm);
}

void FieldNormReader::beyond_the_segment() {
    panic("field norm asked for a document beyond the segment");
}

uint32_t FieldNormReader::fieldnorm(DocId doc) const {
    // A constant reader has no bytes to index and answers for any document, without a bounds
    // check.
    if (is_constant_) {
        return constant_fieldnorm_;
    }
    return id_to_fieldnorm(fieldnorm_id(doc));
}

}  // namespace quarrix
