/*
 * Opens a segment's component files into one reader and checks them against the schema and the
 * document count, so that a mismatch found there is an error at opening and not a surprise during
 * a query. open() delegates to open_with_custom_alive_set(), which runs the helpers file by file,
 * stops at the first failure and passes the results to the constructor as one bundle. Inverted
 * indexes are built later, field by field, from the composites kept in the reader, and go into a
 * cache shared by its copies. DocIdsAlive walks the documents left after deletes.
 */
#include "engine/core/segment_reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/log.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::core::segment_reader";

// Fields are numbered by their place in the schema: a segment holding a field past its end,
// or one the schema keeps no such part of, was written under another schema (one edited in
// meta.json, say), and each of its fields would be read as another's.
Result<void> check_fields_in_schema(const CompositeFile& composite,
                                    const Segment& segment,
                                    SegmentFileKind kind) {
    const Schema& schema = segment.schema();
    for (const auto& [address, range] : composite.ranges()) {
        std::string problem;
        // Field ids count from 0, so with 4 fields id 4 is already outside. The schema entry is
        // looked up only once this test has passed.
        if (address.field >= schema.num_fields()) {
            problem = fmt::format("the schema has {} fields", schema.num_fields());
        } else {
            const FieldEntry& entry = schema.get_field_entry(Field(address.field));
            // Norms need a field that records them; terms, postings and positions need an indexed
            // one. Fast fields pass here whatever the entry says, which leaves only their idx to
            // be checked.
            const bool fits = kind == SegmentFileKind::FieldNorms   ? entry.has_fieldnorms()
                              : kind == SegmentFileKind::FastFields ? true
                                                                    : entry.is_indexed();
            // Fast fields use idx 1 for the values of multi-valued and bytes columns; every
            // other part is at idx 0. A damaged idx would hide the field's real part.
            const size_t max_idx = kind == SegmentFileKind::FastFields ? 1 : 0;
            if (!fits) {
                problem = fmt::format("the schema's field {} keeps no such part",
                                      debug_str(entry.name()));
            } else if (address.idx > max_idx) {
                problem = fmt::format("the schema's field {} keeps no part at idx {}",
                                      debug_str(entry.name()), address.idx);
            }
        }
        // An empty `problem` means the field passed. The first field that does not ends the check,
        // so one error names one field.
        if (!problem.empty()) {
            return Err{DataCorruption::in_file(
                segment.meta().relative_path(kind),
                fmt::format("The file holds field {}, but {}", address.field, problem))};
        }
    }
    return {};
}

// The composite is checked before it is handed out, so whoever holds the pointer can count on its
// fields being in the schema and of the right sort.
Result<std::shared_ptr<const CompositeFile>> open_composite(const Segment& segment,
                                                            SegmentFileKind kind) {
    const FileSlice file = QX_TRY(segment.open_read(kind));
    auto composite = std::make_shared<const CompositeFile>(QX_TRY(CompositeFile::open(file)));
    QX_TRY(check_fields_in_schema(*composite, segment, kind));
    return composite;
}

// `.pos` is optional: a segment without it still opens, and only the fields that need
// positions fail, when they are first asked for.
Result<std::shared_ptr<const CompositeFile>> open_positions(const Segment& segment) {
    const auto file = segment.open_read(SegmentFileKind::Positions);
    // Whatever made the open fail, the segment goes on with an empty composite. A file that does
    // open but cannot be parsed, or holds fields foreign to the schema, still fails the segment.
    if (!file) {
        return std::make_shared<const CompositeFile>(CompositeFile::empty());
    }
    auto composite = std::make_shared<const CompositeFile>(QX_TRY(CompositeFile::open(*file)));
    QX_TRY(check_fields_in_schema(*composite, segment, SegmentFileKind::Positions));
    return composite;
}

Result<std::optional<AliveBitSet>> open_deletes(const Segment& segment) {
    const SegmentMeta& meta = segment.meta();
    // This tests the number of deletes, so a delete meta that counts 0 documents opens no file.
    if (!meta.has_deletes()) {
        return std::nullopt;
    }
    const FileSlice file = QX_TRY(segment.open_read_verified(SegmentFileKind::Delete));
    const OwnedBytes bytes = QX_TRY(file.read_bytes());
    AliveBitSet alive = QX_TRY(AliveBitSet::open(bytes));
    // The set needs exactly one bit per document. A set over 5 ids for a segment of 4 could count
    // an id that has no document, and num_docs is taken from that count.
    if (alive.max_value() != meta.max_doc()) {
        return Err{DataCorruption::in_file(
            meta.relative_path(SegmentFileKind::Delete),
            fmt::format("The alive set covers {} documents, the segment has {}", alive.max_value(),
                        meta.max_doc()))};
    }
    return alive;
}

