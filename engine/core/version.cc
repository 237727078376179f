/*
 * Converts the engine's version record to a JSON object and back, using the same four member names
 * in both directions so that what one function writes the other accepts.
 */
#include "engine/core/version.h"

#include <nlohmann/json.hpp>

#include "engine/common/json.h"

namespace quarrix {

nlohmann::ordered_json version_to_json(const Version& version) {
    // ordered_json keeps insertion order, so the assignments below fix the order of the serialized
    // keys.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["major"] = version.major;
    out["minor"] = version.minor;
    out["patch"] = version.patch;
    out["index_format_version"] = version.index_format_version;
    return out;
}

Result<Version, JsonError> version_from_json(const nlohmann::ordered_json& value) {
    const JsonObjectReader object = QX_TRY(JsonObjectReader::open(value, "struct Version"));
    Version version;
    version.major = QX_TRY(object.required_u32("major"));
    version.minor = QX_TRY(object.required_u32("minor"));
    version.patch = QX_TRY(object.required_u32("patch"));
    version.index_format_version = QX_TRY(object.required_u32("index_format_version"));
    return version;
}

}  // namespace quarrix
