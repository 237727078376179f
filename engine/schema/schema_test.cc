/*
 * Exercises the schema along three lines: ids and name lookup through SchemaBuilder, the
 * properties FieldType derives from its options, and the JSON form in both directions. Read tests
 * go through read_schema, so refusals by the parser and by Schema::from_json arrive as the same
 * error type. Table rows are labelled with SCOPED_TRACE; JSON text and error messages are compared
 * exactly, so key order and wording are part of what is fixed.
 */
#include "engine/schema/schema.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

using Json = nlohmann::ordered_json;

// Takes the two steps from_json expects of a caller: parse with duplicate keys refused, then read.
// An error from either step is returned as it is.
Result<Schema, JsonError> read_schema(std::string_view text) {
    const Json json = QX_TRY(parse_json_unique_keys(text));
    return Schema::from_json(json);
}

// One entry array around the given options.
std::string entry_json(std::string_view type, std::string_view options) {
    // Both arguments are pasted in unescaped, so the options can be a list or hold a duplicate key
    // that no Json value could carry.
    return "[{\"name\": \"f\", \"type\": \"" + std::string(type) +
           "\", \"options\": " + std::string(options) + "}]";
}

const TextFieldIndexing POSITIONS{IndexRecordOption::Position, true, "default"};

TEST(SchemaTest, FieldIdsFollowAdditionAndARepeatedNameLeadsToTheLatest) {
    SchemaBuilder builder;
    EXPECT_EQ(builder.add_text_field("a", TextOptions{.stored = true}), Field(0));
    EXPECT_EQ(builder.add_field(FieldEntry::new_u64("b", NumericOptions{.indexed = true})),
              Field(1));
    // Two entries came before, so the repeated name still gets the new id 2 and does not reuse 0.
    EXPECT_EQ(builder.add_text_field("a", TextOptions{.indexing = POSITIONS}), Field(2));
    // build takes an rvalue and moves the content out, so the builder is spent from here on.
    const Schema schema = std::move(builder).build();

    ASSERT_EQ(schema.num_fields(), 3u);
    EXPECT_EQ(schema.get_field("a"), Field(2));
    EXPECT_EQ(schema.get_field("b"), Field(1));
    EXPECT_EQ(schema.get_field("A"), std::nullopt);
    EXPECT_EQ(schema.get_field("c"), std::nullopt);
    // Entry 0 is still the first "a", stored and not indexed. Had the second one, indexed and not
    // stored, replaced it, both checks would fail.
    EXPECT_TRUE(schema.get_field_entry(Field(0)).is_stored());
    EXPECT_FALSE(schema.get_field_entry(Field(0)).is_indexed());
    EXPECT_EQ(schema.get_field_name(Field(1)), "b");

    // Copies share the content.
    const Schema copy = schema;
    // Compares addresses, not contents: an equal but separate list would fail.
    EXPECT_EQ(&copy.fields(), &schema.fields());
}

// Names are checked where code creates an entry through a factory. Names of the same kind read
// from JSON are accepted, as ReadingKeepsNamesAsStoredWithTheirIds shows.
TEST(SchemaTest, InvalidFieldNamesStopTheCaller) {
    for (const std::string name : {"", "-title"}) {
        SCOPED_TRACE(name);
        try {
            FieldEntry::new_text(name, TextOptions{});
            // Reached only when no exception was thrown; FAIL records the failure and returns from
            // the test, so the remaining names are not tried.
            FAIL() << "no panic";
        } catch (const Panic& panic) {
            EXPECT_EQ(panic.message(), "assertion failed: is_valid_field_name(&field_name)");
        }
        EXPECT_THROW(FieldEntry::new_bytes(name, BytesOptions{}), Panic);
    }
    // A hyphen is refused at the start of a name but allowed inside it.
    EXPECT_TRUE(is_valid_field_name("a-b"));
}

