/*
 * Decodes a base64-wrapped minisign key file and signature file, and accepts the data only after
 * two Ed25519 checks made with the same key. Unwrapping has two layers: one decode recovers a
 * file's text, which is cut into lines, and a second turns single lines into byte blocks of a
 * known size. Sizes, tags and key ids are settled before any signature is checked, so the fixed
 * offsets used later stay in range. The first step that fails ends the call with an error text.
 */
#include "src/updater/minisign.h"

#include <array>
#include <cstring>
#include <vector>

#include <sodium.h>

#include "engine/common/base64.h"
#include "engine/common/panic.h"

namespace vorlix::updater {
namespace {

using Error = quarrix::Err<std::string>;

// A key line: "Ed", 8 bytes of key id, 32 bytes of key. A signature line: "Ed" (over the
// bytes) or "ED" (over their BLAKE2b-512), 8 bytes of key id, 64 bytes of signature.
constexpr size_t KEY_ID_BYTES = 8;

// Splits without copying: the views point into `text`, which must outlive them. A final newline
// adds no empty line, but an empty line in the middle is kept, so "a\r\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return left on the trusted comment would count as signed bytes and make its
        // check fail.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

quarrix::Result<std::string, std::string> decode_text(std::string_view base64,
                                                      std::string_view what) {
    auto bytes = quarrix::decode_base64(base64);
    if (!bytes) {
        return Error{std::string(what) + " is not base64"};
    }
    return std::string(bytes->begin(), bytes->end());
}

// The exact size is the guarantee callers build on: they index tag, key id and payload without
// checking bounds again.
quarrix::Result<std::vector<uint8_t>, std::string> decode_line(std::string_view line,
                                                               size_t size,
                                                               std::string_view what) {
    auto bytes = quarrix::decode_base64(line);
    if (!bytes || bytes->size() != size) {
        return Error{std::string(what) + " is malformed"};
    }
    return std::move(*bytes);
}

}  // namespace

quarrix::Result<void, std::string> verify_signature(std::string_view public_key,
                                                    std::string_view signature,
                                                    std::string_view data) {
    // sodium_init returns 1 when the library is already running, so repeated calls pass; only a
    // negative result is a failure.
    QX_CHECK(sodium_init() >= 0, "libsodium could not start");
    const std::string key_file = QX_TRY(decode_text(public_key, "the public key"));
    const std::vector<std::string_view> key_lines = lines_of(key_file);
    if (key_lines.size() < 2) {
        return Error{"the public key is malformed"};
    }
    const std::vector<uint8_t> key = QX_TRY(
        decode_line(key_lines[1], 2 + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES, "the public key"));
    if (key[0] != 'E' || key[1] != 'd') {
        return Error{"the public key is not an Ed25519 key"};
    }

    const std::string signature_file = QX_TRY(decode_text(signature, "the signature"));
    const std::vector<std::string_view> lines = lines_of(signature_file);
    constexpr std::string_view TRUSTED = "trusted comment: ";
    // Four lines are needed: a comment that is ignored, the signature, the trusted comment and the
    // signature over that comment. The prefix test also makes the later cut at its length valid.
    if (lines.size() < 4 || !lines[2].starts_with(TRUSTED)) {
        return Error{"the signature is malformed"};
    }
    const std::vector<uint8_t> sig =
        QX_TRY(decode_line(lines[1], 2 + KEY_ID_BYTES + crypto_sign_BYTES, "the signature"));
    const std::vector<uint8_t> global =
        QX_TRY(decode_line(lines[3], crypto_sign_BYTES, "the trusted comment's signature"));
    // The id is only a label that gives a clearer error for a wrong key; the checks below are what
    // prove the signature.
    if (std::memcmp(sig.data() + 2, key.data() + 2, KEY_ID_BYTES) != 0) {
        return Error{"the signature was made with another key"};
    }
    // With a 2-byte tag and an 8-byte id, key and signature both start at offset 10.
    const uint8_t* pk = key.data() + 2 + KEY_ID_BYTES;
    const uint8_t* detached = sig.data() + 2 + KEY_ID_BYTES;

    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    int verified = -1;
    if (sig[0] == 'E' && sig[1] == 'd') {
        verified = crypto_sign_verify_detached(detached, bytes, data.size(), pk);
    } else if (sig[0] == 'E' && sig[1] == 'D') {
        // The prehashed form signs the 64-byte digest, not the data, so hash length and the
        // absence of a hash key must match the signing side.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(detached, digest.data(), digest.size(), pk);
    } else {
        return Error{"the signature's algorithm is not supported"};
    }
    if (verified != 0) {
        return Error{"the signature does not match the update"};
    }

    // The trusted comment is signed together with the signature, so neither can be swapped.
    const std::string_view comment = lines[2].substr(TRUSTED.size());
    // The signed message is the 64 raw signature bytes followed by the comment without its prefix:
    // a 20-byte comment gives 84 bytes.
    std::vector<unsigned char> signed_comment(detached, detached + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global.data(), signed_comment.data(), signed_comment.size(),
                                    pk) != 0) {
        return Error{"the signature's trusted comment does not match"};
    }
    return {};
}

}  // namespace vorlix::updater
