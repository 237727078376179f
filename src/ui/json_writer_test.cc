/*
 * Pins the writer's output byte for byte: single strings are compared with what nlohmann's dump
 * produces, malformed UTF-8 with the exact error text, and nested rows with a literal document.
 * Where output is compared, error() is checked as well, because the bytes mean nothing once an
 * error is kept.
 */
#include "src/ui/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlix::ui {
namespace {

using namespace std::string_view_literals;

// A refused text fails the calling test here, but EXPECT does not stop it, so the output is still
// returned and compared.
std::string written(std::string_view text) {
    JsonWriter writer;
    writer.string(text);
    EXPECT_EQ(writer.error(), std::nullopt) << text;
    return writer.take();
}

TEST(JsonWriter, WritesTextsAsTheJsonLibraryDoes) {
    // The sv suffix keeps the text with an embedded NUL whole; a plain literal would be cut to
    // "nul " when its length is measured.
    const std::string_view texts[] = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        "\b\f\n\r\t",
        "nul \0 unit \x1f del \x7f"sv,
        "报告 Ünïcödé",
        "emoji \xF0\x9F\x98\x80 and U+10FFFF \xF4\x8F\xBF\xBF",
        "edge of the surrogates \xED\x9F\xBF and \xEE\x80\x80",
    };
    for (std::string_view text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(written(text), nlohmann::json(std::string(text)).dump());
    }
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
    // The index is that of the sequence's lead byte, even when a later byte is the wrong one: "bad
    // continuation " fills 0 to 16, so 0xE6 is reported at 17 although 0x41 breaks it.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a\xff", "invalid UTF-8 byte at index 1: 0xFF"},
        {"\x80", "invalid UTF-8 byte at index 0: 0x80"},
        {"overlong \xC0\xAF", "invalid UTF-8 byte at index 9: 0xC0"},
        {"overlong \xE0\x80\xAF", "invalid UTF-8 byte at index 9: 0xE0"},
        {"surrogate \xED\xA0\x80", "invalid UTF-8 byte at index 10: 0xED"},
        {"past U+10FFFF \xF4\x90\x80\x80", "invalid UTF-8 byte at index 14: 0xF4"},
        {"cut short \xE6\x8A", "invalid UTF-8 byte at index 10: 0xE6"},
        {"bad continuation \xE6\x8A\x41", "invalid UTF-8 byte at index 17: 0xE6"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(error);
        JsonWriter writer;
        writer.begin_array();
        writer.string("fine");
        writer.string(text);
        // A second bad text must leave the first error in place.
        writer.string("\xff later");
        writer.end_array();
        EXPECT_EQ(writer.error(), std::string(error));
    }
}

struct Row {
    std::string name;
    uint64_t size;
    bool is_dir;
    std::optional<std::string> snippet;
};

// Sits in Row's own namespace so that argument-dependent lookup finds it when the vector template
// is instantiated.
void write_json(JsonWriter& writer, const Row& row) {
    writer.begin_object();
    writer.field("name", row.name);
    writer.field("size", row.size);
    writer.field("is_dir", row.is_dir);
    writer.field("content_snippet", row.snippet);
    writer.end_object();
}

TEST(JsonWriter, SeparatesMembersAndElementsAtEveryDepth) {
    const std::vector<Row> rows = {{"a", 0, false, std::nullopt}, {"b", UINT64_MAX, true, "x"}};
    const std::vector<std::vector<std::string>> nested = {{}, {"p"}, {"q", "r"}};
    JsonWriter writer;
    writer.begin_object();
    writer.field("rows", rows);
    writer.field("empty", std::vector<Row>{});
    writer.field("nested", nested);
    // The smallest unsigned type must come out as the number 255, not as a character.
    writer.field("small", uint8_t{255});
    writer.end_object();
    ASSERT_EQ(writer.error(), std::nullopt);
    EXPECT_EQ(writer.take(),
              R"({"rows":[{"name":"a","size":0,"is_dir":false,"content_snippet":null},)"
              R"({"name":"b","size":18446744073709551615,"is_dir":true,"content_snippet":"x"}],)"
              R"("empty":[],"nested":[[],["p"],["q","r"]],"small":255})");
}

}  // namespace
}  // namespace vorlix::ui
