/*
 * Takes documents one at a time, spreads each over in-memory postings, field norms, fast-field
 * columns and a document store, then writes them out as one segment. add_document checks the
 * document first and then feeds these structures under the same document id, so the id is what
 * ties them together. The indexing steps share one reusable term buffer, which index_field resets
 * for its field before values are put in. finalize ends the writer's life: it works out the
 * document order if the index is sorted, has remap_and_write produce the files in dependency
 * order, and returns the opstamps in that same order.
 */
#include "engine/indexer/segment_writer.h"

#include <fmt/format.h>

#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/fieldnorm/fieldnorm_readers.h"
#include "engine/indexer/json_indexing.h"
#include "engine/schema/document_check.h"
#include "engine/store/reader.h"
#include "engine/tokenizer/pre_tokenized.h"
#include "engine/tokenizer/tokenizers.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::indexer::segment_writer";

// What writing the segment allocates per term on top of the buffers, counted ahead so that
// the flush itself stays within the budget: the terms' sorted list (one TermHashMap::Entry
// each), the term-ordinal map's node and bucket (40 bytes) and the term-info store (8).
constexpr size_t FLUSH_BYTES_PER_TERM = sizeof(TermHashMap::Entry) + 48;

using Values = std::span<const std::reference_wrapper<const Value>>;

// A text field or a JSON field's text leaves with indexing get the analyzer their options
// name; everything else, and a name the registry lacks, an analyzer that yields nothing.
std::vector<TextAnalyzer> text_analyzers(const Schema& schema, const TokenizerManager& tokenizers) {
    // One analyzer is pushed for each schema field, indexed or not, because the list is later
    // looked up by field id. Skipping a field would shift the analyzers of the fields after it.
    std::vector<TextAnalyzer> analyzers;
    analyzers.reserve(schema.num_fields());
    for (const FieldEntry& entry : schema.fields()) {
        std::optional<TextAnalyzer> analyzer;
        if (const TextFieldIndexing* indexing = entry.field_type().text_indexing()) {
            analyzer = tokenizers.get(indexing->tokenizer);
        }
        analyzers.push_back(analyzer ? std::move(*analyzer)
                                     : TextAnalyzer(std::make_unique<EmptyTokenizer>()));
    }
    return analyzers;
}

// A date's term holds its whole seconds.
void set_numeric_value(Term& term, Type type, const Value& value) {
    // The term already carries its field and type, so only the value bytes change here. The
    // dereferences need a value of the matching kind, which check_document has ensured before
    // indexing starts. Two dates within the same second give the same term.
    switch (type) {
        case Type::U64:
            term.set_u64(*value.as_u64());
            return;
        case Type::I64:
            term.set_i64(*value.as_i64());
            return;
        case Type::F64:
            term.set_f64(*value.as_f64());
            return;
        case Type::Date:
            term.set_i64(timestamp_secs(*value.as_date()));
            return;
        default:
            panic("a numeric term for a field that is not numeric");
    }
}

// Only the stored fields' values, in document order, pre-tokenized text as its text.
Document stored_part(const Schema& schema, const Document& document) {
    // A pre-tokenized value loses its token list here, so the store holds only the text.
    Document stored;
    for (const FieldValue& field_value : document.field_values()) {
        if (!schema.get_field_entry(field_value.field).is_stored()) {
            continue;
        }
        if (const PreTokenizedString* tokenized = field_value.value.as_pre_tok_str()) {
            stored.add_field_value(field_value.field, Value::str(tokenized->text));
        } else {
            stored.add(field_value);
        }
    }
    return stored;
}

}  // namespace

// The per-field writers are built from the member schema_, not from the parameter, which has been
// moved from by then. This relies on schema_ being declared before them in the class. The term
// buffer's type and field are placeholders until index_field sets them.
SegmentWriter::SegmentWriter(size_t table_size,
                             Segment segment,
                             Schema schema,
                             SegmentSerializer serializer,
                             std::vector<TextAnalyzer> analyzers)
    : segment_(std::move(segment)),
      schema_(std::move(schema)),
      ctx_(table_size),
      per_field_postings_writers_(PerFieldPostingsWriter::for_schema(schema_)),
      fieldnorms_writer_(FieldNormsWriter::for_schema(schema_)),
      segment_serializer_(std::move(serializer)),
      fast_field_writers_(FastFieldsWriter::from_schema(schema_)),
      per_field_text_analyzers_(std::move(analyzers)),
      term_buffer_(Term::with_type_and_field(Type::Str, Field(0))) {
    // mem_usage counts capacity, so this reservation weighs on the budget even before the first
    // document.
    doc_opstamps_.reserve(1000);
}

Result<SegmentWriter> SegmentWriter::for_segment(size_t memory_budget,
                                                 Segment segment,
                                                 Schema schema) {
    const size_t table_size = QX_TRY(compute_initial_table_size(memory_budget));
    SegmentSerializer serializer = QX_TRY(SegmentSerializer::for_segment(segment, false));
    std::vector<TextAnalyzer> analyzers = text_analyzers(schema, segment.index().tokenizers());
    // Segment and schema are moved only here, after the serializer and the analyzers have been
    // made from them.
    return SegmentWriter(table_size, std::move(segment), std::move(schema), std::move(serializer),
                         std::move(analyzers));
}

