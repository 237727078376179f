#include "src/ui/testhost/test_commands.h"

#include <cstdint>
#include <optional>

#include "engine/common/panic.h"

#include "src/idx_store/search_support.h"
#include "src/user_setting.h"

namespace vorlix::ui::testhost {

namespace {

// With `holdSettings`, the task stops while it holds the settings lock exclusively, as a
// setter would that broke halfway through a change.
void test_panic(std::optional<bool> hold_settings) {
    if (hold_settings.value_or(false)) {
        auto guard = user_setting::USER_SETTING->write("settings lock unusable");
        quarrix::panic("test panic inside the settings lock");
    }
    quarrix::panic("test panic");
}

// The next `count` keyword parses of the store fail, as a keyword the parser rejects would.
void test_fail_parses(uint64_t count) {
    idx_store::search_support::fail_next_parses_for_testing(static_cast<int>(count));
}

}  // namespace

std::vector<CommandEntry> test_commands() {
    std::vector<CommandEntry> table;
    table.push_back(
        command("__test_panic", &test_panic, {{"holdSettings", ArgKind::OptionalFlag}}));
    table.push_back(command("__test_fail_parses", &test_fail_parses, {{"count", ArgKind::Count}}));
    return table;
}

}  // namespace vorlix::ui::testhost
