#include "src/ui/testhost/test_commands.h"

#include "engine/common/panic.h"

namespace vorlix::ui::testhost {

namespace {

void test_panic() {
    quarrix::panic("test panic");
}

}  // namespace

std::vector<CommandEntry> test_commands() {
    std::vector<CommandEntry> table;
    table.push_back(command("__test_panic", &test_panic, {}));
    return table;
}

}  // namespace vorlix::ui::testhost
