// Records the fsync and rename calls of the process while a test asks for it, for tests of
// durability: whether a rename or a file reached stable storage in the right order cannot be
// seen in the folder afterwards. The executable's own definitions of fsync and rename take
// precedence over the C library's and pass every call on to it. Include this in one file of a
// test executable only, on Linux.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarrix::syscall_recording {

inline std::mutex recording_mutex;
inline std::vector<std::string>* recording = nullptr;

inline void record(std::string event) {
    std::lock_guard<std::mutex> lock(recording_mutex);
    if (recording != nullptr) {
        recording->push_back(std::move(event));
    }
}

inline std::string name_of(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n < 0 ? "?" : std::filesystem::path(std::string(target, n)).filename().string();
}

// "sync file NAME", "sync folder NAME" and "rename FROM TO" (file names only), in call order,
// while it is alive.
class Recording {
  public:
    Recording() {
        std::lock_guard<std::mutex> lock(recording_mutex);
        recording = &events_;
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording() { stop(); }

    // The events so far; nothing more is recorded.
    const std::vector<std::string>& stop() {
        std::lock_guard<std::mutex> lock(recording_mutex);
        if (recording == &events_) {
            recording = nullptr;
        }
        return events_;
    }

  private:
    std::vector<std::string> events_;
};

}  // namespace quarrix::syscall_recording

extern "C" int fsync(int fd) {
    using namespace quarrix::syscall_recording;
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat info {};
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    record((folder ? "sync folder " : "sync file ") + name_of(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using namespace quarrix::syscall_recording;
    static const auto real =
        reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    record("rename " + std::filesystem::path(from).filename().string() + " " +
           std::filesystem::path(to).filename().string());
    return real(from, to);
}
