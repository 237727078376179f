// A small ZIP writer for tests, benchmarks and fuzz seeds: stored, deflate, bzip2 and zstd
// entries (libarchive cannot write zstd ones), or entries given already compressed with any
// method number and flags. Archive layout, all integers little-endian:
//   per entry: local header  50 4B 03 04, version 20, flags, method, time, date, crc-32,
//              compressed size, size, name length, extra length 0, name; then the data
//   per entry: central header 50 4B 01 02, made-by 20, version 20, flags, method, time,
//              date, crc-32, sizes, name length, extra/comment 0, disk 0, attributes 0,
//              local header offset, name
//   end record 50 4B 05 06, disks 0, entry counts, directory size and offset, comment 0
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

namespace vorlix::platform::zip::testing {

enum class Method : uint16_t { Stored = 0, Deflate = 8, Bzip2 = 12, Zstd = 93 };

inline constexpr Method ALL_METHODS[] = {Method::Stored, Method::Deflate, Method::Bzip2,
                                         Method::Zstd};

inline const char* method_name(Method method) {
    switch (method) {
        case Method::Stored:
            return "stored";
        case Method::Deflate:
            return "deflate";
        case Method::Bzip2:
            return "bzip2";
        case Method::Zstd:
            return "zstd";
    }
    return "?";
}

// Feeds `size` bytes of `chunk` repeated (the last piece cut short) to `sink`, one piece at
// a time, so that gigabytes of input need no gigabytes of memory.
template <class Sink>
void repeat_chunks(std::string_view chunk, uint64_t size, Sink&& sink) {
    while (size > 0) {
        const size_t n = size < chunk.size() ? static_cast<size_t>(size) : chunk.size();
        sink(chunk.substr(0, n), size == n);
        size -= n;
    }
}

// `size` bytes of `chunk` repeated, compressed with `method`.
inline std::string compress_repeated(Method method, std::string_view chunk, uint64_t size) {
    std::string out;
    char buffer[1 << 16];
    switch (method) {
        case Method::Stored:
            repeat_chunks(chunk, size, [&](std::string_view piece, bool) { out.append(piece); });
            return out;
        case Method::Deflate: {
            z_stream z{};
            // Raw deflate, as ZIP stores it. Run-length matching only: as good as the full
            // search on the repetitive inputs the tests use, and far quicker.
            if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_RLE) != Z_OK) {
                throw std::runtime_error("deflateInit2");
            }
            repeat_chunks(chunk, size, [&](std::string_view piece, bool last) {
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
                z.avail_in = static_cast<uInt>(piece.size());
                int status = Z_OK;
                do {
                    z.next_out = reinterpret_cast<Bytef*>(buffer);
                    z.avail_out = sizeof(buffer);
                    status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
                    out.append(buffer, sizeof(buffer) - z.avail_out);
                } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
            });
            if (size == 0) {
                z.avail_in = 0;
                z.next_out = reinterpret_cast<Bytef*>(buffer);
                z.avail_out = sizeof(buffer);
                deflate(&z, Z_FINISH);
                out.append(buffer, sizeof(buffer) - z.avail_out);
            }
            deflateEnd(&z);
            return out;
        }
        case Method::Bzip2: {
            bz_stream bz{};
            if (BZ2_bzCompressInit(&bz, 9, 0, 0) != BZ_OK) {
                throw std::runtime_error("BZ2_bzCompressInit");
            }
            auto feed = [&](std::string_view piece, bool last) {
                bz.next_in = const_cast<char*>(piece.data());
                bz.avail_in = static_cast<unsigned>(piece.size());
                int status = BZ_OK;
                do {
                    bz.next_out = buffer;
                    bz.avail_out = sizeof(buffer);
                    status = BZ2_bzCompress(&bz, last ? BZ_FINISH : BZ_RUN);
                    out.append(buffer, sizeof(buffer) - bz.avail_out);
                } while (bz.avail_in > 0 || (last && status != BZ_STREAM_END));
            };
            repeat_chunks(chunk, size, feed);
            if (size == 0) {
                feed({}, true);
            }
            BZ2_bzCompressEnd(&bz);
            return out;
        }
        case Method::Zstd: {
            ZSTD_CCtx* z = ZSTD_createCCtx();
            auto feed = [&](std::string_view piece, bool last) {
                ZSTD_inBuffer in{piece.data(), piece.size(), 0};
                size_t left = 0;
                do {
                    ZSTD_outBuffer o{buffer, sizeof(buffer), 0};
                    left = ZSTD_compressStream2(z, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
                    if (ZSTD_isError(left)) {
                        throw std::runtime_error(ZSTD_getErrorName(left));
                    }
                    out.append(buffer, o.pos);
                } while (in.pos < in.size || (last && left != 0));
            };
            repeat_chunks(chunk, size, feed);
            if (size == 0) {
                feed({}, true);
            }
            ZSTD_freeCCtx(z);
            return out;
        }
    }
    throw std::runtime_error("unknown method");
}