// Each row pairs a field type with what its accessors should report, which can differ from the
// options given. A facet with only `stored` set is still indexed with basic records, fast and
// multi-valued; JSON objects report no norms even when their indexing has them on.
TEST(SchemaTest, DerivedPropertiesFollowTheKindAndOptions) {
    struct Case {
        std::string label;
        FieldType type;
        // Empty means not indexed; the expected is_indexed is taken from it.
        std::optional<IndexRecordOption> record;
        // What has_fieldnorms should return, not the option: the i64 row sets fieldnorms without
        // indexing and expects false.
        bool fieldnorms;
        bool stored;
        bool fast;
        // Separate from `fast` because a bytes field can be fast and still have no cardinality.
        std::optional<Cardinality> cardinality;
    };
    const auto basic = IndexRecordOption::Basic;
    const Case cases[] = {
        {"text not indexed", FieldType::text({.stored = true}), {}, false, true, false, {}},
        {"text with positions",
         FieldType::text({.indexing = POSITIONS}),
         IndexRecordOption::Position,
         true,
         false,
         false,
         {}},
        {"text without norms",
         FieldType::text({.indexing = TextFieldIndexing{IndexRecordOption::Freq, false, "raw"}}),
         IndexRecordOption::Freq,
         false,
         false,
         false,
         {}},
        {"u64 indexed",
         FieldType::u64({.indexed = true, .fieldnorms = true}),
         basic,
         true,
         false,
         false,
         {}},
        {"i64 norms without index",
         FieldType::i64({.indexed = false, .fieldnorms = true}),
         {},
         false,
         false,
         false,
         {}},
        {"f64 fast",
         FieldType::f64({.fast = Cardinality::SingleValue}),
         {},
         false,
         false,
         true,
         Cardinality::SingleValue},
        {"date multi", FieldType::date({.indexed = true, .fast = Cardinality::MultiValues}), basic,
         false, false, true, Cardinality::MultiValues},
        {"facet", FieldType::facet({.stored = true}), basic, false, true, true,
         Cardinality::MultiValues},
        {"bytes",
         FieldType::bytes({.indexed = true, .fieldnorms = true, .fast = true}),
         basic,
         true,
         false,
         true,
         {}},
        {"json indexed",
         FieldType::json_object({.stored = true, .indexing = POSITIONS}),
         IndexRecordOption::Position,
         false,
         true,
         false,
         {}},
        {"json not indexed", FieldType::json_object({}), {}, false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.type.get_index_record_option(), c.record);
        EXPECT_EQ(c.type.is_indexed(), c.record.has_value());
        EXPECT_EQ(c.type.has_fieldnorms(), c.fieldnorms);
        EXPECT_EQ(c.type.is_stored(), c.stored);
        EXPECT_EQ(c.type.is_fast(), c.fast);
        EXPECT_EQ(c.type.fast_cardinality(), c.cardinality);
    }
}

// Covers each tag at least once, compares the exact text and then reads it back, so writer and
// reader are checked against each other as well as against the fixed form.
TEST(SchemaTest, WritesEveryKindInItsJsonForm) {
    SchemaBuilder builder;
    builder.add_text_field("content", TextOptions{.indexing = POSITIONS, .stored = true});
    builder.add_text_field("raw", TextOptions{});
    builder.add_field(FieldEntry::new_u64(
        "size", {.indexed = true, .fieldnorms = true, .fast = Cardinality::SingleValue}));
    builder.add_field(FieldEntry::new_i64("delta", {.stored = true}));
    builder.add_field(FieldEntry::new_f64("score", {.fast = Cardinality::MultiValues}));
    // Indexed without norms. The output must say "fieldnorms":false outright, because reading an
    // absent key would turn norms on and break the comparison at the end.
    builder.add_field(FieldEntry::new_date("mtime", {.indexed = true}));
    builder.add_field(FieldEntry::new_facet("category", {.stored = true}));
    builder.add_field(FieldEntry::new_bytes("path", {.indexed = true, .fieldnorms = true}));
    builder.add_field(FieldEntry::new_json(
        "attrs", {.indexing = TextFieldIndexing{IndexRecordOption::Freq, false, "raw"}}));
    const Schema schema = std::move(builder).build();

    // The whole text is compared, so key order counts. "fast" appears for "size" and "score" but
    // not for "delta" or "mtime", where no cardinality is set; for the bytes field it is a boolean
    // and is written even when false.
    EXPECT_EQ(schema.to_json().dump(),
              R"([{"name":"content","type":"text","options":{"indexing":{"record":"position",)"
              R"("fieldnorms":true,"tokenizer":"default"},"stored":true}},)"
              R"({"name":"raw","type":"text","options":{"indexing":null,"stored":false}},)"
              R"({"name":"size","type":"u64","options":{"indexed":true,"fieldnorms":true,)"
              R"("fast":"single","stored":false}},)"
              R"({"name":"delta","type":"i64","options":{"indexed":false,"fieldnorms":false,)"
              R"("stored":true}},)"
              R"({"name":"score","type":"f64","options":{"indexed":false,"fieldnorms":false,)"
              R"("fast":"multi","stored":false}},)"
              R"({"name":"mtime","type":"date","options":{"indexed":true,"fieldnorms":false,)"
              R"("stored":false}},)"
              R"({"name":"category","type":"facet","options":{"stored":true}},)"
              R"({"name":"path","type":"bytes","options":{"indexed":true,"fieldnorms":true,)"
              R"("fast":false,"stored":false}},)"
              R"({"name":"attrs","type":"json_object","options":{"stored":false,)"
              R"("indexing":{"record":"freq","fieldnorms":false,"tokenizer":"raw"}}}])");

    const auto read_back = read_schema(schema.to_json().dump(2));
    // ASSERT and not EXPECT: the next line dereferences the result, which must hold a value.
    ASSERT_TRUE(read_back.has_value()) << read_back.error().message;
    EXPECT_EQ(*read_back, schema);
}

