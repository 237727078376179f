/*
 * Tests the handle-based update calls against a scripted updater that needs no network. Each test
 * sets an offer or an error text on the script, goes through UpdateCalls, and compares the replies
 * with what the script recorded. Together they follow a handle from the check through failed and
 * repeated attempts to the install that spends it.
 */
#include "src/ui/plugins/updates.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlix::ui::plugins {
namespace {

using Json = nlohmann::json;
using quarrix::Err;

// Offers what the test sets; the download answers the release's url as its bytes, or fails.
class ScriptedUpdates final : public Updates {
  public:
    std::string current_version() const override { return "0.2.8"; }
    quarrix::Result<std::optional<Release>, std::string> check() override {
        if (!check_error.empty()) {
            return Err{check_error};
        }
        return offer;
    }
    quarrix::Result<std::string, std::string> download(const Release& release) override {
        // Counted before the error check, so failed attempts count too.
        ++downloads;
        if (!download_error.empty()) {
            return Err{download_error};
        }
        return "bytes of " + release.url;
    }
    quarrix::Result<void, std::string> install(std::string_view bytes) override {
        if (!install_error.empty()) {
            return Err{install_error};
        }
        // Copied into a string of its own, as the view need not outlive the call.
        installed.emplace_back(bytes);
        return {};
    }

    std::optional<Release> offer;
    // A non-empty error text makes the matching call fail until the test clears it.
    std::string check_error;
    std::string download_error;
    std::string install_error;
    int downloads = 0;
    std::vector<std::string> installed;
};

const Release OFFER{"0.2.9", "fixes", "2026-12-01T00:00:00Z", "https://u/v.bin", "sig"};

class UpdateCallsTest : public ::testing::Test {
  protected:
    // The handle of a fresh check that found OFFER.
    uint64_t checked() {
        updates_.offer = OFFER;
        const CommandReply reply = calls_.check();
        EXPECT_TRUE(reply.ok) << reply.json;
        return Json::parse(reply.json).at("rid").get<uint64_t>();
    }

    // Declared before calls_, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse.
    ScriptedUpdates updates_;
    UpdateCalls calls_{updates_};
};

TEST_F(UpdateCallsTest, ACheckAnswersNullOrTheReleaseWithAHandle) {
    // Nothing is offered yet, so this check uses up no handle and the next one still gets 1.
    EXPECT_EQ(calls_.check(), null_reply());
    updates_.offer = OFFER;
    const CommandReply reply = calls_.check();
    ASSERT_TRUE(reply.ok);
    // Compared as text, which also fixes the order of the keys.
    EXPECT_EQ(reply.json, R"({"rid":1,"currentVersion":"0.2.8","version":"0.2.9",)"
                          R"("date":"2026-12-01T00:00:00Z","body":"fixes"})");
    // The same offer checked again gets a handle of its own.
    EXPECT_EQ(Json::parse(calls_.check().json)["rid"], 2);
}

TEST_F(UpdateCallsTest, FailuresAreErrorRepliesAndInstallNothing) {
    updates_.check_error = "the update server answered status 500";
    EXPECT_EQ(calls_.check(), error_reply("the update server answered status 500"));
    updates_.check_error.clear();

    const uint64_t rid = checked();
    updates_.download_error = "signature mismatch";
    EXPECT_EQ(calls_.download_and_install(rid), error_reply("signature mismatch"));
    // The failed download left the handle in place, so this call reaches the updater again instead
    // of reporting an unknown handle.
    EXPECT_EQ(calls_.download(rid), error_reply("signature mismatch"));
    // Neither failed download stored bytes, so install refuses before it calls the updater.
    EXPECT_EQ(calls_.install(rid), error_reply("the update has not been downloaded"));
    EXPECT_TRUE(updates_.installed.empty());

    updates_.download_error.clear();
    // The download now succeeds, so the failure below comes from the install step.
    updates_.install_error = "cannot replace /opt/vorlix: Permission denied";
    EXPECT_FALSE(calls_.download_and_install(rid).ok);
    // A failed install keeps the handle, so the page may try again.
    updates_.install_error.clear();
    EXPECT_EQ(calls_.download_and_install(rid), null_reply());

    // No check has given out this number, so the answer comes from the map lookup.
    EXPECT_EQ(calls_.download_and_install(999), error_reply("no update with the handle 999"));
}

TEST_F(UpdateCallsTest, InstallsTheVerifiedBytesOnceAndSpendsTheHandle) {
    uint64_t rid = checked();
    ASSERT_EQ(calls_.download_and_install(rid), null_reply());
    EXPECT_EQ(updates_.installed, std::vector<std::string>{"bytes of https://u/v.bin"});
    // The handle was erased by the install above, so this is refused before a download starts.
    EXPECT_FALSE(calls_.download_and_install(rid).ok);

    // A new check gives a new handle; calling download and install separately must end the same
    // way as the combined call.
    rid = checked();
    ASSERT_EQ(calls_.download(rid), null_reply());
    ASSERT_EQ(calls_.install(rid), null_reply());
    // One download for each of the two handles; the refused call in between added none.
    EXPECT_EQ(updates_.downloads, 2);
    EXPECT_EQ(updates_.installed.size(), 2u);
    EXPECT_FALSE(calls_.install(rid).ok);
}

}  // namespace
}  // namespace vorlix::ui::plugins
