/*
 * Ends the process or restarts it in place. Both ways skip the normal exit steps, so the loggers
 * and stdio streams are flushed first. A restart reads the argument list and gives up if it is
 * empty; then it flushes, marks the inherited descriptors, looks up the program's path and calls
 * execv, which returns only on failure.
 */
#include "src/ui/plugins/process_control.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

namespace vorlix::ui::plugins {

namespace {

// Loggers go first: a sink that writes through stdio leaves its text in a stream, which
// fflush(nullptr) then empties.
void flush_outputs() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::fflush(nullptr);
}

// The program's own arguments, as the kernel keeps them: NUL-separated.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < text.size()) {
        // Empty arguments are kept: "app\0a b\0\0" has its NULs at 3, 7 and 8 and yields "app", "a
        // b" and "".
        size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// Descriptors opened without O_CLOEXEC by libraries would otherwise outlive the restart.
void close_on_exec_all() {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) {
        return;
    }
    // The listing's own descriptor is skipped because closedir ends it below.
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd <= STDERR_FILENO || fd == own) {
            continue;
        }
        // Marking instead of closing keeps the descriptors usable if execv fails.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
    ::closedir(fds);
}

// The program's file by its name: after an update has replaced it, the name leads to the new
// program, where /proc/self/exe would start the old one again.
std::string own_program() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "/proc/self/exe";
    }
    std::string path(buffer, static_cast<size_t>(n));
    constexpr std::string_view DELETED = " (deleted)";
    // Linux adds this suffix once the running file is unlinked: "/opt/app (deleted)" becomes
    // "/opt/app".
    if (path.ends_with(DELETED)) {
        path.resize(path.size() - DELETED.size());
    }
    return path;
}

}  // namespace

void exit_now(int code) {
    flush_outputs();
    std::_Exit(code);
}

quarrix::Result<void, std::string> restart_self() {
    std::vector<std::string> args = own_arguments();
    if (args.empty()) {
        return quarrix::Err{std::string("cannot read the program's arguments")};
    }
    // These pointers lead into the strings of args, which must stay unchanged until execv; the
    // null ends the list.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    flush_outputs();
    close_on_exec_all();
    const std::string program = own_program();
    ::execv(program.c_str(), argv.data());
    return quarrix::Err{std::string("cannot restart the program: ") + std::strerror(errno)};
}

}  // namespace vorlix::ui::plugins
