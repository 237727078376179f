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
                return run_stats(args, out);
            }
        },
        command);
}

}  // namespace

int run_cli(std::span<const std::string> args,
            std::istream& in,
            std::ostream& out,
            std::ostream& err) {
    CliResult<Command> command = parse_command_line(args);
    CliResult<void> result =
        command ? run_command(*command, in, out) : CliResult<void>(Err{command.error()});
    out.flush();
    if (!result) {
        err << "quarrix-cli: " << result.error().message << '\n';
        return result.error().exit_code;
    }
    return 0;
}

}  // namespace quarrix_cli
