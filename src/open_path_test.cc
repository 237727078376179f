#include "src/open_path.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/directory/test_temp_folder.h"

#include "src/test_home.h"

namespace vorlix::utils {
namespace {

namespace fs = std::filesystem;
using vorlix::testing::ScopedEnv;

// Puts recording stand-ins for the desktop's tools first on PATH: each run appends its
// working folder and its arguments, one per line, then a blank line, to a log.
class OpenPathTest : public ::testing::Test {
  protected:
    OpenPathTest()
        : bin_(make_bin()),
          path_("PATH", bin_.string() + ":/usr/bin:/bin"),
          log_env_("STUB_LOG", (root() / "runs.log").string()) {
        fs::create_directories(root() / "dir");
        std::ofstream(root() / "dir" / "file.txt") << "x";
    }

    fs::path root() const { return temp_.path(); }

    // A log that was never written reads as "", which is how the tests see that no tool ran.
    std::string runs() const {
        std::ifstream in(root() / "runs.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    fs::path make_bin() {
        const fs::path bin = temp_.path() / "bin";
        fs::create_directories(bin);
        for (const char* tool : {"xdg-open", "x-terminal-emulator"}) {
            const fs::path stub = bin / tool;
            // `$0` is cut down to the bare tool name. The noise lines stand outside the redirected
            // group, so they go to the tool's own output streams and never into the log.
            std::ofstream(stub) << "#!/bin/sh\n"
                                   "{ echo \"cwd=$(pwd)\"; echo \"$0\" | sed 's#.*/##';"
                                   " for a in \"$@\"; do echo \"$a\"; done; echo; }"
                                   " >> \"$STUB_LOG\"\n"
                                   "echo noise; echo noise >&2\n";
            fs::permissions(stub, fs::perms::owner_all);
        }
        return bin;
    }

    // The order of these members matters: `make_bin` needs `temp_`, and the PATH value is built
    // from `bin_`.
    quarrix::TestTempFolder temp_;
    fs::path bin_;
    ScopedEnv path_;
    ScopedEnv log_env_;
};

TEST_F(OpenPathTest, OpensTheFolderOfThePath) {
    const std::string dir = (root() / "dir").string();
    const std::string cwd = "cwd=" + fs::current_path().string() + "\n";
    // An existing folder comes back exactly as given, trailing slash included. "missing/deeper"
    // does not exist, so its parent is taken from the text, though that folder does not exist
    // either.
    const std::pair<std::string, std::string> cases[] = {
        {dir, dir},
        {dir + "/", dir + "/"},
        {dir + "/file.txt", dir},
        {dir + "/missing/deeper", dir + "/missing"},
        {"/", "/"},
        {"/top", "/"},
    };
    for (const auto& [path, folder] : cases) {
        SCOPED_TRACE(path);
        fs::remove(root() / "runs.log");
        open_file_path(path);
        EXPECT_EQ(runs(), cwd + "xdg-open\n" + folder + "\n\n");
    }
}

TEST_F(OpenPathTest, StartsTheTerminalInTheFolderOfThePath) {
    const std::string dir = (root() / "dir").string();
    for (const std::string& path : {dir + "/file.txt", dir}) {
        SCOPED_TRACE(path);
        fs::remove(root() / "runs.log");
        open_file_path_in_terminal(path);
        EXPECT_EQ(runs(), "cwd=" + dir + "\nx-terminal-emulator\n\n");
    }
}

// Page text that is not an absolute path could reach the tool as an option ("-a/x" has the
// parent "-a"), so nothing is run for it.
TEST_F(OpenPathTest, RunsNothingForARelativePath) {
    for (const char* path : {"-a/x", "--help", "dir/file.txt", ""}) {
        SCOPED_TRACE(path);
        open_file_path(path);
        open_file_path_in_terminal(path);
    }
    EXPECT_EQ(runs(), "");
}

TEST_F(OpenPathTest, OpensTheTargetItselfWithTheDefaultApplication) {
    const std::string file = (root() / "dir" / "file.txt").string();
    const std::string cwd = "cwd=" + fs::current_path().string() + "\n";
    // The address has a space and quotes in it: with no shell in between, it must arrive as one
    // unchanged argument.
    for (const std::string& target : {file, std::string("https://vorlix.app/a b?c=\"d\"")}) {
        SCOPED_TRACE(target);
        fs::remove(root() / "runs.log");
        open_with_default_application(target);
        EXPECT_EQ(runs(), cwd + "xdg-open\n" + target + "\n\n");
    }
}

TEST(ParentFolder, IgnoresTrailingSlashes) {
    // In "//a//b" the doubled slash before "b" is dropped, while the leading pair stays because
    // only the end of the parent is trimmed.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/a/b/c.txt", "/a/b"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"},
        {"//a//b", "//a"},      {"a", ""},
    };
    for (const auto& [path, parent] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(parent_folder(path), parent);
    }
}

TEST_F(OpenPathTest, AMissingToolIsNotAFailure) {
    ScopedEnv empty_path("PATH", (root() / "nowhere").string());
    open_file_path((root() / "dir").string());
    open_file_path_in_terminal((root() / "dir").string());
    EXPECT_EQ(runs(), "");
}

}  // namespace
}  // namespace vorlix::utils
