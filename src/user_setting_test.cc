/*
 * Runs the settings code against real files and compares results byte for byte. Tests that touch
 * the disk build a TempHome first and only then ask build_conf_path() for the file's place; the
 * others call to_file_text and from_file_text on text alone. The two file constants and
 * custom_setting() serve as fixed points: text goes in through load(), comes back through store(),
 * and both ends are compared with them. The last test works on the shared USER_SETTING and its
 * lock instead of a local object.
 */
#include "src/user_setting.h"

#include <barrier>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "src/test_home.h"

namespace vorlix::user_setting {
namespace {

using quarrix::Level;
using quarrix::ScopedLogCapture;
using vorlix::testing::TempHome;

// What a first start writes, byte for byte.
constexpr std::string_view DEFAULT_FILE = R"({
  "theme": 0,
  "lang": "en",
  "exclude_index_path": [
    "node_modules/",
    "**/.DS_Store",
    "**/.git/**",
    "go/pkg/mod/",
    "**/$RECYCLE.BIN/**",
    "**/Library/Caches/**",
    "**/.pnpm-store/**",
    "**/AppData/Local/**",
    "**/AppData/LocalLow/**",
    "**/AppData/Roaming/**"
  ],
  "ext": {},
  "max_search_results": 100,
  "max_read_content_file_size": 262144,
  "index_file_content": true,
  "server_url": "https://www.vorlix.com"
})";

// Compared with the whole captured output, line feed included, so one more printed character on
// the start-up path fails the tests.
constexpr std::string_view FALLBACK_LINE = "load user setting failed, use default setting\n";

// A file every field of which differs from the defaults.
constexpr std::string_view CUSTOM_FILE = R"({
  "theme": 255,
  "lang": "zh",
  "exclude_index_path": ["/Users/ann/秘密", "*.log"],
  "ext": {"auto_update": "false"},
  "max_search_results": 18446744073709551615,
  "max_read_content_file_size": 0,
  "index_file_content": false,
  "server_url": "https://example.com"
})";

// Binary mode keeps every byte as it is on disk. A file that cannot be opened reads as "" and
// raises no failure here.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary that dies at the end of the statement, so the text is flushed and the
// file closed before the caller goes on to load it.
void write_file(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Changes the first match only. When `from` is absent the expectation records it, and the replace
// at npos then throws, so a case can never run on unchanged text by mistake.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out(text);
    const size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    out.replace(at, from.size(), to);
    return out;
}

// The in-memory twin of CUSTOM_FILE: a change to one needs the same change in the other.
// UINT64_MAX is the 18446744073709551615 of the text.
UserSetting custom_setting() {
    UserSetting setting;
    setting.theme = 255;
    setting.lang = "zh";
    setting.exclude_index_path = {"/Users/ann/秘密", "*.log"};
    setting.ext = {{"auto_update", "false"}};
    setting.max_search_results = UINT64_MAX;
    setting.max_read_content_file_size = 0;
    setting.index_file_content = false;
    setting.server_url = "https://example.com";
    return setting;
}

// Loads through the start-up path, answering the record and what went to standard output.
std::pair<UserSetting, std::string> load() {
    ::testing::internal::CaptureStdout();
    // The capture has to be open before this call, because the fallback line is printed while it
    // runs.
    UserSetting setting = load_or_default();
    // Fetching the text also ends the capture. Only one capture of standard output may be open at
    // a time, so without this the next load() would abort.
    return {std::move(setting), ::testing::internal::GetCapturedStdout()};
}

TEST(UserSettingTest, NoFileWritesTheDefaults) {
    TempHome home;
    ScopedLogCapture capture;
    const auto [setting, out] = load();
    EXPECT_EQ(out, FALLBACK_LINE);
    EXPECT_EQ(setting, UserSetting{});
    EXPECT_EQ(read_file(UserSetting::build_conf_path()), DEFAULT_FILE);
    // Nothing was there to keep.
    EXPECT_FALSE(std::filesystem::exists(UserSetting::build_conf_path() + ".bak"));
    // A missing file is no fault: the fallback line is printed, but unlike a file that fails to
    // parse it leaves no warning.
    EXPECT_TRUE(capture.sink().lines().empty());
}

TEST(UserSettingTest, LoadsEveryFieldAndSkipsUnknownKeys) {
    TempHome home;
    const std::string path = UserSetting::build_conf_path();
    // The unknown key carries a nested object, a null and a fraction. A known field refuses such
    // values, so this shows that skipping does not apply the rules of the known fields.
    write_file(path, replaced(CUSTOM_FILE, "\"theme\"", R"("foo": {"any": [null, 1.5]}, "theme")"));
    auto [setting, out] = load();
    EXPECT_EQ(out, "");
    EXPECT_EQ(setting, custom_setting());

    ASSERT_TRUE(setting.store());
    const std::string saved = read_file(path);
    EXPECT_EQ(saved.find("foo"), std::string::npos);
    // Non-ASCII text is written as UTF-8, not escaped.
    EXPECT_NE(saved.find("/Users/ann/秘密"), std::string::npos);
    // Reading the saved text back gives the same fields, so storing loses nothing but the unknown
    // key.
    EXPECT_EQ(from_file_text(saved).value(), custom_setting());
}

