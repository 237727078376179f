/*
 * Checks that version text parses strictly and sorts by semantic-version precedence. One test
 * walks a sorted list and compares neighbours with the operators built on compare(); the other
 * feeds good and bad texts to Version::parse() and then checks that a full version comes back
 * unchanged from text().
 */
#include "src/app_context/semver.h"

#include <gtest/gtest.h>

namespace vorlix::app_context {
namespace {

TEST(Version, OrdersReleasesAndPreReleases) {
    // Each is smaller than the next.
    const char* ascending[] = {
        "0.2.7",      "0.2.8-alpha",  "0.2.8-alpha.1", "0.2.8-alpha.beta",
        "0.2.8-beta", "0.2.8-beta.2", "0.2.8-beta.11", "0.2.8-rc.1",
        "0.2.8",      "0.2.9",        "0.2.10",        "0.10.0",
        "1.0.0",
    };
    // Stops one short because the body reads i + 1. The pairs beta.2 and beta.11, or 0.2.9 and
    // 0.2.10, would fail if numbers were compared as text.
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        const auto a = Version::parse(ascending[i]);
        const auto b = Version::parse(ascending[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(*a < *b);
        EXPECT_TRUE(*b > *a);
    }
    EXPECT_EQ(compare(*Version::parse("0.2.8+build.5"), *Version::parse("0.2.8")),
              std::strong_ordering::equal);
}

TEST(Version, ParsesOnlySemanticVersions) {
    // 01.2.3 and 1.2.3-01 are refused for a leading zero, and the twenty-digit major because it
    // does not fit uint64_t.
    const std::pair<const char*, bool> cases[] = {
        {"0.2.8", true},   {"v0.2.9", true},    {"1.2.3-rc.1+abc", true},
        {"0.2", false},    {"0.2.8.1", false},  {"01.2.3", false},
        {"1.2.3-", false}, {"1.2.3-01", false}, {"1.2.x", false},
        {"", false},       {"1.2.3+", false},   {"99999999999999999999.0.0", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        const auto version = Version::parse(text);
        EXPECT_EQ(version.has_value(), valid);
    }
    const auto v = Version::parse("1.2.3-rc.1+abc");
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->pre_release, "rc.1");
    EXPECT_EQ(v->text(), "1.2.3-rc.1+abc");
}

}  // namespace
}  // namespace vorlix::app_context
