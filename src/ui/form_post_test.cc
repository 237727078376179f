/*
 * Checks, from tables of cases, how a status number and an answer's body become text; no request
 * is sent.
 */
#include "src/ui/form_post.h"

#include <gtest/gtest.h>

namespace vorlix::ui::form_post {
namespace {

TEST(FormPostTest, StatusTextCarriesTheStandardReasonPhrase) {
    // The last three have no phrase and probe the search: 299 falls between 226 and 300, 599 lies
    // past the final entry, and 0 comes before the first.
    const std::pair<long, std::string_view> cases[] = {
        {200, "200 OK"},
        {404, "404 Not Found"},
        {418, "418 I'm a teapot"},
        {500, "500 Internal Server Error"},
        {511, "511 Network Authentication Required"},
        {299, "299"},
        {599, "599"},
        {0, "0"},
    };
    for (const auto& [status, text] : cases) {
        SCOPED_TRACE(status);
        EXPECT_EQ(status_text(status), text);
    }
}

TEST(FormPostTest, BodyTextIsDecodedWithTheCharsetOfItsContentType) {
    // The latin1 case joins a capitalised name, quotes and a following parameter. The literals
    // break after \xff because "b" is a hex digit and would be read as part of the escape.
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"disk full", "", "disk full"},
        {"\xe7\xa3\x81\xe7\x9b\x98", "text/plain", "磁盘"},
        {"caf\xe9", "text/plain; charset=ISO-8859-1", "café"},
        {"caf\xe9", "text/plain;Charset=\"latin1\"; format=flowed", "café"},
        {"\xce\xde", "text/html; charset=gbk", "无"},
        // Not UTF-8, and no charset that would make it text: the byte is replaced.
        {"a\xff"
         "b",
         "text/plain",
         "a\xef\xbf\xbd"
         "b"},
        {"a\xff"
         "b",
         "text/plain; charset=no-such-charset",
         "a\xef\xbf\xbd"
         "b"},
    };
    for (const auto& [body, type, text] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(body_text(body, type), text);
    }
}

}  // namespace
}  // namespace vorlix::ui::form_post
