// Commands that only the test host serves, for failures the real ones cannot be made to show.
#pragma once

#include <vector>

#include "src/ui/command_table.h"

namespace vorlix::ui::testhost {

// `__test_panic` {holdSettings?}: stops its task with a broken invariant, inside the settings
// lock when asked.
// `__test_fail_parses` {count}: the store's next `count` keyword parses fail.
std::vector<CommandEntry> test_commands();

}  // namespace vorlix::ui::testhost
