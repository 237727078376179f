// Helpers shared by the field-norm tests: a `.fieldnorm` file written into memory and the
// columns read back from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/io.h"
#include "engine/fieldnorm/fieldnorm_readers.h"
#include "engine/fieldnorm/fieldnorms_writer.h"

namespace quarrix::fieldnorm_fixtures {

inline const TextFieldIndexing WITH_NORMS{IndexRecordOption::Position, true, "default"};

// Appends to a vector the test keeps after the serializer has consumed the writer; once
// `budget` bytes have gone through, fails every write.
class SharedVecWriter final : public TerminatingWrite {
  public:
    SharedVecWriter(std::shared_ptr<std::vector<uint8_t>> out, size_t budget)
        : out_(std::move(out)), budget_(budget) {}
    Result<size_t, IoError> write(Bytes bytes) override {
        if (out_->size() + bytes.size() > budget_) {
            return Err{IoError(IoErrorKind::Other, "disk full")};
        }
        out_->insert(out_->end(), bytes.begin(), bytes.end());
        return bytes.size();
    }
    Result<void, IoError> flush() override { return {}; }
    Result<void, IoError> terminate_ref() override { return {}; }

  private:
    std::shared_ptr<std::vector<uint8_t>> out_;
    size_t budget_;
};

// The file's body as the serializer writes it (the directory would append the footer), or
// the first error.
inline Result<std::vector<uint8_t>, IoError> try_serialize(
    const FieldNormsWriter& writer,
    std::optional<std::span<const DocId>> new_to_old,
    size_t budget = SIZE_MAX) {
    auto out = std::make_shared<std::vector<uint8_t>>();
    QX_TRY(writer.serialize(
        FieldNormsSerializer::from_write(std::make_unique<SharedVecWriter>(out, budget)),
        new_to_old));
    return *out;
}

inline std::vector<uint8_t> serialized(const FieldNormsWriter& writer,
                                       std::optional<std::span<const DocId>> new_to_old = {}) {
    auto written = try_serialize(writer, new_to_old);
    EXPECT_TRUE(written.has_value());
    return written.value_or(std::vector<uint8_t>{});
}

// The field's ids, document by document; none when the file has no column for it.
inline std::optional<std::vector<uint8_t>> column(const FieldNormReaders& readers, Field field) {
    const std::optional<FieldNormReader> reader = readers.get_field(field).value();
    if (!reader) {
        return std::nullopt;
    }
    std::vector<uint8_t> ids;
    for (DocId doc = 0; doc < reader->num_docs(); ++doc) {
        ids.push_back(reader->fieldnorm_id(doc));
    }
    return ids;
}

inline FieldNormReaders open_body(std::vector<uint8_t> body) {
    return FieldNormReaders::open(FileSlice::from_vec(std::move(body))).value();
}

}  // namespace quarrix::fieldnorm_fixtures
