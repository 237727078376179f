/*
 * Checks the pull reader and the attribute lookup with tables that pair a snippet with what must
 * come out. A helper drives one reader to its end and flattens each event into a short string, so
 * a whole walk compares as one vector, and a wrong, missing or extra event shows in its place. The
 * tables cover sound documents, text that does or does not decode, and broken markup. Two further
 * tests look at an error's details and at attribute strings directly.
 */
#include "src/platform/xml/xml_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorlix::platform::xml {
namespace {

// The events of a document as "<name attrs", "/name", "'text'", ending with "EOF" or
// "ERROR"; the walk stops at the first error.
std::vector<std::string> events(std::string_view document) {
    std::vector<std::string> out;
    PullReader reader(document);
    while (true) {
        quarrix::Result<Event, XmlError> event = reader.next();
        if (!event) {
            out.push_back("ERROR");
            // Dereferenced without a check, because a spent reader must return a value here, Eof,
            // and not a second error.
            EXPECT_EQ(reader.next()->kind, EventKind::Eof) << "a spent reader ends";
            return out;
        }
        switch (event->kind) {
            case EventKind::Start:
                // The attributes keep the white space in front of them, so no separator is added.
                // The views are copied into strings before the loop calls next() again, which
                // would invalidate them.
                out.push_back("<" + std::string(event->text) + std::string(event->attributes));
                break;
            case EventKind::End:
                out.push_back("/" + std::string(event->text));
                break;
            case EventKind::Text:
                out.push_back("'" + std::string(event->text) + "'");
                break;
            case EventKind::Eof:
                out.push_back("EOF");
                return out;
        }
    }
}

using Events = std::vector<std::string>;

// Markup that yields no event still splits the text around it: x, y and z arrive as three events,
// not as one joined string. The `</b>` inside the comment must not count as an end tag, nor the
// quoted '>' in the entity value as the end of the DOCTYPE.
TEST(PullReader, ReportsTagsAndTrimmedTextInOrder) {
    const std::pair<std::string_view, Events> cases[] = {
        {"<w:p><w:t>Hello</w:t></w:p>", {"<w:p", "<w:t", "'Hello'", "/w:t", "/w:p", "EOF"}},
        {"<a x=\"1\"  y='2'>t</a >", {"<a x=\"1\"  y='2'", "'t'", "/a", "EOF"}},
        {"<a>\r\n\t  two words \n</a>", {"<a", "'two words'", "/a", "EOF"}},
        {"<a> \r\n\t </a>", {"<a", "/a", "EOF"}},
        // Empty-element tags, comments, CDATA, processing instructions, DOCTYPE: no events.
        {"<a><w:p/><b x='1'/></a>", {"<a", "/a", "EOF"}},
        {"<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x>\">]><a>x<!-- </b> -->y"
         "<![CDATA[<z>]]>z</a>",
         {"<a", "'x'", "'y'", "'z'", "/a", "EOF"}},
        {"\xEF\xBB\xBF<a>bom</a>", {"<a", "'bom'", "/a", "EOF"}},
        // A quoted '>' does not end the tag.
        {"<a t=\"x>y\">v</a>", {"<a t=\"x>y\"", "'v'", "/a", "EOF"}},
        // Open at the end: no error.
        {"<a><b>cut", {"<a", "<b", "'cut'", "EOF"}},
        {"", {"EOF"}},
    };
    for (const auto& [document, expected] : cases) {
        SCOPED_TRACE(document);
        EXPECT_EQ(events(document), expected);
    }
}

// A numeric reference comes out as UTF-8: 0x4E2D becomes the three bytes E4 B8 AD, whichever case
// its hex digits have. The form counts as well as the value: `&#x0000000041;` and `&#X41;` both
// spell 65, yet both must be dropped. A dropped text node leaves its tags in the list, so the rows
// show that the walk went on.
TEST(PullReader, DecodesReferencesAndSkipsOnlyTheTextNodeThatFails) {
    const std::pair<std::string_view, Events> cases[] = {
        {"<t>&lt;&gt;&amp;&apos;&quot;</t>", {"<t", "'<>&'\"'", "/t", "EOF"}},
        {"<t>&#65;&#x4e2d;&#x4E2D;</t>", {"<t", "'A\xE4\xB8\xAD\xE4\xB8\xAD'", "/t", "EOF"}},
        {"<t>&#x1F600;</t>", {"<t", "'\xF0\x9F\x98\x80'", "/t", "EOF"}},
        // Trimmed before decoding: an encoded space survives.
        {"<t> &#32;x </t>", {"<t", "' x'", "/t", "EOF"}},
        // Undefined entity, forbidden code points, malformed references.
        {"<t>a&nbsp;b</t><t>ok</t>", {"<t", "/t", "<t", "'ok'", "/t", "EOF"}},
        {"<t>&#0;</t><t>&#xD800;</t><t>&#x110000;</t><t>&#1;</t>",
         {"<t", "/t", "<t", "/t", "<t", "/t", "<t", "/t", "EOF"}},
        {"<t>a & b</t><t>&#;</t><t>&#x;</t><t>&#12a;</t><t>&#x0000000041;</t><t>&#X41;</t>",
         {"<t", "/t", "<t", "/t", "<t", "/t", "<t", "/t", "<t", "/t", "<t", "/t", "EOF"}},
        // The next text node after a failed one still comes.
        {"<t>&bad;<b/>next</t>", {"<t", "'next'", "/t", "EOF"}},
    };
    for (const auto& [document, expected] : cases) {
        SCOPED_TRACE(document);
        EXPECT_EQ(events(document), expected);
    }
}

// Events ahead of the fault must still be delivered, so each row lists them before ERROR. Names
// match by exact spelling: `</A>` does not close `<a>`, and `</t>` does not close `<w:t>`.
TEST(PullReader, EndsWithAnErrorOnBrokenMarkup) {
    const std::pair<std::string_view, Events> cases[] = {
        {"<a><b>x</a>", {"<a", "<b", "'x'", "ERROR"}},
        {"<a>x</a></a>", {"<a", "'x'", "/a", "ERROR"}},
        {"<a></A>", {"<a", "ERROR"}},
        {"<w:t>x</t>", {"<w:t", "'x'", "ERROR"}},
        {"<a>x</a", {"<a", "'x'", "ERROR"}},
        {"<a x='1", {"ERROR"}},
        {"<a>< b>", {"<a", "ERROR"}},
        {"<a></>", {"<a", "ERROR"}},
        {"<a><!-- open", {"<a", "ERROR"}},
        {"<a><![CDATA[ open", {"<a", "ERROR"}},
        {"<a><? open", {"<a", "ERROR"}},
        {"<!DOCTYPE a [", {"ERROR"}},
    };
    for (const auto& [document, expected] : cases) {
        SCOPED_TRACE(document);
        EXPECT_EQ(events(document), expected);
    }
}

// The offset is that of the end tag's '<': `<w:p>` takes bytes 0 to 4, `<w:t>` 5 to 9 and the x
// byte 10, so `</w:p>` starts at 11.
TEST(PullReader, ErrorNamesTheFaultAndWhereItStands) {
    PullReader reader("<w:p><w:t>x</w:p>");
    quarrix::Result<Event, XmlError> event = reader.next();
    // The result is tested before its kind is read, since an error holds no event.
    while (event && event->kind != EventKind::Eof) {
        event = reader.next();
    }
    ASSERT_FALSE(event.has_value());
    EXPECT_EQ(event.error().offset, 11u);
    EXPECT_EQ(event.error().message, "end tag </w:p> does not match <w:t> at byte 11");
}

TEST(FindAttribute, ReturnsTheFirstWellFormedValueAndSkipsMalformedOnes) {
    const std::tuple<std::string_view, std::optional<std::string_view>> cases[] = {
        {" r=\"A1\" t=\"s\"", "s"},
        {" t='s'", "s"},
        {" t = \"s\" ", "s"},
        {" r=\"A1\"", std::nullopt},
        {" tt=\"s\"", std::nullopt},
        {" t=\"&amp;\"", "&amp;"},
        {" t=\"\"", ""},
        // Malformed ones first, then a sound one.
        {" t=s t=\"n\"", "n"},
        {" t r=\"1\" t=\"s\"", "s"},
        {" =\"x\" t=\"s\"", "s"},
        {" t=\"s", std::nullopt},
        {" t=\"s\" t=\"n\"", "s"},
        {"", std::nullopt},
    };
    for (const auto& [attributes, expected] : cases) {
        SCOPED_TRACE(attributes);
        // The optional keeps two outcomes apart: `t=""` is found with an empty value, while a
        // missing or unterminated attribute gives nullopt.
        EXPECT_EQ(find_attribute(attributes, "t"), expected);
    }
}

}  // namespace
}  // namespace vorlix::platform::xml
