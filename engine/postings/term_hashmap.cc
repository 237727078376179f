/*
 * Finds, stores and relocates terms in a linear-probing table. Buckets carry the hash, the term id
 * and the address of an arena entry, so doubling moves buckets while the keys and values stay put.
 * An update first makes room with `grow_if_needed`, then takes a `Probe` from `find`, and passes
 * it to `insert` if the key is new. `occupied_` lists bucket indexes by term id and is what
 * `resize` and `entry_at` go through.
 */
#include "engine/postings/term_hashmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/postings/murmurhash2.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::postings::term_hashmap";

uint16_t read_key_len(const MemoryArena& arena, Addr entry) {
    const uint8_t* at = arena.ptr(entry);
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// A power of two is needed because `& mask_` stands in for the remainder.
size_t checked_table_size(size_t table_size) {
    QX_CHECK(table_size > 0, "Table size must be > 0");
    QX_CHECK(std::has_single_bit(table_size), "Table size must be a power of two");
    return table_size;
}

}  // namespace

TermHashMap::TermHashMap(size_t table_size)
    : table_(checked_table_size(table_size)), mask_(table_size - 1) {}

void TermHashMap::refuse_long_key(size_t key_len) {
    // A term longer than its 16-bit length field would be stored cut and corrupt the table;
    // text tokens are bounded before this, bytes values, facet and JSON paths are not.
    QX_LOG(Level::Warn, LOG_TARGET,
           "A token exceeding MAX_TOKEN_LEN ({}>{}) was dropped. Search for MAX_TOKEN_LEN in the "
           "documentation for more information.",
           key_len, MAX_KEY_LEN);
}

// Has to run before `find`: doubling moves buckets, and an older `Probe` would name the wrong one.
void TermHashMap::grow_if_needed() {
    // Keeps the table at most a third full, so linear probes stay short.
    if (table_.size() < 3 * occupied_.size()) {
        resize();
    }
}

void TermHashMap::resize() {
    const size_t new_size = 2 * table_.size();
    BucketTable old_table(new_size);
    std::swap(old_table, table_);
    mask_ = new_size - 1;
    for (size_t& index : occupied_) {
        const Bucket bucket = old_table[index];
        // Keys are unique already: the first empty bucket of the probe sequence is the place.
        size_t probe = bucket.hash;
        // Must visit buckets as `find` does, starting one past the hash: hash 1023 goes to bucket
        // 0 of 1024 and to bucket 1024 of 2048.
        do {
            probe = (probe + 1) & mask_;
        } while (!table_[probe].is_empty());
        table_[probe] = bucket;
        index = probe;
    }
}

uint32_t TermHashMap::hash_key(Bytes key) {
    return murmurhash2(key);
}

TermHashMap::Probe TermHashMap::find(Bytes key, uint32_t hash) const {
    size_t bucket = hash;
    while (true) {
        bucket = (bucket + 1) & mask_;
        const Bucket& candidate = table_[bucket];
        if (candidate.is_empty()) {
            return {bucket, hash, false};
        }
        // The length is compared before the bytes, so memcmp stays within the stored key.
        if (candidate.hash == hash && read_key_len(key_arena_, candidate.addr()) == key.size() &&
            std::memcmp(key_arena_.ptr(candidate.addr() + 2), key.data(), key.size()) == 0) {
            return {bucket, hash, true};
        }
    }
}

Addr TermHashMap::insert(const Probe& probe, Bytes key, size_t value_len) {
    const Addr entry = key_arena_.allocate_space(2 + key.size() + value_len);
    uint8_t* at = key_arena_.ptr(entry);
    at[0] = static_cast<uint8_t>(key.size());
    at[1] = static_cast<uint8_t>(key.size() >> 8);
    if (!key.empty()) {
        std::memcpy(at + 2, key.data(), key.size());
    }
    // Address 0 is stored as 1, since 0 marks an empty bucket; `len_` before the increment is the
    // new id, equal to this bucket's place in `occupied_`.
    table_[probe.bucket] = Bucket{len_, entry + 1, probe.hash};
    occupied_.push_back(probe.bucket);
    ++len_;
    return value_address(entry, key.size());
}

TermHashMap::Entry TermHashMap::entry_at(size_t i) const {
    const Bucket& stored = table_[occupied_[i]];
    const uint16_t key_len = read_key_len(key_arena_, stored.addr());
    return {key_arena_.slice(stored.addr() + 2, key_len), value_address(stored.addr(), key_len),
            stored.term_id};
}

}  // namespace quarrix
