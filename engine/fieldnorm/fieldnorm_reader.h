// Read access to one field's norms: the field's bytes of the `.fieldnorm` file, one id per
// document, or a constant norm for every document (for fields that keep none).
#pragma once

#include <cstdint>

#include "engine/common/owned_bytes.h"

namespace quarrix {

using DocId = uint32_t;

// Copies share the bytes.
class FieldNormReader {
  public:
    // Byte d is the field-norm id of document d.
    static FieldNormReader from_bytes(OwnedBytes data);
    static FieldNormReader constant(uint32_t num_docs, uint8_t fieldnorm_id, uint32_t fieldnorm);

    // A document at or beyond num_docs() of a reader over bytes stops the thread. Inline:
    // scorers ask once per document.
    uint8_t fieldnorm_id(DocId doc) const {
        if (is_constant_) {
            return constant_id_;
        }
        if (doc >= num_docs_) [[unlikely]] {
            beyond_the_segment();
        }
        return data_.data()[doc];
    }
    // For reading the ids of many documents up to `last` without a check each: the ids by
    // document, once `last` is checked as fieldnorm_id checks it; null for a constant reader.
    const uint8_t* ids_through(DocId last) const {
        if (is_constant_) {
            return nullptr;
        }
        if (last >= num_docs_) [[unlikely]] {
            beyond_the_segment();
        }
        return data_.data();
    }
    uint32_t fieldnorm(DocId doc) const;
    uint32_t num_docs() const { return num_docs_; }

  private:
    [[noreturn]] static void beyond_the_segment();

    FieldNormReader(OwnedBytes data,
                    bool is_constant,
                    uint32_t num_docs,
                    uint8_t constant_id,
                    uint32_t constant_fieldnorm)
        : data_(std::move(data)),
          is_constant_(is_constant),
          num_docs_(num_docs),
          constant_id_(constant_id),
          constant_fieldnorm_(constant_fieldnorm) {}

    OwnedBytes data_;
    bool is_constant_;
    uint32_t num_docs_;
    uint8_t constant_id_;
    uint32_t constant_fieldnorm_;
};

}  // namespace quarrix
