/*
 * Turns the argument list into one of the Command alternatives or a usage error.
 * parse_command_line handles the general help and unknown names; parse_command then lists the
 * flags the command accepts, has ParsedFlags match the arguments against them, and fills the args
 * struct. QX_TRY passes the first error straight to the caller. Paths are only stored here, so a
 * folder or file that does not exist shows up when the command runs.
 */
#include "tools/quarrix_cli/command_line.h"

#include <algorithm>
#include <array>
#include <thread>

#include <fmt/format.h>

#include "tools/quarrix_cli/flags.h"

namespace quarrix_cli {
namespace {

constexpr uint64_t MAX_THREADS = 256;
// Multiplied by the thread count when --memory-mb is absent. Even 256 threads give only 16384,
// below MAX_MEMORY_MB, so the default needs no range check.
constexpr uint64_t DEFAULT_MB_PER_THREAD = 64;
// The writer's arena per thread addresses 32 bits.
constexpr uint64_t MAX_MEMORY_MB = 1'000'000;
// The top-documents heap is reserved before the search runs.
constexpr uint64_t MAX_LIMIT = 10'000'000;

// The defaults quoted in the usage texts are typed by hand: a change to DEFAULT_MB_PER_THREAD or
// default_threads has to be repeated here.
constexpr std::string_view INDEX_USAGE =
    "quarrix-cli index --index DIR --schema SCHEMA.json --input DOCS.jsonl [--threads N]\n"
    "                  [--memory-mb M] [--commit-every N] [--compressor none|lz4]\n"
    "  Adds one document per line of DOCS.jsonl (\"-\": standard input) to the index in DIR,\n"
    "  creating it with the schema when DIR holds none (an existing index must have the same\n"
    "  schema). A line is a JSON object of field names: text as strings, u64/i64/f64 as\n"
    "  numbers, dates as RFC 3339 strings, bytes as base64, facets as \"/a/b\", JSON fields as\n"
    "  objects; an array gives several values, null none. Commits every N documents and at the\n"
    "  end. M megabytes (10^6 bytes) of indexing memory are shared by the N threads (defaults:\n"
    "  up to 4 threads, 64 per thread). The compressor of the document store applies to a new\n"
    "  index. Prints {\"committed\":D,\"opstamp\":O} as each commit lands (D documents added\n"
    "  so far), then {\"documents\":N,\"seconds\":S,\"commits\":C}.\n";
constexpr std::string_view SEARCH_USAGE =
    "quarrix-cli search --index DIR --query TEXT [--field NAME]... [--limit K] [--count]\n"
    "  Parses TEXT with the query language over the given default fields (every indexed text\n"
    "  field when none) and prints the K best hits (default 10), best first, one JSON line each:\n"
    "  {\"segment\":S,\"doc\":D,\"score\":F,\"fields\":{...}}, S being the segment's position in\n"
    "  `stats` and the fields the stored ones. With --count prints {\"count\":N} instead.\n";
constexpr std::string_view DELETE_USAGE =
    "quarrix-cli delete --index DIR --field NAME --value TEXT\n"
    "  Deletes every document holding the term TEXT in the field, then commits. For a text\n"
    "  field TEXT is the term as indexed (the whole value of a \"raw\" field, a lower-case word\n"
    "  of a \"default\" one). Prints {\"deleted\":N}.\n";
constexpr std::string_view MERGE_USAGE =
    "quarrix-cli merge --index DIR\n"
    "  Merges every segment into one, dropping deleted documents, and waits for it.\n"
    "  Prints {\"merged_segments\":K,\"segment\":ID or null}.\n";
constexpr std::string_view STATS_USAGE =
    "quarrix-cli stats --index DIR\n"
    "  Prints one JSON object: num_docs, and per segment its id, max_doc, num_deleted_docs and\n"
    "  the size in bytes of each of its files.\n";

// Part of each command's list of known flags, so that --help is recognised after any command name.
constexpr KnownFlag HELP = {"--help", FlagKind::Switch};

struct KnownCommand {
    std::string_view name;
    std::string_view usage;
};
// Decides which names are accepted and the order of the general help. A name added here alone
// would pass the check in parse_command_line and then be read as stats, so parse_command needs a
// branch for it too.
constexpr std::array COMMANDS = {
    KnownCommand{"index", INDEX_USAGE},   KnownCommand{"search", SEARCH_USAGE},
    KnownCommand{"delete", DELETE_USAGE}, KnownCommand{"merge", MERGE_USAGE},
    KnownCommand{"stats", STATS_USAGE},
};

uint64_t default_threads() {
    // hardware_concurrency returns 0 when the count is unknown, and the clamp makes that 1. A
    // machine with 16 processors gives 4.
    return std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, 4);
}

// When several required flags are missing, the error names the first one asked for here.
CliResult<Command> index_args(const ParsedFlags& flags) {
    IndexArgs args;
    args.index = QX_TRY(flags.required("--index"));
    args.schema = QX_TRY(flags.required("--schema"));
    args.input = QX_TRY(flags.required("--input"));
    args.threads =
        QX_TRY(flags.optional_number("--threads", 1, MAX_THREADS)).value_or(default_threads());
    // Needs args.threads settled first: --threads 2 without --memory-mb gives 2 * 64 = 128.
    args.memory_mb = QX_TRY(flags.optional_number("--memory-mb", 1, MAX_MEMORY_MB))
                         .value_or(args.threads * DEFAULT_MB_PER_THREAD);
    // Absence stays distinct from a number: 0 is out of range, so leaving the flag out is the only
    // way to ask for a single commit at the end.
    args.commit_every = QX_TRY(flags.optional_number("--commit-every", 1, UINT64_MAX));
    if (const std::optional<std::string> name = flags.optional("--compressor")) {
        // The name is checked first, so compressor_from_name only ever sees "none" or "lz4".
        // Without the flag the field stays empty.
        if (*name != "none" && *name != "lz4") {
            return Err{usage_error(
                fmt::format("index: --compressor: expected none or lz4, not '{}'", *name))};
        }
        args.compressor = quarrix::compressor_from_name(*name);
    }
    return args;
}

CliResult<Command> search_args(const ParsedFlags& flags) {
    SearchArgs args;
    args.index = QX_TRY(flags.required("--index"));
    args.query = QX_TRY(flags.required("--query"));
    args.fields = flags.values("--field");
    // The default of 10 also stands in SearchArgs and in SEARCH_USAGE; the three must agree.
    args.limit = QX_TRY(flags.optional_number("--limit", 1, MAX_LIMIT)).value_or(10);
    args.count = flags.has("--count");
    return args;
}

CliResult<Command> delete_args(const ParsedFlags& flags) {
    DeleteArgs args;
    args.index = QX_TRY(flags.required("--index"));
    args.field = QX_TRY(flags.required("--field"));
    args.value = QX_TRY(flags.required("--value"));
    return args;
}

// `command` must be a name from COMMANDS, and `args` holds what follows it. In each branch the
// flags are parsed first, then --help is looked for, and only then are required flags asked for.
// So "search --index d --help" prints the help although --query is missing, while an error from
// the flag parsing itself comes before the help.
CliResult<Command> parse_command(std::string_view command, std::span<const std::string> args) {
    const auto value = [](std::string_view name) { return KnownFlag{name, FlagKind::Value}; };
    if (command == "index") {
        const std::array known = {HELP,
                                  value("--index"),
                                  value("--schema"),
                                  value("--input"),
                                  value("--threads"),
                                  value("--memory-mb"),
                                  value("--commit-every"),
                                  value("--compressor")};
        const ParsedFlags flags = QX_TRY(ParsedFlags::parse(command, known, args));
        return flags.has("--help") ? Command(HelpArgs{std::string(INDEX_USAGE)})
                                   : index_args(flags);
    }
    if (command == "search") {
        const std::array known = {HELP,
                                  value("--index"),
                                  value("--query"),
                                  KnownFlag{"--field", FlagKind::Repeated},
                                  value("--limit"),
                                  KnownFlag{"--count", FlagKind::Switch}};
        const ParsedFlags flags = QX_TRY(ParsedFlags::parse(command, known, args));
        return flags.has("--help") ? Command(HelpArgs{std::string(SEARCH_USAGE)})
                                   : search_args(flags);
    }
    if (command == "delete") {
        const std::array known = {HELP, value("--index"), value("--field"), value("--value")};
        const ParsedFlags flags = QX_TRY(ParsedFlags::parse(command, known, args));
        return flags.has("--help") ? Command(HelpArgs{std::string(DELETE_USAGE)})
                                   : delete_args(flags);
    }
    // merge and stats take only the index.
    const std::array known = {HELP, value("--index")};
    const ParsedFlags flags = QX_TRY(ParsedFlags::parse(command, known, args));
    // Whatever is not merge is taken as stats, which holds because parse_command_line has already
    // refused unknown names.
    const bool merge = command == "merge";
    if (flags.has("--help")) {
        return HelpArgs{std::string(merge ? MERGE_USAGE : STATS_USAGE)};
    }
    const std::filesystem::path index = QX_TRY(flags.required("--index"));
    // MergeArgs and StatsArgs do not convert to each other, so both arms are wrapped in Command to
    // give the conditional one type.
    return merge ? Command(MergeArgs{index}) : Command(StatsArgs{index});
}

}  // namespace

