#include "src/ui/settings_commands.h"

#include <gtest/gtest.h>

namespace vorlix::ui::settings_commands {
namespace {

TEST(AutoUpdateText, IsOnOnlyForTheNumberOne) {
    const std::pair<std::string_view, bool> cases[] = {
        {"1", true},
        {"01", true},
        {"001", true},
        {"+1", true},
        {"+001", true},
        {"0", false},
        {"2", false},
        {"256", false},
        {"-1", false},
        {"true", false},
        {"", false},
        {"+", false},
        {" 1", false},
        {"1 ", false},
        {"++1", false},
        {"1.0", false},
        {"0x1", false},
        {"0000000000000000000001", true},
        // Past 255 the reading fails: a number that wraps to 1 in eight bits is still off.
        {"257", false},
        {"513", false},
    };
    for (const auto& [text, on] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(auto_update_text_is_on(text), on);
    }
}

}  // namespace
}  // namespace vorlix::ui::settings_commands
