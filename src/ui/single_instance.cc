/*
 * Decides by an flock which process of a data folder runs on, and passes later launches to it.
 * claim tries the lock without waiting: the winner replaces the socket file and starts listening,
 * while a loser goes to hand_over, which sends its launch as JSON, closes its sending side and
 * waits for ACK. serve reads such messages one connection at a time on the listener thread until
 * the destructor writes to the stop pipe. Both sides work out the socket path on their own from
 * the data folder.
 */
#include "src/ui/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "engine/common/log.h"

namespace vorlix::ui {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::ui::single_instance";
constexpr const char* LOCK_FILE = "single-instance.lock";
// A launch message carries a command line and a folder; anything larger is not one.
constexpr size_t MAX_MESSAGE = 1 << 20;
constexpr int IO_TIMEOUT_MS = 5000;
// The first launch binds its socket right after taking the lock; a later launch that comes
// in between retries for this long before giving up.
constexpr auto CONNECT_DEADLINE = std::chrono::seconds(5);
constexpr std::string_view ACK = "ok\n";

// Call it before anything else can change errno; where a descriptor is closed first, the callers
// save errno or build the message beforehand.
std::string errno_text(std::string_view what) {
    return fmt::format("{}: {}", what, std::strerror(errno));
}

// Two processes must get the same value for the same folder, which std::hash does not promise
// across runs.
uint64_t fnv1a(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// A real folder (not a link) owned by this user that no one else may enter.
bool private_folder(const std::string& path) {
    struct stat info {};
    // 077 covers the group and other bits: mode 0750 leaves 050 and is refused, 0700 leaves 0.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

quarrix::Result<std::string, std::string> socket_folder(const std::string& data_dir) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && private_folder(runtime)) {
        return std::string(runtime);
    }
    const std::string folder = data_dir + "/run";
    // mkdir makes no parents, so the data folder must exist by now. EEXIST may also mean a file or
    // a link, which the lstat below turns away.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return quarrix::Err{errno_text("cannot create " + folder)};
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return quarrix::Err{fmt::format("{} is not a folder of this user", folder)};
    }
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        return quarrix::Err{errno_text("cannot make " + folder + " private")};
    }
    return folder;
}

quarrix::Result<sockaddr_un, std::string> unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The array holds 108 bytes on Linux and needs one for the closing zero, so 107 is the longest
    // path.
    if (path.size() >= sizeof address.sun_path) {
        return quarrix::Err{fmt::format("the socket path {} is too long", path)};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

void set_timeouts(int fd) {
    // 5000 ms becomes 5 seconds and 0 microseconds. The limit holds for each single send or recv,
    // not for the whole exchange.
    const timeval limit{IO_TIMEOUT_MS / 1000, (IO_TIMEOUT_MS % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads until the peer closes its side, at most `limit` bytes.
std::optional<std::string> read_all(int fd, size_t limit) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        // Checked before appending: with a limit of 3, the three bytes of ACK pass and a fourth
        // gives nullopt.
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

std::string encode(const SecondLaunch& launch) {
    const nlohmann::json message{{"args", launch.args}, {"cwd", launch.cwd}};
    // Arguments may hold bytes that are not UTF-8; a strict dump would throw on them, this one
    // puts U+FFFD in their place.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SecondLaunch> decode(const std::string& bytes) {
    // With exceptions off, bad JSON, an empty message included, yields a discarded value, which is
    // not an object.
    const auto message = nlohmann::json::parse(bytes, nullptr, false);
    if (!message.is_object() || !message.contains("args") || !message["args"].is_array() ||
        !message.contains("cwd") || !message["cwd"].is_string()) {
        return std::nullopt;
    }
    SecondLaunch launch;
    for (const auto& arg : message["args"]) {
        if (!arg.is_string()) {
            return std::nullopt;
        }
        launch.args.push_back(arg.get<std::string>());
    }
    launch.cwd = message["cwd"].get<std::string>();
    return launch;
}

// Connects to the first launch and hands `self` over; waits for its confirmation.
quarrix::Result<void, std::string> hand_over(const std::string& path, const SecondLaunch& self) {
    const sockaddr_un address = QX_TRY(unix_address(path));
    const auto deadline = std::chrono::steady_clock::now() + CONNECT_DEADLINE;
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return quarrix::Err{errno_text("cannot create a socket")};
        }
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            set_timeouts(fd);
            if (!same_user(fd)) {
                close(fd);
                return quarrix::Err{fmt::format("{} belongs to another user", path)};
            }
            // The reader stops only at end of stream, so without the shutdown both sides would
            // wait until a timeout.
            const bool sent = write_all(fd, encode(self)) && shutdown(fd, SHUT_WR) == 0;
            const std::optional<std::string> answer =
                sent ? read_all(fd, ACK.size()) : std::nullopt;
            close(fd);
            if (answer != ACK) {
                return quarrix::Err{std::string("the running instance did not take the launch")};
            }
            return {};
        }
        const int failure = errno;
        close(fd);
        // ENOENT means no socket file yet, ECONNREFUSED a file nobody listens on, such as one left
        // by a dead process. Other failures end the loop at once.
        if ((failure != ENOENT && failure != ECONNREFUSED) ||
            std::chrono::steady_clock::now() > deadline) {
            return quarrix::Err{fmt::format("cannot reach the running instance at {}: {}", path,
                                            std::strerror(failure))};
        }
        // The holder of the lock has not bound its socket yet: a short pause, then again.
        poll(nullptr, 0, 20);
    }
}

}  // namespace

