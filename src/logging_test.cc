/*
 * Tests the level lookup and the retention inside this process, and the start of logging in a
 * child process. The retention tests fill temporary folders and read the records back through
 * ScopedLogCapture. The process tests have run_probe spawn vorlix_log_probe with an environment
 * built from base_env, then check its exit status, its two output streams and the files it leaves
 * under HOME.
 */
#include "src/logging.h"

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/test_home.h"

namespace vorlix::utils {
namespace {

using quarrix::Level;
using quarrix::ScopedLogCapture;
using vorlix::testing::ScopedEnv;

TEST(LoggingTest, LevelComesFromTheLongestTargetPrefix) {
    // Warn in this table marks a target that no prefix covers, which lets the second check in the
    // loop reuse the same rows. "quarrix::query" has no entry of its own and falls back on
    // "quarrix"; "quarrixlike" shares the letters but lacks the "::".
    const std::pair<std::string_view, Level> cases[] = {
        {"quarrix", Level::Error},
        {"quarrix::indexer::index_writer", Level::Error},
        {"quarrix::query", Level::Error},
        {"quarrixlike", Level::Warn},
        {"vorlix::walk_exec", Level::Warn},
        {"frontend", Level::Warn},
        {"", Level::Warn},
    };
    for (const auto& [target, level] : cases) {
        SCOPED_TRACE(target);
        EXPECT_EQ(max_level_for(target), level);
        // Asked for Info, the root gives it; the engine's loggers stay at Error.
        EXPECT_EQ(max_level_for(target, true), level == Level::Warn ? Level::Info : level);
    }
}

std::time_t local_time(int year, int month, int day, int hour) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    // -1 lets mktime find out whether summer time applies. The result depends on TZ, so the caller
    // sets that first.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(LoggingTest, RetentionDeletesDatedLogsBeforeTheCutoff) {
    // Fixed before any time is computed, because both local_time and the cutoff work in local
    // time.
    ScopedEnv tz("TZ", "Asia/Shanghai");
    quarrix::TestTempFolder folder;
    const std::string root = folder.path().string();
    namespace fs = std::filesystem;
    // Name, kind, kept.
    enum Kind { File, Folder, LinkToOld };
    // The cutoff below is 2025-03-07 10:00, so 2025-03-07.log, standing for midnight, is the
    // newest name to go, and a date after now is kept. The rows from notes.log to .log each break
    // the name format or, like 2025-02-30, name no real day. The last two rows have old dates: the
    // folder is kept for not being a file, and the link is deleted.
    const std::tuple<std::string, Kind, bool> entries[] = {
        {"2025-03-07.log", File, false},   {"2025-02-28.log", File, false},
        {"1999-12-31.log", File, false},   {"2025-03-08.log", File, true},
        {"2025-03-11.log", File, true},    {"2025-03-14.log", File, true},
        {"2025-03-15.log", File, true},    {"notes.log", File, true},
        {"2025-03-01.txt", File, true},    {"2025-03-01.LOG", File, true},
        {"2025-02-30.log", File, true},    {"2025-3-01.log", File, true},
        {"2025-03-01.log.gz", File, true}, {".log", File, true},
        {"2025-03-02.log", Folder, true},  {"2025-03-03.log", LinkToOld, false},
    };
    fs::create_directory(root + "/elsewhere");
    // The target lies one folder down, where the retention does not look, since it lists a single
    // level.
    std::ofstream(root + "/elsewhere/target") << "x";
    for (const auto& [name, kind, kept] : entries) {
        const std::string path = root + "/" + name;
        switch (kind) {
            case File:
                std::ofstream(path) << "x";
                break;
            case Folder:
                fs::create_directory(path);
                break;
            case LinkToOld:
                fs::create_symlink(root + "/elsewhere/target", path);
                break;
        }
    }
    fs::create_symlink(root + "/nothing", root + "/2025-03-04.log");

    ScopedLogCapture capture;
    cleanup_old_logs_at(root, 7, local_time(2025, 3, 14, 10));

    int deleted = 0;
    for (const auto& [name, kind, kept] : entries) {
        SCOPED_TRACE(name);
        const std::string path = root + "/" + name;
        // symlink_status looks at the link itself, so the check does not depend on what the link
        // points at.
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), kept);
        EXPECT_EQ(capture.sink().contains(Level::Warn, "已删除过期日志文件: " + path), !kept);
        deleted += kept ? 0 : 1;
    }
    // A link is deleted as a link; what it points at stays; a dangling one is not a file.
    EXPECT_TRUE(fs::exists(root + "/elsewhere/target"));
    EXPECT_TRUE(fs::exists(fs::symlink_status(root + "/2025-03-04.log")));
    EXPECT_TRUE(capture.sink().contains(
        Level::Warn, fmt::format("日志清理完成: 成功删除 {} 个超过 7 天的日志文件", deleted)));
    // One line for each deleted file and one summary: the four rows marked false give five lines.
    // A failed deletion would add a line of its own and show up here.
    EXPECT_EQ(capture.sink().lines().size(), static_cast<size_t>(deleted) + 1);
}

