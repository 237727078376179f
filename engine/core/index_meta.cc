/*
 * Turns an IndexMeta into the text of meta.json and back, and moves that text through a Directory.
 * Writing goes from to_text through save_metas, which adds the final newline and replaces the
 * file. Reading goes from load_metas through parse_metas, which checks the encoding, to
 * IndexMeta::deserialize, which validates the JSON before it touches the registry. Faults in the
 * JSON travel as JsonError until parse_metas wraps them as DataCorruption naming the file. The
 * name tables serve both directions, so a change to the format has to be made on both sides.
 */
#include "engine/core/index_meta.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/common/binary_serializable.h"
#include "engine/common/debug_fmt.h"
#include "engine/common/json.h"
#include "engine/common/log.h"
#include "engine/directory/directory.h"

namespace quarrix {

namespace {

constexpr std::string_view UPDATER_TARGET = "quarrix::indexer::segment_updater";
constexpr std::string_view INDEX_TARGET = "quarrix::core::index";

using Json = nlohmann::ordered_json;

// Indexed by the value of Order: writing looks the name up, reading casts the found position back.
// Desc is 1 in both lists; reordering just one of them would swap sort directions without an
// error.
constexpr std::string_view ORDER_NAMES[] = {"Asc", "Desc"};
// In compressor id order.
constexpr std::string_view COMPRESSOR_NAMES[] = {"none", "lz4", "brotli", "snappy"};

// An unset sort_by_field leaves its key out, unlike deletes in segment_to_json, which is written
// as null. The exact text of a new meta.json depends on this.
Json settings_to_json(const IndexSettings& settings) {
    Json json = Json::object();
    if (settings.sort_by_field) {
        Json sort = Json::object();
        sort["field"] = settings.sort_by_field->field;
        sort["order"] = ORDER_NAMES[static_cast<size_t>(settings.sort_by_field->order)];
        json["sort_by_field"] = std::move(sort);
    }
    json["docstore_compression"] = compressor_name(settings.docstore_compression);
    return json;
}

// The temporary-store flag is not written, so a segment read back starts with it false.
Json segment_to_json(const SegmentMeta& segment) {
    Json json = Json::object();
    json["segment_id"] = segment.id().hyphenated();
    json["max_doc"] = segment.max_doc();
    if (segment.deletes()) {
        Json deletes = Json::object();
        deletes["num_deleted_docs"] = segment.deletes()->num_deleted_docs;
        deletes["opstamp"] = segment.deletes()->opstamp;
        json["deletes"] = std::move(deletes);
    } else {
        json["deletes"] = nullptr;
    }
    return json;
}

// A null pointer stands for absent index_settings and gives the defaults. Each key is optional by
// itself too, so a partial object keeps the defaults for the rest.
Result<IndexSettings, JsonError> settings_from_json(const Json* value) {
    IndexSettings settings;
    if (value == nullptr) {
        return settings;
    }
    const JsonObjectReader reader = QX_TRY(JsonObjectReader::open(*value, "struct IndexSettings"));
    if (const Json* sort = reader.optional("sort_by_field")) {
        const JsonObjectReader sort_reader =
            QX_TRY(JsonObjectReader::open(*sort, "struct IndexSortByField"));
        IndexSortByField by;
        by.field = QX_TRY(sort_reader.required_string("field"));
        // The position in ORDER_NAMES becomes the Order, so "Desc" at 1 gives Order::Desc. An
        // unknown name such as "Up" fails the read instead of falling back to Asc.
        const std::string order = QX_TRY(sort_reader.required_string("order"));
        by.order = static_cast<Order>(QX_TRY(json_variant_index(order, ORDER_NAMES)));
        settings.sort_by_field = std::move(by);
    }
    if (const Json* compression = reader.optional("docstore_compression")) {
        // get_ref below throws for a value that is not a string, so the type is checked first and
        // reported as a JsonError.
        if (!compression->is_string()) {
            return Err{JsonError{fmt::format("invalid type: {}, expected a compressor name",
                                             json_value_description(*compression))}};
        }
        const std::string& name = compression->get_ref<const std::string&>();
        const size_t id = QX_TRY(json_variant_index(name, COMPRESSOR_NAMES));
        settings.docstore_compression = static_cast<Compressor>(id);
    }
    return settings;
}

// Builds a plain record and registers nothing, so deserialize can drop a half-read list without
// undoing anything.
Result<InnerSegmentMeta, JsonError> segment_from_json(const Json& value) {
    const JsonObjectReader reader =
        QX_TRY(JsonObjectReader::open(value, "struct InnerSegmentMeta"));
    const std::string id_text = QX_TRY(reader.required_string("segment_id"));
    Result<SegmentId, std::string> id = SegmentId::parse(id_text);
    if (!id) {
        return Err{JsonError{"UUID parsing failed: " + id.error()}};
    }
    // The largest count that passes is 2147483646, whose highest document id is 2147483645.
    const uint32_t max_doc = QX_TRY(reader.required_u32("max_doc"));
    // Document ids stay below the end mark 2^31 - 1 that document sets return when done, and
    // every per-document table is sized from this count.
    if (max_doc >= 0x7FFFFFFFu) {
        return Err{JsonError{fmt::format("invalid value: a segment of {} documents", max_doc)}};
    }
    InnerSegmentMeta inner{*id, max_doc, std::nullopt, std::make_shared<std::atomic<bool>>(false)};
    if (const Json* deletes = reader.optional("deletes")) {
        const JsonObjectReader d = QX_TRY(JsonObjectReader::open(*deletes, "struct DeleteMeta"));
        // A count equal to max_doc passes, leaving no live documents; 3 deleted out of 2 is
        // refused.
        const uint32_t num_deleted = QX_TRY(d.required_u32("num_deleted_docs"));
        // Every later count of live documents subtracts this from max_doc.
        if (num_deleted > max_doc) {
            return Err{JsonError{fmt::format(
                "invalid value: {} deleted documents in a segment of {}", num_deleted, max_doc)}};
        }
        inner.deletes = DeleteMeta{num_deleted, QX_TRY(d.required_u64("opstamp"))};
    }
    return inner;
}

}  // namespace

std::string IndexMeta::to_text() const {
    Json json = Json::object();
    json["index_settings"] = settings_to_json(index_settings);
    json["segments"] = Json::array();
    for (const SegmentMeta& segment : segments) {
        json["segments"].push_back(segment_to_json(segment));
    }
    json["schema"] = schema.to_json();
    json["opstamp"] = opstamp;
    if (payload) {
        json["payload"] = *payload;
    }
    // Two spaces per level and no newline at the end. The library's dump throws on a string that
    // is not valid UTF-8, so field names and the payload must be.
    return json.dump(2);
}

Result<IndexMeta, JsonError> IndexMeta::deserialize(std::string_view text,
                                                    const SegmentMetaRegistry& registry) {
    // Repeated keys are refused here, where an ordinary parse would accept them and hide one of
    // two "segments" lists. Unknown keys are ignored.
    const Json json = QX_TRY(parse_json_unique_keys(text));
    const JsonObjectReader reader =
        QX_TRY(JsonObjectReader::open(json, "struct UntrackedIndexMeta"));
    IndexMeta meta;
    meta.index_settings = QX_TRY(settings_from_json(reader.optional("index_settings")));

    const Json* segments = QX_TRY(reader.required("segments"));
    if (!segments->is_array()) {
        return Err{JsonError{fmt::format("invalid type: {}, expected a sequence",
                                         json_value_description(*segments))}};
    }
    // Every segment is read before any is registered: a failed read registers nothing.
    std::vector<InnerSegmentMeta> inners;
    for (const Json& segment : *segments) {
        inners.push_back(QX_TRY(segment_from_json(segment)));
        // Listed twice, a segment's documents would be counted and found twice.
        for (size_t i = 0; i + 1 < inners.size(); ++i) {
            // The newest segment is compared with those before it: with three read, i is 0, then
            // 1. Parsed ids are compared, so a hyphenated and a bare spelling of one id still
            // match.
            if (inners[i].segment_id == inners.back().segment_id) {
                return Err{JsonError{fmt::format("segment {} is listed twice",
                                                 inners.back().segment_id.uuid_string())}};
            }
        }
    }
    meta.schema = QX_TRY(Schema::from_json(*QX_TRY(reader.required("schema"))));
    meta.opstamp = QX_TRY(reader.required_u64("opstamp"));
    if (const Json* payload = reader.optional("payload")) {
        meta.payload = QX_TRY(reader.as_string("payload", *payload));
    }
    for (InnerSegmentMeta& inner : inners) {
        meta.segments.push_back(registry.track(std::move(inner)));
    }
    return meta;
}

// A failed read returns before any parsing, so it keeps its own error and is not turned into
// DataCorruption.
Result<IndexMeta> load_metas(const Directory& directory, const SegmentMetaRegistry& registry) {
    const std::vector<uint8_t> bytes = QX_TRY(directory.atomic_read(std::string(META_FILEPATH)));
    return parse_metas(bytes, registry);
}

Result<IndexMeta> parse_metas(std::span<const uint8_t> bytes, const SegmentMetaRegistry& registry) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!serializable_detail::is_valid_utf8(text)) {
        log(Level::Error, INDEX_TARGET, "Meta data is not valid utf8.");
        return Err{DataCorruption::in_file(std::string(META_FILEPATH),
                                           "Meta file does not contain valid utf8 file.")};
    }
    Result<IndexMeta, JsonError> meta = IndexMeta::deserialize(text, registry);
    if (!meta) {
        // debug_str quotes both the reader's message and the whole text, so an empty file shows as
        // a pair of quotes after "Content: ".
        return Err{DataCorruption::in_file(
            std::string(META_FILEPATH),
            fmt::format("Meta file cannot be deserialized. Error({}). Content: {}",
                        debug_str(meta.error().message), debug_str(text)))};
    }
    return std::move(*meta);
}

Result<void> save_metas(const IndexMeta& meta, const Directory& directory) {
    log(Level::Info, UPDATER_TARGET, "save metas");
    std::string text = meta.to_text();
    text.push_back('\n');
    QX_TRY(directory.atomic_write_after_folder_sync(std::string(META_FILEPATH), as_bytes(text)));
    QX_LOG(Level::Debug, UPDATER_TARGET, "Saved metas Ok({})", debug_str(meta.to_text()));
    return {};
}

Result<void> save_new_metas(const Schema& schema,
                            const IndexSettings& settings,
                            const Directory& directory) {
    IndexMeta meta;
    meta.index_settings = settings;
    meta.schema = schema;
    QX_TRY(save_metas(meta, directory));
    // The folder sync inside save_metas comes before the replacement. This one comes after it and
    // covers the new file's entry in the folder.
    QX_TRY(directory.sync_directory());
    return {};
}

}  // namespace quarrix
