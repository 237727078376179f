// quarrix-cli: builds, searches and maintains a Quarrix index folder from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "engine/common/panic.h"

#include "tools/quarrix_cli/cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The process boundary: a broken invariant ends the command with its message.
    try {
        return quarrix_cli::run_cli(args, std::cin, std::cout, std::cerr);
    } catch (...) {
        std::cerr << "quarrix-cli: internal error: " << quarrix::describe_current_exception()
                  << '\n';
        return 70;
    }
}
