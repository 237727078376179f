/*
 * Checks both directions of the picker's exchange without a window or a network: messages are
 * given as JSON text to read_picker_message, and the page from picker_document is searched as a
 * plain string. The page's script is never run here, so these tests hold the C++ side of the
 * message format only.
 */
#include "src/ui/picker/picker_launcher.h"

#include <gtest/gtest.h>

namespace vorlix::ui::picker {
namespace {

// The first item carries an extra "url" key and the second an empty name; neither may cause a
// refusal.
TEST(PickerMessage, TakesThePickedItemsAndACancel) {
    const auto picked = read_picker_message(
        R"({"action":"picked","docs":[{"id":"a","name":"A","type":"file","mimeType":"text/plain","url":"x"},)"
        R"({"id":"f","name":"","type":"folder","mimeType":"application/vnd.google-apps.folder"}]})");
    ASSERT_TRUE(picked.has_value()) << picked.error();
    EXPECT_TRUE(picked->picked);
    ASSERT_EQ(picked->items.size(), 2u);
    EXPECT_EQ(picked->items[0].id, "a");
    EXPECT_EQ(picked->items[0].mime_type, "text/plain");
    EXPECT_EQ(picked->items[1].type, "folder");

    const auto cancelled = read_picker_message(R"({"action":"cancel"})");
    ASSERT_TRUE(cancelled.has_value());
    // A cancel is a successful result, told apart from a pick by `picked` alone.
    EXPECT_FALSE(cancelled->picked);
    EXPECT_TRUE(cancelled->items.empty());
}

TEST(PickerMessage, PassesOnlyTheDocumentsOwnFailures) {
    EXPECT_EQ(
        read_picker_message(R"({"action":"error","message":"Failed to load Google API script"})")
            .error(),
        "Failed to load Google API script");
    EXPECT_EQ(read_picker_message(R"({"action":"error","message":"Google Picker API not loaded"})")
                  .error(),
              "Google Picker API not loaded");
    // A text outside the known list must not come through, not even as part of the error.
    EXPECT_EQ(read_picker_message(R"({"action":"error","message":"<b>click here</b>"})").error(),
              "malformed picker message");
}

TEST(PickerMessage, RefusesAnythingElse) {
    // Above the limit of 4096 bytes for one field, so the last case fails on length alone, its
    // shape being otherwise right.
    const std::string long_text(5000, 'x');
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        R"({"action":"open"})",
        R"({"action":1})",
        R"({"action":"picked"})",
        R"({"action":"picked","docs":{}})",
        R"({"action":"picked","docs":["a"]})",
        R"({"action":"picked","docs":[{"id":"a","name":"A","type":"file"}]})",
        R"({"action":"picked","docs":[{"id":"","name":"A","type":"file","mimeType":"m"}]})",
        R"({"action":"picked","docs":[{"id":7,"name":"A","type":"file","mimeType":"m"}]})",
        R"({"action":"picked","docs":[{"id":"a","name":")" + long_text +
            R"(","type":"file","mimeType":"m"}]})",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const auto read = read_picker_message(text);
        // An assertion that stops the test, since error() on the next line needs a result that
        // holds an error.
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), "malformed picker message");
    }
}

TEST(PickerDocument, CarriesTheSettingsAsDataThatCannotEndItsScript) {
    // The key tries to close the script element and open another, and the token tries to open an
    // HTML comment.
    const PickerConfig config{"123", "key</script><script>alert(1)</script>", "tok&<!--"};
    const std::string document =
        picker_document(config, "https://loader.example/js/api.js", "https://picker.example");
    EXPECT_EQ(document.find("</script><script>alert"), std::string::npos);
    EXPECT_EQ(document.find("<!--"), std::string::npos);
    EXPECT_NE(document.find(R"("appId":"123")"), std::string::npos);
    // Only the angle brackets are escaped; the slash stays as it is.
    EXPECT_NE(document.find(R"(key\u003c/script\u003e)"), std::string::npos);
    EXPECT_NE(document.find(R"("loader":"https://loader.example/js/api.js")"), std::string::npos);
    EXPECT_NE(document.find(R"("origin":"https://picker.example")"), std::string::npos);
    EXPECT_NE(document.find("window.webkit.messageHandlers.picker.postMessage"), std::string::npos);
    // One script element of its own: the loader is added by it, never by the page.
    size_t scripts = 0;
    // A closing tag has a slash after its bracket and is not counted. Had the key's own "<script>"
    // stayed unescaped, the count would be 2.
    for (size_t at = document.find("<script"); at != std::string::npos;
         at = document.find("<script", at + 1)) {
        ++scripts;
    }
    EXPECT_EQ(scripts, 1u);
}

TEST(PickerDocument, BuildSettingsNameAHttpsLoaderAndOrigin) {
    EXPECT_TRUE(default_loader_url().starts_with("https://"));
    EXPECT_TRUE(default_origin().starts_with("https://"));
}

}  // namespace
}  // namespace vorlix::ui::picker
