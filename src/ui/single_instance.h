// One running process per data folder. The first launch holds a lock file in the data folder
// and listens on a Unix socket; a later launch finds the lock taken, hands its arguments and
// working folder to the first over the socket, and ends without a window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/common/result.h"

#include "src/ui/launch.h"

namespace vorlix::ui {

// The socket's path: in $XDG_RUNTIME_DIR when that is a folder only this user can enter,
// else in a mode-0700 folder "run" of the data folder; named after a hash of the data
// folder's real path, so each data folder has its own.
quarrix::Result<std::string, std::string> single_instance_socket_path(const std::string& data_dir);

// The first launch's side. Owns the lock (an flock, which the system drops with a dead
// owner, so a killed process never blocks the next start) and the listening socket; both
// are released when it is destroyed.
class SingleInstance {
  public:
    using Handler = std::function<void(SecondLaunch launch)>;

    // Takes the lock, or, when another process holds it, sends it `self` and answers null once
    // that process has confirmed it. An error when neither works (the data folder cannot be
    // written, or the holder of the lock does not answer).
    static quarrix::Result<std::unique_ptr<SingleInstance>, std::string> claim(
        const std::string& data_dir, const SecondLaunch& self);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Starts a listener thread that calls `on_launch` for every later launch, one at a time.
    // Launches that connect before this are queued by the socket and served then. Only
    // processes of the same user are heard.
    void listen(Handler on_launch);

    const std::string& socket_path() const { return socket_path_; }

  private:
    SingleInstance(int lock_fd, int listen_fd, int stop_read, int stop_write, std::string path);
    void serve(const Handler& on_launch);

    int lock_fd_;
    int listen_fd_;
    // A byte written here wakes the listener to end.
    int stop_read_;
    int stop_write_;
    std::string socket_path_;
    std::jthread listener_;
};

}  // namespace vorlix::ui
