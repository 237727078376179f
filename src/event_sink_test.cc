/*
 * Compares payload_json with exact strings: Chinese text stays unescaped, quotes and line breaks
 * are escaped, and the stray byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8.
 */
#include "src/event_sink.h"

#include <gtest/gtest.h>

namespace vorlix::event_sink {
namespace {

TEST(EventSinkTest, PayloadIsCompactJsonWithTheOneKeyMessage) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"({"message":""})"},
        {"重新索引已开始", R"({"message":"重新索引已开始"})"},
        {"say \"hi\"\n", R"({"message":"say \"hi\"\n"})"},
        {"bad\xFF", "{\"message\":\"bad\xEF\xBF\xBD\"}"},
    };
    for (const auto& [message, json] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(payload_json(Payload{message}), json);
    }
}

}  // namespace
}  // namespace vorlix::event_sink
