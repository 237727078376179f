// The program: logging first, then the window shell, which keeps the main thread for life.
#include <cstdio>

#include "src/logging.h"
#include "src/ui/window_shell.h"

namespace vorlix {

int main() {
    if (auto logging = utils::init_log(); !logging) {
        std::fprintf(stderr, "vorlix: %s\n", logging.error().c_str());
        return 1;
    }
    ui::show();
}

}  // namespace vorlix

int main() {
    return vorlix::main();
}
