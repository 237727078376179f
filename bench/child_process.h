// Runs part of a bench in a child process: its own peak memory, or another program.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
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

// What one measured child did.
struct ChildRun {
    bool ok = false;     // exited with 0
    double seconds = 0;  // from the fork to its end
    long peak_kb = 0;    // the largest resident set of the child and of what it waited for
    std::string report;  // what it wrote to its report descriptor
};

// Forks and runs `body` in the child, which writes what it has to say to the descriptor it is
// given; the parent reads that until the child ends, then waits for it.
inline ChildRun measure_child(const std::function<void(int report)>& body) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        return {};
    }
    // What the parent has printed would otherwise be printed again by the child.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        body(channel[1]);
        std::fflush(stdout);
        std::_Exit(0);
    }
    ::close(channel[1]);
    ChildRun run;
    char buffer[65536];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            run.report.append(buffer, static_cast<size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(channel[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_kb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Runs a program (looked up in PATH) with its standard output as the report and its standard
// error appended to `errors` (nothing: thrown away).
inline ChildRun measure_program(const std::vector<std::string>& argv,
                                const std::string& errors = "") {
    return measure_child([&](int report) {
        const int sink = ::open(errors.empty() ? "/dev/null" : errors.c_str(),
                                O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (sink < 0 || ::dup2(report, STDOUT_FILENO) < 0 || ::dup2(sink, STDERR_FILENO) < 0) {
            std::_Exit(126);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::_Exit(127);
    });
}

}  // namespace bench
