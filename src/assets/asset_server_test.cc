/*
 * Runs the path resolver and its helpers against a small table that pack_assets() builds in
 * memory, so lookups work on the same packed form the build tool produces. The fixture packs its
 * files anew for each test, and the tests then compare chosen keys, decoded paths, policies and
 * content types with fixed expectations. The content type test needs no table and stands outside
 * the fixture.
 */
#include "src/assets/asset_server.h"

#include <gtest/gtest.h>

#include "src/assets/asset_pack.h"

namespace vorlix::assets {
namespace {

// Keeps the packed files alive for the length of a test, since the AssetTable from table() only
// views them.
class AssetServer : public ::testing::Test {
  protected:
    void SetUp() override {
        auto packed = pack_assets({
            {"/index.html", "<!doctype html><p>placeholder"},
            {"/search.html", "<!doctype html><p>search"},
            {"/setting.html", "<!doctype html><p>setting"},
            {"/404.html", "<!doctype html><p>not found"},
            {"/docs/index.html", "<!doctype html><p>docs"},
            {"/static/main-1f.js", "console.log(1)"},
            {"/a b/日本.txt", "spaced"},
        });
        // A fatal failure in SetUp() makes the framework skip the test body, so packed_ is not
        // used while null.
        ASSERT_TRUE(packed.has_value());
        // The move comes before the first table() call; afterwards the object stays at one heap
        // address. The views in script_hashes survive it because moving a vector leaves its
        // elements in place.
        packed_ = std::make_unique<PackedAssets>(std::move(*packed));
    }
    AssetTable table() const { return packed_->table(); }
    std::unique_ptr<PackedAssets> packed_;
};

TEST_F(AssetServer, ResolvesRequestPathsToDocuments) {
    // "/docs" is answered by the third candidate, after /docs and /docs.html miss. "/Search" shows
    // that keys are case-sensitive: it lands on the start page like any unknown path. "/404" finds
    // its page by name; missing paths do not lead there.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/search", "/search.html"},
        {"/search/", "/search.html"},
        {"/search.html", "/search.html"},
        {"/search#results", "/search.html"},
        {"/setting?tab=bindings", "/setting.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/nothing", "/index.html"},
        {"/Search", "/index.html"},
        {"/404", "/404.html"},
        {"/404.html", "/404.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/static/main-1f.js", "/static/main-1f.js"},
        {"/a%20b/%E6%97%A5%E6%9C%AC.txt", "/a b/日本.txt"},
        {"/a%20b/%e6%97%a5%e6%9c%ac.txt?x=1", "/a b/日本.txt"},
    };
    for (const auto& [request, key] : cases) {
        SCOPED_TRACE(request);
        const auto asset = resolve(table(), request);
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(asset->key, key);
    }
}

TEST_F(AssetServer, DecodesPathsWithoutTrustingTheirBytes) {
    // One "/" goes at each end, so "//" becomes empty but "/docs//" keeps a slash. In "/%ZZ%4" the
    // final "%4" has only one character after the "%" and is copied unchanged.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/a%20b/", "a b"},
        {"/%ZZ%4", "%ZZ%4"},                                     // not escapes: kept as written
        {"/%FF", "\xEF\xBF\xBD"},                                // a lone byte past ASCII
        {"/%C3%28", "\xEF\xBF\xBD("},                            // a broken two-byte sequence
        {"/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"/%E6%97", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // cut short
        {"//", ""},
        {"/docs//", "docs/"},
    };
    for (const auto& [request, path] : cases) {
        SCOPED_TRACE(request);
        EXPECT_EQ(request_path(request), path);
    }
}

TEST_F(AssetServer, DocumentsCarryThePolicyWithTheScriptHashes) {
    const auto document = resolve(table(), "/search");
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->content_type, "text/html");
    ASSERT_TRUE(document->content_security_policy.has_value());
    const std::string& policy = *document->content_security_policy;
    // The fixture holds a single .js file, so exactly one hash stands between 'self' and the ";".
    EXPECT_TRUE(policy.starts_with("script-src 'self' " + script_hash("console.log(1)") + ";"))
        << policy;
    // The connect-src check ends at the scheme because the host after it can be set by the build.
    for (const std::string_view part :
         {"object-src 'none'", "base-uri 'none'", "connect-src 'self' https://"}) {
        EXPECT_NE(policy.find(part), std::string::npos) << part;
    }
    const auto script = resolve(table(), "/static/main-1f.js");
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->content_type, "text/javascript");
    EXPECT_FALSE(script->content_security_policy.has_value());
}

TEST_F(AssetServer, AMissingPlaceholderLeavesNothingToAnswer) {
    // Without "/index.html" the final fallback misses too. "/search" still answers through its
    // ".html" candidate, while "/nothing" runs out of candidates.
    auto packed = pack_assets({{"/search.html", "s"}});
    ASSERT_TRUE(packed.has_value());
    EXPECT_TRUE(resolve(packed->table(), "/search").has_value());
    EXPECT_FALSE(resolve(packed->table(), "/nothing").has_value());
}

TEST(ContentType, ComesFromTheExtensionThenTheBytes) {
    // The empty bodies show that a known extension decides by itself. "bg.PNG" is recognised by
    // its leading bytes, as the upper-case extension matches nothing, and "/page" has no extension
    // at all.
    const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
        {"/search.html", "", "text/html"},
        {"/static/a.js", "", "text/javascript"},
        {"/static/a.css", "", "text/css"},
        {"/search.txt", "", "text/plain"},
        {"/icons/drive.svg", "", "image/svg+xml"},
        {"/favicon.ico", "", "image/vnd.microsoft.icon"},
        {"/tutorial/tut01.mp4", "", "video/mp4"},
        {"/assets/bg.PNG", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/.DS_Store", "\0\0\0\1Bud1", "application/octet-stream"},
        {"/page", "<!doctype html>", "text/html"},
    };
    for (const auto& [key, body, type] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(content_type_for(key, body), type);
    }
}

}  // namespace
}  // namespace vorlix::assets
