// The system's credential store: short secret texts kept under a key, outside any file of the
// program's own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/result.h"
#include "engine/common/sync.h"

namespace vorlix::platform::credentials {

template <class T>
using CredentialResult = quarrix::Result<T, std::string>;

// Calls block until the store answers. A failure is a text that never holds the secret.
class CredentialStore {
  public:
    CredentialStore() = default;
    virtual ~CredentialStore() = default;
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // The item under `key` holds `text` afterwards, replacing an earlier one.
    virtual CredentialResult<void> write(std::string_view key, std::string_view text) = 0;
    // The text under `key`, or nothing when no item exists.
    virtual CredentialResult<std::optional<std::string>> read(std::string_view key) = 0;
    // No item exists under `key` afterwards; a missing item is no error.
    virtual CredentialResult<void> remove(std::string_view key) = 0;
};

// The platform's store, made on first use and kept for the process.
CredentialStore& system_credential_store();

// Kept in memory, for hosts that must not touch the user's own store.
class MemoryCredentialStore final : public CredentialStore {
  public:
    CredentialResult<void> write(std::string_view key, std::string_view text) override;
    CredentialResult<std::optional<std::string>> read(std::string_view key) override;
    CredentialResult<void> remove(std::string_view key) override;

  private:
    quarrix::Mutex<std::map<std::string, std::string, std::less<>>> items_;
};

}  // namespace vorlix::platform::credentials
