#include "engine/common/log.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

// Detached threads (a merge the writer no longer waits for) outlive main. One logging while
// the process exits once read a sink that the exit had already freed; under the address
// sanitizer that made the exit fail.
TEST(LogTest, ADetachedThreadMayLogWhileTheProcessExits) {
    EXPECT_EXIT(
        {
            std::atomic<bool> started{false};
            std::thread([&started] {
                for (;;) {
                    log(Level::Debug, "quarrix::test", "still here");
                    started.store(true);
                }
            }).detach();
            while (!started.load()) {
                std::this_thread::yield();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quarrix
