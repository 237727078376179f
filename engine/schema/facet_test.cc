/*
 * Checks both directions between the text people write for a facet and its encoded form, where a
 * zero byte separates segments. Parsing and display are first tested against fixed pairs, then
 * chained, so that encoded forms which are awkward to escape must survive the round trip.
 */
#include "engine/schema/facet.h"

#include <string>

#include <gtest/gtest.h>

namespace quarrix {
namespace {

using namespace std::string_literals;

TEST(FacetTest, ParsesTheTextForm) {
    // Literals holding a zero byte need the s suffix: as a plain C string "a\0b" would end after
    // "a". Empty segments are kept, so "/a/" encodes to "a" plus a separator and differs from
    // "/a".
    const std::pair<std::string, std::string> cases[] = {
        {"/", ""},
        {"/a/b", "a\0b"s},
        {"/a/", "a\0"s},
        {"//", "\0"s},
        {"/a\\/b", "a/b"},
        {"/a\\\\b", "a\\b"},
        {"/a\\b", "ab"},
        // A trailing backslash has nothing to escape and is dropped.
        {"/a\\", "a"},
        {"/catégorie/科学", "catégorie\0科学"s},
    };
    for (const auto& [text, encoded] : cases) {
        SCOPED_TRACE(text);
        const auto facet = Facet::from_text(text);
        ASSERT_TRUE(facet.has_value());
        EXPECT_EQ(facet->encoded_str(), encoded);
    }
    EXPECT_TRUE(Facet::from_text("/")->is_root());
}

TEST(FacetTest, RefusesTextNotStartingWithASlash) {
    for (const std::string text : {"", "a/b", " /a", "\\/a"}) {
        SCOPED_TRACE(text);
        const auto facet = Facet::from_text(text);
        ASSERT_FALSE(facet.has_value());
        EXPECT_EQ(facet.error().text, text);
        EXPECT_EQ(facet.error().display(), "Failed to parse the facet string: '" + text + "'");
    }
}

TEST(FacetTest, DisplayEscapesSlashesAndBackslashes) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "/"},         {"a\0b"s, "/a/b"},   {"a\0"s, "/a/"},
        {"a/b", "/a\\/b"}, {"a\\b", "/a\\\\b"}, {"\\\0/"s, "/\\\\/\\/"},
    };
    for (const auto& [encoded, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Facet::from_encoded(encoded).to_string(), text);
    }
    EXPECT_EQ(Facet::from_encoded("a\0b"s).debug(), "Facet(\"/a/b\")");
}

// A bare backslash in the display would make the parser take the next character literally.
TEST(FacetTest, ParsingTheDisplayGivesTheSameFacet) {
    // The hard case is a backslash just before a separator. Encoded as a, backslash, zero byte, b,
    // it displays as /a\\/b; with the backslash left bare it would be /a\/b, which parses to the
    // single segment a/b.
    const std::string encoded_forms[] = {
        "", "\0"s, "a\0\0b"s, "a\\", "\\", "a\\\0b"s, "\\\\/\\", "x/\0/y"s, "/", "é\\/\0中"s,
    };
    for (const std::string& encoded : encoded_forms) {
        const Facet facet = Facet::from_encoded(encoded);
        SCOPED_TRACE(facet.to_string());
        const auto parsed = Facet::from_text(facet.to_string());
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, facet);
    }
}

}  // namespace
}  // namespace quarrix
