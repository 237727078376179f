// The term table of a segment being built: an open-addressing hash table from term bytes to a
// per-term value (a recorder), with keys and values in a page arena of its own. Each entry is
//
//   key length: u16 LE | key bytes | value bytes (a trivially copyable record)
//
// Terms get their unordered term id, 0, 1, 2, …, in order of first insertion; ids, entry
// addresses and that order survive the table doubling.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/common/index_iterator.h"
#include "engine/common/io.h"
#include "engine/postings/anonymous_pages.h"
#include "engine/postings/memory_arena.h"

namespace quarrix {

using UnorderedTermId = uint64_t;

class TermHashMap {
  public:
    // A key's length is stored in 16 bits.
    static constexpr size_t MAX_KEY_LEN = 65535;

    // `table_size` buckets, a power of two; 0 or another size stops the thread.
    explicit TermHashMap(size_t table_size);

    // Finds or inserts `key`; `updater(std::optional<V>)` receives the stored value (nothing
    // for a new term) and returns the value to store. A key longer than MAX_KEY_LEN is refused
    // with a warning: nothing is stored, the updater is not called, and the result is nothing.
    template <class V, class F>
    std::optional<UnorderedTermId> mutate_or_create(Bytes key, F&& updater) {
        return mutate_or_create_hashed<V>(key, hash_key(key), std::forward<F>(updater));
    }
    // The same with the key's hash_key already computed.
    template <class V, class F>
    std::optional<UnorderedTermId> mutate_or_create_hashed(Bytes key, uint32_t hash, F&& updater) {
        static_assert(std::is_trivially_copyable_v<V>);
        if (key.size() > MAX_KEY_LEN) [[unlikely]] {
            refuse_long_key(key.size());
            return std::nullopt;
        }
        grow_if_needed();
        const Probe probe = find(key, hash);
        if (probe.found) {
            const Addr value_addr = value_address(table_[probe.bucket].addr(), key.size());
            const V value = updater(std::optional<V>(key_arena_.read<V>(value_addr)));
            key_arena_.write(value_addr, value);
            return table_[probe.bucket].term_id;
        }
        const V value = updater(std::optional<V>());
        const Addr value_addr = insert(probe, key, sizeof(V));
        key_arena_.write(value_addr, value);
        return len_ - 1;
    }

    static uint32_t hash_key(Bytes key);

    // Asks the processor to fetch the bucket where a lookup of a key with this hash starts,
    // so that a caller who knows its next key early does not wait for it then.
    void prefetch(uint32_t hash) const { __builtin_prefetch(&table_[(hash + 1) & mask_]); }

    struct Entry {
        Bytes key;
        // Where the term's value is stored in key_arena().
        Addr value_addr;
        UnorderedTermId term_id;
    };

    // Entry `i` in first-insertion order, for i < len().
    Entry entry_at(size_t i) const;

    using Iterator = IndexIterator<TermHashMap, Entry, &TermHashMap::entry_at>;

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, occupied_.size()); }

    template <class V>
    V read_value(Addr value_addr) const {
        return key_arena_.read<V>(value_addr);
    }

    size_t len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    // Number of buckets.
    size_t capacity() const { return table_.size(); }
    // Bytes held: the buckets, the keys with their values and the insertion-order list. The
    // keys count by what they fill, not by whole pages: a small budget would otherwise be half
    // spent by the first, nearly empty, page.
    size_t mem_usage() const {
        return sizeof(Bucket) * table_.size() + key_arena_.used_bytes() +
               sizeof(size_t) * occupied_.capacity();
    }
    const MemoryArena& key_arena() const { return key_arena_; }

  private:
    struct Bucket {
        UnorderedTermId term_id = 0;
        // The entry's address plus one, so that an empty bucket is all zero bytes.
        Addr addr_plus_one = 0;
        uint32_t hash = 0;

        Addr addr() const { return addr_plus_one - 1; }
        bool is_empty() const { return addr_plus_one == 0; }
    };
    static_assert(sizeof(Bucket) == 16);

    // The buckets, in anonymous memory whose pages read as zeros and cost nothing until they
    // are touched: the table is sized for the largest segment the budget allows, and a segment
    // of a few documents must not pay for clearing all of it.
    class BucketTable {
      public:
        explicit BucketTable(size_t size) : pages_(size * sizeof(Bucket)) {}

        size_t size() const { return pages_.size() / sizeof(Bucket); }
        Bucket& operator[](size_t i) { return reinterpret_cast<Bucket*>(pages_.data())[i]; }
        const Bucket& operator[](size_t i) const {
            return reinterpret_cast<const Bucket*>(pages_.data())[i];
        }

      private:
        AnonymousPages pages_;
    };

    struct Probe {
        size_t bucket;
        uint32_t hash;
        bool found;
    };

    static Addr value_address(Addr entry, size_t key_len) {
        return entry + 2 + static_cast<Addr>(key_len);
    }

    static void refuse_long_key(size_t key_len);
    void grow_if_needed();
    void resize();
    // The bucket holding `key`, or the empty bucket where it belongs.
    Probe find(Bytes key, uint32_t hash) const;
    // Stores the key in the empty bucket `probe` found, with room for a value of `value_len`
    // bytes; returns the value's address.
    Addr insert(const Probe& probe, Bytes key, size_t value_len);

    BucketTable table_;
    MemoryArena key_arena_;
    size_t mask_;
    // Non-empty buckets in first-insertion order.
    std::vector<size_t> occupied_;
    size_t len_ = 0;
};

}  // namespace quarrix
