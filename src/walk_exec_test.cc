#include "src/walk_exec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/common/log.h"

#include "src/idx_store/idx_store.h"
#include "src/kv_store.h"
#include "src/stop_flag.h"
#include "src/test_home.h"
#include "src/test_store_queries.h"
#include "src/user_setting.h"
#include "src/utils.h"

namespace vorlix::walk_exec {
namespace {

namespace fs = std::filesystem;
using quarrix::Level;

void touch(const fs::path& path, std::string_view text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void make_files(const fs::path& folder, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        touch(folder / ("f" + std::to_string(i) + ".md"));
    }
}

uint64_t queued() {
    auto slot = CONTENT_QUEUE->lock("test");
    return slot->has_value() ? (*slot)->count().value() : 0;
}

// The walk's lines at `level`, from line `from` of the log on.
std::vector<std::string> messages(const quarrix::CapturingSink& log, Level level, size_t from = 0) {
    std::vector<std::string> out;
    const auto lines = log.lines();
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].level == level && lines[i].target == "vorlix::walk_exec") {
            out.push_back(lines[i].message);
        }
    }
    return out;
}

size_t count_of(const std::vector<std::string>& lines, std::string_view text) {
    return std::count(lines.begin(), lines.end(), text);
}

bool has_prefix(const std::vector<std::string>& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(prefix); });
}

// Removes the folder `name` of the open folder `parent` and all beneath it, relative to open
// folders: the whole path may be longer than a single call takes.
void remove_tree_at(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view child = entry->d_name;
            if (child == "." || child == "..") {
                continue;
            }
            if (entry->d_type == DT_DIR) {
                remove_tree_at(fd, entry->d_name);
            } else {
                ::unlinkat(fd, entry->d_name, 0);
            }
        }
        ::closedir(dir);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

std::optional<std::string> mark(const std::string& root) {
    return kv_store::CONF_STORE->get_str("walk:stat:" + root);
}

// A temporary HOME with a data folder, a top folder standing for "/" and a home folder
// outside it; the real store, key-value store and queue in the data folder.
class WalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Installed before the store starts its threads and kept until the process ends:
        // replacing the sink while they log is a race of its own.
        quarrix::set_log_sink(log_);
        idx_store::indexing::IS_FULL_INDEXING.store(false);
        (*SHOULD_STOP_INDEXING)->store(false);
        top_ = fs::path(home_.home()) / "top";
        user_home_ = fs::path(home_.home()) / "users" / "u";
        fs::create_directories(top_);
        fs::create_directories(user_home_);
        config_.top_folder = top_.string();
        config_.home_folder = user_home_.string();
        config_.home_list = std::vector<std::string>{};
        config_.root_list = std::vector<std::string>{user_home_.string()};
        config_.content_timing =
            LoopTiming{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
        init_content_queue();
    }

    void TearDown() override {
        // The content thread a pass started uses the store and the queue.
        EXPECT_TRUE(wait_until_no_pass_runs(std::chrono::seconds(30)));
        (*SHOULD_STOP_INDEXING)->store(false);
    }

    idx_store::IdxStore& store() { return testing::process_store(); }
    size_t records(const fs::path& path) { return testing::records_of(store(), path.string()); }

    std::shared_ptr<quarrix::CapturingSink> log_ = std::make_shared<quarrix::CapturingSink>();
    testing::TempHome home_;
    fs::path top_;
    fs::path user_home_;
    WalkConfig config_;
};

