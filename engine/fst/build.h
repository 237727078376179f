// Writes an FST in one pass from keys given in strictly increasing byte order, each with a
// u64 value. The file is:
//   [version u64 = 2] [type u64] [nodes, children before parents] [key count u64] [root u64]
// all little-endian; node forms are drawn in node.h.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/common/io.h"
#include "engine/common/result.h"
#include "engine/fst/error.h"
#include "engine/fst/node.h"
#include "engine/fst/registry.h"

namespace quarrix::fst::raw {

inline constexpr size_t REGISTRY_ROWS = 10'000;
inline constexpr size_t REGISTRY_CELLS_PER_ROW = 2;

struct PendingTransition {
    uint8_t input = 0;
    Output output = 0;
};

struct UnfinishedNode {
    NodeSpec node;
    // The last transition, whose target is not written yet.
    std::optional<PendingTransition> last;
};

// Entry 0 is the root; entry i is the node reached by the first i bytes of the last key.
// Popped entries keep their storage so that the next key reuses it.
class UnfinishedNodes {
  public:
    UnfinishedNodes();

    size_t len() const { return len_; }
    // Lengthens every pending output along `key` no further than `value` allows and pushes
    // the excess down; returns the length of the shared prefix and the output left over.
    std::pair<size_t, Output> find_common_prefix_and_set_output(Bytes key, Output value);
    // Pushes the entries for the rest of a key, the first carrying `output`.
    void add_suffix(Bytes suffix, Output output);
    void set_root_output(Output output);
    // The popped node stays valid until the next push.
    NodeSpec& pop_empty();
    NodeSpec& pop_freeze(uint64_t addr);
    NodeSpec& pop_root();
    void top_last_freeze(uint64_t addr);

  private:
    UnfinishedNode& push();

    std::vector<UnfinishedNode> stack_;
    size_t len_ = 0;
};

// Everything the builder does except talking to the writer: it appends the FST's bytes to
// its own buffer, which the owning Builder drains.
class BuildState {
  public:
    explicit BuildState(uint64_t type);

    // Only RepeatedKey and KeyOutOfOrder; a refused key changes nothing.
    Result<void, Error> insert(Bytes key, Output value);
    // Writes the root and the footer.
    void finish();

    // Bytes of this FST produced so far, drained or not.
    uint64_t bytes_written() const { return drained_ + buffer_.size(); }
    uint64_t key_count() const { return key_count_; }
    const std::vector<uint8_t>& buffer() const { return buffer_; }
    void clear_buffer() {
        drained_ += buffer_.size();
        buffer_.clear();
    }

  private:
    void compile_from(size_t depth);
    uint64_t compile(const NodeSpec& node);

    UnfinishedNodes unfinished_;
    Registry registry_;
    std::vector<uint8_t> last_key_;
    bool has_last_key_ = false;
    uint64_t last_addr_ = UNSET_ADDR;
    uint64_t key_count_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t drained_ = 0;
};

// `W` is a writer held by value (a Write implementation, or a pointer or unique_ptr to one).
// Addresses count from the FST's own first byte even when W sits in the middle of a file.
template <class W>
class Builder {
  public:
    static Result<Builder, fst::Error> new_type(W writer, uint64_t type) {
        Builder builder(std::move(writer), type);
        QX_TRY(builder.drain());
        return builder;
    }

    Result<void, fst::Error> insert(Bytes key, Output value) {
        QX_TRY(state_.insert(key, value));
        if (state_.buffer().size() >= DRAIN_AT) {
            QX_TRY(drain());
        }
        return {};
    }

    // Finishes the FST, flushes the writer and hands it back. A builder dropped before this
    // leaves an FST without footer.
    Result<W, fst::Error> into_inner() && {
        state_.finish();
        QX_TRY(drain());
        QX_TRY(target().flush());
        return std::move(writer_);
    }

    uint64_t bytes_written() const { return state_.bytes_written(); }
    uint64_t key_count() const { return state_.key_count(); }

  private:
    static constexpr size_t DRAIN_AT = 64 * 1024;

    Builder(W writer, uint64_t type) : writer_(std::move(writer)), state_(type) {}

    auto& target() {
        if constexpr (requires { *writer_; }) {
            return *writer_;
        } else {
            return writer_;
        }
    }

    Result<void, IoError> drain() {
        QX_TRY(target().write_all(Bytes(state_.buffer())));
        state_.clear_buffer();
        return {};
    }

    W writer_;
    BuildState state_;
};

}  // namespace quarrix::fst::raw

namespace quarrix::fst {

// The map flavour used by term dictionaries: type 0, u64 values.
template <class W>
class MapBuilder {
  public:
    static Result<MapBuilder, Error> create(W writer) {
        return MapBuilder(QX_TRY(raw::Builder<W>::new_type(std::move(writer), 0)));
    }

    Result<void, Error> insert(Bytes key, uint64_t value) { return builder_.insert(key, value); }
    Result<W, Error> into_inner() && { return std::move(builder_).into_inner(); }
    uint64_t bytes_written() const { return builder_.bytes_written(); }
    uint64_t key_count() const { return builder_.key_count(); }

  private:
    explicit MapBuilder(raw::Builder<W> builder) : builder_(std::move(builder)) {}

    raw::Builder<W> builder_;
};

}  // namespace quarrix::fst
