/*
 * Takes one invocation from arguments to exit code: the arguments become a Command, the variant's
 * alternative selects the function that runs it, and an error is printed as one line. Parsing and
 * running fail with the same CliError, so the exit code is chosen where the error arises and only
 * passed on here.
 */
#include "tools/quarrix_cli/cli.h"

#include "tools/quarrix_cli/command_line.h"
#include "tools/quarrix_cli/commands.h"

namespace quarrix_cli {
namespace {

CliResult<void> run_command(const Command& command, std::istream& in, std::ostream& out) {
    return std::visit(
        [&](const auto& args) -> CliResult<void> {
            using Args = std::decay_t<decltype(args)>;
            if constexpr (std::is_same_v<Args, HelpArgs>) {
                out << args.text;
                return {};
            } else if constexpr (std::is_same_v<Args, IndexArgs>) {
                return run_index(args, in, out);
            } else if constexpr (std::is_same_v<Args, SearchArgs>) {
                return run_search(args, out);
            } else if constexpr (std::is_same_v<Args, DeleteArgs>) {
                return run_delete(args, out);
            } else if constexpr (std::is_same_v<Args, MergeArgs>) {
                return run_merge(args, out);
            } else {
                // StatsArgs is the one alternative left. A new one added to Command would land
                // here too unless it gets its own branch above.
                return run_stats(args, out);
            }
        },
        command);
}

}  // namespace

std::string one_line(std::string_view message) {
    std::string line;
    line.reserve(message.size());
    for (size_t i = 0; i < message.size();) {
        const size_t end = message.find_first_not_of(" \t\r\n", i);
        const size_t run_end = end == std::string_view::npos ? message.size() : end;
        // An empty run means the character at i is not whitespace.
        if (run_end == i) {
            line += message[i++];
            continue;
        }
        const std::string_view run = message.substr(i, run_end - i);
        const bool breaks = run.find_first_of("\r\n") != std::string_view::npos;
        if (run_end == message.size() && breaks) {
            break;
        }
        // Spaces without a line break stay as they are: "a  b\n  c\n" becomes "a  b c".
        line += breaks ? std::string_view(" ") : run;
        i = run_end;
    }
    return line;
}

int run_cli(std::span<const std::string> args,
            std::istream& in,
            std::ostream& out,
            std::ostream& err) {
    CliResult<Command> command = parse_command_line(args);
    CliResult<void> result =
        command ? run_command(*command, in, out) : CliResult<void>(Err{command.error()});
    // Flushed on failure as well, so that whatever the command printed before failing goes out
    // ahead of the error line.
    out.flush();
    if (!result) {
        err << "quarrix-cli: " << one_line(result.error().message) << '\n';
        return result.error().exit_code;
    }
    return 0;
}

}  // namespace quarrix_cli
