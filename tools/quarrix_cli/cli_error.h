// The one error of the command-line tool: a message for standard error and the exit code.
#pragma once

#include <string>
#include <string_view>

#include "engine/common/result.h"

namespace quarrix_cli {

inline constexpr int EXIT_USAGE_ERROR = 2;
inline constexpr int EXIT_COMMAND_FAILED = 1;

struct CliError {
    // One line, without the program name in front.
    std::string message;
    int exit_code = EXIT_COMMAND_FAILED;

    friend bool operator==(const CliError&, const CliError&) = default;
};

// The arguments were wrong: the command never ran.
inline CliError usage_error(std::string message) {
    return CliError{std::move(message), EXIT_USAGE_ERROR};
}
// The command ran and failed.
inline CliError failure(std::string message) {
    return CliError{std::move(message), EXIT_COMMAND_FAILED};
}

// The message as one line: every run of whitespace that holds a line break becomes one space
// (engine errors, the FST reader's among them, may span several lines), and a trailing break
// goes. A caller reading standard error line by line then sees one failure per line.
std::string one_line(std::string_view message);

template <class T>
using CliResult = quarrix::Result<T, CliError>;
using quarrix::Err;

}  // namespace quarrix_cli
