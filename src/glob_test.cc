/*
 * Checks glob compilation and matching from several sides: tables of fixed patterns, random
 * patterns compared with std::regex, the exact errors for malformed patterns, and sets of
 * patterns. The table tests for matching go through one helper that compiles a glob and tries one
 * path, so no state passes from case to case. The random test builds a glob and a regular
 * expression in step, and then asks a plain and a prepared copy of the glob about the same paths.
 */
#include "src/glob.h"

#include <random>
#include <regex>

#include <gtest/gtest.h>

namespace vorlix::glob {
namespace {

// A glob that fails to compile is recorded as a test failure and yields false. The check has to be
// an EXPECT, because a fatal ASSERT cannot stand in a function that returns a value. The streamed
// error() is evaluated only when the check fails, so it is not read from a successful result.
bool matches(std::string_view glob, std::string_view path) {
    auto compiled = Glob::compile(std::string(glob));
    EXPECT_TRUE(compiled.has_value()) << glob << ": " << compiled.error().display();
    return compiled && compiled->is_match(path);
}

TEST(GlobTest, MatchesTheWholePath) {
    struct Case {
        std::string_view glob;
        std::string_view path;
        bool matches;
    };
    // The literal "a\xff" "b" near the end is split because a hex escape takes in every hex digit
    // after it, and b is one.
    const Case cases[] = {
        // Literal text, whole and case-sensitive.
        {"node_modules/", "node_modules/", true},
        {"node_modules/", "/a/node_modules/", false},
        {"abc", "ABC", false},
        {"", "", true},
        {"", "a", false},
        // * and ? cross "/".
        {"*.log", "/var/log/system.log", true},
        {"*.log", "/var/a.log/readme", false},
        {"/a/*", "/a/b/c", true},
        {"a?c", "a/c", true},
        {"a?c", "ac", false},
        {"a?c", "a中c", true},
        {"a??c", "a中c", false},
        {"a*b*c*d", "a-b-c-x-d", true},
        {"a*b*c*d", "a-b-c-x-", false},
        // A leading **/: nothing, "/", or any folders.
        {"**/.DS_Store", ".DS_Store", true},
        {"**/.DS_Store", "/.DS_Store", true},
        {"**/.DS_Store", "/Users/ann/Documents/.DS_Store", true},
        {"**/.DS_Store", "/Users/ann/x.DS_Store", false},
        // A trailing /**: everything inside, not the folder itself.
        {"a/**", "a/", true},
        {"a/**", "a/b/c", true},
        {"a/**", "a", false},
        {"**/.git/**", "/Users/ann/.git/config", true},
        {"**/.git/**", "/Users/ann/.git", false},
        {"**/.git/**", ".git/x", true},
        // An inner /**/: zero or more folders.
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/xb", false},
        {"/Users/**/secret", "/Users/ann/x/secret", true},
        {"**/**/x", "x", true},
        {"a/**/**/b", "a/b", true},
        {"a/**/**/b", "a/x/y/b", true},
        {"/Users/**/secret", "/Volumes/Users/ann/secret", false},
        // ** anywhere else is *.
        {"**", "", true},
        {"**", "/any/thing", true},
        {"a**b", "a/x/b", true},
        {"**.txt", "/x/y.txt", true},
        {"x/**y", "x/a/by", true},
        // Classes.
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[!abc]", "d", true},
        {"[!abc]", "a", false},
        {"[!a]", "/", true},
        {"[a-z]x", "qx", true},
        {"[a-z]x", "Qx", false},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[a-]", "-", true},
        {"[\\]]", "]", true},
        {"[一-龥]", "中", true},
        // Alternatives.
        {"*.{jpg,png}", "/a/b.png", true},
        {"*.{jpg,png}", "/a/b.gif", false},
        {"{a,}x", "x", true},
        {"{a,b/**}", "b/c", true},
        {"a,b", "a,b", true},
        {"{}", "", true},
        // Escapes.
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"\\[x]", "[x]", true},
        {"a\\{b,c\\}", "a{b,c}", true},
        // Bytes that are not UTF-8 match themselves.
        {"a\xff*", "a\xff/b", true},
        {"a?b",
         "a\xff"
         "b",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.glob << " ~ " << c.path);
        // EXPECT rather than ASSERT lets the loop go on, so one run reports each wrong case.
        EXPECT_EQ(matches(c.glob, c.path), c.matches);
    }
}

TEST(GlobTest, LongGlobsSpanSeveralWords) {
    // More positions than one 64-bit set holds.
    std::string folder(70, 'f');
    const std::string glob = "/Users/**/" + folder + "/*.{txt,md}";
    EXPECT_TRUE(matches(glob, "/Users/ann/x/" + folder + "/a.md"));
    EXPECT_TRUE(matches(glob, "/Users/" + folder + "/a/b.txt"));
    // After the 70 f's the glob wants "/", but the path has "x".
    EXPECT_FALSE(matches(glob, "/Users/ann/" + folder + "x/a.md"));
    EXPECT_FALSE(matches(glob, "/Users/ann/" + folder + "/a.rs"));
}

// Random globs over a small alphabet, each also written as the regular expression its
// elements stand for, agree with std::regex on random paths: a fault in how positions are
// chained (groups, optional folders, stars next to groups) shows up as a disagreement.
TEST(GlobTest, AgreesWithTheEquivalentRegex) {
    struct Element {
        std::string_view glob;
        std::string_view regex;
    };
    const Element middle[] = {
        {"a", "a"},
        {"b", "b"},
        {"/", "/"},
        {"*", ".*"},
        {"?", "."},
        {"[ab]", "[ab]"},
        {"[!a]", "[^a]"},
        {"{a,b/}", "(?:a|b/)"},
        {"{,*b}", "(?:|.*b)"},
        {"/**/", "/(?:.*/)?"},
        {"[a-b/]", "[a-b/]"},
    };
    // The standard fixes the output of mt19937, so this seed with plain rng() % n gives the same
    // globs and paths on each run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 1500; ++round) {
        std::string glob;
        std::string regex;
        if (rng() % 4 == 0) {
            glob += "**/";
            regex += "(?:.*/)?";
        }
        // Zero to four elements; with none, and no prefix or suffix, the empty glob is tried too.
        const int count = static_cast<int>(rng() % 5);
        for (int i = 0; i < count; ++i) {
            const Element& element = middle[rng() % std::size(middle)];
            // "**" is its own element; two stars side by side would be read as it.
            if (!glob.empty() && glob.back() == '*' && element.glob.front() == '*') {
                continue;
            }
            glob += element.glob;
            regex += element.regex;
        }
        if (rng() % 4 == 0 && (glob.empty() || glob.back() != '*')) {
            glob += "/**";
            regex += "/.*";
        }
        const auto compiled = Glob::compile(std::string(glob));
        ASSERT_TRUE(compiled.has_value()) << glob;
        Glob prepared = *compiled;
        // prepare() is called on this copy alone, so is_match is checked both with and without
        // that call.
        prepared.prepare();
        const std::regex expected(regex);
        for (int p = 0; p < 20; ++p) {
            std::string path;
            for (int length = static_cast<int>(rng() % 9); length > 0; --length) {
                // The index stays within 0 to 2 and never reaches the literal's closing NUL.
                path += "ab/"[rng() % 3];
            }
            // regex_match must consume the whole path, as is_match does; regex_search would accept
            // a part of it.
            const bool want = std::regex_match(path, expected);
            ASSERT_EQ(compiled->is_match(path), want) << glob << " ~ " << path << " as " << regex;
            ASSERT_EQ(prepared.is_match(path), want) << glob << " ~ " << path;
        }
    }
}

