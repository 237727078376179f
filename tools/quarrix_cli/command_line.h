// The sub-commands of quarrix-cli, their arguments and their usage texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/compressor.h"

#include "tools/quarrix_cli/cli_error.h"

namespace quarrix_cli {

inline constexpr uint64_t MEGABYTE = 1'000'000;

struct IndexArgs {
    std::filesystem::path index{};
    std::filesystem::path schema{};
    // "-" reads standard input.
    std::filesystem::path input{};
    uint64_t threads = 1;
    uint64_t memory_mb = 0;
    // None: one commit, at the end.
    std::optional<uint64_t> commit_every{};
    // None: the engine's default for a new index, and whatever an existing index has.
    std::optional<quarrix::Compressor> compressor{};

    friend bool operator==(const IndexArgs&, const IndexArgs&) = default;
};

struct SearchArgs {
    std::filesystem::path index{};
    std::string query{};
    // Empty: every indexed text field.
    std::vector<std::string> fields{};
    uint64_t limit = 10;
    bool count = false;

    friend bool operator==(const SearchArgs&, const SearchArgs&) = default;
};

struct DeleteArgs {
    std::filesystem::path index{};
    std::string field{};
    std::string value{};

    friend bool operator==(const DeleteArgs&, const DeleteArgs&) = default;
};

struct MergeArgs {
    std::filesystem::path index{};

    friend bool operator==(const MergeArgs&, const MergeArgs&) = default;
};

struct StatsArgs {
    std::filesystem::path index{};

    friend bool operator==(const StatsArgs&, const StatsArgs&) = default;
};

// --help, for the whole tool or one command: the text to print.
struct HelpArgs {
    std::string text{};

    friend bool operator==(const HelpArgs&, const HelpArgs&) = default;
};

using Command = std::variant<HelpArgs, IndexArgs, SearchArgs, DeleteArgs, MergeArgs, StatsArgs>;

// The arguments after the program name. Defaults: --threads the processor count up to 4,
// --memory-mb 64 per thread, --limit 10.
CliResult<Command> parse_command_line(std::span<const std::string> args);

// The usage of every command, as --help prints it.
const std::string& general_usage();

}  // namespace quarrix_cli
