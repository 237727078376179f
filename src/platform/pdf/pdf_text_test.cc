#include "src/platform/pdf/pdf_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/common/log.h"

#include "src/platform/pdf/pdf_writer_testing.h"

namespace vorlix::platform::pdf {
namespace {

using ::testing::HasSubstr;

TEST(PdfText, ReadsTextThroughTheToUnicodeMapWithoutAFontProgram) {
    const std::string bytes = testing::pdf_with_lines({"Hello PDF", "中文文本"});
    auto text = extract_text(bytes);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_THAT(*text, HasSubstr("Hello PDF"));
    EXPECT_THAT(*text, HasSubstr("中文文本"));
    EXPECT_LT(text->find("Hello"), text->find("中文"));
}

TEST(PdfText, RefusesBytesThatAreNoPdfAndLogsPopplersComplaintsAtDebug) {
    const quarrix::ScopedLogCapture capture;
    const std::string cases[] = {"", "garbage, not a PDF", "%PDF-1.7\n1 0 obj\n<<"};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        auto text = extract_text(bytes);
        ASSERT_FALSE(text.has_value());
        EXPECT_FALSE(text.error().message.empty());
    }
    for (const auto& line : capture.sink().lines()) {
        EXPECT_EQ(line.level, quarrix::Level::Debug) << line.message;
        EXPECT_EQ(line.target, "vorlix::platform::pdf");
    }
}

}  // namespace
}  // namespace vorlix::platform::pdf