// Every field with postings has a term dictionary and the other way round.
Result<void> check_same_fields(const CompositeFile& postings,
                               const CompositeFile& terms,
                               const SegmentMeta& meta) {
    // Only the addresses are compared, pair by pair in listing order; the byte ranges belong to
    // different files and may differ. inverted_index() leans on this when it takes a field without
    // postings for one that no document holds.
    const auto key = [](const auto& entry) { return entry.first; };
    if (!std::ranges::equal(postings.ranges(), terms.ranges(), {}, key, key)) {
        return Err{DataCorruption::in_file(
            meta.relative_path(SegmentFileKind::Terms),
            "The term dictionaries and the postings list different fields")};
    }
    return {};
}

// Norms are read by document id without a bound check of their own, so a field whose norms
// do not cover exactly max_doc documents (a damaged composite table shifts them) would stop
// the thread that scores past their end.
Result<void> check_fieldnorm_lengths(const FileSlice& file, const Segment& segment) {
    const SegmentMeta& meta = segment.meta();
    const CompositeFile composite = QX_TRY(CompositeFile::open(file));
    QX_TRY(check_fields_in_schema(composite, segment, SegmentFileKind::FieldNorms));
    for (const auto& [address, range] : composite.ranges()) {
        // A norm is one byte, so the length of the range is also the number of documents it
        // covers: 4 bytes against a max_doc of 5 is refused.
        const uint64_t len = range.second - range.first;
        if (len != meta.max_doc()) {
            return Err{DataCorruption::in_file(
                meta.relative_path(SegmentFileKind::FieldNorms),
                fmt::format("The norms of field {} cover {} documents, the segment has {}",
                            address.field, len, meta.max_doc()))};
        }
    }
    return {};
}

}  // namespace

std::optional<DocId> DocIdsAlive::next() {
    // Without a set every id from 0 to max_doc_ - 1 is alive. doc_ stops at max_doc_, so calls
    // after the end keep returning nothing.
    if (alive_ == nullptr) {
        if (doc_ >= max_doc_) {
            return std::nullopt;
        }
        return doc_++;
    }
    // Word by word, so that a run of deleted documents costs one test per 64.
    const ReadOnlyBitSet& bitset = alive_->bitset();
    while (word_bits_ == 0) {
        if (word_index_ >= bitset.num_words()) {
            return std::nullopt;
        }
        // The index moves on as the word is loaded, so from here it points one past the word in
        // hand.
        word_bits_ = bitset.word(word_index_++);
    }
    // The -1 undoes that step. With word 2 in hand word_index_ is 3, and a lowest set bit at 1
    // gives 64 * 2 + 1 = 129. The loop above ends only with a nonzero word, which __builtin_ctzll
    // requires: its result for 0 is undefined.
    const uint64_t doc =
        64 * (word_index_ - 1) + static_cast<uint64_t>(__builtin_ctzll(word_bits_));
    // Clears the lowest set bit, the one just turned into `doc`: binary 1100 becomes 1000. The
    // next call goes on from the bits left.
    word_bits_ &= word_bits_ - 1;
    // Stops at a set bit at or above max_doc_. Ids only grow, so nothing valid can follow, and the
    // state is moved to the end so that later calls return nothing as well.
    if (doc >= max_doc_) {
        word_index_ = bitset.num_words();
        word_bits_ = 0;
        return std::nullopt;
    }
    return static_cast<DocId>(doc);
}

// Carries the opened pieces to the private constructor. Three composites share one type and so do
// the two counts; naming each one where the bundle is filled keeps them from being swapped.
struct SegmentReader::Parts {
    SegmentId segment_id;
    // Comes from the segment's delete meta alone; a custom alive set leaves it as it is.
    std::optional<Opstamp> delete_opstamp;
    uint32_t max_doc;
    // Documents alive after both the segment's deletes and the custom set, so at most max_doc.
    uint32_t num_docs;
    std::shared_ptr<const CompositeFile> termdict_composite;
    std::shared_ptr<const CompositeFile> postings_composite;
    std::shared_ptr<const CompositeFile> positions_composite;
    std::shared_ptr<const FastFieldReaders> fast_fields;
    FieldNormReaders fieldnorm_readers;
    FileSlice store_file;
    std::optional<AliveBitSet> alive;
    Schema schema;
};