TEST(GlobTest, RefusesMalformedGlobs) {
    // A "]" directly after "[" is a member of the class, so "[]" still lacks its closing bracket.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"[abc", "unclosed character class; missing ']'"},
        {"[", "unclosed character class; missing ']'"},
        {"[]", "unclosed character class; missing ']'"},
        {"[a\\", "unclosed character class; missing ']'"},
        {"{a,b", "unclosed alternate group; missing '}'"},
        {"{a,{b}}", "nested alternate groups are not allowed"},
        {"a}", "unopened alternate group; missing '{'"},
        {"abc\\", "dangling '\\'"},
        {"[z-a]", "invalid range; 'z' > 'a'"},
    };
    for (const auto& [glob, message] : cases) {
        SCOPED_TRACE(glob);
        auto compiled = Glob::compile(std::string(glob));
        // Fatal, because the next line reads error(), which only a failed result has.
        ASSERT_FALSE(compiled.has_value());
        // Compares the glob as well as the message, so the error must carry the pattern as it was
        // given.
        EXPECT_EQ(compiled.error(), (GlobError{std::string(glob), std::string(message)}));
    }
    EXPECT_EQ(Glob::compile("[abc").error().display(),
              "error parsing glob '[abc': unclosed character class; missing ']'");
}

TEST(GlobSetTest, MatchesWhenAnyGlobDoesAndLeavesOutInvalidOnes) {
    const GlobSet set = GlobSet::compile_valid({"**/node_modules", "[abc", "**/.git/**"});
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.is_match("/p/node_modules"));
    EXPECT_TRUE(set.is_match("/p/.git/HEAD"));
    EXPECT_FALSE(set.is_match("/p/node_modules/x"));
    // The refused glob is dropped, not kept as literal text.
    EXPECT_FALSE(set.is_match("[abc"));
    EXPECT_FALSE(GlobSet().is_match("anything"));
}

}  // namespace
}  // namespace vorlix::glob
