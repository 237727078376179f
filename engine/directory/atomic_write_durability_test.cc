// Whether atomic_write makes its rename durable cannot be seen in the folder afterwards, so
// this test watches the system calls: the executable's own definitions of fsync and rename
// take precedence over the C library's and pass every call on to it.
#include <gtest/gtest.h>

#ifdef __linux__

#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/directory/mmap_directory.h"
#include "engine/directory/test_temp_folder.h"

namespace {

std::mutex recording_mutex;
std::vector<std::string>* recording = nullptr;

void record(std::string event) {
    std::lock_guard<std::mutex> lock(recording_mutex);
    if (recording != nullptr) {
        recording->push_back(std::move(event));
    }
}

std::string name_of(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n < 0 ? "?" : std::filesystem::path(std::string(target, n)).filename().string();
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    record((folder ? "sync folder " : "sync file ") + name_of(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto real =
        reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    record("rename " + std::filesystem::path(from).filename().string() + " " +
           std::filesystem::path(to).filename().string());
    return real(from, to);
}

namespace quarrix {
namespace {

TEST(AtomicWrite, SyncsTheFileThenRenamesThenSyncsTheFolder) {
    TestTempFolder folder;
    const MmapDirectory directory = MmapDirectory::open(folder.path()).value();
    std::vector<std::string> events;
    {
        std::lock_guard<std::mutex> lock(recording_mutex);
        recording = &events;
    }
    const auto written = directory.atomic_write("meta.json", as_bytes("{}\n"));
    {
        std::lock_guard<std::mutex> lock(recording_mutex);
        recording = nullptr;
    }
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
