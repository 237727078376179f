/*
 * Pins the edges of the path, date and UTF-8 helpers with tables of input and expected output. The
 * tests that depend on the environment set HOME or TZ through a ScopedEnv inside the loop, so each
 * row runs under its own value. The folder tests use a temporary directory, apart from one that
 * lists the machine's real root.
 */
#include "src/utils.h"

#include <fstream>

#include <gtest/gtest.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "src/test_home.h"

namespace vorlix::utils {
namespace {

using vorlix::testing::ScopedEnv;

TEST(UtilsTest, DataDirIsHomeJoinedAsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/ann", "/Users/ann/Library/Application Support/com.vorlix"},
        {"/Users/ann/", "/Users/ann//Library/Application Support/com.vorlix"},
    };
    for (const auto& [home, expected] : cases) {
        SCOPED_TRACE(home);
        ScopedEnv env("HOME", home);
        EXPECT_EQ(data_dir(), expected);
    }
}

TEST(UtilsTest, DataDirStopsWithoutAUsableHome) {
    // One row without a HOME and one with a byte that cannot occur in UTF-8; both have to end in a
    // Panic instead of a path.
    for (const std::optional<std::string>& home :
         {std::optional<std::string>(), std::optional<std::string>("/home/\xff")}) {
        ScopedEnv env("HOME", home);
        EXPECT_THROW(data_dir(), quarrix::Panic);
    }
}

TEST(UtilsTest, LocalDateFollowsTheTimeZone) {
    // 2025-01-01T04:59:59Z: still the last day of 2024 in New York, already 2025 in UTC.
    const std::time_t instant = 1735707599;
    const std::pair<const char*, const char*> cases[] = {
        {"America/New_York", "2024-12-31"},
        {"UTC", "2025-01-01"},
        {"Asia/Shanghai", "2025-01-01"},
    };
    for (const auto& [zone, expected] : cases) {
        SCOPED_TRACE(zone);
        ScopedEnv env("TZ", zone);
        EXPECT_EQ(local_date(instant), expected);
    }
    // Years before 1000 keep four digits.
    ScopedEnv env("TZ", "UTC");
    // A negative instant lies before 1970.
    EXPECT_EQ(local_date(-30610224000), "1000-01-01");
}

TEST(UtilsTest, Path2NameTakesTheLastComponent) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/Users/ann/Documents/report.pdf", "report.pdf"},
        {"C:\\data\\notes.txt", "notes.txt"},
        {"/Users/ann/", ""},
        {"C:\\data\\", ""},
        {"file", "file"},
        {"", ""},
        {"/a\\b/c\\报告.docx", "报告.docx"},
    };
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(path2name(path), name);
    }
}

TEST(UtilsTest, FileExtIsAViewAfterTheLastDot) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"report.final.PDF", "PDF"},
        {".bashrc", "bashrc"},
        {"Makefile", ""},
        {"name.", ""},
        {".", ""},
        {"", ""},
    };
    for (const auto& [name, ext] : cases) {
        SCOPED_TRACE(name);
        const std::string_view got = file_ext(name);
        EXPECT_EQ(got, ext);
        if (!got.empty()) {
            // The result must end at the same address as the name, which a copy would not. Empty
            // results are left out because a name without a dot gives a view that points nowhere.
            EXPECT_EQ(got.data() + got.size(), name.data() + name.size());
        }
    }
}

TEST(UtilsTest, SubsListsFullPathsOfEntries) {
    quarrix::TestTempFolder folder;
    const std::string root = folder.path().string();
    std::filesystem::create_directory(root + "/dir");
    std::ofstream(root + "/file.txt") << "x";
    std::ofstream(root + "/名前") << "x";
    // Must be missing from the listing. Where the file system refuses such a name, no file is
    // created and the expectation holds all the same.
    std::ofstream(root + "/bad\xff") << "x";
    // The link's target does not exist, yet the link is listed: subs reads names and never follows
    // them.
    std::filesystem::create_symlink("missing", root + "/link");

    const std::vector<std::string> expected = {root + "/dir", root + "/file.txt", root + "/link",
                                               root + "/名前"};
    for (const std::string& given : {root, root + "/"}) {
        SCOPED_TRACE(given);
        std::vector<std::string> got = subs(given);
        // The system lists entries in no fixed order. Sorting by bytes puts the non-ASCII name
        // last, as in the expected list.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(subs(root + "/missing").empty());
    // A plain file cannot be opened as a folder and so gives the same empty answer as a missing
    // one.
    EXPECT_TRUE(subs(root + "/file.txt").empty());
}

TEST(UtilsTest, SubsOfRootJoinsWithOneSlash) {
    for (const std::string& path : subs("/")) {
        // The last slash is also the first character; a doubled one, as in "//usr", would be found
        // at 1.
        EXPECT_EQ(path.rfind('/'), 0u) << path;
    }
}

TEST(UtilsTest, IsUtf8RefusesMalformedSequences) {
    // The last row passes its length explicitly, because a view made from the bare literal would
    // end at the zero byte.
    const std::pair<std::string_view, bool> cases[] = {
        {"plain", true},
        {"中文 ü 😀", true},
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\x80", false},              // stray continuation byte
        {std::string_view("a\0b", 3), true},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(is_utf8(text), valid);
    }
}

}  // namespace
}  // namespace vorlix::utils
