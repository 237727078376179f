/*
 * Checks the generated context: identity, the single main window, the plug-in settings and the
 * icon. Each test makes its own context through create_app_context and shares no fixture with the
 * others. ASSERT guards the steps whose failure would make a later read invalid.
 */
#include "src/app_context/app_context.h"

#include <gtest/gtest.h>

#include "engine/common/base64.h"

namespace vorlix::app_context {
namespace {

TEST(AppContext, CarriesTheIdentityAndTheHiddenMainWindow) {
    const AppContext context = create_app_context();
    EXPECT_EQ(context.product_name, "vorlix");
    EXPECT_EQ(context.package_name, "vorlix");
    EXPECT_EQ(context.identifier, "com.vorlix");
    EXPECT_EQ(context.version.text(), "0.2.8");
    ASSERT_EQ(context.windows.size(), 1u);
    const WindowConfig* main = context.window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->url, "/search");
    EXPECT_EQ(main->title, "Vorlix");
    EXPECT_EQ(std::make_pair(main->width, main->height), std::make_pair(1400.0, 1000.0));
    EXPECT_EQ(std::make_pair(main->min_width, main->min_height), std::make_pair(1400.0, 1000.0));
    EXPECT_TRUE(main->center);
    EXPECT_FALSE(main->visible);
    EXPECT_TRUE(main->accept_first_mouse);
    EXPECT_EQ(context.window("setting"), nullptr);
    ASSERT_NE(context.assets, nullptr);
    EXPECT_NE(context.assets->find("/search.html"), nullptr);
}

TEST(AppContext, HandsThePlugInsTheirSettings) {
    const AppContext context = create_app_context();
    const auto& updater = context.plugins.at("updater");
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    const std::string endpoint = updater.at("endpoints")[0].get<std::string>();
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/latest.json")) << endpoint;
    // A two-line minisign key file, base64-encoded on one line.
    const std::string pubkey = updater.at("pubkey").get<std::string>();
    // 152 base64 characters decode to between 112 and 114 bytes, depending on padding.
    EXPECT_EQ(pubkey.size(), 152u);
    const auto file = quarrix::decode_base64(pubkey);
    ASSERT_TRUE(file.has_value());
    const std::string text(file->begin(), file->end());
    EXPECT_TRUE(text.starts_with("untrusted comment: ")) << text;
    // A minisign key line starts with RW, the base64 form of its two-byte algorithm mark "Ed"; the
    // line break shows that it begins a new line.
    EXPECT_NE(text.find("\nRW"), std::string::npos) << text;
    EXPECT_EQ(context.plugins.at("deep-link").at("desktop").at("schemes"),
              nlohmann::ordered_json::array({"vorlix"}));
    // Only the updater and deep-link entries may exist; a new plug-in needs this count raised.
    EXPECT_EQ(context.plugins.size(), 2u);
}

TEST(AppContext, DefaultWindowIconIsThirtyTwoSquareRgba) {
    // The context is gone after this statement, so the span must point at pixels that outlive it.
    const Icon icon = create_app_context().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 * 32 pixels of 4 bytes; asserted, as the reads below index up to 2115.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // The corners are transparent, the centre is opaque: the rows were not decoded as RGB.
    EXPECT_EQ(icon.rgba[3], 0);
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
}  // namespace vorlix::app_context
