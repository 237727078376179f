/*
 * Pins down which paths the exclusion settings reject, for the default list and for single user
 * patterns, through tables of path and expected answer. A text prefix or a glob can each exclude a
 * path, so the tables hold rows that tell the two apart. The remaining tests check the warnings
 * for patterns that do not compile, using a log capture, and the exact glob text built from each
 * form of pattern.
 */
#include <gtest/gtest.h>

#include "engine/common/log.h"

#include "src/user_setting.h"

namespace vorlix::user_setting {
namespace {

using quarrix::Level;
using quarrix::ScopedLogCapture;

struct Case {
    std::string_view path;
    bool excluded;
};

void expect_exclusions(const UserSetting& setting, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(setting.should_exclude_path(c.path), c.excluded);
    }
}

TEST(ExclusionTest, DefaultPatterns) {
    ScopedLogCapture capture;
    // Several rows come in near pairs: a folder itself stays while what lies beneath it goes, as
    // with node_modules and .git, and letter case and whole folder names count, so library/caches
    // and LocalLowish are kept.
    expect_exclusions(UserSetting{}, {
                                         {"/Users/ann/project/node_modules/lodash/index.js", true},
                                         {"/Users/ann/project/node_modules", false},
                                         {"/Users/ann/Documents/.DS_Store", true},
                                         {"/Users/ann/.git", false},
                                         {"/Users/ann/.git/config", true},
                                         {"/Users/ann/go/pkg/mod/example/a.go", true},
                                         {"/Users/ann/Library/Caches/x.db", true},
                                         {"/Users/ann/library/caches/x.db", false},
                                         {"C:/Users/ann/AppData/Local/Temp/x", true},
                                         {"/Users/ann/AppData/LocalLowish/x", false},
                                         {"/Volumes/USB/$RECYCLE.BIN/S-1/x", true},
                                         {"/Users/ann/notes.txt", false},
                                         {"node_modules/anything", true},
                                     });
    // A path that is not excluded has run through the whole list, so an empty log means that every
    // default pattern compiles.
    EXPECT_TRUE(capture.sink().lines().empty());
}

TEST(ExclusionTest, UserPatterns) {
    struct PatternCase {
        std::string pattern;
        std::string_view path;
        bool excluded;
    };
    const PatternCase cases[] = {
        {"*.log", "/var/log/system.log", true},
        {"*.log", "/Users/ann/a.log/readme", false},
        {"/Users/ann/Downloads", "/Users/ann/Downloads", true},
        {"/Users/ann/Downloads", "/Users/ann/Downloads/a.zip", true},
        {"/Users/ann/Downloads", "/Users/ann/Downloads2/b.zip", true},
        {"/Users/**/secret", "/Users/ann/x/secret", true},
        {"/Users/**/secret", "/Volumes/Users/ann/secret", false},
        {"/Downloads", "/Users/ann/Downloads", true},
        {"/Downloads", "/Downloads/x", true},
        {"/Downloads", "/Users/ann/Downloads/x", false},
        {"  *.tmp  ", "/tmp/a.tmp", true},
        {"\u3000*.tmp\t", "/tmp/a.tmp", true},
        {"", "/anything", true},
        // Only white space: the glob of the empty text, which matches what ends in "/".
        {"   ", "/Users/ann/x", false},
        {"   ", "/Users/ann/", true},
        {"build/", "/p/build/out.o", true},
        {"build/", "/p/build", false},
        {"Desktop/**/*.psd", "Desktop/a/b.psd", true},
        {"Desktop/**/*.psd", "/Users/ann/Desktop/b.psd", false},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.pattern << "\" ~ " << c.path);
        UserSetting setting;
        // Replaces the default list, so that the one pattern alone decides.
        setting.exclude_index_path = {c.pattern};
        EXPECT_EQ(setting.should_exclude_path(c.path), c.excluded);
    }
}

TEST(ExclusionTest, InvalidPatternIsSkippedWithAWarningEachCall) {
    UserSetting setting;
    setting.exclude_index_path = {"[abc", "/[abc", "*.log"};
    ScopedLogCapture capture;
    EXPECT_FALSE(setting.should_exclude_path("/Users/ann/[abc"));
    EXPECT_FALSE(setting.should_exclude_path("/Users/ann/b"));
    // An earlier pattern's match ends the call before the invalid one is reached.
    setting.exclude_index_path.insert(setting.exclude_index_path.begin(), "/Users/ann/x");
    EXPECT_TRUE(setting.should_exclude_path("/Users/ann/x.txt"));
    // The later valid pattern still applies.
    EXPECT_TRUE(setting.should_exclude_path("/a.log"));

    std::vector<std::string> messages;
    for (const auto& line : capture.sink().lines()) {
        EXPECT_EQ(line.level, Level::Warn);
        EXPECT_EQ(line.target, "vorlix::user_setting");
        messages.push_back(line.message);
    }
    std::vector<std::string> expected;
    // Three of the four calls reach both invalid patterns: the two that return false and the one
    // for /a.log. Each warns once per pattern in list order, giving six lines; the slash pattern
    // warns once though two compiles are tried.
    for (int call = 0; call < 3; ++call) {
        expected.push_back("Invalid glob pattern: [abc");
        expected.push_back("Invalid glob pattern: /[abc");
    }
    EXPECT_EQ(messages, expected);
}

TEST(ExclusionTest, GlobOfEachPatternForm) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "**/"},
        {" \t", "**/"},
        {"/Users/x", "Users/x"},
        {"/", ""},
        {"node_modules/", "**/node_modules/**"},
        {" a/b/ ", "**/a/b/**"},
        {"**/.git/**", "**/.git/**"},
        {"a**b", "a**b"},
        {"*.log", "**/*.log"},
    };
    for (const auto& [pattern, glob] : cases) {
        SCOPED_TRACE(pattern);
        auto matcher = UserSetting::create_glob_matcher(pattern);
        ASSERT_TRUE(matcher.has_value());
        EXPECT_EQ(matcher->glob(), glob);
    }
    EXPECT_FALSE(UserSetting::create_glob_matcher("{a").has_value());
}

}  // namespace
}  // namespace vorlix::user_setting
