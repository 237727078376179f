// The whole of quarrix-cli short of the process: arguments in, output and errors out.
#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string>

namespace quarrix_cli {

// Runs the command the arguments (program name excluded) name and returns the exit code: 0,
// 1 when the command failed, 2 when the arguments are wrong. A failure is one line on `err`
// beginning with "quarrix-cli: ".
int run_cli(std::span<const std::string> args,
            std::istream& in,
            std::ostream& out,
            std::ostream& err);

}  // namespace quarrix_cli
