/*
 * Pins down which JSON texts are refused, what an accepted text turns into, and how the errors are
 * worded. The parsing cases hand a text to parse_json_unique_keys and look at the value or at the
 * error's message. The reader case opens a parsed object and asks for keys of the wrong type, null
 * or absent, while the variant case needs no JSON at all, just a list of spellings.
 */
#include "engine/common/json.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

TEST(JsonTest, RefusesAKeyRepeatedInOneObject) {
    // The second text puts the repeat two levels down with another key between, so a check of the
    // outermost object or of neighbouring keys would miss it.
    const std::pair<std::string, std::string> refused[] = {
        {R"({"a": 1, "a": 2})", "duplicate field `a`"},
        {R"([{"x": {"b": true, "c": null, "b": false}}])", "duplicate field `b`"},
        // The duplicate comes before the syntax error, so it is the fault reported.
        {R"({"a": 1, "a": 2, )", "duplicate field `a`"},
    };
    for (const auto& [text, message] : refused) {
        SCOPED_TRACE(text);
        const auto result = parse_json_unique_keys(text);
        // ASSERT leaves the test here, since error() below has meaning only for a failed result.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, message);
    }
    // The same key in different objects is no duplicate.
    const auto accepted = parse_json_unique_keys(R"([{"a": 1}, {"a": {"a": 2}}])");
    ASSERT_TRUE(accepted.has_value());
    // The outer `a` is still open when the inner one is read, so seen keys have to be tracked per
    // object.
    EXPECT_EQ((*accepted)[1]["a"]["a"], 2);
}

TEST(JsonTest, KeepsKeyOrderAndReportsSyntaxErrorsWithTheirPosition) {
    const auto value = parse_json_unique_keys(R"({"b": 1, "a": 2})");
    ASSERT_TRUE(value.has_value());
    // A map sorted by key would dump `a` first.
    EXPECT_EQ(value->dump(), R"({"b":1,"a":2})");

    const auto broken = parse_json_unique_keys("{\n  \"a\": tru }");
    ASSERT_FALSE(broken.has_value());
    // rfind from position 0 can match only at index 0, which makes this a starts-with test; the
    // column is left open.
    EXPECT_EQ(broken.error().message.rfind("parse error at line 2, column ", 0), 0u)
        << broken.error().message;
    EXPECT_FALSE(parse_json_unique_keys("").has_value());
    EXPECT_FALSE(parse_json_unique_keys("{} {}").has_value());
}

// The parser itself stops at a NUL byte as at the end of the text, and would accept what
// follows it unread.
TEST(JsonTest, ANulByteIsRefusedWhereverItStands) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full literal length. A view made from a plain char pointer would end
    // at the NUL, and the first text would become the valid `{}`.
    for (const std::string_view text :
         {"{}\0"sv, "{\"a\": 1}\0{\"a\": 1}"sv, "[1,\0 2]"sv, "\0"sv, "\"a\0\""sv}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        const auto parsed = parse_json_unique_keys(text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().message.rfind("parse error at byte ", 0), 0u)
            << parsed.error().message;
    }
}

// nlohmann throws these as out_of_range, not parse_error; they once escaped as exceptions.
TEST(JsonTest, NumbersBeyondADoubleAreErrors) {
    // The largest finite double is about 1.8e308, so both exponents overflow, one on each side of
    // zero.
    for (const std::string_view text : {"[1e999]", R"({"max_doc": -2e400})"}) {
        SCOPED_TRACE(text);
        const auto parsed = parse_json_unique_keys(text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().message.rfind("number overflow parsing '", 0), 0u)
            << parsed.error().message;
    }
}

TEST(JsonTest, ObjectReaderNamesTheKeyAndTheRecord) {
    const auto value = parse_json_unique_keys(R"({"flag": "yes", "n": -1, "gone": null})").value();
    const JsonObjectReader reader = JsonObjectReader::open(value, "struct Thing").value();
    EXPECT_EQ(reader.required_bool("flag").error().message,
              "invalid type for field `flag` in struct Thing: string \"yes\", expected a boolean");
    // -1 is a JSON integer but no u64, so it counts as a wrong type.
    EXPECT_EQ(reader.required_u64("n").error().message,
              "invalid type for field `n` in struct Thing: integer `-1`, expected u64");
    EXPECT_EQ(reader.required_string("missing").error().message,
              "missing field `missing` in struct Thing");
    EXPECT_EQ(reader.optional("gone"), nullptr);
    EXPECT_EQ(reader.optional_bool("gone").value(), std::nullopt);
    EXPECT_EQ(
        JsonObjectReader::open(nlohmann::ordered_json::array(), "struct Thing").error().message,
        "invalid type: sequence, expected struct Thing");
}

TEST(JsonTest, UnknownVariantListsTheAcceptedSpellings) {
    constexpr std::array<std::string_view, 2> two = {"single", "multi"};
    constexpr std::array<std::string_view, 3> three = {"basic", "freq", "position"};
    EXPECT_EQ(json_variant_index("multi", two).value(), 1u);
    EXPECT_EQ(json_variant_index("many", two).error().message,
              "unknown variant `many`, expected `single` or `multi`");
    // `positions` is one letter longer than an accepted name: only exact spellings match.
    EXPECT_EQ(json_variant_index("positions", three).error().message,
              "unknown variant `positions`, expected one of `basic`, `freq`, `position`");
}

}  // namespace
}  // namespace quarrix