namespace zeros_detail {

inline bool bit_at(std::string_view bytes, uint64_t i) {
    return (static_cast<uint8_t>(bytes[i / 8]) >> (7 - i % 8)) & 1;
}

inline uint64_t bits_at(std::string_view bytes, uint64_t i, int count) {
    uint64_t value = 0;
    for (int k = 0; k < count; ++k) {
        value = (value << 1) | bit_at(bytes, i + k);
    }
    return value;
}

class BitWriter {
  public:
    void put(uint64_t value, int count) {
        for (int k = count - 1; k >= 0; --k) {
            put_bit((value >> k) & 1);
        }
    }
    void put_bit(bool bit) {
        if (used_ % 8 == 0) {
            out_.push_back(0);
        }
        if (bit) {
            out_.back() = static_cast<char>(out_.back() | (0x80 >> (used_ % 8)));
        }
        ++used_;
    }
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
    uint64_t used_ = 0;
};

// The bits of the one block of a one-block bzip2 stream: from its block magic to the end
// marker, and its CRC.
struct Bzip2Block {
    std::string stream;
    uint64_t begin = 32;  // After "BZh9".
    uint64_t end = 0;
    uint32_t crc = 0;
};

inline Bzip2Block one_block(uint64_t zeros) {
    constexpr uint64_t END_MAGIC = 0x177245385090;
    Bzip2Block block{compress_repeated(Method::Bzip2, std::string(1 << 16, '\0'), zeros)};
    const uint64_t total = block.stream.size() * 8;
    for (uint64_t pad = 0; pad < 8; ++pad) {
        if (bits_at(block.stream, total - pad - 80, 48) == END_MAGIC) {
            block.end = total - pad - 80;
            break;
        }
    }
    if (block.end == 0 || block.end == block.begin) {
        throw std::runtime_error("not a one-block bzip2 stream");
    }
    block.crc = static_cast<uint32_t>(bits_at(block.stream, block.begin + 48, 32));
    return block;
}

}  // namespace zeros_detail

// `size` zero bytes compressed with `method`, quickly even for gigabytes: the compressed
// form of one large piece is repeated, which each format allows. Deflate pieces end in a full
// flush, so none refers back to another; bzip2 blocks are self-contained (the stream's CRC
// combines theirs); zstd compresses zeros fast enough whole. Stored data is the zeros.
inline std::string compress_zeros(Method method, uint64_t size) {
    switch (method) {
        case Method::Stored:
        case Method::Zstd:
            return compress_repeated(method, std::string(1 << 20, '\0'), size);
        case Method::Deflate: {
            constexpr uint64_t PIECE = 1 << 20;
            auto flushed = [](uint64_t n) {
                z_stream z{};
                deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_RLE);
                std::string in(static_cast<size_t>(n), '\0');
                std::string out(deflateBound(&z, static_cast<uLong>(n)) + 64, '\0');
                z.next_in = reinterpret_cast<Bytef*>(in.data());
                z.avail_in = static_cast<uInt>(n);
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, Z_FULL_FLUSH);
                out.resize(out.size() - z.avail_out);
                deflateEnd(&z);
                return out;
            };
            const std::string piece = flushed(PIECE);
            std::string out;
            for (uint64_t i = 0; i < size / PIECE; ++i) {
                out += piece;
            }
            if (size % PIECE != 0) {
                out += flushed(size % PIECE);
            }
            out += std::string("\x03\x00", 2);  // A final fixed-Huffman block, empty.
            return out;
        }
        case Method::Bzip2: {
            // 4,000 runs of 255 zeros: one small block after bzip2's first run-length stage.
            constexpr uint64_t PIECE = 255 * 4000;
            const zeros_detail::Bzip2Block full = zeros_detail::one_block(PIECE);
            zeros_detail::BitWriter writer;
            writer.put(0x425A6839, 32);  // "BZh9"
            uint32_t combined = 0;
            auto append = [&](const zeros_detail::Bzip2Block& block) {
                for (uint64_t i = block.begin; i < block.end; ++i) {
                    writer.put_bit(zeros_detail::bit_at(block.stream, i));
                }
                combined = ((combined << 1) | (combined >> 31)) ^ block.crc;
            };
            for (uint64_t i = 0; i < size / PIECE; ++i) {
                append(full);
            }
            if (size % PIECE != 0) {
                append(zeros_detail::one_block(size % PIECE));
            }
            writer.put(0x177245385090, 48);
            writer.put(combined, 32);
            return writer.take();
        }
    }
    throw std::runtime_error("unknown method");
}

