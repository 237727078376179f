/*
 * Builds a searcher over a list of segments and answers questions by segment ordinal or by summing
 * over the segments. The segment readers and store readers are parallel vectors: construction
 * fills the second in the order of the first, so one ordinal picks the same segment in both.
 * Fetching a document goes through the store reader and then checks the result against the
 * segment's schema, while the counts walk the segment readers.
 */
#include "engine/core/searcher.h"

#include <fmt/format.h>

namespace quarrix {

SearcherGeneration SearcherGeneration::from_segment_readers(
    const std::vector<SegmentReader>& readers, uint64_t generation_id) {
    // Keyed by segment id, so the same segments listed in another order give an equal map. Were an
    // id to repeat, emplace would keep the first entry.
    std::map<SegmentId, std::optional<Opstamp>> segments;
    for (const SegmentReader& reader : readers) {
        segments.emplace(reader.segment_id(), reader.delete_opstamp());
    }
    return SearcherGeneration(std::move(segments), generation_id);
}

Result<Searcher> Searcher::create(Schema schema,
                                  Index index,
                                  std::vector<SegmentReader> segment_readers,
                                  std::shared_ptr<const SearcherGeneration> generation) {
    // Every place is empty, so the shared path below opens a store reader for each segment.
    std::vector<std::optional<StoreReader>> none(segment_readers.size());
    return create_reusing(std::move(schema), std::move(index), std::move(segment_readers),
                          std::move(generation), std::move(none));
}

Result<Searcher> Searcher::create_reusing(Schema schema,
                                          Index index,
                                          std::vector<SegmentReader> segment_readers,
                                          std::shared_ptr<const SearcherGeneration> generation,
                                          std::vector<std::optional<StoreReader>> reused) {
    // The loop indexes `reused` by segment position, so a shorter vector would be read past its
    // end.
    QX_CHECK(reused.size() == segment_readers.size(),
             "one reusable store reader place per segment reader");
    std::vector<StoreReader> store_readers;
    store_readers.reserve(segment_readers.size());
    // Each pass appends exactly one reader, which keeps place i on segment i. A failed open
    // returns at once and drops the readers collected so far, including those taken over.
    for (size_t i = 0; i < segment_readers.size(); ++i) {
        if (reused[i]) {
            store_readers.push_back(std::move(*reused[i]));
        } else {
            store_readers.push_back(QX_TRY(StoreReader::open_for_segment(
                segment_readers[i].store_file(), segment_readers[i].max_doc())));
        }
    }
    return Searcher(std::move(schema), std::move(index), std::move(segment_readers),
                    std::move(store_readers), std::move(generation));
}

const SegmentReader& Searcher::segment_reader(uint32_t segment_ord) const {
    QX_CHECK(segment_ord < segment_readers_.size(),
             fmt::format("segment ordinal {} of a searcher with {} segments", segment_ord,
                         segment_readers_.size()));
    return segment_readers_[segment_ord];
}

Result<Document> Searcher::doc(DocAddress address) const {
    // The two vectors have equal length, so this one check also covers the index into
    // segment_readers_ further down.
    QX_CHECK(address.segment_ord < store_readers_.size(),
             fmt::format("segment ordinal {} of a searcher with {} segments", address.segment_ord,
                         store_readers_.size()));
    Document document = QX_TRY(store_readers_[address.segment_ord].get(address.doc_id));
    // As with the segment's other files: a field past the schema's end was stored under
    // another schema, and no caller can name it.
    const SegmentReader& segment = segment_readers_[address.segment_ord];
    for (const FieldValue& value : document.field_values()) {
        // Field ids count from 0: with 3 fields in the schema, ids 0 to 2 pass and 3 is an error.
        if (value.field.field_id() >= segment.schema().num_fields()) {
            return Err{DataCorruption::in_file(
                segment_file_name(segment.segment_id(), SegmentFileKind::Store, 0),
                fmt::format("Document {} holds field {}, the schema has {} fields", address.doc_id,
                            value.field.field_id(), segment.schema().num_fields()))};
        }
    }
    return document;
}

uint64_t Searcher::num_docs() const {
    uint64_t total = 0;
    for (const SegmentReader& reader : segment_readers_) {
        total += reader.num_docs();
    }
    return total;
}

Result<uint64_t> Searcher::doc_freq(const Term& term) const {
    uint64_t total = 0;
    for (const SegmentReader& reader : segment_readers_) {
        const std::shared_ptr<const InvertedIndexReader> inverted =
            QX_TRY(reader.inverted_index(term.field()));
        const std::optional<TermInfo> info = QX_TRY(checked_term_info(reader, *inverted, term));
        // A segment without the term adds 0. An error in an earlier step returns from the whole
        // function, so a partial total is never passed off as the frequency.
        total += info ? info->doc_freq : 0;
    }
    return total;
}

}  // namespace quarrix
