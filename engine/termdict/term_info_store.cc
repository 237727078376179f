/*
 * Packs term infos into blocks and reads any one back by its ordinal without unpacking the rest.
 * The writer gathers a block in `pending_`, then writes its first term whole into a meta of fixed
 * size and the others as bit-packed distances from that term. Since ranges follow on from each
 * other, only starts are packed, and a term's end is the start in the next record. Opening checks
 * every block once, and lookups rely on that. All pushes come before serialize, which closes the
 * last block.
 */
#include "engine/termdict/term_info_store.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "engine/common/binary_serializable.h"
#include "engine/common/bitpacker.h"
#include "engine/common/panic.h"

namespace quarrix {
namespace {

// Two u64: the length of the block metas in bytes, then the number of terms.
constexpr uint64_t HEADER_LEN = 16;
// Each field is read with one 8-byte window shifted by up to 7 bits.
constexpr uint8_t MAX_WIDTH = 56;

// Shifts make the stored order little-endian whatever the machine's own order is.
template <class T>
void put_le(std::vector<uint8_t>& out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Reads byte by byte, so `bytes` needs no alignment, but sizeof(T) bytes must be there.
template <class T>
T get_le(const uint8_t* bytes) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<T>(bytes[i]) << (8 * i);
    }
    return value;
}

// `ref` is the block's first term; `offset` is where its other terms start in the packed bytes.
struct BlockMeta {
    uint64_t offset;
    TermInfo ref;
    uint8_t doc_freq_bits;
    uint8_t postings_bits;
    uint8_t positions_bits;

    // The distance from one record to the next. A record holds postings start, positions start and
    // doc_freq, in that order.
    uint64_t record_bits() const {
        return uint64_t{doc_freq_bits} + postings_bits + positions_bits;
    }
};

// The offsets must match the order of writes in flush_block, 39 bytes in all. Ends are stored as
// 32-bit lengths. A corrupt start near 2^64 makes an end wrap, but len() still gives back the
// stored length, which check_block needs.
BlockMeta read_block_meta(const uint8_t* meta) {
    BlockMeta block;
    block.offset = get_le<uint64_t>(meta);
    block.ref.doc_freq = get_le<uint32_t>(meta + 8);
    block.ref.postings_range.start = get_le<uint64_t>(meta + 12);
    block.ref.postings_range.end = block.ref.postings_range.start + get_le<uint32_t>(meta + 20);
    block.ref.positions_range.start = get_le<uint64_t>(meta + 24);
    block.ref.positions_range.end = block.ref.positions_range.start + get_le<uint32_t>(meta + 32);
    block.doc_freq_bits = meta[36];
    block.postings_bits = meta[37];
    block.positions_bits = meta[38];
    return block;
}

// `width` bits (at most 56) from bit `addr` of `data`; bytes past its end read as 0.
uint64_t read_bits(Bytes data, uint64_t addr, uint8_t width) {
    if (width == 0) {
        return 0;
    }
    // For bit 13 and width 5 this reads from byte 1, shifts by 5 and masks with 31. A shift of at
    // most 7 plus 56 bits fits the 64-bit window.
    const uint64_t byte = addr / 8;
    const uint64_t mask = (uint64_t{1} << width) - 1;
    // Every lookup reads five fields: away from the end the eight bytes are read in place.
    if (byte + 8 <= data.size()) {
        return (get_le<uint64_t>(data.data() + byte) >> (addr % 8)) & mask;
    }
    // Near the end only the bytes that exist are copied, over zeros.
    uint8_t window[8] = {};
    if (byte < data.size()) {
        std::memcpy(window, data.data() + byte, std::min<uint64_t>(8, data.size() - byte));
    }
    return (get_le<uint64_t>(window) >> (addr % 8)) & mask;
}

// The largest distance a field of this width can hold; 0 for width 0. The width must be below 64
// for the shift to be defined.
uint64_t max_value(uint8_t width) {
    return (uint64_t{1} << width) - 1;
}

QuarrixError corrupt(std::string comment) {
    return QuarrixError::data_corruption(std::move(comment));
}

// Everything a lookup in this block will read must lie in `packed`, and every range it can
// produce must stay inside u64.
std::optional<std::string> check_block(const BlockMeta& block,
                                       uint64_t terms_in_block,
                                       uint64_t packed_len) {
    // Comes first, because max_value below shifts by these widths.
    if (block.doc_freq_bits > MAX_WIDTH || block.postings_bits > MAX_WIDTH ||
        block.positions_bits > MAX_WIDTH) {
        return "a bit width above 56";
    }
    // The first term has no record, and the closing pair has no doc_freq. With 256 terms and
    // widths of 10, 4 and 3 bits, this is 255 * 17 + 14 = 4349 bits, or 544 bytes.
    // `terms_in_block` must be at least 1.
    const uint64_t bits =
        (terms_in_block - 1) * block.record_bits() + block.postings_bits + block.positions_bits;
    // The offset is compared first, so the subtraction cannot wrap.
    if (block.offset > packed_len || (bits + 7) / 8 > packed_len - block.offset) {
        return "term infos past the end of the store";
    }
    const uint64_t u64_max = std::numeric_limits<uint64_t>::max();
    const TermInfo& ref = block.ref;
    // Subtracting from the maximum avoids the overflow this is looking for. The larger of the
    // first term's length and the greatest packable distance covers every term in the block.
    if (ref.postings_range.start >
            u64_max - std::max(ref.postings_range.len(), max_value(block.postings_bits)) ||
        ref.positions_range.start >
            u64_max - std::max(ref.positions_range.len(), max_value(block.positions_bits))) {
        return "byte offsets beyond 2^64";
    }
    return std::nullopt;
}

}  // namespace

