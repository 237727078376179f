// A term's posting stream: a byte list whose first 16 bytes live inline in the term's recorder
// and the rest in arena blocks of 16, 32, …, 32768 bytes, then 32768 bytes each. Every block is
// followed by 4 bytes that receive the next block's address once it exists:
//
//   inline[16] → block 16 | next → block 32 | next → … → block 32768 | next → block 32768 …
//
// Doubling keeps a rare term at no arena block at all and a frequent one at few blocks.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/common/io.h"
#include "engine/postings/memory_arena.h"

namespace quarrix {

// Stored byte for byte inside a recorder in the term table's arena.
struct ExpUnrolledLinkedList {
    static constexpr uint32_t INLINE_LEN = 16;
    static constexpr uint32_t MAX_BLOCK_LEN = 32768;

    // Bytes written.
    uint32_t len = 0;
    // Where the next byte goes once the list has left its inline block.
    Addr tail = NULL_ADDR;
    std::array<uint8_t, INLINE_LEN> inline_block{};
    // The first arena block, set when byte 17 is written.
    Addr head = NULL_ADDR;

    // Appends the whole list to `out`.
    void read_to_end(const MemoryArena& arena, std::vector<uint8_t>& out) const;
};

static_assert(sizeof(ExpUnrolledLinkedList) == 28);
static_assert(std::is_trivially_copyable_v<ExpUnrolledLinkedList>);

// Appends to a list whose blocks live in `arena`.
class ExpUnrolledLinkedListWriter {
  public:
    ExpUnrolledLinkedListWriter(ExpUnrolledLinkedList& list, MemoryArena& arena)
        : list_(list), arena_(arena) {}

    void extend_from_slice(Bytes bytes);
    void write_u32_vint(uint32_t value);

  private:
    ExpUnrolledLinkedList& list_;
    MemoryArena& arena_;
};

}  // namespace quarrix