// The cache is not among the parts: each opening starts with an empty one of its own, and only
// copies of the reader share it.
SegmentReader::SegmentReader(Parts parts)
    : segment_id_(parts.segment_id),
      delete_opstamp_(parts.delete_opstamp),
      max_doc_(parts.max_doc),
      num_docs_(parts.num_docs),
      termdict_composite_(std::move(parts.termdict_composite)),
      postings_composite_(std::move(parts.postings_composite)),
      positions_composite_(std::move(parts.positions_composite)),
      fast_fields_(std::move(parts.fast_fields)),
      fieldnorm_readers_(std::move(parts.fieldnorm_readers)),
      store_file_(std::move(parts.store_file)),
      alive_(std::move(parts.alive)),
      schema_(std::move(parts.schema)) {}

Result<SegmentReader> SegmentReader::open(const Segment& segment) {
    return open_with_custom_alive_set(segment, std::nullopt);
}

Result<SegmentReader> SegmentReader::open_with_custom_alive_set(
    const Segment& segment, std::optional<AliveBitSet> custom_alive) {
    const SegmentMeta& meta = segment.meta();
    // Tested before a file is touched. The wrong size comes from the caller, not from the disk,
    // hence InvalidArgument where the same mismatch in a `.del` file is DataCorruption.
    if (custom_alive && custom_alive->max_value() != meta.max_doc()) {
        return Err{QuarrixError::invalid_argument(
            fmt::format("an alive set over {} documents given for a segment of {}",
                        custom_alive->max_value(), meta.max_doc()))};
    }
    auto termdict = QX_TRY(open_composite(segment, SegmentFileKind::Terms));
    // The store is opened but not parsed: a missing file fails here, while its contents wait for
    // whoever reads documents from it.
    FileSlice store_file = QX_TRY(segment.open_read(SegmentFileKind::Store));
    auto postings = QX_TRY(open_composite(segment, SegmentFileKind::Postings));
    auto positions = QX_TRY(open_positions(segment));
    const Schema schema = segment.schema();
    // Each file has already been matched with the schema on its own; what remains is that the two
    // agree with each other.
    QX_TRY(check_same_fields(*postings, *termdict, meta));
    const FileSlice fast_file = QX_TRY(segment.open_read(SegmentFileKind::FastFields));
    CompositeFile fast_composite = QX_TRY(CompositeFile::open(fast_file));
    // Has to come before the composite is moved into the fast field readers below.
    QX_TRY(check_fields_in_schema(fast_composite, segment, SegmentFileKind::FastFields));
    auto fast_fields =
        std::make_shared<const FastFieldReaders>(schema, std::move(fast_composite), meta.max_doc());
    // Norms are a byte per document and field, small enough to check whole at every open.
    const FileSlice fieldnorms_file =
        QX_TRY(segment.open_read_verified(SegmentFileKind::FieldNorms));
    FieldNormReaders fieldnorm_readers = QX_TRY(FieldNormReaders::open(fieldnorms_file));
    QX_TRY(check_fieldnorm_lengths(fieldnorms_file, segment));
    std::optional<AliveBitSet> deletes = QX_TRY(open_deletes(segment));
    // A document stays alive only if neither set drops it. With 4 documents, 1 deleted and 3 left
    // out of the custom set, 0 and 2 remain.
    std::optional<AliveBitSet> alive = intersect_alive_bitset(deletes, custom_alive);
    // Counted from the combined set and not taken from meta.num_docs(), which knows nothing of the
    // custom set. With no set at all every document counts.
    const uint32_t num_docs = alive ? alive->alive_count() : meta.max_doc();
    return SegmentReader(Parts{
        .segment_id = meta.id(),
        .delete_opstamp = meta.delete_opstamp(),
        .max_doc = meta.max_doc(),
        .num_docs = num_docs,
        .termdict_composite = std::move(termdict),
        .postings_composite = std::move(postings),
        .positions_composite = std::move(positions),
        .fast_fields = std::move(fast_fields),
        .fieldnorm_readers = std::move(fieldnorm_readers),
        .store_file = std::move(store_file),
        .alive = std::move(alive),
        .schema = schema,
    });
}

