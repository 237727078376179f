/*
 * Builds rows from real files in a temporary folder and checks their times, the snippet and the
 * empty answer for a missing path. File times are set with utimensat first, so the expected
 * modification seconds are known.
 */
#include "src/file_view.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/directory/test_temp_folder.h"

namespace vorlix::file_view {
namespace {

namespace fs = std::filesystem;

TEST(BuildRow, TimesAreWholeSecondsAndNeverBeforeTheEpoch) {
    quarrix::TestTempFolder folder;
    const std::string file = (folder.path() / "f.txt").string();
    std::ofstream(file) << "x";
    struct Case {
        timespec mtime;
        uint64_t expected;
    };
    // Nanoseconds count forward from the second: {-5, 500'000'000} is 4.5 s before the epoch and
    // is clamped to 0, while {12, 900'000'000} drops its fraction and gives 12.
    const Case cases[] = {
        {{12, 900'000'000}, 12},
        {{0, 0}, 0},
        {{-5, 500'000'000}, 0},
        {{1'700'000'000, 999'999'999}, 1'700'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtime.tv_sec);
        const timespec times[2] = {c.mtime, c.mtime};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        auto row = build_row(file);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->mod_at, c.expected);
    }
}

TEST(BuildRow, CreationTimeIsTheBirthTimeOrNow) {
    quarrix::TestTempFolder folder;
    const std::string file = (folder.path() / "f.txt").string();
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    std::ofstream(file) << "x";
    // An mtime of 100 lies far from the present, so a created_at taken from it would fall below
    // `before` and fail the check.
    const timespec old[2] = {{100, 0}, {100, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    auto row = build_row(file, "snip");
    ASSERT_TRUE(row.has_value());
    // Either the birth time (made just now) or, without one, now: never the changed mtime. The
    // file system's clock and time() may be a tick apart either way.
    EXPECT_GE(row->created_at + 1, before);
    EXPECT_LE(row->created_at, static_cast<uint64_t>(std::time(nullptr)) + 1);
    EXPECT_EQ(row->mod_at, 100u);
    EXPECT_EQ(row->content_snippet, "snip");
}

TEST(BuildRow, MissingFileGivesNoRow) {
    quarrix::TestTempFolder folder;
    EXPECT_FALSE(build_row((folder.path() / "none").string()).has_value());
}

}  // namespace
}  // namespace vorlix::file_view
