// The footer that closes every file written through the managed directory: which engine
// format wrote the file and a CRC-32 of its body. From the end of the file:
//
//   | body | footer text: n bytes of compact JSON | n: u32 LE | magic 1337: u32 LE (39 05 00 00) |
//
// The text is {"version":{"major":0,"minor":17,"patch":0,"index_format_version":4},"crc":0}
// for an empty body; the CRC is zlib's CRC-32 over the body bytes only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/core/version.h"
#include "engine/directory/error.h"

namespace quarrix {

inline constexpr uint32_t FOOTER_MAGIC_NUMBER = 1337;
// A longer footer text is taken for damage rather than read.
inline constexpr uint32_t FOOTER_MAX_LEN = 50000;

struct Footer {
    Version version;
    uint32_t crc = 0;

    // The running engine's footer for a body with this CRC.
    static Footer for_crc(uint32_t crc) { return Footer{VERSION, crc}; }

    // The compact JSON text, members "version" then "crc", no spaces.
    std::string to_json_text() const;

    // Splits the footer off a file: the footer and the body before it, sharing the file's
    // bytes. Failures are I/O errors of kind unexpected end of file or invalid data. The CRC
    // is not checked against the body.
    static Result<std::pair<Footer, FileSlice>, IoError> extract_footer(const FileSlice& file);

    // Nothing when this build reads files of this footer's index format (major, minor and
    // patch are not compared); otherwise why not.
    std::optional<Incompatibility> incompatibility() const;

    friend bool operator==(const Footer&, const Footer&) = default;
};

// The CRC-32 of a whole body, read a window at a time so that a large file is never copied
// whole (a memory-mapped slice is read in place).
Result<uint32_t, IoError> body_crc(const FileSlice& body);

// Computes the body's CRC on the fly and appends the footer when terminated, so finishing a
// file never reads it back. Used by one thread at a time.
class FooterProxy final : public TerminatingWrite {
  public:
    explicit FooterProxy(std::unique_ptr<TerminatingWrite> inner);

    // Only the bytes the inner writer accepted join the CRC.
    Result<size_t, IoError> write(Bytes bytes) override;
    Result<void, IoError> flush() override;
    // Appends the footer and terminates the inner writer; the first error is returned and
    // the remaining steps are skipped. The proxy cannot be used afterwards.
    Result<void, IoError> terminate_ref() override;

  private:
    TerminatingWrite& live_inner();

    std::optional<uint32_t> crc_;
    std::unique_ptr<TerminatingWrite> inner_;
};

}  // namespace quarrix