// Each row reads one entry, compares the field type, and then writes the options back. The written
// text shows what reading filled in: {"indexed":true,"stored":false} comes back with
// "fieldnorms":true between them, and a null "fast" comes back as no key. Unknown keys are dropped
// at each level ("extra" in the entry, "coerce" in the options, "x" in the indexing), and input
// key order does not matter.
TEST(SchemaTest, ReadingFillsAbsentOptionsAndIgnoresUnknownKeys) {
    struct Case {
        std::string label;
        std::string json;
        FieldType expected;
        // The options as written back.
        std::string written;
    };
    const Case cases[] = {
        {"fieldnorms absent follows indexed",
         entry_json("u64", R"({"indexed":true,"stored":false})"),
         FieldType::u64({.indexed = true, .fieldnorms = true}),
         R"({"indexed":true,"fieldnorms":true,"stored":false})"},
        {"fieldnorms null follows indexed",
         entry_json("i64", R"({"indexed":false,"fieldnorms":null,"stored":true})"),
         FieldType::i64({.stored = true}), R"({"indexed":false,"fieldnorms":false,"stored":true})"},
        {"fieldnorms false",
         entry_json("f64", R"({"indexed":true,"fieldnorms":false,"stored":false})"),
         FieldType::f64({.indexed = true}),
         R"({"indexed":true,"fieldnorms":false,"stored":false})"},
        {"fast null", entry_json("date", R"({"indexed":true,"fast":null,"stored":false})"),
         FieldType::date({.indexed = true, .fieldnorms = true}),
         R"({"indexed":true,"fieldnorms":true,"stored":false})"},
        {"fast multi", entry_json("u64", R"({"indexed":false,"fast":"multi","stored":false})"),
         FieldType::u64({.fast = Cardinality::MultiValues}),
         R"({"indexed":false,"fieldnorms":false,"fast":"multi","stored":false})"},
        {"text indexing null", entry_json("text", R"({"indexing":null,"stored":true})"),
         FieldType::text({.stored = true}), R"({"indexing":null,"stored":true})"},
        {"text indexing absent", entry_json("text", R"({"stored":false})"), FieldType::text({}),
         R"({"indexing":null,"stored":false})"},
        {"bytes fieldnorms absent",
         entry_json("bytes", R"({"indexed":true,"fast":false,"stored":true})"),
         FieldType::bytes({.indexed = true, .fieldnorms = true, .stored = true}),
         R"({"indexed":true,"fieldnorms":true,"fast":false,"stored":true})"},
        {"json indexing absent", entry_json("json_object", R"({"stored":true})"),
         FieldType::json_object({.stored = true}), R"({"stored":true,"indexing":null})"},
        {"options before type",
         R"([{"options":{"stored":false},"name":"f","extra":[1,2],"type":"facet"}])",
         FieldType::facet({}), R"({"stored":false})"},
        {"unknown option keys",
         entry_json("text", R"({"stored":true,"indexing":{"tokenizer":"en_stem","x":1,)"
                            R"("record":"freq","fieldnorms":true},"coerce":true})"),
         FieldType::text({.indexing = TextFieldIndexing{IndexRecordOption::Freq, true, "en_stem"},
                          .stored = true}),
         R"({"indexing":{"record":"freq","fieldnorms":true,"tokenizer":"en_stem"},"stored":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto schema = read_schema(c.json);
        ASSERT_TRUE(schema.has_value()) << schema.error().message;
        // Guards the lookups of Field(0), which panic in a schema without entries.
        ASSERT_EQ(schema->num_fields(), 1u);
        EXPECT_EQ(schema->get_field_entry(Field(0)).name(), "f");
        EXPECT_EQ(schema->get_field_entry(Field(0)).field_type(), c.expected);
        EXPECT_EQ(schema->to_json()[0]["options"].dump(), c.written);
    }
}

// Reading keeps an empty name and one with a leading hyphen, although FieldEntry::new_text refuses
// both kinds, so a stored schema is not turned away for its names.
TEST(SchemaTest, ReadingKeepsNamesAsStoredWithTheirIds) {
    const auto empty = read_schema("[]");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->num_fields(), 0u);

    const auto schema = read_schema(R"([{"name":"","type":"facet","options":{"stored":false}},)"
                                    R"({"name":"-a","type":"facet","options":{"stored":false}},)"
                                    R"({"name":"-a","type":"facet","options":{"stored":true}}])");
    ASSERT_TRUE(schema.has_value()) << schema.error().message;
    EXPECT_EQ(schema->num_fields(), 3u);
    EXPECT_EQ(schema->get_field(""), Field(0));
    // Entries 1 and 2 are both "-a"; as with the builder, the later one wins and entry 1 stays
    // reachable by its id alone.
    EXPECT_EQ(schema->get_field("-a"), Field(2));
}

