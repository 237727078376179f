// Writes one field's term dictionary, term by term in increasing key order: the key when the
// term opens (it gets the next ordinal), its TermInfo when the term closes. The layout is
// drawn in term_dictionary.h and term_info_store.h.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/common/binary_serializable.h"
#include "engine/common/io.h"
#include "engine/common/panic.h"
#include "engine/common/result.h"
#include "engine/fst/build.h"
#include "engine/termdict/term_info.h"
#include "engine/termdict/term_info_store.h"

namespace quarrix {

// `W` is a writer held by value (a Write implementation, or a pointer or unique_ptr to one).
// FST failures, the writer's own included, come back as I/O errors of kind Other with the
// FST error's text; the store's writes return the writer's errors as they are.
template <class W>
class TermDictionaryBuilder {
  public:
    static Result<TermDictionaryBuilder, IoError> create(W writer) {
        auto fst_builder = fst::MapBuilder<W>::create(std::move(writer));
        if (!fst_builder) {
            return Err{fst_builder.error().into_io_error()};
        }
        return TermDictionaryBuilder(std::move(*fst_builder));
    }

    // The key's ordinal. A repeated or out-of-order key is refused and uses up no ordinal.
    Result<uint64_t, IoError> add_key(Bytes key) {
        const auto inserted = fst_builder_.insert(key, next_ord_);
        if (!inserted) {
            return Err{inserted.error().into_io_error()};
        }
        return next_ord_++;
    }

    // The TermInfo of the term opened last; see TermInfoStoreWriter::push. Every key gets
    // exactly one, or the thread stops: ordinals would no longer index the store.
    Result<void, IoError> add_info(const TermInfo& info) {
        QX_CHECK(store_.term_count() < next_ord_, "a term info without its key");
        return store_.push(info);
    }

    // Finishes the FST, appends the store and its length, and hands the writer back.
    Result<W, IoError> finish() && {
        QX_CHECK(store_.term_count() == next_ord_,
                 "a term dictionary finished without the term info of its last key");
        auto finished = std::move(fst_builder_).into_inner();
        if (!finished) {
            return Err{finished.error().into_io_error()};
        }
        W writer = std::move(*finished);
        Write& out = target(writer);
        const uint64_t store_len = QX_TRY(store_.serialize(out));
        QX_TRY(serialize<uint64_t>(store_len, out));
        QX_TRY(out.flush());
        return writer;
    }

  private:
    explicit TermDictionaryBuilder(fst::MapBuilder<W> fst_builder)
        : fst_builder_(std::move(fst_builder)) {}

    static Write& target(W& writer) {
        if constexpr (requires { *writer; }) {
            return *writer;
        } else {
            return writer;
        }
    }

    fst::MapBuilder<W> fst_builder_;
    TermInfoStoreWriter store_;
    uint64_t next_ord_ = 0;
};

}  // namespace quarrix
