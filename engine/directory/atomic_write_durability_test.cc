// Whether atomic_write makes its rename durable cannot be seen in the folder afterwards, so
// this test watches the system calls.
#include <gtest/gtest.h>

#ifdef __linux__

#include <string>
#include <vector>

#include "engine/directory/mmap_directory.h"
#include "engine/directory/syscall_recording_testing.h"
#include "engine/directory/test_temp_folder.h"

namespace quarrix {
namespace {

TEST(AtomicWrite, SyncsTheFileThenRenamesThenSyncsTheFolder) {
    TestTempFolder folder;
    const MmapDirectory directory = MmapDirectory::open(folder.path()).value();
    syscall_recording::Recording recording;
    const auto written = directory.atomic_write("meta.json", as_bytes("{}\n"));
    const std::vector<std::string> events = recording.stop();
    ASSERT_TRUE(written.has_value());

    ASSERT_EQ(events.size(), 3u) << testing::PrintToString(events);
    EXPECT_TRUE(events[0].starts_with("sync file .tmp")) << events[0];
    const std::string temporary = events[0].substr(std::string("sync file ").size());
    EXPECT_EQ(temporary.size(), 10u);
    EXPECT_EQ(events[1], "rename " + temporary + " meta.json");
    EXPECT_EQ(events[2], "sync folder " + directory.root_path().filename().string());
}

}  // namespace
}  // namespace quarrix

#endif  // __linux__
