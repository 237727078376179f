// The watcher under a burst: 10,000 files of 1 KB created, then changed, in a watched tree,
// each event read and indexed with its contents; the raw watcher alone beside it; the time
// from a write until a reader of the index finds the file; the time to watch 100,000 folders.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "engine/common/channel.h"
#include "engine/common/log.h"
#include "engine/directory/test_temp_folder.h"

#include "src/fs_watcher.h"
#include "src/idx_store/idx_store.h"
#include "src/idx_store/test_records.h"
#include "src/platform/fs_watch/fs_watch.h"
#include "src/test_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vorlix;

constexpr int FILES = 10'000;
constexpr int FOLDERS = 100'000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void write_files(const fs::path& folder, int generation) {
    const std::string body(1000, static_cast<char>('a' + generation));
    for (int i = 0; i < FILES; ++i) {
        std::ofstream(folder / fmt::format("f{:05}.txt", i), std::ios::binary)
            << "word" << i << ' ' << body;
    }
}

bool found(idx_store::IdxStore& store, const std::string& path) {
    store.reload_reader();
    return !idx_store::testing::contents_of(store, path).empty();
}

// Events the raw watcher delivers for one burst, with nothing done with them.
void raw_burst(const fs::path& root) {
    auto [sender, receiver] = quarrix::unbounded_channel<platform::fs_watch::RawEvent>();
    auto watcher = platform::fs_watch::make_watcher(std::move(sender)).value();
    (void)watcher->watch_recursive(root.string());
    const auto start = Clock::now();
    write_files(root, 0);
    const double writing = seconds_since(start);
    size_t events = 0;
    // The last file's close comes last of all.
    const std::string last = (root / fmt::format("f{:05}.txt", FILES - 1)).string();
    for (bool done = false; !done;) {
        auto event = receiver.recv();
        ++events;
        done = event->path == last && event->flags &&
               (*event->flags & platform::fs_watch::MODIFIED) != 0;
    }
    const double total = seconds_since(start);
    std::printf("raw watcher:   %zu events in %.2f s (writing took %.2f s): %.0f events/s\n",
                events, total, writing, events / total);
}

void indexed_bursts(const fs::path& root, idx_store::IdxStore& store) {
    std::mutex mutex;
    std::condition_variable changed;
    size_t handled = 0;
    std::promise<void> watching;
    fs_watcher::WatchSeams seams;
    seams.store = &store;
    seams.on_watching = [&] { watching.set_value(); };
    seams.on_handled = [&](const std::string&, fs_watcher::Handled) {
        std::lock_guard lock(mutex);
        ++handled;
        changed.notify_all();
    };
    std::jthread thread(
        [&](std::stop_token stop) { fs_watcher::FsWatcher(root.string()).start(seams, stop); });
    watching.get_future().wait();
    for (int generation = 0; generation < 2; ++generation) {
        size_t before = 0;
        {
            std::lock_guard lock(mutex);
            before = handled;
        }
        const auto start = Clock::now();
        write_files(root, generation);
        const std::string last = (root / fmt::format("f{:05}.txt", FILES - 1)).string();
        // Every file gives at least one event; wait until the count stops short of nothing.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return handled - before >= static_cast<size_t>(FILES); });
        // The rest of the burst: wait until the queue has drained, seen as no event for 1 s.
        while (changed.wait_for(lock, std::chrono::seconds(1)) != std::cv_status::timeout) {
        }
        const double total = seconds_since(start) - 1.0;
        const size_t events = handled - before;
        lock.unlock();
        std::printf("%s: %zu events indexed in %.2f s: %.0f events/s, %.0f files/s\n",
                    generation == 0 ? "created" : "changed", events, total, events / total,
                    FILES / total);
    }

    // From a write until a reader finds the file, with the store's commit loop as it runs.
    double worst = 0;
    for (int i = 0; i < 5; ++i) {
        const std::string path = (root / fmt::format("late{}.txt", i)).string();
        const auto start = Clock::now();
        std::ofstream(path) << "late words";
        while (!found(store, path)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        worst = std::max(worst, seconds_since(start));
    }
    std::printf("write until found (commit loop every 3 s): worst of 5 %.2f s\n", worst);
}

void watch_many_folders(const fs::path& root) {
    for (int i = 0; i < FOLDERS / 100; ++i) {
        for (int j = 0; j < 100; ++j) {
            fs::create_directories(root / fmt::format("d{}", i) / fmt::format("e{}", j));
        }
    }
    auto [sender, receiver] = quarrix::unbounded_channel<platform::fs_watch::RawEvent>();
    auto watcher = platform::fs_watch::make_watcher(std::move(sender)).value();
    const auto start = Clock::now();
    auto begun = watcher->watch_recursive(root.string());
    std::printf("watch %d folders: %.2f s%s\n", FOLDERS + FOLDERS / 100 + 1, seconds_since(start),
                begun ? "" : " (refused)");
}

}  // namespace

int main() {
    vorlix::testing::TempHome home;
    quarrix::set_log_sink(std::make_shared<quarrix::CapturingSink>(quarrix::Level::Error));
    {
        quarrix::TestTempFolder raw;
        raw_burst(raw.path());
    }
    {
        auto store = idx_store::IdxStore::create(home.data_dir() + "/vorlixcachedata/idx").value();
        idx_store::indexing::IS_FULL_INDEXING = false;
        quarrix::TestTempFolder tree;
        indexed_bursts(tree.path(), *store);
    }
    {
        quarrix::TestTempFolder many;
        watch_many_folders(many.path());
    }
}