const std::string& general_usage() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const std::string text = [] {
        std::string usage =
            "Usage: quarrix-cli COMMAND [FLAGS]   (quarrix-cli COMMAND --help for one command)\n"
            "Builds, searches and maintains a Quarrix index folder; output is JSON.\n\n";
        for (const KnownCommand& command : COMMANDS) {
            usage += command.usage;
            usage += '\n';
        }
        usage +=
            "Errors go to standard error as one line; the exit code is 1 when a command fails "
            "and\n2 when its arguments are wrong.\n";
        return usage;
    }();
    return text;
}

CliResult<Command> parse_command_line(std::span<const std::string> args) {
    if (args.empty()) {
        return Err{usage_error("missing command (try quarrix-cli --help)")};
    }
    const std::string& command = args.front();
    if (command == "--help" || command == "-h" || command == "help") {
        // Help takes no further argument: "help index" is refused, and "index --help" is the form
        // for one command.
        if (args.size() > 1) {
            return Err{
                usage_error(fmt::format("unexpected argument '{}' after {}", args[1], command))};
        }
        return HelpArgs{general_usage()};
    }
    // Checked before any flag is read, so a misspelled command is reported as such and not as a
    // problem with its flags.
    const bool known = std::ranges::any_of(
        COMMANDS, [&](const KnownCommand& flag) { return flag.name == command; });
    if (!known) {
        return Err{
            usage_error(fmt::format("unknown command '{}' (try quarrix-cli --help)", command))};
    }
    // With the name alone the rest is an empty span, and "stats" fails with "stats: missing
    // --index".
    return parse_command(command, args.subspan(1));
}

}  // namespace quarrix_cli
