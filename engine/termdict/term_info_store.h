// The term-info store: the TermInfo of every term of a field, indexed by term ordinal and
// packed in blocks of 256 terms. Little-endian throughout:
//
//   [block-meta length M: u64] [term count N: u64] [M bytes: one 39-byte meta per block]
//   [packed term infos: the bit strings of all blocks, block after block]
//
//   block meta: [offset of the block's bits in the packed term infos: u64]
//               [first term whole: doc_freq u32, postings start u64, postings length u32,
//                positions start u64, positions length u32]
//               [D: doc_freq width u8] [P: postings width u8] [Q: positions width u8]
//
// A block's bit string holds, for each term after the first, (postings start − first's
// postings start: P bits, positions start − first's positions start: Q bits, doc_freq: D
// bits), then the closing pair (last postings end, last positions end, both relative to the
// first term's starts), least significant bit first and padded to a whole byte. A term's
// ranges end where the next term's begin, so only starts and the block's last ends are kept.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/core/error.h"
#include "engine/termdict/term_info.h"

namespace quarrix {

inline constexpr uint64_t TERM_INFO_BLOCK_LEN = 256;
inline constexpr uint64_t TERM_INFO_BLOCK_META_LEN = 39;

class TermInfoStoreWriter {
  public:
    TermInfoStoreWriter();

    // Term infos come in ordinal order, each term's ranges starting where the previous
    // term's ended (anything else stops the thread: the format cannot hold it). A term that
    // opens a block keeps its range lengths in 32 bits: a longer range is refused with
    // InvalidInput and the store is left as it was.
    Result<void, IoError> push(const TermInfo& info);
    uint64_t term_count() const { return term_count_; }

    // Closes the pending block, then writes the whole store; returns its length in bytes.
    Result<uint64_t, IoError> serialize(Write& writer);

  private:
    void flush_block();

    std::vector<uint8_t> block_metas_;
    std::vector<uint8_t> packed_term_infos_;
    std::vector<TermInfo> pending_;
    uint64_t term_count_ = 0;
};

// Copies share the bytes. Opening checks every block meta against the packed bytes, so that
// lookups need no checks of their own and never read outside the store.
class TermInfoStore {
  public:
    // A store whose parts do not fit together is DataCorruption.
    static Result<TermInfoStore> open(OwnedBytes data);

    uint64_t num_terms() const { return num_terms_; }
    // An ordinal at or beyond num_terms() stops the thread. A corrupt store that passed the
    // checks still yields ranges inside u64, but a range may end before it starts: callers
    // check ranges against the sections they point into.
    TermInfo get(uint64_t term_ord) const;

  private:
    TermInfoStore(uint64_t num_terms, OwnedBytes block_metas, OwnedBytes packed_term_infos)
        : num_terms_(num_terms),
          block_metas_(std::move(block_metas)),
          packed_term_infos_(std::move(packed_term_infos)) {}

    uint64_t num_terms_;
    OwnedBytes block_metas_;
    OwnedBytes packed_term_infos_;
};

}  // namespace quarrix