Result<void> SegmentWriter::add_document(AddOperation operation) {
    const Document& document = operation.document;
    QX_TRY(check_document(schema_, document));
    const DocId doc = max_doc_;
    // This comes before the fields are indexed because index_facets adds its values to the
    // fast-field writer without naming a document; they belong to the one added last.
    QX_TRY(fast_field_writers_.add_document(document));
    // One opstamp is pushed per document, so an opstamp's position is its document id.
    doc_opstamps_.push_back(operation.opstamp);
    // A field's values arrive as one group, which lets index_text_values count tokens across them
    // and record a single field norm for the document.
    for (const auto& [field, values] : document.get_sorted_field_values()) {
        if (schema_.get_field_entry(field).is_indexed()) {
            index_field(doc, field, values);
        }
    }
    QX_TRY(store_document(document));
    // The id is used up only once the document is stored, so max_doc_ counts complete documents.
    ++max_doc_;
    return {};
}

void SegmentWriter::index_field(DocId doc, Field field, Values values) {
    const FieldEntry& entry = schema_.get_field_entry(field);
    const Type type = entry.field_type().value_type();
    term_buffer_.set_field_and_type(field, type);
    PostingsWriter& postings_writer = per_field_postings_writers_.get_for_field(field);
    // Values are of the field's kind: check_document has made sure of it.
    switch (type) {
        case Type::Str:
            index_text_values(doc, field, values);
            return;
        case Type::U64:
        case Type::I64:
        case Type::F64:
        case Type::Date:
            for (const Value& value : values) {
                set_numeric_value(term_buffer_, type, value);
                postings_writer.subscribe(doc, 0, term_buffer_, ctx_);
            }
            return;
        case Type::Bytes:
            for (const Value& value : values) {
                term_buffer_.set_bytes(*value.as_bytes());
                postings_writer.subscribe(doc, 0, term_buffer_, ctx_);
            }
            return;
        case Type::Facet:
            index_facets(doc, field, values);
            return;
        case Type::Json: {
            const auto indexed = index_json_values(doc, values, entry.name(),
                                                   per_field_text_analyzers_[field.field_id()],
                                                   term_buffer_, postings_writer, ctx_);
            QX_CHECK(indexed.has_value(), "a JSON field value that is not an object");
            return;
        }
    }
}

void SegmentWriter::index_text_values(DocId doc, Field field, Values values) {
    PostingsWriter& postings_writer = per_field_postings_writers_.get_for_field(field);
    const TextAnalyzer& analyzer = per_field_text_analyzers_[field.field_id()];
    // Shared by all values of the field, so the count runs on from one value to the next: values
    // of 3 and 2 tokens are recorded as a field length of 5.
    IndexingPosition indexing_position;
    for (const Value& value : values) {
        BoxTokenStream stream;
        if (const std::string* text = value.as_str()) {
            stream = analyzer.token_stream(*text);
        } else if (const PreTokenizedString* tokenized = value.as_pre_tok_str()) {
            stream = std::make_unique<PreTokenizedStream>(*tokenized);
        } else {
            continue;
        }
        // Only the field and type header may be in the buffer; bytes left from an earlier value
        // would end up in the terms of this one.
        QX_CHECK(term_buffer_.len() == Term::HEADER_LEN,
                 "assertion failed: term_buffer.as_slice().len() == 5");
        postings_writer.index_text(doc, *stream, term_buffer_, ctx_, indexing_position);
    }
    fieldnorms_writer_.record(doc, field, indexing_position.num_tokens);
}

void SegmentWriter::index_facets(DocId doc, Field field, Values values) {
    PostingsWriter& postings_writer = per_field_postings_writers_.get_for_field(field);
    MultiValuedFastFieldWriter* facet_writer = fast_field_writers_.get_multivalue_writer_mut(field);
    QX_CHECK(facet_writer != nullptr, "writer for facet missing");
    const FacetTokenizer tokenizer;
    for (const Value& value : values) {
        const BoxTokenStream stream = tokenizer.token_stream(value.as_facet()->encoded_str());
        std::optional<UnorderedTermId> last_term_id;
        while (stream->advance()) {
            // Parent facets are posted as well: for a/b the document also gets the term for a. The
            // id is overwritten on each round, even with none, so a parent's id is never taken for
            // the whole facet's.
            term_buffer_.set_text(stream->token().text);
            last_term_id = postings_writer.subscribe(doc, 0, term_buffer_, ctx_);
        }
        // The whole facet is the last token; a facet too long for the term table has no id.
        if (last_term_id) {
            // This id is not the term's final ordinal; the fast-field serializer translates it
            // with the ordinals that writing the postings returns.
            facet_writer->add_val(*last_term_id);
        }
    }
}

Result<void> SegmentWriter::store_document(const Document& document) {
    // A document without stored fields is still written, as an empty one, so that positions in the
    // store keep matching document ids.
    QX_TRY(segment_serializer_.store_writer().store(stored_part(schema_, document)));
    return {};
}