Result<FieldNormReader> SegmentReader::get_fieldnorms_reader(Field field) const {
    // Two failures are kept apart: a failed read is passed on as it is, while a field that simply
    // has no norms leaves the optional empty and becomes the schema error below.
    std::optional<FieldNormReader> reader = QX_TRY(fieldnorm_readers_.get_field(field));
    if (!reader) {
        return Err{QuarrixError::schema_error(
            fmt::format("Field norm not found for field {}. Was the field set to record norm "
                        "during indexing?",
                        debug_str(schema_.get_field_name(field))))};
    }
    return std::move(*reader);
}

Result<std::shared_ptr<const InvertedIndexReader>> SegmentReader::inverted_index(
    Field field) const {
    {
        // The enclosing braces release the read lock before the reader is built. Held any longer,
        // it would still be there when this same thread asks for the write lock further down.
        const auto cache = inverted_index_cache_->read("Lock poisoned. This should never happen");
        if (const auto it = cache->find(field); it != cache->end()) {
            return it->second;
        }
    }
    const FieldEntry& entry = schema_.get_field_entry(field);
    const std::optional<IndexRecordOption> record_option =
        entry.field_type().get_index_record_option();
    // A field that is not indexed is answered with a reader that matches nothing, not with an
    // error. As the result is not kept, each call for such a field logs the warning again.
    if (!record_option) {
        QX_LOG(Level::Warn, LOG_TARGET, "Field {} does not seem indexed.", debug_str(entry.name()));
        return std::make_shared<const InvertedIndexReader>(
            InvertedIndexReader::empty(IndexRecordOption::Basic));
    }
    const std::optional<FileSlice> postings = postings_composite_->open_read(field.field_id());
    // The ordinary case of an indexed field that no document holds. The empty reader keeps the
    // field's own record option, unlike the one above, which falls back to Basic.
    if (!postings) {
        return std::make_shared<const InvertedIndexReader>(
            InvertedIndexReader::empty(*record_option));
    }
    const std::optional<FileSlice> termdict = termdict_composite_->open_read(field.field_id());
    // The field has postings by now, so a missing part from here on means the files disagree and
    // is an error, not an empty result.
    if (!termdict) {
        return Err{QuarrixError::data_corruption(
            fmt::format("Failed to open field {}'s term dictionary in the composite file. Has the "
                        "schema been modified?",
                        debug_str(entry.name())))};
    }
    std::optional<FileSlice> positions = positions_composite_->open_read(field.field_id());
    // Asked of each field with postings, even one whose record option keeps no positions. This is
    // where a segment opened without its `.pos` file fails.
    if (!positions) {
        return Err{QuarrixError::data_corruption(
            fmt::format("Failed to open field {}'s positions in the composite file. Has the schema "
                        "been modified?",
                        debug_str(entry.name())))};
    }
    TermDictionary dictionary = QX_TRY(TermDictionary::open(*termdict));
    auto reader = std::make_shared<const InvertedIndexReader>(QX_TRY(InvertedIndexReader::open(
        std::move(dictionary), *postings, std::move(*positions), *record_option, max_doc_)));
    // Another thread may have built the same reader meanwhile; either one serves.
    auto cache =
        inverted_index_cache_->write("Field reader cache lock poisoned. This should never happen.");
    (*cache)[field] = reader;
    // When two threads build at once, the later insert stays in the cache and the earlier reader
    // lives on through the pointers already handed out.
    return reader;
}

// A term the dictionary lacks is not an error: it comes back as an empty optional. The bound is
// max_doc, not num_docs, because deletes are kept in the alive set beside the dictionary and do
// not lower its counts.
Result<std::optional<TermInfo>> checked_term_info(const SegmentReader& reader,
                                                  const InvertedIndexReader& inverted,
                                                  const Term& term) {
    std::optional<TermInfo> info = inverted.get_term_info(term);
    if (info && info->doc_freq > reader.max_doc()) {
        // The stamp matters only for `.del` names, so 0 merely fills the parameter here.
        return Err{DataCorruption::in_file(
            segment_file_name(reader.segment_id(), SegmentFileKind::Terms, 0),
            fmt::format("A term is said to occur in {} documents of a segment of {}",
                        info->doc_freq, reader.max_doc()))};
    }
    return info;
}

}  // namespace quarrix