TermInfoStoreWriter::TermInfoStoreWriter() {
    pending_.reserve(TERM_INFO_BLOCK_LEN);
}

Result<void, IoError> TermInfoStoreWriter::push(const TermInfo& info) {
    QX_CHECK(info.postings_range.start <= info.postings_range.end &&
                 info.positions_range.start <= info.positions_range.end,
             "term info range ends before it starts");
    // Only a block's first term has its length stored in 32 bits. The refusal comes before
    // anything is changed, so the term is not counted.
    if (pending_.empty()) {
        const uint64_t longest = std::max(info.postings_range.len(), info.positions_range.len());
        if (longest > std::numeric_limits<uint32_t>::max()) {
            return Err{
                IoError(IoErrorKind::InvalidInput,
                        fmt::format("a term's postings or positions of {} bytes exceed the term "
                                    "dictionary's limit of 4294967295 bytes for the first term of "
                                    "a block",
                                    longest))};
        }
    } else {
        // A gap would be lost, since a term's end is read from the next term's start. Between
        // blocks nothing is compared, as each block has its own start.
        const TermInfo& previous = pending_.back();
        QX_CHECK(info.postings_range.start == previous.postings_range.end &&
                     info.positions_range.start == previous.positions_range.end,
                 "term info ranges do not follow on from the previous term's");
    }
    pending_.push_back(info);
    term_count_ += 1;
    if (pending_.size() == TERM_INFO_BLOCK_LEN) {
        flush_block();
    }
    return {};
}

void TermInfoStoreWriter::flush_block() {
    // Happens when serialize follows a block that has just been filled, or when there are no
    // terms.
    if (pending_.empty()) {
        return;
    }
    const TermInfo& ref = pending_.front();
    const TermInfo& last = pending_.back();
    uint32_t max_doc_freq = 0;
    // Starts at 1: the first term's doc_freq is in the meta and need not widen the others.
    for (size_t k = 1; k < pending_.size(); ++k) {
        max_doc_freq = std::max(max_doc_freq, pending_[k].doc_freq);
    }
    const uint64_t postings_start = ref.postings_range.start;
    const uint64_t positions_start = ref.positions_range.start;
    const uint8_t doc_freq_bits = compute_num_bits(max_doc_freq);
    // Ranges only move forward, so the last end is the largest distance. A block from 1000 to 1500
    // needs 9 bits for 500.
    const uint8_t postings_bits = compute_num_bits(last.postings_range.end - postings_start);
    const uint8_t positions_bits = compute_num_bits(last.positions_range.end - positions_start);
    QX_CHECK(postings_bits <= MAX_WIDTH && positions_bits <= MAX_WIDTH,
             "the terms of one block span 2^56 bytes or more");

    // Must be taken before the packing below, which moves the end of the packed bytes.
    put_le<uint64_t>(block_metas_, packed_term_infos_.size());
    put_le<uint32_t>(block_metas_, ref.doc_freq);
    put_le<uint64_t>(block_metas_, postings_start);
    put_le<uint32_t>(block_metas_, static_cast<uint32_t>(ref.postings_range.len()));
    put_le<uint64_t>(block_metas_, positions_start);
    put_le<uint32_t>(block_metas_, static_cast<uint32_t>(ref.positions_range.len()));
    block_metas_.push_back(doc_freq_bits);
    block_metas_.push_back(postings_bits);
    block_metas_.push_back(positions_bits);

    BitPacker packer;
    for (size_t k = 1; k < pending_.size(); ++k) {
        const TermInfo& info = pending_[k];
        packer.write(info.postings_range.start - postings_start, postings_bits, packed_term_infos_);
        packer.write(info.positions_range.start - positions_start, positions_bits,
                     packed_term_infos_);
        packer.write(info.doc_freq, doc_freq_bits, packed_term_infos_);
    }
    // Stands where the next record's starts would be, so the last term finds its end like any
    // other.
    packer.write(last.postings_range.end - postings_start, postings_bits, packed_term_infos_);
    packer.write(last.positions_range.end - positions_start, positions_bits, packed_term_infos_);
    // Fills up the last byte, as the next block's offset counts whole bytes.
    packer.flush(packed_term_infos_);
    pending_.clear();
}

