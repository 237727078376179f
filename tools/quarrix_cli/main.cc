// quarrix-cli: builds, searches and maintains a Quarrix index folder from the command line.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "tools/quarrix_cli/cli.h"
#include "tools/quarrix_cli/cli_error.h"

namespace {

// The engine's own log lines stay off standard error: a command reports its failure as the
// one line there, and a line logged before it would read as a second failure.
class SilentSink final : public quarrix::LogSink {
  public:
    bool enabled(quarrix::Level, std::string_view) const override { return false; }
    void write(const quarrix::LogRecord&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    quarrix::set_log_sink(std::make_shared<SilentSink>());
    // The process boundary: a broken invariant ends the command with its message.
    try {
        return quarrix_cli::run_cli(args, std::cin, std::cout, std::cerr);
    } catch (...) {
        std::cerr << "quarrix-cli: internal error: "
                  << quarrix_cli::one_line(quarrix::describe_current_exception()) << '\n';
        return 70;
    }
}