TEST(LoggingTest, RetentionWithNothingToDeleteWritesNoWarning) {
    quarrix::TestTempFolder folder;
    const std::string root = folder.path().string();
    std::ofstream(root + "/" + local_date(std::time(nullptr)) + ".log") << "x";
    // Two quiet cases: a folder holding just today's file, and a folder that does not exist.
    for (const std::string& path : {root, root + "/missing"}) {
        SCOPED_TRACE(path);
        // Capturing from Warn leaves out the Debug line that the first case writes.
        ScopedLogCapture capture(Level::Warn);
        cleanup_old_logs_at(path, 7, std::time(nullptr));
        EXPECT_TRUE(capture.sink().lines().empty());
    }
}

// What a finished probe left behind. status is its exit code, or 128 plus the signal number if a
// signal ended it, so 139 for signal 11; -1 means it never started.
struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads to the end of the stream and closes fd, which the caller must not use again. The end comes
// once all write ends of the pipe are closed, so run_probe closes its own copies before calling
// this; otherwise the read would wait forever.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// Runs the probe beside this test program with exactly the given environment.
ChildRun run_probe(const std::vector<std::string>& env) {
    // Finds the probe by the path of the running test binary, so the working directory does not
    // matter. /proc/self/exe ties this to Linux.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string program = self.substr(0, self.rfind('/')) + "/vorlix_log_probe";
    int out_pipe[2];
    int err_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    EXPECT_EQ(::pipe(err_pipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order added: the write ends become descriptors 1 and 2,
    // then the read ends, which the child has no use for, are closed.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    // argv and envp point into program and env, which must stay unchanged until posix_spawn
    // returns. The casts only fit its signature, as it does not write to the strings. Both lists
    // must end in a null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : env) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    ChildRun run;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    EXPECT_EQ(spawned, 0) << program;
    // The probe writes a few lines, far below what a pipe holds, so reading one after the
    // other cannot block it.
    run.out = read_all(out_pipe[0]);
    run.err = read_all(err_pipe[0]);
    // After a failed spawn there is no child to wait for.
    if (spawned == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return run;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // getline gives the same result with or without a final newline, so a last line cut short has
    // to be caught in the raw text.
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    return lines;
}

// The sanitizers' runtime options must reach the probe of a sanitized build.
std::vector<std::string> base_env() {
    // The time zone gives the "+08:00" that the line pattern in the test below expects. HOME is
    // not added here: the child gets nothing beyond this list, so a test that adds no HOME runs
    // the probe without one.
    std::vector<std::string> env{"TZ=Asia/Shanghai"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    return env;
}

TEST(LoggingProcessTest, BothOutputsHoldTheSameLinesAndTheFileIsAppended) {
    quarrix::TestTempFolder home;
    std::vector<std::string> env = base_env();
    env.push_back("HOME=" + home.path().string());
    // The records that pass with the root at Warn. The two Info start records and "walk info" fall
    // below it, and "engine warning" falls below the engine's Error.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ERROR - vorlix::utils", "当前运行模式: 生产模式，日志级别: Error"},
        {"WARN - vorlix::walk_exec", "walk warning"},
        {"ERROR - quarrix::indexer::index_writer", "writer error"},
    };
    // Group 1 is the date, group 2 the level with the target, and group 3 the message.
    const std::regex line_form(
        R"((\d{4}-\d{2}-\d{2})T\d{2}:\d{2}:\d{2}\.\d{6}\+08:00 - ([A-Z]+ - [a-z_:]+) - (.*))");

    std::string date;
    std::vector<std::string> all_lines;
    // Two starts, so that the file must hold the first run's three lines followed by the second's.
    // A file truncated on opening would hold three instead of six.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const ChildRun run = run_probe(env);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = split_lines(run.out);
        ASSERT_EQ(lines.size(), expected.size()) << run.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(lines[i], parts, line_form)) << lines[i];
            // The day comes from the probe's own output, because the file is named in the child's
            // time zone, which may differ from this process's.
            date = parts[1];
            EXPECT_EQ(parts[2], expected[i].first);
            EXPECT_EQ(parts[3], expected[i].second);
            all_lines.push_back(lines[i]);
        }
    }
    const std::string log_folder =
        home.path().string() + "/Library/Application Support/com.vorlix/log";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(log_folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A single name shows that the second start went on with the first one's file.
    EXPECT_EQ(names, std::vector<std::string>{date + ".log"});
    std::ifstream in(log_folder + "/" + date + ".log", std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(split_lines(file.str()), all_lines);
}

TEST(LoggingProcessTest, StopsWithOneLineWhenThereIsNoLogFile) {
    quarrix::TestTempFolder home;
    // A file where the log folder should be.
    const std::string data = home.path().string() + "/Library/Application Support/com.vorlix";
    std::filesystem::create_directories(data);
    // init_log drops the error of creating a folder over this file; opening a log file beneath it
    // then fails, and that error is returned.
    std::ofstream(data + "/log") << "x";
    std::vector<std::string> with_blocked_folder = base_env();
    with_blocked_folder.push_back("HOME=" + home.path().string());
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"HOME unset", base_env()},
        {"log folder is a file", with_blocked_folder},
    };
    for (const auto& [name, env] : cases) {
        SCOPED_TRACE(name);
        const ChildRun run = run_probe(env);
        EXPECT_NE(run.status, 0);
        // init_log returns before it installs the sink or writes a start record, so the one line
        // is the probe's own message on the error stream.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
    }
    // The folder still holds just the file placed there above: the failed starts created nothing
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace vorlix::utils
