// A small reader of command flags: "--name value", "--name=value" and switches, every flag
// declared in advance so that a mistyped one is an error instead of an ignored option.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/quarrix_cli/cli_error.h"

namespace quarrix_cli {

enum class FlagKind {
    Value,     // At most once, with a value.
    Repeated,  // Any number of times, each with a value.
    Switch,    // At most once, without a value.
};

struct KnownFlag {
    std::string_view name;  // With its dashes: "--index".
    FlagKind kind;
};

// The flags of one command as given. Every error names the command and the flag.
class ParsedFlags {
  public:
    // Positional arguments are refused. A value that is itself one of the command's flags
    // means the value was forgotten: "--query --limit 5" is an error, not a query.
    static CliResult<ParsedFlags> parse(std::string_view command,
                                        std::span<const KnownFlag> known,
                                        std::span<const std::string> args);

    bool has(std::string_view name) const;
    // The values in the order given; empty when the flag is absent.
    std::vector<std::string> values(std::string_view name) const;
    std::optional<std::string> optional(std::string_view name) const;
    CliResult<std::string> required(std::string_view name) const;
    // A whole decimal number from `minimum` to `maximum`; none when the flag is absent.
    CliResult<std::optional<uint64_t>> optional_number(std::string_view name,
                                                       uint64_t minimum,
                                                       uint64_t maximum) const;

  private:
    explicit ParsedFlags(std::string command) : command_(std::move(command)) {}

    std::string command_;
    std::map<std::string, std::vector<std::string>, std::less<>> values_;
};

}  // namespace quarrix_cli