TEST(UserSettingTest, WriterLayout) {
    UserSetting setting;
    setting.exclude_index_path = {};
    setting.ext = {{"auto_update", "true"}};
    // The raw string below holds a backslash followed by a quote and a backslash followed by n, so
    // both characters must come out escaped while the Chinese text stays as it is.
    setting.lang = "中文\"\n";
    // The layout is fixed down to the details: an empty list stays on its line, a filled map is
    // spread over lines two spaces deeper, and no line feed follows the last brace.
    EXPECT_EQ(to_file_text(setting), R"({
  "theme": 0,
  "lang": "中文\"\n",
  "exclude_index_path": [],
  "ext": {
    "auto_update": "true"
  },
  "max_search_results": 100,
  "max_read_content_file_size": 262144,
  "index_file_content": true,
  "server_url": "https://www.vorlix.com"
})");
}

TEST(UserSettingTest, AnyProblemFallsBackAndKeepsTheOldFile) {
    const std::string base(CUSTOM_FILE);
    // Each case but the empty one is cut from CUSTOM_FILE, whose fields all differ from the
    // defaults, so a single field kept from the bad file would show. The limits are missed by one:
    // 256 after 255, and 18446744073709551616 after the largest 64-bit value. 1.0 and 1e2 are
    // whole numbers in value but refused for their form. The bytes E7 A7 are the first two of a
    // three-byte character.
    const std::pair<const char*, std::string> cases[] = {
        {"theme above 255", replaced(base, "255", "256")},
        {"negative limit", replaced(base, "18446744073709551615", "-1")},
        {"limit past 64 bits", replaced(base, "18446744073709551615", "18446744073709551616")},
        {"fraction", replaced(base, "\"max_read_content_file_size\": 0",
                              "\"max_read_content_file_size\": 1.0")},
        {"exponent", replaced(base, "\"max_read_content_file_size\": 0",
                              "\"max_read_content_file_size\": 1e2")},
        {"boolean as a string",
         replaced(base, "\"index_file_content\": false", "\"index_file_content\": \"true\"")},
        {"number in ext", replaced(base, "\"auto_update\": \"false\"", "\"auto_update\": 1")},
        {"key twice", replaced(base, "\"lang\": \"zh\"", "\"lang\": \"zh\", \"lang\": \"en\"")},
        {"null", replaced(base, "\"lang\": \"zh\"", "\"lang\": null")},
        {"null pattern", replaced(base, "\"*.log\"", "null")},
        {"missing key", replaced(base, "\"theme\": 255,", "")},
        {"second object", base + "\n{}"},
        {"invalid UTF-8", replaced(base, "秘密", "\xE7\xA7")},
        {"byte order mark", "\xEF\xBB\xBF" + base},
        {"not an object", "[" + base + "]"},
        {"cut short", base.substr(0, base.size() / 2)},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // A new home for each case, so that the backup found below can only come from this case.
        TempHome home;
        ScopedLogCapture capture;
        const std::string path = UserSetting::build_conf_path();
        write_file(path, text);
        const auto [setting, out] = load();
        EXPECT_EQ(out, FALLBACK_LINE);
        EXPECT_EQ(setting, UserSetting{});
        EXPECT_EQ(read_file(path), DEFAULT_FILE);
        // The rejected bytes move to the ".bak" file unchanged, while the settings file itself now
        // holds the defaults.
        EXPECT_EQ(read_file(path + ".bak"), text);
        const auto lines = capture.sink().lines();
        // Has to stop the test on a mismatch, since the lines below index the first entry.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, Level::Warn);
        EXPECT_EQ(lines[0].target, "vorlix::user_setting");
        EXPECT_NE(lines[0].message.find(path + ".bak"), std::string::npos) << lines[0].message;
    }
}

