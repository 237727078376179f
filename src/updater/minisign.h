// Checks minisign signatures: the detached signature of an update archive against the
// configured public key, in the legacy form over the bytes and the form over their BLAKE2b-512.
#pragma once

#include <string>
#include <string_view>

#include "engine/common/result.h"

namespace vorlix::updater {

// `public_key` and `signature` are the base64 texts of a minisign public-key file and of a
// signature file. Passes only when the key ids agree, the signature covers `data`, and the
// trusted comment is signed by the same key.
quarrix::Result<void, std::string> verify_signature(std::string_view public_key,
                                                    std::string_view signature,
                                                    std::string_view data);

}  // namespace vorlix::updater