// Every row is an input and the exact message it must give. The rows cover unknown spellings,
// missing keys, wrong types and duplicate keys, spread over the schema, the entry, the options and
// the nested indexing. A choice of two spellings is worded "`single` or `multi`", a longer one
// "one of". The duplicate-key messages name no struct, because parsing refuses them before
// Schema::from_json sees anything.
TEST(SchemaTest, ReadingRefusesMalformedEntries) {
    const std::pair<std::string, std::string> cases[] = {
        {entry_json("string", R"({"stored":true})"),
         "unknown variant `string`, expected one of `text`, `u64`, `i64`, `f64`, `date`, "
         "`facet`, `bytes`, `json_object`"},
        {entry_json("text", R"({"stored":true,"indexing":{"record":"positions",)"
                            R"("fieldnorms":true,"tokenizer":"default"}})"),
         "unknown variant `positions`, expected one of `basic`, `freq`, `position`"},
        {entry_json("u64", R"({"indexed":true,"fast":"many","stored":true})"),
         "unknown variant `many`, expected `single` or `multi`"},
        {entry_json("text", R"({"indexing":null})"),
         "missing field `stored` in struct TextOptions"},
        {entry_json("text", R"({"stored":true,"indexing":{"record":"basic","fieldnorms":true}})"),
         "missing field `tokenizer` in struct TextFieldIndexing"},
        {entry_json("u64", R"({"stored":true})"),
         "missing field `indexed` in struct NumericOptionsDeser"},
        {entry_json("bytes", R"({"indexed":true,"stored":true})"),
         "missing field `fast` in struct BytesOptionsDeser"},
        {entry_json("facet", "{}"), "missing field `stored` in struct FacetOptions"},
        {entry_json("json_object", R"([true])"),
         "invalid type: sequence, expected struct JsonObjectOptions"},
        {entry_json("u64", R"({"indexed":"yes","stored":true})"),
         "invalid type for field `indexed` in struct NumericOptionsDeser: string \"yes\", "
         "expected a boolean"},
        {entry_json("u64", R"({"indexed":true,"fast":true,"stored":true})"),
         "invalid type for field `fast` in struct NumericOptionsDeser: boolean `true`, "
         "expected a string"},
        {R"([{"type":"facet","options":{"stored":true}}])",
         "missing field `name` in struct FieldEntry"},
        {R"([{"name":7,"type":"facet","options":{"stored":true}}])",
         "invalid type for field `name` in struct FieldEntry: integer `7`, expected a string"},
        {R"([{"name":"f","type":"facet"}])", "missing field `options` in struct FieldEntry"},
        {R"([{"name":"f","options":{"stored":true}}])",
         "missing field `type` in struct FieldEntry"},
        {R"(["f"])", "invalid type: string \"f\", expected struct FieldEntry"},
        {R"({"name":"f"})", "invalid type: map, expected struct Schema"},
        {R"([{"name":"f","name":"g","type":"facet","options":{"stored":true}}])",
         "duplicate field `name`"},
        {entry_json("facet", R"({"stored":true,"stored":false})"), "duplicate field `stored`"},
    };
    for (const auto& [json, message] : cases) {
        SCOPED_TRACE(json);
        const auto schema = read_schema(json);
        // Stops here if the input was accepted, since there would be no error to read on the next
        // line.
        ASSERT_FALSE(schema.has_value());
        EXPECT_EQ(schema.error().message, message);
    }
}

}  // namespace
}  // namespace quarrix
