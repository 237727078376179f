// Reading ZIP archives held in memory: the entries in the archive's own order, each read
// whole. The Office documents are ZIP archives of XML parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/result.h"

namespace vorlix::platform::zip {

enum class ZipErrorKind : uint8_t {
    // The bytes are no ZIP archive, or an entry's data is damaged.
    Damaged,
    // The entry is encrypted or compressed with a method this reader lacks: it cannot be
    // opened at all.
    Unsupported,
    // Reading the entry would take the archive past its decompression cap.
    TooLarge,
};

struct ZipError {
    ZipErrorKind kind = ZipErrorKind::Damaged;
    std::string message;
};

// What one archive may decompress in all, over every entry read. A small file can declare
// and inflate to gigabytes; declared sizes are not trusted, only the bytes produced count.
inline constexpr uint64_t DEFAULT_DECOMPRESSION_CAP = uint64_t{64} << 20;

// One archive, used by one thread at a time.
class ZipArchive {
  public:
    ZipArchive() = default;
    virtual ~ZipArchive() = default;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    virtual size_t size() const = 0;
    // The name of entry `index` < size(), as stored.
    virtual std::string_view name(size_t index) const = 0;
    // The bytes of entry `index`, whole. Entries may be read in any order; reading them in
    // archive order is cheapest.
    virtual quarrix::Result<std::string, ZipError> read(size_t index) = 0;
};

// The first entry called `name`; entries are searched in archive order.
std::optional<size_t> find_entry(const ZipArchive& archive, std::string_view name);

// Opens `bytes` as a ZIP archive; the archive keeps them alive.
quarrix::Result<std::unique_ptr<ZipArchive>, ZipError> open_archive(
    std::shared_ptr<const std::string> bytes,
    uint64_t decompression_cap = DEFAULT_DECOMPRESSION_CAP);

}  // namespace vorlix::platform::zip