// The lenient side of the strict reader: these forms look unusual but must not cost the user the
// file. White space may follow the object, whereas the second object in the test above may not.
TEST(UserSettingTest, AcceptsTheEdgesOfEachForm) {
    const std::string base(CUSTOM_FILE);
    const std::pair<const char*, std::string> cases[] = {
        {"theme 0 written as -0", replaced(base, "255", "-0")},
        {"surrounding white space", " \n\t" + base + "\r\n "},
        {"empty list and map", replaced(replaced(base, "[\"/Users/ann/秘密\", \"*.log\"]", "[]"),
                                        "{\"auto_update\": \"false\"}", "{}")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // The error text is only evaluated when the expectation fails, so error() is not called on
        // a result that holds a value.
        EXPECT_TRUE(from_file_text(text).has_value()) << from_file_text(text).error();
    }
}

TEST(UserSettingTest, RemoveExcludeIndexPathRemovesEveryCopyAndAlwaysSaves) {
    TempHome home;
    const std::string path = UserSetting::build_conf_path();
    UserSetting setting;
    setting.exclude_index_path = {"node_modules/", "a", "node_modules/", "b"};

    // Patterns are compared as whole strings: without its slash this one matches nothing. The call
    // still succeeds and still writes the file, which did not exist before.
    ASSERT_TRUE(setting.remove_exclude_index_path("node_modules"));
    EXPECT_EQ(setting.exclude_index_path,
              (std::vector<std::string>{"node_modules/", "a", "node_modules/", "b"}));
    EXPECT_EQ(read_file(path), to_file_text(setting));

    // Both copies go in one call and the remaining patterns keep their order.
    ASSERT_TRUE(setting.remove_exclude_index_path("node_modules/"));
    EXPECT_EQ(setting.exclude_index_path, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(from_file_text(read_file(path)).value(), setting);
}

TEST(UserSettingTest, StoreLeavesOnlyTheFile) {
    TempHome home;
    const std::string path = UserSetting::build_conf_path();
    write_file(path, "old");
    // An unusual mode, set before the store, so that the check at the end shows the new file
    // taking over the old one's permissions.
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    ASSERT_TRUE(custom_setting().store());
    EXPECT_EQ(read_file(path), to_file_text(custom_setting()));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.data_dir())) {
        names.push_back(entry.path().filename().string());
    }
    // One name in the folder means that neither a backup nor a temporary file stays behind after a
    // successful store.
    EXPECT_EQ(names, std::vector<std::string>{"preference.json"});
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
}

TEST(UserSettingTest, FailedStoreIsReportedAndKeepsTheOldFile) {
    TempHome home;
    const std::string path = UserSetting::build_conf_path();
    write_file(path, DEFAULT_FILE);
    ScopedLogCapture capture;
    {
        // A disk that fills up halfway through the write.
        struct sigaction ignore {};
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. Once
        // ignored, the write fails with an error that store() can report.
        ignore.sa_handler = SIG_IGN;
        struct sigaction old_action {};
        sigaction(SIGXFSZ, &ignore, &old_action);
        rlimit old_limit{};
        getrlimit(RLIMIT_FSIZE, &old_limit);
        rlimit small = old_limit;
        // Far less than the text to be written, so the write breaks off partway. Only the soft
        // limit is lowered, which lets the process raise it again without privileges.
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
        const auto stored = custom_setting().store();
        // The limit covers the whole process, so it is lifted before anything else writes a file.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        sigaction(SIGXFSZ, &old_action, nullptr);
        // Placed after the restoring calls because a failed ASSERT leaves the test at once.
        ASSERT_FALSE(stored);
    }
    EXPECT_EQ(read_file(path), DEFAULT_FILE);
    // Only the old file is left: the half-written one has been cleaned up.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.data_dir()),
                            std::filesystem::directory_iterator()),
              1);
    const auto lines = capture.sink().lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Error);
    EXPECT_TRUE(lines[0].message.starts_with("保存用户设置失败 " + path)) << lines[0].message;

    // No data folder: refused the same way.
    std::filesystem::remove_all(home.data_dir());
    EXPECT_FALSE(custom_setting().store());
}

TEST(UserSettingTest, OverlappingWritersKeepBothChanges) {
    TempHome home;
    ::testing::internal::CaptureStdout();
    {
        // The object is shared by the process, so it is reset to the defaults in case an earlier
        // test changed it.
        auto setting = USER_SETTING->write("settings lock");
        *setting = UserSetting{};
    }
    ::testing::internal::GetCapturedStdout();
    // Releases both threads together, which makes them compete for the lock.
    std::barrier start(2);
    auto writer = [&](auto change) {
        start.arrive_and_wait();
        // The guard is held through both the change and the store. Were it dropped in between, the
        // file could be written while the other thread is changing the same object.
        auto setting = USER_SETTING->write("settings lock");
        change(*setting);
        ASSERT_TRUE(setting->store());
    };
    std::thread a(writer, [](UserSetting& s) { s.theme = 7; });
    std::thread b(writer, [](UserSetting& s) { s.exclude_index_path.push_back("*.tmp"); });
    a.join();
    b.join();
    const UserSetting saved = from_file_text(read_file(UserSetting::build_conf_path())).value();
    EXPECT_EQ(saved.theme, 7);
    EXPECT_EQ(saved.exclude_index_path.back(), "*.tmp");
    // File and memory agree once both threads are done.
    EXPECT_EQ(saved, *USER_SETTING->read("settings lock"));
}

}  // namespace
}  // namespace vorlix::user_setting
