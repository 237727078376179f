/*
 * Keeps the items in a map in memory behind a mutex. Each call holds the lock until it returns, so
 * calls from several threads take turns, and none of them returns an error of its own.
 */
#include "src/platform/credentials/credential_store.h"

namespace vorlix::platform::credentials {

CredentialResult<void> MemoryCredentialStore::write(std::string_view key, std::string_view text) {
    auto items = items_.lock("credential items unusable");
    (*items)[std::string(key)] = std::string(text);
    return {};
}

CredentialResult<std::optional<std::string>> MemoryCredentialStore::read(std::string_view key) {
    auto items = items_.lock("credential items unusable");
    auto it = items->find(key);
    if (it == items->end()) {
        // Nothing stored is an empty optional, distinct from a stored empty text.
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{it->second};
}

CredentialResult<void> MemoryCredentialStore::remove(std::string_view key) {
    auto items = items_.lock("credential items unusable");
    // Looked up first because erasing by a `string_view` key directly needs C++23.
    if (auto it = items->find(key); it != items->end()) {
        items->erase(it);
    }
    return {};
}

}  // namespace vorlix::platform::credentials
