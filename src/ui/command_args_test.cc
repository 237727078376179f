/*
 * Checks decode_args from the outside, by the values and the exact error texts it returns. The
 * first test sends one argument at a time through decode_one and compares it with a table of kinds
 * and JSON texts. The others call decode_args directly with several rules or with unusual
 * payloads, to pin the order of errors and the treatment of payloads that are not objects.
 * Changing the wording of an error in the decoder means changing the expected texts here too.
 */
#include "src/ui/command_args.h"

#include <gtest/gtest.h>

#include "src/ui/app_handle.h"

namespace vorlix::ui {
namespace {

using Json = nlohmann::json;

// Fills in the pure virtual methods with inert bodies, because decode_args needs a handle to refer
// to; these tests only ever compare its address.
class NoApp final : public AppHandle {
  public:
    std::string package_version() const override { return "0.0.0"; }
    void emit_all(std::string_view, std::string_view) override {}
    void show_main_window() override {}
    bool is_window_visible() override { return false; }
    void copy_to_clipboard(std::string_view) override {}
};

// Decodes one argument `value` (JSON text; empty for an absent key) of the given kind.
quarrix::Result<ArgValue, std::string> decode_one(ArgKind kind, std::string_view value) {
    // Lives only for this call, so the helper suits the kinds read from JSON; a decoded App
    // pointer would outlast its target.
    NoApp app;
    const ArgRule rule{"pageNo", kind};
    Json args = Json::object();
    // An empty JSON string is still two quote characters here, so it cannot be mistaken for the
    // absent key.
    if (!value.empty()) {
        args["pageNo"] = Json::parse(value);
    }
    auto values = decode_args("search_local_paginated", {&rule, 1}, CallArgs(args), app);
    if (!values) {
        return quarrix::Err{values.error()};
    }
    // Success yields one value per rule, so with one rule index 0 exists.
    return values->at(0);
}

TEST(DecodeArgs, AcceptsEachKindsRangeAndRefusesEverythingElse) {
    const std::string prefix = "argument `pageNo` of `search_local_paginated`: ";
    const std::string missing = prefix + "missing required key";
    struct Case {
        ArgKind kind;
        std::string_view json;
        std::optional<ArgValue> value;  // nothing: the error below
        std::string error;
    };
    // The rows sit on the edges of each range. 18446744073709551615 is 2^64 - 1, the last integer
    // kept whole; one more is parsed as a floating-point number and refused, which is why its
    // error shows 1.8446744073709552e+19. For a required kind, null and an absent key give the
    // same error.
    const Case cases[] = {
        {ArgKind::Text, R"("")", ArgValue(std::string()), ""},
        {ArgKind::Text, R"("kw")", ArgValue(std::string("kw")), ""},
        {ArgKind::Text, "1", std::nullopt, prefix + "expected a string, found 1"},
        {ArgKind::Text, "null", std::nullopt, missing},
        {ArgKind::Text, "", std::nullopt, missing},
        {ArgKind::Count, "0", ArgValue(uint64_t{0}), ""},
        {ArgKind::Count, "-0", ArgValue(uint64_t{0}), ""},
        {ArgKind::Count, "18446744073709551615", ArgValue(UINT64_MAX), ""},
        {ArgKind::Count, "1.0", std::nullopt, prefix + "expected an unsigned integer, found 1.0"},
        {ArgKind::Count, "1e2", std::nullopt, prefix + "expected an unsigned integer, found 100.0"},
        {ArgKind::Count, "-1", std::nullopt, prefix + "expected an unsigned integer, found -1"},
        {ArgKind::Count, "18446744073709551616", std::nullopt,
         prefix + "expected an unsigned integer, found 1.8446744073709552e+19"},
        {ArgKind::Count, R"("1")", std::nullopt,
         prefix + "expected an unsigned integer, found a string"},
        {ArgKind::Count, "true", std::nullopt, prefix + "expected an unsigned integer, found true"},
        {ArgKind::SmallCount, "255", ArgValue(uint8_t{255}), ""},
        {ArgKind::SmallCount, "256", std::nullopt,
         prefix + "expected an integer from 0 to 255, found 256"},
        {ArgKind::SmallCount, "-1", std::nullopt,
         prefix + "expected an integer from 0 to 255, found -1"},
        {ArgKind::SmallCount, "1.5", std::nullopt,
         prefix + "expected an integer from 0 to 255, found 1.5"},
        {ArgKind::Flag, "false", ArgValue(false), ""},
        {ArgKind::Flag, R"("true")", std::nullopt, prefix + "expected a boolean, found a string"},
        {ArgKind::Flag, "0", std::nullopt, prefix + "expected a boolean, found 0"},
        {ArgKind::Flag, "[]", std::nullopt, prefix + "expected a boolean, found an array"},
        {ArgKind::OptionalFlag, "null", ArgValue(std::optional<bool>()), ""},
        {ArgKind::OptionalFlag, "", ArgValue(std::optional<bool>()), ""},
        {ArgKind::OptionalFlag, "true", ArgValue(std::optional<bool>(true)), ""},
        {ArgKind::OptionalFlag, R"("true")", std::nullopt,
         prefix + "expected a boolean, found a string"},
        {ArgKind::OptionalText, "", ArgValue(std::optional<std::string>()), ""},
        {ArgKind::OptionalText, R"("pdf")", ArgValue(std::optional<std::string>("pdf")), ""},
        {ArgKind::OptionalText, "{}", std::nullopt, prefix + "expected a string, found an object"},
        {ArgKind::OptionalCount, "", ArgValue(std::optional<uint64_t>()), ""},
        {ArgKind::OptionalCount, "7", ArgValue(std::optional<uint64_t>(7)), ""},
        {ArgKind::OptionalCount, "-7", std::nullopt,
         prefix + "expected an unsigned integer, found -7"},
    };
    for (const Case& c : cases) {
        // Names the failing row by the kind's position in ArgKind, Text being 0, and its JSON
        // text.
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.json);
        auto decoded = decode_one(c.kind, c.json);
        if (c.value) {
            // ASSERT leaves the test on failure, so the value below is never read from an error
            // result.
            ASSERT_TRUE(decoded.has_value()) << decoded.error();
            // Variants are equal only when both the alternative and the value match: a uint64_t 7
            // would not pass for an optional holding 7.
            EXPECT_EQ(*decoded, *c.value);
        } else {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error(), c.error);
        }
    }
}

