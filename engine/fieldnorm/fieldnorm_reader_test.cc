/*
 * Checks both forms of a field-norm reader: one with a byte per document, and one that repeats a
 * single id over a given document count.
 */
#include "engine/fieldnorm/fieldnorm_reader.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

TEST(FieldNormReaderTest, BytesFormAnswersPerDocument) {
    const FieldNormReader reader =
        FieldNormReader::from_bytes(OwnedBytes::from_vec(std::vector<uint8_t>{0, 41, 255}));
    EXPECT_EQ(reader.num_docs(), 3u);
    EXPECT_EQ(reader.fieldnorm_id(1), 41);
    EXPECT_EQ(reader.fieldnorm(1), 42u);
    EXPECT_EQ(reader.fieldnorm(2), 2013265944u);
    EXPECT_EQ(reader.fieldnorm(0), 0u);
    // Three bytes make documents 0 to 2 valid, so 3 is the first one refused, with a panic.
    EXPECT_THROW(reader.fieldnorm_id(3), Panic);
}

TEST(FieldNormReaderTest, ConstantFormAnswersTheSameForEveryDocument) {
    const FieldNormReader reader = FieldNormReader::constant(100, 1, 1);
    EXPECT_EQ(reader.num_docs(), 100u);
    for (const DocId doc : {0u, 57u, 99u}) {
        EXPECT_EQ(reader.fieldnorm_id(doc), 1);
        EXPECT_EQ(reader.fieldnorm(doc), 1u);
    }
}

}  // namespace
}  // namespace quarrix
