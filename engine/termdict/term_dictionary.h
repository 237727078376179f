// One field's term dictionary as read from a segment: an FST from each term's value bytes
// (the term without its field and type head) to its ordinal, followed by the term-info store:
//
//   [FST, type 0] [term-info store: L bytes] [L: u64 little-endian]
//
// Lookups by key, by ordinal and by range; streams of terms through an automaton.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/owned_bytes.h"
#include "engine/core/error.h"
#include "engine/fst/automaton.h"
#include "engine/fst/fst.h"
#include "engine/fst/stream.h"
#include "engine/termdict/term_info.h"
#include "engine/termdict/term_info_store.h"

namespace quarrix {

template <fst::Automaton A>
class TermRangeBuilder;
template <fst::Automaton A>
class TermStreamer;

// Immutable; copies share the bytes, and any number of threads may read one at once. The
// FST is trusted as far as its own reader trusts it: corrupt nodes read as missing keys, and
// so does a key whose ordinal lies beyond the store.
class TermDictionary {
  public:
    // The sub-file's bytes are read once and kept as they are; nothing is decoded beyond the
    // headers. A failed read is that read's I/O error; bytes that do not hold a dictionary
    // are DataCorruption.
    static Result<TermDictionary> open(const FileSlice& file);
    // A dictionary without terms, over bytes written once per process.
    static TermDictionary empty();

    uint64_t term_count() const { return store_.num_terms(); }
    std::optional<uint64_t> ordinal_of(Bytes key) const;
    // ord < term_count(), or the thread stops.
    TermInfo info_at(uint64_t term_ord) const { return store_.get(term_ord); }
    // None, without touching the store, for a key the dictionary does not hold.
    std::optional<TermInfo> find(Bytes key) const;
    // Replaces `key` with the term of that ordinal; false (and `key` unspecified) when no
    // term has it.
    bool ord_to_term(uint64_t term_ord, std::vector<uint8_t>& key) const;

    // Every term in order, narrowed by the builder's bounds.
    TermRangeBuilder<fst::MatchAllAutomaton> range_builder() const;
    TermStreamer<fst::MatchAllAutomaton> stream_terms() const;
    // The terms the automaton accepts. The automaton must outlive the streams.
    template <fst::Automaton A>
    TermRangeBuilder<A> automaton_builder(const A& automaton) const;
    template <fst::Automaton A>
    TermRangeBuilder<A> automaton_builder(const A&& automaton) const = delete;

    const fst::raw::Fst& fst() const { return fst_; }

  private:
    TermDictionary(fst::raw::Fst fst, TermInfoStore store)
        : fst_(std::move(fst)), store_(std::move(store)) {}

    fst::raw::Fst fst_;
    TermInfoStore store_;
};

// The terms of one walk, in increasing key order, each with its ordinal and TermInfo.
template <fst::Automaton A = fst::MatchAllAutomaton>
class TermStreamer {
  public:
    TermStreamer(TermDictionary dictionary, fst::Stream<A> stream)
        : dictionary_(std::move(dictionary)), stream_(std::move(stream)) {
        key_.reserve(INITIAL_KEY_CAPACITY);
    }

    // Moves to the next term; false at the end, then always.
    bool step() {
        while (const std::optional<fst::StreamItem> item = stream_.next()) {
            if (item->second >= dictionary_.term_count()) {
                continue;
            }
            key_.assign(item->first.begin(), item->first.end());
            term_ord_ = item->second;
            info_ = dictionary_.info_at(term_ord_);
            return true;
        }
        return false;
    }

    // The current term's value bytes; empty before the first step.
    Bytes current_key() const { return Bytes(key_); }
    uint64_t current_ordinal() const { return term_ord_; }
    const TermInfo& current_info() const { return info_; }
    const TermDictionary& dictionary() const { return dictionary_; }

    // For walks that drive the FST stream themselves (the term merger).
    std::pair<TermDictionary, fst::Stream<A>> into_parts() && {
        return {std::move(dictionary_), std::move(stream_)};
    }

  private:
    static constexpr size_t INITIAL_KEY_CAPACITY = 100;

    TermDictionary dictionary_;
    fst::Stream<A> stream_;
    std::vector<uint8_t> key_;
    uint64_t term_ord_ = 0;
    TermInfo info_;
};

// Bounds for a walk: each of ge, gt replaces the lower bound, each of le, lt the upper one.
template <fst::Automaton A = fst::MatchAllAutomaton>
class TermRangeBuilder {
  public:
    TermRangeBuilder(TermDictionary dictionary, const A& automaton)
        : dictionary_(std::move(dictionary)), builder_(dictionary_.fst(), automaton) {}
    TermRangeBuilder(TermDictionary dictionary, const A&& automaton) = delete;

    TermRangeBuilder& ge(Bytes key) {
        builder_.ge(key);
        return *this;
    }
    TermRangeBuilder& gt(Bytes key) {
        builder_.gt(key);
        return *this;
    }
    TermRangeBuilder& le(Bytes key) {
        builder_.le(key);
        return *this;
    }
    TermRangeBuilder& lt(Bytes key) {
        builder_.lt(key);
        return *this;
    }

    TermStreamer<A> open_stream() const {
        return TermStreamer<A>(dictionary_, builder_.into_stream());
    }

  private:
    TermDictionary dictionary_;
    fst::StreamBuilder<A> builder_;
};

inline TermRangeBuilder<fst::MatchAllAutomaton> TermDictionary::range_builder() const {
    return TermRangeBuilder<fst::MatchAllAutomaton>(*this, fst::MATCH_ALL);
}

inline TermStreamer<fst::MatchAllAutomaton> TermDictionary::stream_terms() const {
    return range_builder().open_stream();
}

template <fst::Automaton A>
TermRangeBuilder<A> TermDictionary::automaton_builder(const A& automaton) const {
    return TermRangeBuilder<A>(*this, automaton);
}

}  // namespace quarrix
