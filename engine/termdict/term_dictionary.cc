/*
 * Maps terms to ordinals through an FST, and ordinals to term infos through a separate store. The
 * file holds the FST, then the store, then the store's length in 8 bytes, so open reads it from
 * the end. find goes from key to ordinal to info, and ord_to_term walks the FST the other way,
 * from ordinal to key.
 */
#include "engine/termdict/term_dictionary.h"

#include <fmt/format.h>

#include "engine/common/io.h"
#include "engine/common/lazy.h"
#include "engine/common/panic.h"
#include "engine/termdict/term_dictionary_builder.h"

namespace quarrix {
namespace {

constexpr uint64_t STORE_LEN_BYTES = 8;

uint64_t get_u64_le(const uint8_t* bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
        // The cast comes before the shift because a byte promoted to int cannot be shifted by 32
        // or more.
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

FileSlice write_empty_dictionary() {
    auto builder = TermDictionaryBuilder<VecWriter>::create(VecWriter());
    QX_CHECK(builder.has_value(), "writing the empty term dictionary failed");
    auto written = std::move(*builder).finish();
    QX_CHECK(written.has_value(), "writing the empty term dictionary failed");
    return FileSlice::from_vec(written->take());
}

constinit Lazy<FileSlice> EMPTY_TERM_DICT_FILE{&write_empty_dictionary};

}  // namespace

Result<TermDictionary> TermDictionary::open(const FileSlice& file) {
    const OwnedBytes bytes = QX_TRY(file.read_bytes());
    if (bytes.len() < STORE_LEN_BYTES) {
        return Err{QuarrixError::data_corruption(fmt::format(
            "Term dictionary of {} bytes is shorter than its 8-byte footer", bytes.len()))};
    }
    const uint64_t body_len = bytes.len() - STORE_LEN_BYTES;
    const uint64_t store_len = get_u64_le(bytes.data() + body_len);
    // Without this check the subtraction below would wrap around. For 100 bytes with a store
    // length of 30, the body is 92 bytes, the FST is 0..62 and the store 62..92.
    if (store_len > body_len) {
        return Err{QuarrixError::data_corruption(
            fmt::format("Term info store of {} bytes does not fit in a term dictionary of {} bytes",
                        store_len, bytes.len()))};
    }
    const uint64_t fst_len = body_len - store_len;
    auto fst = fst::raw::Fst::open(bytes.slice(0, fst_len));
    if (!fst) {
        return Err{QuarrixError::data_corruption("Fst data is corrupted: " + fst.error().debug())};
    }
    TermInfoStore store = QX_TRY(TermInfoStore::open(bytes.slice(fst_len, body_len)));
    return TermDictionary(std::move(*fst), std::move(store));
}

TermDictionary TermDictionary::empty() {
    auto dictionary = open(*EMPTY_TERM_DICT_FILE);
    QX_CHECK(dictionary.has_value(), "opening the empty term dictionary failed");
    return std::move(*dictionary);
}

std::optional<uint64_t> TermDictionary::ordinal_of(Bytes key) const {
    const std::optional<uint64_t> term_ord = fst_.get(key);
    // An ordinal beyond the store counts as a missing term, so find never passes info_at an
    // ordinal out of range.
    if (!term_ord || *term_ord >= term_count()) {
        return std::nullopt;
    }
    return term_ord;
}

std::optional<TermInfo> TermDictionary::find(Bytes key) const {
    const std::optional<uint64_t> term_ord = ordinal_of(key);
    if (!term_ord) {
        return std::nullopt;
    }
    return info_at(*term_ord);
}

// Ordinals grow with the keys and every output sits as near the root as it can, so the
// output gathered on reaching a node is the smallest ordinal below it: the term lies under
// the last transition that does not overshoot. Node decoding only accepts targets below the
// node, so even a corrupt FST cannot make this loop.
bool TermDictionary::ord_to_term(uint64_t term_ord, std::vector<uint8_t>& key) const {
    key.clear();
    if (term_ord >= term_count()) {
        return false;
    }
    std::optional<fst::raw::Node> node = fst_.root();
    uint64_t reached = 0;
    while (node) {
        // The node is tested before its transitions because a key sorts ahead of its extensions.
        // With "a", "ab", "b" as 0, 1, 2, ordinal 1 follows "a" (output 0), does not match there,
        // then follows "b" (output 1) and ends at "ab".
        if (node->is_final() && node->final_output() == term_ord - reached) {
            return true;
        }
        std::optional<size_t> chosen;
        // Stops at the first output that is too large, which relies on outputs rising with the
        // input byte. It also keeps `reached` from passing term_ord, so the subtraction cannot
        // wrap.
        for (size_t i = 0; i < node->len() && node->output(i) <= term_ord - reached; ++i) {
            chosen = i;
        }
        if (!chosen) {
            // Reached only if the FST and the store disagree; `key` then still holds the bytes
            // gathered so far.
            return false;
        }
        const fst::raw::Transition t = node->transition(*chosen);
        key.push_back(t.input);
        reached += t.output;
        node = fst_.node(t.addr);
    }
    return false;
}

}  // namespace quarrix
