// Tests only: starts logging as the program does, then writes one record of each kind the
// configuration must keep or drop, so that a test can read both outputs of a real process.
#include <cstdio>
#include <filesystem>

#include "engine/common/log.h"

#include "src/logging.h"

int main() {
    using quarrix::Level;
    if (vorlix::utils::opened_log_file_path()) {
        std::fprintf(stderr, "a log file is named before logging has started\n");
        return 3;
    }
    auto started = vorlix::utils::init_log();
    if (!started) {
        std::fprintf(stderr, "vorlix: cannot start logging: %s\n", started.error().c_str());
        return 1;
    }
    // The file the log goes to, as the log upload falls back on it.
    const auto opened = vorlix::utils::opened_log_file_path();
    if (!opened || !std::filesystem::is_regular_file(*opened)) {
        std::fprintf(stderr, "the opened log file is not named\n");
        return 3;
    }
    QX_LOG(Level::Warn, "quarrix::indexer", "engine warning");
    QX_LOG(Level::Warn, "vorlix::walk_exec", "walk warning");
    QX_LOG(Level::Info, "vorlix::walk_exec", "walk info");
    QX_LOG(Level::Error, "quarrix::indexer::index_writer", "writer error");
    return 0;
}
