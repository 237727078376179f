/*
 * Turns a value into debug text by visiting its variant with one overload per kind, and gives a
 * view of the content when the kind is bytes. Text escaping and number formats come from shared
 * helpers or the content's own debug form.
 */
#include "engine/schema/value.h"

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"

namespace quarrix {

namespace {

// A kind added to Value::Variant needs an overload here, since std::visit has to accept every
// alternative.
struct DebugForm {
    std::string operator()(const std::string& text) const { return "Str(" + debug_str(text) + ")"; }
    std::string operator()(const PreTokenizedString& tokenized) const {
        return "PreTokStr(" + tokenized.debug() + ")";
    }
    std::string operator()(uint64_t value) const { return fmt::format("U64({})", value); }
    std::string operator()(int64_t value) const { return fmt::format("I64({})", value); }
    std::string operator()(double value) const { return "F64(" + debug_f64(value) + ")"; }
    std::string operator()(DateTime value) const { return "Date(" + format_rfc3339(value) + ")"; }
    std::string operator()(const Facet& facet) const { return "Facet(" + facet.debug() + ")"; }
    std::string operator()(const std::vector<uint8_t>& bytes) const {
        return "Bytes(" + debug_bytes(bytes) + ")";
    }
    std::string operator()(const JsonObject& object) const {
        // Replacement characters keep a debug form from failing on text that is not UTF-8.
        return "JsonObject(" +
               nlohmann::json(object).dump(-1, ' ', false,
                                           nlohmann::json::error_handler_t::replace) +
               ")";
    }
};

}  // namespace

// The view points into this value's own vector, so it must not outlive the value. An empty byte
// value still gives a view, of length zero, which differs from none.
std::optional<Bytes> Value::as_bytes() const {
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value_)) {
        return Bytes(*bytes);
    }
    return std::nullopt;
}

std::string Value::debug() const {
    return std::visit(DebugForm{}, value_);
}

}  // namespace quarrix