quarrix::Result<std::string, std::string> single_instance_socket_path(const std::string& data_dir) {
    std::error_code error;
    // Resolving links makes two spellings of one folder hash alike; when that fails, the text as
    // given is hashed.
    const std::filesystem::path real = std::filesystem::canonical(data_dir, error);
    const std::string folder = QX_TRY(socket_folder(data_dir));
    return fmt::format("{}/vorlix-{:016x}.sock", folder, fnv1a(error ? data_dir : real.string()));
}

quarrix::Result<std::unique_ptr<SingleInstance>, std::string> SingleInstance::claim(
    const std::string& data_dir, const SecondLaunch& self) {
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    const std::string lock_path = data_dir + "/" + LOCK_FILE;
    // An flock belongs to the open file, so a started program that inherited the descriptor would
    // keep the lock alive after this process ends; O_CLOEXEC prevents that.
    const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) {
        return quarrix::Err{errno_text("cannot open " + lock_path)};
    }
    const std::string path = QX_TRY(single_instance_socket_path(data_dir));
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        close(lock_fd);
        if (failure != EWOULDBLOCK) {
            return quarrix::Err{
                fmt::format("cannot lock {}: {}", lock_path, std::strerror(failure))};
        }
        QX_TRY(hand_over(path, self));
        return std::unique_ptr<SingleInstance>();
    }

    // The lock is ours, so a socket file left at the path belongs to a dead process.
    const sockaddr_un address = QX_TRY(unix_address(path));
    // bind fails on an existing file. Removing it before the lock is held could cut off a running
    // instance.
    unlink(path.c_str());
    const int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The mode is set before listen, so no one can connect while the file still has wider
    // permissions.
    if (listen_fd < 0 ||
        bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), 0600) != 0 || ::listen(listen_fd, 16) != 0) {
        const std::string message = errno_text("cannot listen on " + path);
        if (listen_fd >= 0) {
            close(listen_fd);
        }
        close(lock_fd);
        return quarrix::Err{message};
    }
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) {
        const std::string message = errno_text("cannot create a pipe");
        close(listen_fd);
        close(lock_fd);
        return quarrix::Err{message};
    }
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(lock_fd, listen_fd, stop[0], stop[1], path));
}

SingleInstance::SingleInstance(
    int lock_fd, int listen_fd, int stop_read, int stop_write, std::string path)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      stop_read_(stop_read),
      stop_write_(stop_write),
      socket_path_(std::move(path)) {}

SingleInstance::~SingleInstance() {
    // Not joinable when listen was never called. The thread must end before the descriptors it
    // polls are closed.
    if (listener_.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = write(stop_write_, &byte, 1);
        listener_.join();
    }
    // Unlinked while the lock is still held: a new first launch could otherwise bind the path
    // and lose it to this cleanup.
    unlink(socket_path_.c_str());
    close(listen_fd_);
    close(stop_read_);
    close(stop_write_);
    close(lock_fd_);
}

void SingleInstance::listen(Handler on_launch) {
    // Call listen once: assigning over a running jthread joins it first, and serve ends on the
    // pipe byte, not on a stop request.
    listener_ = std::jthread([this, on_launch = std::move(on_launch)] { serve(on_launch); });
}

void SingleInstance::serve(const Handler& on_launch) {
    for (;;) {
        pollfd waiting[2] = {{listen_fd_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
        if (poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            QX_LOG(quarrix::Level::Error, LOG_TARGET, "{}", errno_text("poll"));
            return;
        }
        // Looked at before the socket, so a stop wins over launches still in the queue.
        if (waiting[1].revents != 0) {
            return;
        }
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // One silent peer would otherwise hold the only listener thread for good.
        set_timeouts(fd);
        std::optional<SecondLaunch> launch;
        if (same_user(fd)) {
            if (const auto bytes = read_all(fd, MAX_MESSAGE)) {
                launch = decode(*bytes);
            }
        }
        if (launch) {
            // Confirms receipt, not handling: the sender is released by this and the close before
            // on_launch runs, however long that takes.
            write_all(fd, ACK);
        } else {
            QX_LOG(quarrix::Level::Warn, LOG_TARGET, "a launch message was refused");
        }
        close(fd);
        if (launch) {
            // An exception leaving on_launch would also leave the thread function and end the
            // process.
            on_launch(std::move(*launch));
        }
    }
}

}  // namespace vorlix::ui
