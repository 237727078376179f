/*
 * Exercises views and slices over small buffers whose bytes equal their own index, so a value read
 * back tells the offset it came from. The view cases follow shared ownership through slicing and
 * splitting, and the slice cases mostly use windows that start past offset 0, where a forgotten
 * start would show as a wrong byte. Out-of-range use has to throw Panic, and panic_text captures
 * its wording where that matters.
 */
#include "engine/common/owned_bytes.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix {
namespace {

std::vector<uint8_t> iota_bytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        // The cast wraps after 255, so value and index agree only up to n = 256.
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

std::string panic_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const Panic& p) {
        return p.message();
    }
    // Matches none of the expected messages, so a missing panic fails the comparison; exceptions
    // other than Panic pass through.
    return "no panic";
}

TEST(OwnedBytesTest, ViewsKeepTheirOwnerAlive) {
    auto owner = std::make_shared<const std::vector<uint8_t>>(iota_bytes(16));
    std::weak_ptr<const std::vector<uint8_t>> weak = owner;
    OwnedBytes all = OwnedBytes::from_owner(owner, std::span<const uint8_t>(*owner));
    // From here `all` is the sole owner, and `weak` watches the buffer without holding it.
    owner.reset();

    OwnedBytes middle = all.slice(4, 8);
    all = OwnedBytes::empty();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(middle.len(), 4u);
    EXPECT_EQ(middle[0], 4);

    auto [left, right] = middle.split(1);
    // The halves cover offsets 4..5 and 5..8, and each holds the owner without `middle`.
    middle = OwnedBytes();
    EXPECT_EQ(left.len(), 1u);
    EXPECT_EQ(right[0], 5);
    left = OwnedBytes();
    right = OwnedBytes();
    EXPECT_TRUE(weak.expired());
}

TEST(OwnedBytesTest, OutOfRangeSlicingStopsTheThread) {
    const OwnedBytes bytes = OwnedBytes::from_vec(iota_bytes(4));
    EXPECT_THROW(bytes.slice(0, 5), Panic);
    // Both ends lie within the four bytes; the reversed order alone is refused.
    EXPECT_THROW(bytes.slice(3, 2), Panic);
    EXPECT_THROW(bytes.split(5), Panic);
    EXPECT_EQ(bytes.slice(4, 4).len(), 0u);
}

TEST(OwnedBytesTest, DebugTextListsTheFirstBytes) {
    EXPECT_EQ(OwnedBytes::empty().debug(), "OwnedBytes([], len=0)");
    EXPECT_EQ(OwnedBytes::from_vec({1, 2, 3}).debug(), "OwnedBytes([1, 2, 3], len=3)");
    EXPECT_EQ(OwnedBytes::from_vec(iota_bytes(12)).debug(),
              "OwnedBytes([0, 1, 2, 3, 4, 5, 6, 7, 8, 9], len=12)");
}

TEST(FileSliceTest, SplitsAtBothEnds) {
    // The window holds the values 2 to 7 and keeps the handle after the temporary full slice is
    // gone.
    const FileSlice slice = FileSlice::from_vec(iota_bytes(10)).slice(2, 8);
    EXPECT_EQ(slice.len(), 6u);

    auto [empty_left, whole_right] = slice.split(0);
    EXPECT_EQ(empty_left.len(), 0u);
    EXPECT_TRUE(empty_left.is_empty());
    EXPECT_EQ(whole_right.len(), 6u);

    auto [whole_left, empty_right] = slice.split(6);
    EXPECT_EQ(whole_left.len(), 6u);
    EXPECT_EQ(empty_right.len(), 0u);

    auto [head, tail] = slice.split_from_end(2);
    EXPECT_EQ(head.read_bytes().value()[0], 2);
    // Splitting two from the end of six cuts at 4, which is offset 2 + 4 = 6 in the buffer.
    EXPECT_EQ(tail.read_bytes().value()[0], 6);
}

TEST(FileSliceTest, ReadsSubRangesUpToTheEnd) {
    const FileSlice slice = FileSlice::from_vec(iota_bytes(10)).slice_from(3);
    // The window starts at 3, so 5..7 reads offsets 8..10, the last two bytes.
    OwnedBytes bytes = slice.read_bytes_slice(5, 7).value();
    ASSERT_EQ(bytes.len(), 2u);
    EXPECT_EQ(bytes[0], 8);
    EXPECT_EQ(bytes[1], 9);

    // The limit is the window's length of 7, not the 10 bytes of the handle.
    EXPECT_EQ(panic_text([&] { (void)slice.read_bytes_slice(0, 8); }),
              "end of requested range exceeds the fileslice length (8 > 7)");
    EXPECT_EQ(panic_text([&] { (void)slice.slice(0, 8); }),
              "assertion failed: byte_range.end <= self.len()");
}

// A merge nobody waits for may still build empty slices while the process exits; they share
// one handle, which the exit must not destroy under them. The address sanitizer sees it used
// after it was freed.
TEST(FileSliceTest, EmptySlicesStillWorkWhileTheProcessExits) {
    // The statement runs in a child process, so its exit does not end the test run.
    EXPECT_EXIT(
        {
            std::atomic<bool> started{false};
            std::thread([&started] {
                for (;;) {
                    const FileSlice empty;
                    if (empty.len() != 0) {
                        // _Exit skips the exit handlers, and status 3 sets a wrong length apart
                        // from the expected 0.
                        std::_Exit(3);
                    }
                    // Set after a slice was built, so the shared handle exists before the exit
                    // begins.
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

TEST(FileSliceTest, DebugTextShowsHandleAndRange) {
    const FileSlice slice = FileSlice::from_vec({1, 2, 3}).slice(1, 3);
    // The handle's text lists the whole buffer; only the range reflects the slice.
    EXPECT_EQ(slice.debug(), "FileSlice(OwnedBytes([1, 2, 3], len=3), 1..3)");
    EXPECT_EQ(FileSlice::empty().len(), 0u);
}

}  // namespace
}  // namespace quarrix
