// meta.json over arbitrary bytes, read the way an index opening reads it. Whatever it accepts
// must be written back to a text that reads back to the same text.
#include <string>

#include "engine/core/index_meta.h"
#include "engine/directory/directory.h"

#include "fuzz/fuzz_targets.h"
#include "fuzz/target_list.h"
#include "tests/support/memory_directory.h"

namespace quarrix::fuzz {
namespace {

// Options differ from field to field so that the written text covers many combinations:
// cardinality, for example, is SingleValue for `size`, MultiValues for `score` and absent for
// `delta` and `mod_at`.
Schema every_kind_schema() {
    SchemaBuilder builder;
    builder.add_text_field(
        "name", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
    builder.add_text_field(
        "raw", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "raw"}, false});
    // A text field with no indexing options at all, the one case here where that optional is
    // empty.
    builder.add_text_field("stored_only", TextOptions{std::nullopt, true});
    builder.add_field(FieldEntry(
        "size", FieldType::u64(NumericOptions{true, true, Cardinality::SingleValue, true})));
    builder.add_field(
        FieldEntry("delta", FieldType::i64(NumericOptions{false, false, std::nullopt, true})));
    builder.add_field(FieldEntry(
        "score", FieldType::f64(NumericOptions{true, false, Cardinality::MultiValues, false})));
    builder.add_field(
        FieldEntry("mod_at", FieldType::date(NumericOptions{true, false, std::nullopt, true})));
    builder.add_field(FieldEntry("kind", FieldType::facet(FacetOptions{true})));
    builder.add_field(FieldEntry("hash", FieldType::bytes(BytesOptions{true, false, true, true})));
    builder.add_field(FieldEntry(
        "attrs", FieldType::json_object(JsonObjectOptions{
                     true, TextFieldIndexing{IndexRecordOption::Freq, true, "default"}})));
    return std::move(builder).build();
}

// Without segments, everything but the schema keeps its default; with them, the settings, opstamp
// and payload are filled in too. Segment ids are random, so that second text differs from call to
// call.
std::vector<uint8_t> meta_text(bool with_segments) {
    SegmentMetaRegistry registry;
    IndexMeta meta;
    meta.schema = every_kind_schema();
    if (with_segments) {
        // Refers to the `size` field of every_kind_schema by name, so the two must be renamed
        // together.
        meta.index_settings.sort_by_field = IndexSortByField{"size", Order::Desc};
        meta.index_settings.docstore_compression = Compressor::None;
        meta.opstamp = 1234567;
        // The quotes need escaping in JSON, and the last character takes three bytes in UTF-8.
        meta.payload = "a \"payload\" \xE4\xB8\xAD";
        // One segment carries deletes and the next does not, so both forms are written.
        meta.segments.push_back(registry.new_segment_meta(SegmentId::generate_random(), 0)
                                    .with_max_doc(90)
                                    .with_delete_meta(7, 1234560));
        meta.segments.push_back(
            registry.new_segment_meta(SegmentId::generate_random(), 0).with_max_doc(4));
    }
    std::string text = meta.to_text();
    text.push_back('\n');
    return to_vec(text);
}

}  // namespace

bool run_meta_json(Bytes input) {
    robustness::MemoryDirectory directory;
    // The input becomes the directory's meta.json, so load_metas takes its bytes from there like
    // any stored file.
    directory.put(std::string(META_FILEPATH), std::vector<uint8_t>(input.begin(), input.end()));
    const SegmentMetaRegistry registry;
    const auto meta = load_metas(directory, registry);
    if (!meta) {
        // The file was put there just above, so a failure must be blamed on its bytes; any other
        // kind of error is a fault.
        if (meta.error().kind() != QuarrixError::Kind::DataCorruption) {
            fault("reading meta.json failed with " + meta.error().display());
        }
        return false;
    }
    const std::string text = meta->to_text();
    // A separate registry, so the second read does not start from the one the first read used.
    const SegmentMetaRegistry other;
    const auto again = IndexMeta::deserialize(text, other);
    if (!again) {
        fault("meta.json written back does not read: " + again.error().message + "\n" + text);
    }
    // Compares the two written texts, not the input: an accepted input may differ in spacing, as
    // the seeds do with their trailing newline.
    if (again->to_text() != text) {
        fault("meta.json written back reads differently:\n" + text + "\n" + again->to_text());
    }
    return true;
}

Seeds meta_json_seeds() {
    return {meta_text(false), meta_text(true)};
}

}  // namespace quarrix::fuzz