size_t SegmentWriter::mem_usage() const {
    // The last summand grows with distinct terms, not with their occurrences: 1,000 terms add
    // 48,000 bytes plus 1,000 table entries, however often they occur.
    return ctx_.mem_usage() + fieldnorms_writer_.mem_usage() + fast_field_writers_.mem_usage() +
           segment_serializer_.mem_usage() + sizeof(Opstamp) * doc_opstamps_.capacity() +
           FLUSH_BYTES_PER_TERM * ctx_.term_index.len();
}

Result<std::vector<Opstamp>> SegmentWriter::finalize() && {
    // Documents that lack a field had no norm recorded for it, so the gaps are filled before the
    // norms are written.
    fieldnorms_writer_.fill_up_to_max_doc(max_doc_);
    std::optional<DocIdMapping> mapping;
    if (const auto& sort_by_field = segment_.index().settings().sort_by_field) {
        mapping =
            QX_TRY(get_doc_id_mapping_from_field(*sort_by_field, schema_, fast_field_writers_));
    }
    // The move is only a cast: remap_and_write leaves doc_opstamps_ alone, so it can still be read
    // below.
    QX_TRY(std::move(*this).remap_and_write(mapping));
    if (!mapping) {
        return std::move(doc_opstamps_);
    }
    std::vector<Opstamp> sorted;
    sorted.reserve(doc_opstamps_.size());
    // With opstamps 10, 11, 12 and a new order of old ids 2, 0, 1, the result is 12, 10, 11.
    for (const DocId old_doc : mapping->new_to_old()) {
        sorted.push_back(doc_opstamps_[old_doc]);
    }
    return sorted;
}

Result<void> SegmentWriter::remap_and_write(const std::optional<DocIdMapping>& mapping) && {
    QX_LOG(Level::Debug, LOG_TARGET, "remap-and-write");
    std::optional<NewToOldDocIds> new_to_old;
    std::optional<OldToNewDocIds> old_to_new;
    // Norms and columns are written by walking the new ids, so they need the old id for each;
    // postings hold old ids and need the reverse. If new_to_old is 2, 0, 1, then old_to_new is 1,
    // 2, 0.
    if (mapping) {
        new_to_old = mapping->new_to_old();
        old_to_new = mapping->old_to_new();
    }
    std::optional<FieldNormsSerializer> fieldnorms_serializer =
        segment_serializer_.extract_fieldnorms_serializer();
    QX_CHECK(fieldnorms_serializer.has_value(), "the field-norms serializer was taken twice");
    QX_TRY(fieldnorms_writer_.serialize(std::move(*fieldnorms_serializer), new_to_old));

    // The norms are read back from the file just written because the postings serializer needs
    // them, so they must be written first.
    const FileSlice fieldnorms_file = QX_TRY(segment_.open_read(SegmentFileKind::FieldNorms));
    const FieldNormReaders fieldnorm_readers = QX_TRY(FieldNormReaders::open(fieldnorms_file));
    const auto term_ordinals =
        QX_TRY(serialize_postings(ctx_, per_field_postings_writers_, fieldnorm_readers, old_to_new,
                                  schema_, segment_serializer_.postings_serializer()));

    QX_LOG(Level::Debug, LOG_TARGET, "fastfield-serialize");
    // Must follow the postings, which supply the term ordinals.
    QX_TRY(fast_field_writers_.serialize(segment_serializer_.fast_field_serializer(), term_ordinals,
                                         new_to_old));

    QX_LOG(Level::Debug, LOG_TARGET, "resort-docstore");
    if (mapping) {
        QX_TRY(resort_doc_store(*mapping));
    }
    QX_LOG(Level::Debug, LOG_TARGET, "serializer-close");
    return std::move(segment_serializer_).close();
}

Result<void> SegmentWriter::resort_doc_store(const DocIdMapping& mapping) {
    // In a sorted index the documents have so far gone to the temporary store in arrival order;
    // the real store is opened only now.
    WriteHandle store_write = QX_TRY(segment_.open_write(SegmentFileKind::Store));
    const Compressor compressor = segment_serializer_.store_writer().compressor();
    // The swap makes the serializer's later close finish the real store, and hands back the
    // temporary writer, which has to be closed before its file can be read.
    StoreWriter temp_store = segment_serializer_.replace_store_writer(
        StoreWriter(std::make_unique<WriteHandle>(std::move(store_write)), compressor));
    QX_TRY(std::move(temp_store).close());
    const FileSlice temp_file = QX_TRY(segment_.open_read(SegmentFileKind::TempStore));
    const StoreReader temp_reader = QX_TRY(StoreReader::open(temp_file));
    // Fetched after the swap, so that it refers to the new writer.
    StoreWriter& store_writer = segment_serializer_.store_writer();
    for (const DocId old_doc : mapping.new_to_old()) {
        const OwnedBytes bytes = QX_TRY(temp_reader.get_document_bytes(old_doc));
        // Documents are copied as serialized bytes, with no need to rebuild them.
        QX_TRY(store_writer.store_bytes(bytes.as_slice()));
    }
    return {};
}

}  // namespace quarrix
