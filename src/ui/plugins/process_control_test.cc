/*
 * Runs the probe program through a shell, collects what it prints across its restart, and compares
 * the exit status and the whole text.
 */
#include "src/ui/plugins/process_control.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlix::ui::plugins {
namespace {

std::string probe_path() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/')) + "/vorlix_restart_probe";
}

TEST(RestartSelf, StartsTheSameProgramAgainWithItsArgumentsAndNoInheritedDescriptors) {
    // The variable is unset so that the probe takes its first-start branch. The arguments cover a
    // space, a leading dash and an empty string, which a careless split would lose.
    const std::string command = "env -u VORLIX_PROBE_PID '" + probe_path() + "' 'a b' -x ''";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "arg a b\narg -x\narg \nsame pid yes\nheld fd closed\n");
}

}  // namespace
}  // namespace vorlix::ui::plugins
