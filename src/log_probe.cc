// Tests only: starts logging as the program does, then writes one record of each kind the
// configuration must keep or drop, so that a test can read both outputs of a real process.
#include <cstdio>

#include "engine/common/log.h"

#include "src/logging.h"

int main() {
    using quarrix::Level;
    auto started = vorlix::utils::init_log();
    if (!started) {
        std::fprintf(stderr, "vorlix: cannot start logging: %s\n", started.error().c_str());
        return 1;
    }
    QX_LOG(Level::Warn, "quarrix::indexer", "engine warning");
    QX_LOG(Level::Warn, "vorlix::walk_exec", "walk warning");
    QX_LOG(Level::Info, "vorlix::walk_exec", "walk info");
    QX_LOG(Level::Error, "quarrix::indexer::index_writer", "writer error");
    return 0;
}
