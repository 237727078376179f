// Runs part of a bench in a child process: its own peak memory, or another program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// Forks, runs `body` in the child (which then exits with 0, unless `body` ends it first) and
// waits for it; true when the child exited with 0.
inline bool run_in_child(const std::function<void()>& body) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench
