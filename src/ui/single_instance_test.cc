/*
 * Plays both the first launch and the later ones in one process, which works because flock treats
 * two separate opens of a file as rivals even there. Heard collects what the listener thread
 * receives, and its wait_for lets the test thread wait for it. The tests cover the hand-over, the
 * socket folder's mode, and claims made after a clean end, over a stale socket file and after a
 * malformed message.
 */
#include "src/ui/single_instance.h"

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "src/test_home.h"

namespace vorlix::ui {
namespace {

using namespace std::chrono_literals;

// The launches the first instance heard, waited for with a deadline.
class Heard {
  public:
    SingleInstance::Handler handler() {
        return [this](SecondLaunch launch) {
            std::lock_guard lock(mutex_);
            launches_.push_back(std::move(launch));
            changed_.notify_all();
        };
    }
    // Counts from 1: wait_for(2) answers launches_[1], and 0 is not allowed. The list is kept, so
    // a launch that arrived before the call also satisfies it.
    std::optional<SecondLaunch> wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 10s, [&] { return launches_.size() >= count; })) {
            return std::nullopt;
        }
        return launches_[count - 1];
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SecondLaunch> launches_;
};

class SingleInstanceTest : public ::testing::Test {
  protected:
    // Runtime folders differ between machines; the fallback in the data folder is tested.
    testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", std::nullopt};
    testing::TempHome home_;
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsArgumentsToTheFirst) {
    auto first = SingleInstance::claim(home_.data_dir(), {{"vorlix"}, "/"});
    ASSERT_TRUE(first) << first.error();
    ASSERT_NE(*first, nullptr);
    Heard heard;
    (*first)->listen(heard.handler());

    // The second round shows that the listener goes on serving after a launch.
    for (size_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        // The non-ASCII argument checks that UTF-8 text comes through the JSON unchanged.
        const SecondLaunch second{{"vorlix", "vorlix://oauth/callback?code=c", "报告"}, "/tmp/x"};
        auto claimed = SingleInstance::claim(home_.data_dir(), second);
        ASSERT_TRUE(claimed) << claimed.error();
        EXPECT_EQ(*claimed, nullptr);
        const auto received = heard.wait_for(n);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->args, second.args);
        EXPECT_EQ(received->cwd, second.cwd);
    }
}

TEST_F(SingleInstanceTest, TheSocketSitsInAFolderOnlyTheUserCanEnter) {
    auto first = SingleInstance::claim(home_.data_dir(), {{"vorlix"}, "/"});
    ASSERT_TRUE(first && *first);
    const std::filesystem::path socket = (*first)->socket_path();
    struct stat folder {};
    ASSERT_EQ(stat(socket.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(socket.parent_path(), std::filesystem::path(home_.data_dir()) / "run");
}

TEST_F(SingleInstanceTest, ALaunchCanClaimAgainOnceTheFirstHasEnded) {
    {
        // The inner scope destroys the first instance, which releases the lock before the next
        // claim.
        auto first = SingleInstance::claim(home_.data_dir(), {{"vorlix"}, "/"});
        ASSERT_TRUE(first && *first);
    }
    auto again = SingleInstance::claim(home_.data_dir(), {{"vorlix"}, "/"});
    ASSERT_TRUE(again) << again.error();
    EXPECT_NE(*again, nullptr);
}

// A killed first instance leaves its socket file behind, and the lock file; its flock went
// with it.
TEST_F(SingleInstanceTest, AStaleSocketFileDoesNotStopTheNextStart) {
    // Working out the path also creates the run folder, without which the bind below would fail.
    const auto path = single_instance_socket_path(home_.data_dir());
    ASSERT_TRUE(path) << path.error();
    // Binding and closing without an unlink leaves the socket file behind with nobody listening.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path->c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    ASSERT_TRUE(std::filesystem::exists(*path));

    auto first = SingleInstance::claim(home_.data_dir(), {{"vorlix"}, "/"});
    ASSERT_TRUE(first) << first.error();
    ASSERT_NE(*first, nullptr);
    Heard heard;
    (*first)->listen(heard.handler());
    // Reaching the first instance proves that the stale file was replaced by a live socket.
    auto second = SingleInstance::claim(home_.data_dir(), {{"vorlix", "x"}, "/"});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, nullptr);
    ASSERT_TRUE(heard.wait_for(1));
}

TEST_F(SingleInstanceTest, MessagesThatAreNotLaunchesAreRefused) {
    auto first = SingleInstance::claim(home_.data_dir(), {{"vorlix"}, "/"});
    ASSERT_TRUE(first && *first);
    Heard heard;
    (*first)->listen(heard.handler());
    // claim sends only well-formed launches, so the test speaks to the socket itself.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (*first)->socket_path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Valid JSON with both keys, refused because args is a string and not an array.
    const std::string junk = R"({"args": "not a list", "cwd": "/"})";
    ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    shutdown(fd, SHUT_WR);
    char answer[8];
    // Zero bytes means the listener closed the connection without sending ACK.
    EXPECT_EQ(read(fd, answer, sizeof answer), 0);
    close(fd);
    // A real launch after it is still heard, and is the first one heard.
    auto second = SingleInstance::claim(home_.data_dir(), {{"vorlix", "y"}, "/"});
    ASSERT_TRUE(second && *second == nullptr);
    // Had the junk been passed on, it would be launch 1 and the arguments below would differ.
    const auto received = heard.wait_for(1);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->args, (std::vector<std::string>{"vorlix", "y"}));
}

}  // namespace
}  // namespace vorlix::ui
