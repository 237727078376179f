/*
 * Turns a command's arguments into a map from flag name to the values given, then answers
 * questions about that map. Parsing stops at the first fault, so a ParsedFlags that reaches the
 * caller has passed every check against the declared flags. In it a name is present exactly when
 * its flag was given, and its list then has at least one entry; the lookups rely on this.
 */
#include "tools/quarrix_cli/flags.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace quarrix_cli {
namespace {

// The name must match exactly, dashes included. The pointer refers into the caller's span, and
// null means the flag is not declared.
const KnownFlag* find_known(std::span<const KnownFlag> known, std::string_view name) {
    const auto found =
        std::ranges::find_if(known, [&](const KnownFlag& flag) { return flag.name == name; });
    return found == known.end() ? nullptr : &*found;
}

}  // namespace

CliResult<ParsedFlags> ParsedFlags::parse(std::string_view command,
                                          std::span<const KnownFlag> known,
                                          std::span<const std::string> args) {
    ParsedFlags parsed{std::string(command)};
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (!arg.starts_with("--")) {
            return Err{usage_error(fmt::format("{}: unexpected argument '{}'", command, arg))};
        }
        std::optional<std::string> inline_value;
        // Only the first '=' splits, so "--query=a=b" gives the value "a=b". "--query=" gives an
        // empty value, which still counts as one.
        if (const size_t equals = arg.find('='); equals != std::string_view::npos) {
            inline_value = std::string(arg.substr(equals + 1));
            arg = arg.substr(0, equals);
        }
        const KnownFlag* flag = find_known(known, arg);
        if (flag == nullptr) {
            return Err{usage_error(fmt::format("{}: unknown flag '{}'", command, arg))};
        }
        // This creates the entry if it is new, so an earlier use shows as a list that is not
        // empty, not as a key that exists.
        std::vector<std::string>& values = parsed.values_[std::string(arg)];
        if (flag->kind != FlagKind::Repeated && !values.empty()) {
            return Err{usage_error(fmt::format("{}: {} given twice", command, arg))};
        }
        if (flag->kind == FlagKind::Switch) {
            if (inline_value) {
                return Err{usage_error(fmt::format("{}: {} takes no value", command, arg))};
            }
            // The empty string stands for the switch itself: it lets the check above notice a
            // second use.
            values.emplace_back();
            continue;
        }
        if (!inline_value) {
            // The next argument is compared whole with the declared names, so other text that
            // starts with dashes can be a value. The inline form skips this test and can even pass
            // a flag's name.
            if (i + 1 == args.size() || find_known(known, args[i + 1]) != nullptr) {
                return Err{usage_error(fmt::format("{}: {} needs a value", command, arg))};
            }
            inline_value = args[++i];
        }
        values.push_back(std::move(*inline_value));
    }
    return parsed;
}

bool ParsedFlags::has(std::string_view name) const {
    return values_.find(name) != values_.end();
}

std::vector<std::string> ParsedFlags::values(std::string_view name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::vector<std::string>{} : found->second;
}

std::optional<std::string> ParsedFlags::optional(std::string_view name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) {
        return std::nullopt;
    }
    // For a repeated flag this is the first value given.
    return found->second.front();
}

CliResult<std::string> ParsedFlags::required(std::string_view name) const {
    std::optional<std::string> value = optional(name);
    if (!value) {
        return Err{usage_error(fmt::format("{}: missing {}", command_, name))};
    }
    return std::move(*value);
}

CliResult<std::optional<uint64_t>> ParsedFlags::optional_number(std::string_view name,
                                                                uint64_t minimum,
                                                                uint64_t maximum) const {
    const std::optional<std::string> text = optional(name);
    if (!text) {
        return std::optional<uint64_t>();
    }
    // from_chars alone would take "+5" as nothing and "5x" as 5: only digits, all of them.
    uint64_t number = 0;
    const char* end = text->data() + text->size();
    const bool digits_only =
        !text->empty() && std::ranges::all_of(*text, [](char c) { return c >= '0' && c <= '9'; });
    if (!digits_only) {
        return Err{
            usage_error(fmt::format("{}: {}: '{}' is not a whole number", command_, name, *text))};
    }
    const auto [stop, error] = std::from_chars(text->data(), end, number);
    // A number too large for 64 bits fails in from_chars and gets the same range message as one
    // outside the limits. Both limits are themselves allowed, and leading zeros do no harm: "007"
    // is 7.
    if (error != std::errc() || stop != end || number < minimum || number > maximum) {
        return Err{usage_error(fmt::format("{}: {} must be from {} to {}, not {}", command_, name,
                                           minimum, maximum, *text))};
    }
    return std::optional<uint64_t>(number);
}

}  // namespace quarrix_cli
