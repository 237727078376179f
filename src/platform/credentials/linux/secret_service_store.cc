// The credential store on Linux: the Secret Service (GNOME Keyring, KWallet...) over the
// session bus, through libsecret. Items carry the schema "com.vorlix" and the key as their
// `account` attribute. There is deliberately no file fallback: without a Secret Service every
// call fails and the secret is kept nowhere.
#include <memory>
#include <string>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "src/platform/credentials/credential_store.h"

namespace vorlix::platform::credentials {

namespace {

const SecretSchema* vorlix_schema() {
    static const SecretSchema SCHEMA = {
        "com.vorlix",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &SCHEMA;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::string unavailable(const ErrorPtr& error) {
    return fmt::format("credential store unavailable: {}",
                       error && error->message ? error->message : "unknown error");
}

class SecretServiceStore final : public CredentialStore {
  public:
    CredentialResult<void> write(std::string_view key, std::string_view text) override {
        const std::string account(key);
        const std::string label = fmt::format("com.vorlix {}", account);
        GError* raw = nullptr;
        // The value goes in with its length, so an empty text is stored as such.
        SecretValue* value =
            secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("account"),
                            const_cast<char*>(account.c_str()));
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
        gboolean stored = FALSE;
        if (service != nullptr) {
            stored = secret_service_store_sync(service, vorlix_schema(), attributes,
                                               SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                               nullptr, &raw);
            g_object_unref(service);
        }
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        ErrorPtr error(raw);
        if (!stored) {
            return quarrix::Err{unavailable(error)};
        }
        return {};
    }

    CredentialResult<std::optional<std::string>> read(std::string_view key) override {
        const std::string account(key);
        GError* raw = nullptr;
        gchar* found = secret_password_lookup_nonpageable_sync(vorlix_schema(), nullptr, &raw,
                                                               "account", account.c_str(), nullptr);
        ErrorPtr error(raw);
        if (error) {
            secret_password_free(found);
            return quarrix::Err{unavailable(error)};
        }
        if (found == nullptr) {
            return std::optional<std::string>{};
        }
        std::optional<std::string> text{std::string(found)};
        secret_password_free(found);
        return text;
    }

    CredentialResult<void> remove(std::string_view key) override {
        const std::string account(key);
        GError* raw = nullptr;
        // FALSE with no error is a missing item, which leaves the wanted state.
        secret_password_clear_sync(vorlix_schema(), nullptr, &raw, "account", account.c_str(),
                                   nullptr);
        ErrorPtr error(raw);
        if (error) {
            return quarrix::Err{unavailable(error)};
        }
        return {};
    }
};

}  // namespace

CredentialStore& system_credential_store() {
    static SecretServiceStore store;
    return store;
}

}  // namespace vorlix::platform::credentials