TEST(DecodeArgs, ReportsTheFirstFailingArgumentInDeclaredOrder) {
    NoApp app;
    const ArgRule rules[] = {
        {"kw", ArgKind::Text}, {"pageNo", ArgKind::Count}, {"pageSize", ArgKind::Count}};
    // Each object breaks the rules in a different place. The rows with page_no and PageNo show
    // that keys are matched exactly, and in the last one both pageNo and pageSize are wrong but
    // only pageNo is reported.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({})", "argument `kw` of `s`: missing required key"},
        {R"({"kw":"a","page_no":1,"pageSize":1})",
         "argument `pageNo` of `s`: missing required key"},
        {R"({"kw":"a","PageNo":1,"pageSize":1})", "argument `pageNo` of `s`: missing required key"},
        {R"({"kw":"a","pageNo":1.0,"pageSize":"x"})",
         "argument `pageNo` of `s`: expected an unsigned integer, found 1.0"},
    };
    for (const auto& [json, error] : cases) {
        SCOPED_TRACE(json);
        auto values = decode_args("s", rules, CallArgs(Json::parse(json)), app);
        ASSERT_FALSE(values.has_value());
        EXPECT_EQ(values.error(), error);
    }
    // The key x has no rule, so it is never looked up and causes no error; the values follow the
    // order of the rules.
    auto values = decode_args(
        "s", rules, CallArgs(Json::parse(R"({"kw":"a","pageNo":2,"pageSize":3,"x":[1]})")), app);
    ASSERT_TRUE(values.has_value()) << values.error();
    EXPECT_EQ(*values, (std::vector<ArgValue>{std::string("a"), uint64_t{2}, uint64_t{3}}));
}

TEST(DecodeArgs, ArgumentsThatAreNotAnObjectFailAtTheFirstJsonArgument) {
    NoApp app;
    // The handle comes first and decodes without the payload, so the error must name username, the
    // first argument that needs JSON.
    const ArgRule rules[] = {{"", ArgKind::App}, {"username", ArgKind::Text}};
    const std::pair<CallArgs, std::string_view> cases[] = {
        {CallArgs(RawBytes{"\x01\x02"}), "raw bytes"},
        {CallArgs(Json::parse("[1]")), "an array"},
        {CallArgs(Json::parse("\"x\"")), "a JSON value that is not an object"},
    };
    for (const auto& [args, found] : cases) {
        SCOPED_TRACE(found);
        auto values = decode_args("upload_logs", rules, args, app);
        ASSERT_FALSE(values.has_value());
        EXPECT_EQ(values.error(),
                  std::string("argument `username` of `upload_logs`: expected a JSON object of "
                              "arguments, found ") +
                      std::string(found));
    }
}

TEST(DecodeArgs, CommandsWithoutJsonArgumentsIgnoreThePayload) {
    NoApp app;
    const ArgRule rules[] = {{"", ArgKind::App}};
    // Raw bytes, null and an object with an unknown key: three payloads that must all give the
    // same result, since no rule reads them.
    const CallArgs payloads[] = {CallArgs(RawBytes{"abc"}), CallArgs(Json()),
                                 CallArgs(Json::parse(R"({"x":1})"))};
    for (const CallArgs& args : payloads) {
        auto values = decode_args("get_app_version", rules, args, app);
        ASSERT_TRUE(values.has_value()) << values.error();
        // Compares pointers, so the value must be the very handle passed in.
        EXPECT_EQ(*values, std::vector<ArgValue>{&app});
    }
}

}  // namespace
}  // namespace vorlix::ui