inline std::string compress(Method method, std::string_view data) {
    return data.empty() ? compress_repeated(method, "x", 0)
                        : compress_repeated(method, data, data.size());
}

// The CRC-32 of `size` bytes of `chunk` repeated; whole chunks are combined, not recomputed.
inline uint32_t crc_repeated(std::string_view chunk, uint64_t size) {
    auto crc_of = [](std::string_view piece) {
        return crc32(0, reinterpret_cast<const Bytef*>(piece.data()),
                     static_cast<uInt>(piece.size()));
    };
    uLong crc = crc32(0, nullptr, 0);
    if (chunk.empty()) {
        return static_cast<uint32_t>(crc);
    }
    const uLong whole = crc_of(chunk);
    for (uint64_t i = 0; i < size / chunk.size(); ++i) {
        crc = crc32_combine(crc, whole, static_cast<z_off_t>(chunk.size()));
    }
    const std::string_view rest = chunk.substr(0, static_cast<size_t>(size % chunk.size()));
    crc = crc32_combine(crc, crc_of(rest), static_cast<z_off_t>(rest.size()));
    return static_cast<uint32_t>(crc);
}

class ZipWriter {
  public:
    ZipWriter& add(std::string name, std::string_view data, Method method = Method::Deflate) {
        return add_raw(std::move(name), static_cast<uint16_t>(method), compress(method, data),
                       crc_repeated(data, data.size()), data.size());
    }

    // An entry whose data is already compressed (or damaged, or encrypted: flag bit 0).
    ZipWriter& add_raw(std::string name,
                       uint16_t method,
                       std::string data,
                       uint32_t crc,
                       uint64_t size,
                       uint16_t flags = 0) {
        if (size > UINT32_MAX || data.size() > UINT32_MAX) {
            throw std::runtime_error("ZIP64 sizes are not written");
        }
        Entry entry{std::move(name),
                    method,
                    flags,
                    crc,
                    static_cast<uint32_t>(data.size()),
                    static_cast<uint32_t>(size),
                    static_cast<uint32_t>(out_.size())};
        put32(0x04034B50);
        put16(20);
        put_common(entry);
        put16(0);
        out_.append(entry.name);
        out_.append(data);
        entries_.push_back(std::move(entry));
        return *this;
    }

    std::string finish() {
        const uint32_t directory = static_cast<uint32_t>(out_.size());
        for (const Entry& entry : entries_) {
            put32(0x02014B50);
            put16(20);
            put16(20);
            put_common(entry);
            put16(0);  // extra
            put16(0);  // comment
            put16(0);  // disk
            put16(0);  // internal attributes
            put32(0);  // external attributes
            put32(entry.offset);
            out_.append(entry.name);
        }
        const uint32_t directory_size = static_cast<uint32_t>(out_.size()) - directory;
        put32(0x06054B50);
        put16(0);
        put16(0);
        put16(static_cast<uint16_t>(entries_.size()));
        put16(static_cast<uint16_t>(entries_.size()));
        put32(directory_size);
        put32(directory);
        put16(0);
        return std::move(out_);
    }

  private:
    struct Entry {
        std::string name;
        uint16_t method;
        uint16_t flags;
        uint32_t crc;
        uint32_t compressed;
        uint32_t size;
        uint32_t offset;
    };

    // From the flags to the name length; the caller writes the extra length next.
    void put_common(const Entry& entry) {
        put16(entry.flags);
        put16(entry.method);
        put16(0);     // 00:00:00
        put16(0x21);  // 1980-01-01
        put32(entry.crc);
        put32(entry.compressed);
        put32(entry.size);
        put16(static_cast<uint16_t>(entry.name.size()));
    }
    void put16(uint16_t v) {
        out_.push_back(static_cast<char>(v & 0xFF));
        out_.push_back(static_cast<char>(v >> 8));
    }
    void put32(uint32_t v) {
        put16(static_cast<uint16_t>(v & 0xFFFF));
        put16(static_cast<uint16_t>(v >> 16));
    }

    std::string out_;
    std::vector<Entry> entries_;
};

// An archive of the given entries, in this order.
inline std::string archive(const std::vector<std::pair<std::string, std::string>>& entries,
                           Method method = Method::Deflate) {
    ZipWriter writer;
    for (const auto& [name, data] : entries) {
        writer.add(name, data, method);
    }
    return writer.finish();
}

}  // namespace vorlix::platform::zip::testing
