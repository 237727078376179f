/*
 * Turns a path into a folder and hands it to a desktop tool that runs as a child process. The two
 * folder openers go through `absolute_folder`, which refuses text without a leading slash, then
 * `folder_of`, which asks the file system and falls back to the text-only `parent_of`.
 * `run_and_wait` blocks the calling thread until the child exits. A tool that cannot be started
 * ends as a log line, since the openers return nothing.
 */
#include "src/open_path.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/common/log.h"

extern char** environ;

namespace vorlix::utils {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::utils";

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Works on the text alone, so the path need not exist. For "/a//b/" the trailing slash goes first,
// the last slash is then at index 3, and the second loop moves back over the doubled one to leave
// "/a".
std::string parent_of(std::string_view path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    if (end == 0) {
        return path.empty() ? std::string() : std::string("/");
    }
    const size_t slash = path.rfind('/', end - 1);
    if (slash == std::string_view::npos) {
        return std::string();
    }
    size_t parent_end = slash;
    while (parent_end > 0 && path[parent_end - 1] == '/') {
        --parent_end;
    }
    return parent_end == 0 ? std::string("/") : std::string(path.substr(0, parent_end));
}

// Runs `argv[0]` from the search path with no shell, in `cwd` when given, with its standard
// streams on /dev/null, and waits for it.
void run_and_wait(const std::vector<std::string>& args, const std::optional<std::string>& cwd) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return;
    }
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                         fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    if (cwd) {
        // Takes effect in the child only; the program's own working folder stays as it was.
        posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        // The pointers borrow from `args`, which outlives the spawn; the cast is needed only for
        // the parameter type.
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value and not `errno`, hence `strerror(failed)` below.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        QX_LOG(quarrix::Level::Warn, LOG_TARGET, "cannot start {}: {}", args[0],
               std::strerror(failed));
        return;
    }
    int status = 0;
    // A signal can interrupt the wait; trying again makes sure the child is reaped and does not
    // stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::optional<std::string> absolute_folder(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    return folder_of(path);
}

}  // namespace

std::string folder_of(std::string_view path) {
    std::string text(path);
    if (!text.empty() && is_folder(text)) {
        return text;
    }
    return parent_of(path);
}

std::string parent_folder(std::string_view path) {
    return parent_of(path);
}

void open_file_path(std::string_view path) {
    if (auto folder = absolute_folder(path)) {
        run_and_wait({"xdg-open", *folder}, std::nullopt);
    }
}

void open_file_path_in_terminal(std::string_view path) {
    if (auto folder = absolute_folder(path)) {
        run_and_wait({"x-terminal-emulator"}, *folder);
    }
}

void open_with_default_application(std::string_view target) {
    run_and_wait({"xdg-open", std::string(target)}, std::nullopt);
}

}  // namespace vorlix::utils
