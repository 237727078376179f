// Tests only: restarts itself once. The first start holds a descriptor open without
// close-on-exec and restarts; the second prints its arguments, whether it kept the process id
// and whether the descriptor survived.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "src/ui/plugins/process_control.h"

namespace {
constexpr int HELD_FD = 57;
}

int main(int argc, char** argv) {
    if (const char* first_pid = std::getenv("VORLIX_PROBE_PID")) {
        for (int i = 1; i < argc; ++i) {
            std::printf("arg %s\n", argv[i]);
        }
        std::printf("same pid %s\n", std::to_string(getpid()) == first_pid ? "yes" : "no");
        std::printf("held fd %s\n", fcntl(HELD_FD, F_GETFD) == -1 ? "closed" : "open");
        return 0;
    }
    setenv("VORLIX_PROBE_PID", std::to_string(getpid()).c_str(), 1);
    const int fd = open("/dev/null", O_RDONLY);
    if (fd < 0 || dup2(fd, HELD_FD) < 0) {
        std::perror("restart probe");
        return 2;
    }
    const auto restarted = vorlix::ui::plugins::restart_self();
    std::printf("restart failed: %s\n", restarted.error().c_str());
    return 1;
}
