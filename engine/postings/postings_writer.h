// The postings writers of a segment being built: one per field, turning the field's tokens and
// values into terms recorded in the indexing context, and replaying them, sorted, into the
// segment's inverted index when it is written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/common/io_error.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/fastfield/writer_types.h"
#include "engine/fieldnorm/fieldnorm_readers.h"
#include "engine/postings/indexing_context.h"
#include "engine/postings/recorder.h"
#include "engine/postings/serializer.h"
#include "engine/schema/field.h"
#include "engine/schema/field_entry.h"
#include "engine/schema/schema.h"
#include "engine/schema/term.h"
#include "engine/tokenizer/tokenizer.h"

namespace quarrix {

// The longest token text, in bytes, that is indexed: a text term is then at most
// 5 + 65530 = 65535 bytes, the longest key the term table stores.
inline constexpr size_t MAX_TOKEN_LEN = 65530;
// Added between the last token of one value and the first of the next value of a field.
inline constexpr uint32_t POSITION_GAP = 1;

// Carried across the values of one field (or JSON path) in one document.
struct IndexingPosition {
    // Tokens indexed so far: the document's field norm.
    uint32_t num_tokens = 0;
    // Where the next value's positions start.
    uint32_t end_position = 0;
};

// A field's terms as the term table holds them, in increasing key order.
using TermEntries = std::span<const TermHashMap::Entry>;

// One field's writer; used by the indexing thread that owns the segment.
class PostingsWriter {
  public:
    PostingsWriter() = default;
    PostingsWriter(const PostingsWriter&) = delete;
    PostingsWriter& operator=(const PostingsWriter&) = delete;
    virtual ~PostingsWriter() = default;

    // Records an occurrence of the whole term (field id, type code and value) and returns its
    // unordered id; nothing, with the long-token warning, when the key is longer than the
    // table stores, and then the occurrence is not counted.
    virtual std::optional<UnorderedTermId> subscribe(DocId doc,
                                                     uint32_t position,
                                                     const Term& term,
                                                     IndexingContext& context) = 0;
    // Replays the field's terms into `serializer`; the first error is returned.
    virtual Result<void, IoError> serialize(TermEntries terms,
                                            std::optional<OldToNewDocIds> doc_id_map,
                                            const IndexingContext& context,
                                            FieldSerializer& serializer) const = 0;
    // Indexes one text value: each token becomes `term_buffer` (whose current bytes are kept
    // as the prefix) followed by the token's text, at a position after the document's earlier
    // values. Over-long tokens are dropped with a warning; the buffer is left as it came.
    virtual void index_text(DocId doc,
                            TokenStream& stream,
                            Term& term_buffer,
                            IndexingContext& context,
                            IndexingPosition& indexing_position);
    // Occurrences recorded.
    virtual uint64_t total_num_tokens() const = 0;

  protected:
    // subscribe for a token of index_text, whose key's TermHashMap::hash_key is known already.
    virtual void record_token(
        DocId doc, uint32_t position, const Term& term, uint32_t hash, IndexingContext& context) {
        (void)hash;
        subscribe(doc, position, term, context);
    }
};

// The writer of one recorder type (recorder.h).
template <class Rec>
class SpecializedPostingsWriter final : public PostingsWriter {
  public:
    std::optional<UnorderedTermId> subscribe(DocId doc,
                                             uint32_t position,
                                             const Term& term,
                                             IndexingContext& context) override;
    Result<void, IoError> serialize(TermEntries terms,
                                    std::optional<OldToNewDocIds> doc_id_map,
                                    const IndexingContext& context,
                                    FieldSerializer& serializer) const override;
    uint64_t total_num_tokens() const override { return total_num_tokens_; }

  protected:
    void record_token(DocId doc,
                      uint32_t position,
                      const Term& term,
                      uint32_t hash,
                      IndexingContext& context) override;

  private:
    uint64_t total_num_tokens_ = 0;
};

extern template class SpecializedPostingsWriter<NothingRecorder>;
extern template class SpecializedPostingsWriter<TermFrequencyRecorder>;
extern template class SpecializedPostingsWriter<TfAndPositionRecorder>;

// A JSON field: its text leaves through index_text with Rec, every other value through
// subscribe with documents only. A term's type code, after the path and its 0 byte, tells
// which recorder it has.
template <class Rec>
class JsonPostingsWriter final : public PostingsWriter {
  public:
    std::optional<UnorderedTermId> subscribe(DocId doc,
                                             uint32_t position,
                                             const Term& term,
                                             IndexingContext& context) override {
        return non_str_writer_.subscribe(doc, position, term, context);
    }
    Result<void, IoError> serialize(TermEntries terms,
                                    std::optional<OldToNewDocIds> doc_id_map,
                                    const IndexingContext& context,
                                    FieldSerializer& serializer) const override;
    void index_text(DocId doc,
                    TokenStream& stream,
                    Term& term_buffer,
                    IndexingContext& context,
                    IndexingPosition& indexing_position) override {
        str_writer_.index_text(doc, stream, term_buffer, context, indexing_position);
    }
    uint64_t total_num_tokens() const override {
        return str_writer_.total_num_tokens() + non_str_writer_.total_num_tokens();
    }

  private:
    SpecializedPostingsWriter<Rec> str_writer_;
    SpecializedPostingsWriter<NothingRecorder> non_str_writer_;
};

extern template class JsonPostingsWriter<NothingRecorder>;
extern template class JsonPostingsWriter<TermFrequencyRecorder>;
extern template class JsonPostingsWriter<TfAndPositionRecorder>;

// The writer a field gets from its type and indexing options.
std::unique_ptr<PostingsWriter> posting_writer_from_field_entry(const FieldEntry& entry);

class PerFieldPostingsWriter {
  public:
    static PerFieldPostingsWriter for_schema(const Schema& schema);

    // A field outside the schema stops the thread.
    PostingsWriter& get_for_field(Field field);
    const PostingsWriter& get_for_field(Field field) const;

  private:
    explicit PerFieldPostingsWriter(std::vector<std::unique_ptr<PostingsWriter>> writers)
        : writers_(std::move(writers)) {}

    std::vector<std::unique_ptr<PostingsWriter>> writers_;
};

// Writes every term of the segment, field by field in field-id order and within a field in
// key order; a field without terms gets no section. The block maxima of a field come from its
// norms in `fieldnorm_readers`, the segment's `.fieldnorm` file written before. Returns, for
// each text or facet field with terms, the term ordinal of every unordered term id, as the
// fast-field writers take them. The first error is returned.
Result<TermOrdinalMaps> serialize_postings(const IndexingContext& context,
                                           const PerFieldPostingsWriter& writers,
                                           const FieldNormReaders& fieldnorm_readers,
                                           std::optional<OldToNewDocIds> doc_id_map,
                                           const Schema& schema,
                                           InvertedIndexSerializer& serializer);

}  // namespace quarrix
