/*
 * Runs `extract_text` on PDFs that `pdf_with_lines` builds in memory, on bytes that are no PDF,
 * and from several threads at once. Results are checked by searching for substrings, so spacing
 * and line breaks may vary. Poppler's messages are caught through the log capture.
 */
#include "src/platform/pdf/pdf_text.h"

#include <atomic>
#include <thread>
#include <vector>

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
    // The second line is drawn lower on the page, so its text must come later.
    EXPECT_LT(text->find("Hello"), text->find("中文"));
}

TEST(PdfText, RefusesBytesThatAreNoPdfAndLogsPopplersComplaintsAtDebug) {
    const quarrix::ScopedLogCapture capture;
    // Nothing at all, no PDF header, and a header followed by an object that breaks off.
    const std::string cases[] = {"", "garbage, not a PDF", "%PDF-1.7\n1 0 obj\n<<"};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        auto text = extract_text(bytes);
        ASSERT_FALSE(text.has_value());
        EXPECT_FALSE(text.error().message.empty());
    }
    // Checks the level and target of what was logged, without demanding that something was.
    for (const auto& line : capture.sink().lines()) {
        EXPECT_EQ(line.level, quarrix::Level::Debug) << line.message;
        EXPECT_EQ(line.target, "vorlix::platform::pdf");
    }
}

// Poppler's global state does not survive two documents at once; callers on several threads
// still each get their own document's text.
TEST(PdfText, ThreadsExtractAtTheSameTimeAndEachGetsItsOwnText) {
    constexpr int THREADS = 4;
    std::vector<std::string> documents;
    for (int t = 0; t < THREADS; ++t) {
        documents.push_back(testing::pdf_with_lines({"thread " + std::to_string(t), "线程"}));
    }
    std::atomic<int> wrong = 0;
    {
        // Leaving this scope joins the threads, so `wrong` is final when it is read below.
        std::vector<std::jthread> threads;
        for (int t = 0; t < THREADS; ++t) {
            // `t` is captured by value because the loop changes it while the threads run.
            threads.emplace_back([&, t] {
                for (int round = 0; round < 10; ++round) {
                    auto text = extract_text(documents[t]);
                    if (!text || text->find("thread " + std::to_string(t)) == std::string::npos) {
                        ++wrong;
                    }
                }
            });
        }
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vorlix::platform::pdf
