#include "src/platform/credentials/credential_store.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace vorlix::platform::credentials {
namespace {

using Found = std::optional<std::string>;

// The same contract for the in-memory store and the system's one; the system's runs only on
// a private session bus with a keyring (see the secret_service test in this folder).
void check_contract(CredentialStore& store) {
    const std::string key = "contract_key";
    ASSERT_TRUE(store.remove(key).has_value());
    EXPECT_EQ(store.read(key).value(), Found{});
    EXPECT_TRUE(store.remove(key).has_value()) << "a missing item is no error";

    for (const std::string text : {"first", "", "zweite \xc3\xa9 token with spaces", "x"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(store.write(key, text).has_value());
        EXPECT_EQ(store.read(key).value(), Found{text});
    }
    ASSERT_TRUE(store.write("other_key", "kept").has_value());
    ASSERT_TRUE(store.remove(key).has_value());
    EXPECT_EQ(store.read(key).value(), Found{});
    EXPECT_EQ(store.read("other_key").value(), Found{"kept"});
    ASSERT_TRUE(store.remove("other_key").has_value());
}

TEST(MemoryCredentialStore, WritesReadsAndRemoves) {
    MemoryCredentialStore store;
    check_contract(store);
}

TEST(SecretServiceStore, WritesReadsAndRemovesOnTheSessionBus) {
    if (std::getenv("VORLIX_TEST_SECRET_SERVICE") == nullptr) {
        GTEST_SKIP() << "needs a keyring on a private session bus";
    }
    check_contract(system_credential_store());
}

TEST(SecretServiceStoreUnavailable, EveryCallFailsWithoutABus) {
    if (std::getenv("VORLIX_TEST_SECRET_SERVICE") != nullptr) {
        GTEST_SKIP() << "a Secret Service is running";
    }
    // Each test runs in its own process, so the bus is looked up here for the first time.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorlix-no-bus", 1);
    CredentialStore& store = system_credential_store();
    const std::string prefix = "credential store unavailable: ";
    auto written = store.write("k", "secret-text");
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().starts_with(prefix)) << written.error();
    EXPECT_EQ(written.error().find("secret-text"), std::string::npos);
    auto read = store.read("k");
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().starts_with(prefix)) << read.error();
    auto removed = store.remove("k");
    ASSERT_FALSE(removed.has_value());
    EXPECT_TRUE(removed.error().starts_with(prefix)) << removed.error();
}

}  // namespace
}  // namespace vorlix::platform::credentials
