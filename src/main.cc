// The program: logging first, then the window shell, which keeps the main thread for life.
#include <cstdio>
#include <string>
#include <vector>

#include "src/logging.h"
#include "src/ui/launch.h"
#include "src/ui/test_pipeline.h"
#include "src/ui/window_shell.h"

namespace vorlix {

int main() {
    if (auto logging = utils::init_log(); !logging) {
        std::fprintf(stderr, "vorlix: %s\n", logging.error().c_str());
        return 1;
    }
    ui::test_pipeline::point_pipeline_from_env();
    ui::show();
}

}  // namespace vorlix

int main(int argc, char** argv) {
    vorlix::ui::set_launch_args(std::vector<std::string>(argv, argv + argc));
    return vorlix::main();
}