Result<uint64_t, IoError> TermInfoStoreWriter::serialize(Write& writer) {
    // Has to precede the header, which states the final size of the metas.
    flush_block();
    QX_TRY(quarrix::serialize<uint64_t>(block_metas_.size(), writer));
    QX_TRY(quarrix::serialize<uint64_t>(term_count_, writer));
    QX_TRY(writer.write_all(Bytes(block_metas_)));
    QX_TRY(writer.write_all(Bytes(packed_term_infos_)));
    // The dictionary builder writes this number behind the store, and a reader finds the store's
    // start by it.
    return HEADER_LEN + block_metas_.size() + packed_term_infos_.size();
}

Result<TermInfoStore> TermInfoStore::open(OwnedBytes data) {
    if (data.len() < HEADER_LEN) {
        return Err{corrupt(fmt::format(
            "Term info store of {} bytes is shorter than its 16-byte header", data.len()))};
    }
    const uint64_t block_metas_len = get_le<uint64_t>(data.data());
    const uint64_t num_terms = get_le<uint64_t>(data.data() + 8);
    // Rounds up without adding first, which could overflow for a corrupt count.
    const uint64_t num_blocks =
        num_terms / TERM_INFO_BLOCK_LEN + (num_terms % TERM_INFO_BLOCK_LEN != 0 ? 1 : 0);
    const uint64_t body_len = data.len() - HEADER_LEN;
    // The division bounds the number of blocks, so the product after it cannot overflow.
    if (num_blocks > body_len / TERM_INFO_BLOCK_META_LEN ||
        block_metas_len != num_blocks * TERM_INFO_BLOCK_META_LEN) {
        return Err{corrupt(fmt::format(
            "Term info store of {} bytes cannot hold {} block metas of {} terms ({} bytes said)",
            data.len(), num_blocks, num_terms, block_metas_len))};
    }
    OwnedBytes block_metas = data.slice(HEADER_LEN, HEADER_LEN + block_metas_len);
    OwnedBytes packed = data.slice(HEADER_LEN + block_metas_len, data.len());
    for (uint64_t b = 0; b < num_blocks; ++b) {
        const BlockMeta block = read_block_meta(block_metas.data() + b * TERM_INFO_BLOCK_META_LEN);
        // The last block takes what is left: of 257 terms, block 1 has 1.
        const uint64_t terms_in_block =
            std::min(TERM_INFO_BLOCK_LEN, num_terms - b * TERM_INFO_BLOCK_LEN);
        if (const auto fault = check_block(block, terms_in_block, packed.len())) {
            return Err{corrupt(fmt::format("Term info block {} has {}", b, *fault))};
        }
    }
    return TermInfoStore(num_terms, std::move(block_metas), std::move(packed));
}

TermInfo TermInfoStore::get(uint64_t term_ord) const {
    QX_CHECK(term_ord < num_terms_, "term ordinal beyond the term info store");
    const uint64_t block_ord = term_ord / TERM_INFO_BLOCK_LEN;
    const BlockMeta block =
        read_block_meta(block_metas_.data() + block_ord * TERM_INFO_BLOCK_META_LEN);
    const uint64_t inner = term_ord % TERM_INFO_BLOCK_LEN;
    // The first term is whole in the meta, so no packed bits are read.
    if (inner == 0) {
        return block.ref;
    }
    // The offset was checked on opening; subspan itself requires it to lie within the data.
    const Bytes data = packed_term_infos_.as_slice().subspan(block.offset);
    const uint64_t width = block.record_bits();
    // Records start with the block's second term: ordinal 258 is inner 2 of block 1, so its record
    // begins one width in.
    const uint64_t base = (inner - 1) * width;
    const uint8_t p = block.postings_bits;
    const uint8_t q = block.positions_bits;
    const uint64_t postings_start = block.ref.postings_range.start;
    const uint64_t positions_start = block.ref.positions_range.start;
    TermInfo info;
    info.postings_range.start = postings_start + read_bits(data, base, p);
    // One width further on is the next record, or the closing pair for the block's last term.
    info.postings_range.end = postings_start + read_bits(data, base + width, p);
    info.positions_range.start = positions_start + read_bits(data, base + p, q);
    info.positions_range.end = positions_start + read_bits(data, base + width + p, q);
    info.doc_freq = static_cast<uint32_t>(read_bits(data, base + p + q, block.doc_freq_bits));
    return info;
}

}  // namespace quarrix
