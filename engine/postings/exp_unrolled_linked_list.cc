/*
 * Appends bytes to lists that grow through arena blocks, and reads them back. No block stores its
 * size: the list's length alone tells which block is current, how full it is and how large the
 * next one will be. Writer and reader must therefore derive the same capacities from the same
 * lengths. A VInt that fits the current block is copied straight in, and anything else goes
 * through extend_from_slice, which alone allocates and links blocks.
 */
#include "engine/postings/exp_unrolled_linked_list.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quarrix {

namespace {

// Allocated on top of each block's capacity and not counted in the list's length.
constexpr uint32_t LINK_LEN = sizeof(Addr);

// Capacity of the block that starts once `written` bytes are in the list (written ≥ 16).
uint32_t block_capacity(uint32_t written) {
    return std::min(written, ExpUnrolledLinkedList::MAX_BLOCK_LEN);
}

// Without a popcount instruction in the target's baseline, std::has_single_bit is a library call.
bool is_power_of_two(uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// Free bytes in the block that holds byte `len` (len > 16), 0 when it is full.
uint32_t room_in_block(uint32_t len) {
    constexpr uint32_t MAX_BLOCK = ExpUnrolledLinkedList::MAX_BLOCK_LEN;
    if (len <= MAX_BLOCK) {
        // At length 40 the block runs from 32 to 64 and has 24 bytes free.
        return is_power_of_two(len) ? 0 : std::bit_ceil(len) - len;
    }
    return len % MAX_BLOCK == 0 ? 0 : MAX_BLOCK - len % MAX_BLOCK;
}

}  // namespace

void ExpUnrolledLinkedListWriter::extend_from_slice(Bytes bytes) {
    constexpr uint32_t INLINE = ExpUnrolledLinkedList::INLINE_LEN;
    constexpr uint32_t MAX_BLOCK = ExpUnrolledLinkedList::MAX_BLOCK_LEN;
    while (!bytes.empty()) {
        const uint32_t len = list_.len;
        uint8_t* room_start;
        uint32_t room;
        if (len < INLINE) {
            room_start = list_.inline_block.data() + len;
            room = INLINE - len;
        } else {
            const bool block_full =
                len == INLINE || (len <= MAX_BLOCK ? is_power_of_two(len) : len % MAX_BLOCK == 0);
            // A block is allocated only when a byte arrives for it, so a list that ends on a
            // boundary has no next block and its link bytes are still unset.
            if (block_full) {
                const uint32_t capacity = block_capacity(len);
                const Addr block = arena_.allocate_space(capacity + LINK_LEN);
                if (len == INLINE) {
                    list_.head = block;
                } else {
                    // The tail sits right after the full block: its link bytes.
                    arena_.write<Addr>(list_.tail, block);
                }
                list_.tail = block;
                room = capacity;
            } else if (len <= MAX_BLOCK) {
                room = std::bit_ceil(len) - len;
            } else {
                room = MAX_BLOCK - len % MAX_BLOCK;
            }
            room_start = arena_.ptr(list_.tail);
        }
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(room, bytes.size()));
        std::memcpy(room_start, bytes.data(), n);
        list_.len += n;
        // Tests the length before the copy: bytes that went inline leave the tail alone.
        if (len >= INLINE) {
            list_.tail += n;
        }
        bytes = bytes.subspan(n);
    }
}

// Seven bits a byte, lowest first, with the high bit marking the last byte: 300 becomes 0x2C 0x82.
// 32 bits take at most 5 bytes.
void ExpUnrolledLinkedListWriter::write_u32_vint(uint32_t value) {
    uint8_t bytes[5];
    uint32_t n = 0;
    while (value >= 0x80) {
        bytes[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    }
    bytes[n++] = static_cast<uint8_t>(value | 0x80);
    // Most values fit in the current block: they are copied there without the block walk.
    const uint32_t len = list_.len;
    if (len < ExpUnrolledLinkedList::INLINE_LEN) {
        if (n <= ExpUnrolledLinkedList::INLINE_LEN - len) {
            std::memcpy(list_.inline_block.data() + len, bytes, n);
            list_.len += n;
            return;
        }
    } else if (len > ExpUnrolledLinkedList::INLINE_LEN && n <= room_in_block(len)) {
        std::memcpy(arena_.ptr(list_.tail), bytes, n);
        list_.len += n;
        list_.tail += n;
        return;
    }
    extend_from_slice(Bytes(bytes, n));
}

void ExpUnrolledLinkedList::read_to_end(const MemoryArena& arena, std::vector<uint8_t>& out) const {
    const uint32_t inline_len = std::min(len, INLINE_LEN);
    out.insert(out.end(), inline_block.begin(), inline_block.begin() + inline_len);
    uint32_t read = inline_len;
    Addr block = head;
    while (read < len) {
        const uint32_t capacity = block_capacity(read);
        const uint32_t n = std::min(capacity, len - read);
        const uint8_t* data = arena.ptr(block);
        out.insert(out.end(), data, data + n);
        read += n;
        // The link is followed only while bytes remain, since the last block's link has not been
        // written.
        if (read < len) {
            block = arena.read<Addr>(block + capacity);
        }
    }
}

}  // namespace quarrix