TEST_F(WalkTest, NamesGoInHundredsWithACommitEveryFiveHundredAndFilesInThousands) {
    struct Case {
        size_t entries;  // the root counted
        std::vector<std::string> intermediate;
        std::vector<std::string> queue_lines;
    };
    const Case cases[] = {
        {250, {}, {"✅ 成功添加 249 个文件到内容索引队列"}},
        {1'200,
         {"中间提交 (快速模式): 已索引 500 个文件", "中间提交 (快速模式): 已索引 1000 个文件"},
         {"✅ 成功添加 1000 个文件到内容索引队列", "✅ 成功添加 199 个文件到内容索引队列"}},
        {2'501,
         {"中间提交 (快速模式): 已索引 500 个文件", "中间提交 (快速模式): 已索引 1000 个文件",
          "中间提交 (快速模式): 已索引 1500 个文件", "中间提交 (快速模式): 已索引 2000 个文件",
          "中间提交 (快速模式): 已索引 2500 个文件"},
         {"✅ 成功添加 1000 个文件到内容索引队列", "✅ 成功添加 1000 个文件到内容索引队列",
          "✅ 成功添加 500 个文件到内容索引队列"}},
    };
    uint64_t docs = 0;
    uint64_t files = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        const fs::path root = top_ / ("r" + std::to_string(c.entries));
        make_files(root, c.entries - 1);
        const uint64_t indexed_before = walk_metrics::WALK_METRICS->write("test")->indexed_files();
        const size_t from = log_->lines().size();
        EXPECT_TRUE(walk_with_mode(root.string(), {}, AddMode::Add));

        const std::vector<std::string> info = messages(*log_, Level::Info, from);
        std::vector<std::string> intermediate;
        std::vector<std::string> queue_lines;
        for (const std::string& line : info) {
            if (line.starts_with("中间提交")) {
                intermediate.push_back(line);
            } else if (line.starts_with("✅ 成功添加")) {
                queue_lines.push_back(line);
            }
        }
        EXPECT_EQ(intermediate, c.intermediate);
        EXPECT_EQ(queue_lines, c.queue_lines);
        EXPECT_EQ(count_of(info, fmt::format("将剩余 {} 个文件加入内容索引队列",
                                             (c.entries - 1) % 1'000)),
                  1u);
        EXPECT_TRUE(has_prefix(info, fmt::format("travel {} (快速模式) spent ", root.string())));
        EXPECT_TRUE(info.back().ends_with(fmt::format("cnt {}", c.entries)) ||
                    has_prefix(info, "将剩余"));
        // Every name is committed, and counted as progress; files only are queued.
        docs += c.entries;
        files += c.entries - 1;
        EXPECT_EQ(store().num_docs(), docs);
        EXPECT_EQ(walk_metrics::WALK_METRICS->write("test")->indexed_files() - indexed_before,
                  c.entries);
        EXPECT_EQ(queued(), files);
    }
}

TEST_F(WalkTest, HiddenEntriesAndLinksBelowTheRoot) {
    const fs::path root = top_ / "r";
    touch(root / ".hidden.md");
    touch(root / ".config" / "deep" / "x.md");
    touch(root / "a" / ".cache" / "y.md");
    touch(root / "a" / "kept.md");
    fs::create_directories(root / "target" / "sub");
    touch(root / "target" / "sub" / "in.md");
    fs::create_directory_symlink(root / "target", root / "folder_link");
    fs::create_symlink(root / "a" / "kept.md", root / "file_link");
    fs::create_symlink(root / "nowhere", root / "dangling");
    EXPECT_TRUE(walk_with_mode(root.string(), {}, AddMode::Add));

    for (const fs::path& absent :
         {root / ".hidden.md", root / ".config", root / ".config/deep/x.md", root / "a/.cache",
          root / "a/.cache/y.md", root / "folder_link/sub", root / "folder_link/sub/in.md"}) {
        EXPECT_EQ(records(absent), 0u) << absent;
    }
    for (const fs::path& once :
         {root, root / "a", root / "a/kept.md", root / "target", root / "target/sub",
          root / "target/sub/in.md", root / "folder_link", root / "file_link", root / "dangling"}) {
        EXPECT_EQ(records(once), 1u) << once;
    }
    // Files and the three links are queued; folders are not.
    EXPECT_EQ(queued(), 5u);
}

TEST_F(WalkTest, ARootThatIsAFileOrALinkIsOneRecordOneQueuedFileAndMarked) {
    touch(top_ / "plain.md");
    fs::create_directories(user_home_ / "elsewhere" / "sub");
    fs::create_directory_symlink(user_home_ / "elsewhere", top_ / "link");
    config_.home_list = std::vector<std::string>{(user_home_ / "elsewhere").string()};
    run(config_);

    for (const char* name : {"plain.md", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(records(top_ / name), 1u);
        EXPECT_EQ(mark((top_ / name).string()), "1");
    }
    // The link's target was walked as part of the home folder, never through the link.
    EXPECT_EQ(records(top_ / "link" / "sub"), 0u);
    EXPECT_TRUE(wait_until_no_pass_runs(std::chrono::seconds(30)));
}

TEST_F(WalkTest, PrefixesCompareBytesAndPrunedChildrenAreStillRecorded) {
    struct Case {
        std::string root;
        std::string prefix;
    };
    const Case cases[] = {
        {"variant", "var"},  // the root list's /var against a top-level /variant
        {"alice", "al"},     // a home folder /Users/al against /Users/alice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        const fs::path root = top_ / c.root;
        touch(root / "child" / "below.md");
        touch(root / "file.md");
        EXPECT_TRUE(walk_with_mode(root.string(), {(top_ / c.prefix).string()}, AddMode::Add));
        EXPECT_EQ(records(root), 1u);
        EXPECT_EQ(records(root / "child"), 1u);
        EXPECT_EQ(records(root / "file.md"), 1u);
        EXPECT_EQ(records(root / "child" / "below.md"), 0u);
    }
}

TEST_F(WalkTest, UserPatternsPruneAsWrittenAndAnInvalidOneIsIgnored) {
    const fs::path root = top_ / "r";
    touch(root / "node_modules" / "kept.md");
    touch(root / "build" / "gone.md");
    touch(root / "a" / "b" / "build" / "gone.md");
    touch(root / "a" / "builder" / "kept.md");
    user_setting::USER_SETTING->write("test")->exclude_index_path = {"node_modules", "[bad",
                                                                     "**/build"};
    EXPECT_TRUE(walk_with_mode(root.string(), {}, AddMode::Add));
    EXPECT_EQ(records(root / "node_modules" / "kept.md"), 1u);
    EXPECT_EQ(records(root / "a" / "builder" / "kept.md"), 1u);
    EXPECT_EQ(records(root / "build"), 1u);
    EXPECT_EQ(records(root / "a" / "b" / "build"), 1u);
    EXPECT_EQ(records(root / "build" / "gone.md"), 0u);
    EXPECT_EQ(records(root / "a" / "b" / "build" / "gone.md"), 0u);
}

TEST_F(WalkTest, NamesThatAreNotUtf8AreSkippedWithAWarnAndTheirFolderDescended) {
    const fs::path root = top_ / "r";
    touch(root / "ok.md");
    touch(root / "bad\xff.md");
    touch(root / "dir\xfe" / "inner.md");
    EXPECT_TRUE(walk_with_mode(root.string(), {}, AddMode::Add));
    const std::vector<std::string> warns = messages(*log_, Level::Warn);
    ASSERT_EQ(warns.size(), 3u);
    EXPECT_EQ(count_of(warns, "跳过非 UTF-8 路径: " + (root / "bad\xEF\xBF\xBD.md").string()), 1u);
    EXPECT_EQ(
        count_of(warns, "跳过非 UTF-8 路径: " + (root / "dir\xEF\xBF\xBD" / "inner.md").string()),
        1u);
    EXPECT_EQ(store().num_docs(), 2u);  // the root and ok.md
    EXPECT_EQ(queued(), 1u);
}

// A folder the system refuses to open, here one whose path is longer than any call takes:
// its name is recorded, nothing beneath it, and it leaves one Warn line; the walk goes on.
TEST_F(WalkTest, AFolderThatCannotBeReadIsNamedSkippedWithAWarnAndTheWalkGoesOn) {
    const fs::path root = top_ / "r";
    touch(root / "after.md");
    const std::string step(200, 'n');
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int depth = 0; depth < 25; ++depth) {
        ASSERT_EQ(::mkdirat(fd, step.c_str(), 0755), 0);
        const int next = ::openat(fd, step.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
    const size_t from = log_->lines().size();
    EXPECT_TRUE(walk_with_mode(root.string(), {}, AddMode::Add));
    const std::vector<std::string> warns = messages(*log_, Level::Warn, from);
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_TRUE(warns[0].starts_with("无法读取，已跳过: " + root.string() + "/" + step))
        << warns[0];
    EXPECT_TRUE(warns[0].ends_with("(File name too long)")) << warns[0];
    EXPECT_EQ(records(root / "after.md"), 1u);
    EXPECT_EQ(records(root / step), 1u);
    // Removed one step at a time for the same reason it was made so.
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(top, 0);
    remove_tree_at(top, step.c_str());
    ::close(top);
}

TEST_F(WalkTest, AStopBeforeTheRunLogsOneLineAndDoesNothingElse) {
    make_files(top_ / "r", 3);
    CONTENT_QUEUE->lock("test")->reset();
    request_stop_indexing();
    const uint32_t percent = walk_metrics::WALK_METRICS->write("test")->percent();
    const auto before = log_->lines().size();
    run(config_);
    std::vector<std::string> all;
    const auto lines = log_->lines();
    for (size_t i = before; i < lines.size(); ++i) {
        all.push_back(lines[i].message);
    }
    EXPECT_EQ(all, std::vector<std::string>{"索引任务已被停止请求取消"});
    EXPECT_EQ(walk_metrics::WALK_METRICS->write("test")->percent(), percent);
    EXPECT_FALSE(CONTENT_QUEUE->lock("test")->has_value());
    EXPECT_EQ(running_passes(), 0u);
}

// Records what is logged and asks for a stop when a given line appears: a stop at a known
// point of the walk.
class StopOnLine final : public quarrix::LogSink {
  public:
    explicit StopOnLine(std::string line) : line_(std::move(line)) {}
    bool enabled(Level, std::string_view) const override { return true; }
    void write(const quarrix::LogRecord& record) override {
        {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(record.message);
        }
        if (record.message == line_) {
            (*SHOULD_STOP_INDEXING)->store(true);
        }
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::string line_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(WalkTest, AStopMidWalkFlushesWhatItHasMarksNothingAndEndsThePass) {
    make_files(user_home_, 5);
    fs::create_directories(top_ / "a");
    fs::create_directories(top_ / "b");
    // The first entry in listing order is cut short; the other must not be walked.
    const std::vector<std::string> order = utils::subs(top_.string());
    ASSERT_EQ(order.size(), 2u);
    make_files(order[0], 1'500);
    make_files(order[1], 10);
    auto sink = std::make_shared<StopOnLine>("✅ 成功添加 1000 个文件到内容索引队列");
    // Before the store starts its threads, and kept.
    quarrix::set_log_sink(sink);
    run(config_);
    const std::vector<std::string> lines = sink->lines();

    EXPECT_EQ(mark(user_home_.string()), "1");
    EXPECT_EQ(mark(order[0]), std::nullopt);
    EXPECT_EQ(mark(order[1]), std::nullopt);
    EXPECT_EQ(records(order[1]), 0u);
    // The stop came with the 1,000th file, the 1,001st entry: the root and 999 files had gone
    // in full batches, that file waited in the partial one, flushed and committed. Beside
    // them the home folder's record and its five files.
    EXPECT_EQ(store().num_docs(), 1u + 5u + 1u + 1'000u);
    EXPECT_EQ(count_of(lines, "⚠️ 文件遍历被停止，已处理 1001 个条目"), 1u);
    EXPECT_FALSE(has_prefix(lines, "📁 文件名索引完成"));
    EXPECT_FALSE(has_prefix(lines, "travel " + order[0]));
    EXPECT_FALSE(has_prefix(lines, "start travel " + order[1]));
    EXPECT_EQ(running_passes(), 0u);
}

TEST_F(WalkTest, APassOverRecordsAlreadyThereReplacesThemAndSkipsExcludedAndMarkedRoots) {
    make_files(user_home_, 3);
    make_files(top_ / "a", 4);
    make_files(top_ / "skipped", 2);
    user_setting::USER_SETTING->write("test")->exclude_index_path.push_back(
        (top_ / "skipped").string());
    run(config_);
    ASSERT_TRUE(wait_until_no_pass_runs(std::chrono::seconds(30)));
    const std::vector<std::string> info = messages(*log_, Level::Info);
    EXPECT_EQ(count_of(info, "skip walk root " + (top_ / "skipped").string()), 1u);
    EXPECT_EQ(count_of(info, "📁 文件名索引完成，启动内容索引处理线程..."), 1u);
    EXPECT_EQ(records(top_ / "skipped"), 0u);
    EXPECT_EQ(mark((top_ / "skipped").string()), std::nullopt);
    // From an empty index too, the home folder has one record.
    EXPECT_EQ(records(user_home_), 1u);
    EXPECT_EQ(mark((top_ / "a").string()), "1");

    // A marked root is not walked again.
    run(config_);
    ASSERT_TRUE(wait_until_no_pass_runs(std::chrono::seconds(30)));
    EXPECT_EQ(count_of(messages(*log_, Level::Info), (top_ / "a").string() + " walked"), 1u);

    // Marks gone, records kept (the roots an earlier pass left unmarked): one record each.
    kv_store::CONF_STORE->clear_all();
    run(config_);
    ASSERT_TRUE(wait_until_no_pass_runs(std::chrono::seconds(30)));
    for (const fs::path& path : {user_home_, user_home_ / "f0.md", top_ / "a", top_ / "a/f3.md"}) {
        EXPECT_EQ(records(path), 1u) << path;
    }
    EXPECT_EQ(store().num_docs(), 1u + 3u + 1u + 4u);
}

TEST_F(WalkTest, AFinishedPassFillsContentsAndTheProgressShowsTheStoreCount) {
    for (int i = 0; i < 6; ++i) {
        touch(top_ / "docs" / ("n" + std::to_string(i) + ".txt"), "wombat burrow");
    }
    run(config_);
    ASSERT_TRUE(wait_until_no_pass_runs(std::chrono::seconds(30)));
    EXPECT_EQ(testing::content_matches(store(), "wombat").size(), 6u);
    walk_metrics::WALK_METRICS->write("test")->end_of_no_reindex();
    const walk_metrics::WalkMatrix matrix = get_walk_matrix();
    EXPECT_EQ(matrix.percent, 100u);
    EXPECT_EQ(matrix.total_files, store().num_docs());
    EXPECT_EQ(matrix.total_files, 1u + 1u + 6u);  // home, docs, its files
}

TEST_F(WalkTest, TheProgramsOwnFolderInTheHomeIsRecordedButNotDescended) {
    store();  // the index folder exists under the data folder before the walk
    const fs::path home = home_.home();
    const fs::path data = utils::data_dir();
    touch(home / "notes.md");
    touch(data / "stray.txt");
    config_.home_folder = home.string();
    config_.root_list = std::vector<std::string>{home.string()};
    run(config_);
    ASSERT_TRUE(wait_until_no_pass_runs(std::chrono::seconds(30)));
    EXPECT_EQ(records(home / "notes.md"), 1u);
    EXPECT_EQ(records(data), 1u);
    EXPECT_EQ(records(data / "stray.txt"), 0u);
    EXPECT_EQ(records(data / "vorlixcachedata"), 0u);
}

TEST(WalkConfigTest, HomeDirAndTheFixedLists) {
    {
        testing::ScopedEnv home("HOME", "/Users/al");
        EXPECT_EQ(home_dir(), "/Users/al");
    }
    {
        testing::ScopedEnv home("HOME", "");
        EXPECT_FALSE(home_dir().empty());
    }
    EXPECT_EQ(home_prefixes("al")[2], "/Users/al/Library");
    const std::vector<std::string> roots = root_prefixes("/Users/al", "al");
    EXPECT_EQ(roots.front(), "/Users/al");
    EXPECT_NE(std::find(roots.begin(), roots.end(), "/System/Volumes/Data/Users/al"), roots.end());
    for (const char* linux_tree : {"/sys", "/dev", "/run", "/proc"}) {
        EXPECT_NE(std::find(roots.begin(), roots.end(), linux_tree), roots.end()) << linux_tree;
    }
}

}  // namespace
}  // namespace vorlix::walk_exec
