/*
 * Translates a compressor between its one-byte id, its setting name and its JSON value. The id is
 * also the index into one name table, so both lookups depend on the table's order. The JSON reader
 * first reduces either accepted form to a name, then uses the same lookup as plain text.
 */
#include "engine/core/compressor.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quarrix {

namespace {

// A new compressor needs its name at the position of its id, and a place in the unknown_variant
// text and in the bound of compressor_from_id.
constexpr std::string_view NAMES[] = {"none", "lz4", "brotli", "snappy"};

std::string unknown_variant(std::string_view name) {
    return fmt::format("unknown variant `{}`, expected one of `none`, `lz4`, `brotli`, `snappy`",
                       name);
}

}  // namespace

uint8_t compressor_id(Compressor compressor) {
    return static_cast<uint8_t>(compressor);
}

std::optional<Compressor> compressor_from_id(uint8_t id) {
    // Id 3 passes and 4 does not; a larger value let through would index past NAMES in
    // compressor_name.
    if (id > static_cast<uint8_t>(Compressor::Snappy)) {
        return std::nullopt;
    }
    return static_cast<Compressor>(id);
}

std::string_view compressor_name(Compressor compressor) {
    return NAMES[compressor_id(compressor)];
}

std::optional<Compressor> compressor_from_name(std::string_view name) {
    for (uint8_t id = 0; id < std::size(NAMES); ++id) {
        if (NAMES[id] == name) {
            return static_cast<Compressor>(id);
        }
    }
    return std::nullopt;
}

Result<Compressor, std::string> compressor_from_json(const nlohmann::json& value) {
    std::string name;
    if (value.is_string()) {
        name = value.get<std::string>();
    } else if (value.is_object() && value.size() == 1) {
        const auto entry = value.begin();
        // {"lz4": null} selects lz4, while {"lz4": 1} fails with "invalid type: number, expected
        // unit".
        if (!entry.value().is_null()) {
            return Err{fmt::format("invalid type: {}, expected unit", entry.value().type_name())};
        }
        name = entry.key();
    } else if (value.is_object()) {
        return Err{std::string("expected a map with a single key, the compressor name")};
    } else {
        return Err{fmt::format("invalid type: {}, expected enum Compressor", value.type_name())};
    }
    std::optional<Compressor> compressor = compressor_from_name(name);
    if (!compressor) {
        return Err{unknown_variant(name)};
    }
    return *compressor;
}

}  // namespace quarrix
