#include "engine/postings/postings_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/common/binary_serializable.h"
#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/postings/anonymous_pages.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::postings::postings_writer";

void warn_long_token(size_t len, size_t max_len) {
    QX_LOG(Level::Warn, LOG_TARGET,
           "A token exceeding MAX_TOKEN_LEN ({}>{}) was dropped. Search for MAX_TOKEN_LEN in the "
           "documentation for more information.",
           len, max_len);
}

// Positions are recorded as position + 1 in 32 bits, where 0 would read as the end of the
// document's list: a later position would wrap onto it and leave a phantom document.
constexpr uint64_t MAX_POSITION = 0xFFFFFFFEu;

void warn_far_token(uint64_t position) {
    QX_LOG(Level::Warn, LOG_TARGET,
           "A token at position {} was dropped: positions above {} cannot be recorded.", position,
           MAX_POSITION);
}

// Term bytes compare as unsigned bytes from the first; the field id leads them big-endian, so
// the sorted terms come grouped by increasing field id.
bool key_less(const TermHashMap::Entry& a, const TermHashMap::Entry& b) {
    const size_t common = std::min(a.key.size(), b.key.size());
    const int order = common == 0 ? 0 : std::memcmp(a.key.data(), b.key.data(), common);
    return order != 0 ? order < 0 : a.key.size() < b.key.size();
}

uint32_t field_id_of(Bytes key) {
    return static_cast<uint32_t>(key[0]) << 24 | static_cast<uint32_t>(key[1]) << 16 |
           static_cast<uint32_t>(key[2]) << 8 | static_cast<uint32_t>(key[3]);
}

template <class Rec>
Result<void, IoError> serialize_term(const TermHashMap::Entry& entry,
                                     Bytes value,
                                     std::optional<OldToNewDocIds> doc_id_map,
                                     const IndexingContext& context,
                                     FieldSerializer& serializer,
                                     RecorderBuffers& buffers) {
    const Rec recorder = context.term_index.read_value<Rec>(entry.value_addr);
    QX_TRY(serializer.new_term(value, recorder.term_doc_freq().value_or(0)));
    QX_TRY(recorder.serialize(context.arena, doc_id_map, serializer, buffers));
    return serializer.close_term();
}

// The type code that follows a JSON term's path, or nothing for a term that is not one: no
// end-of-path byte, a path that is not UTF-8, or no known code after it.
std::optional<Type> json_value_type(Bytes value) {
    const auto end_of_path = std::ranges::find(value, JSON_END_OF_PATH);
    if (end_of_path == value.end() || end_of_path + 1 == value.end()) {
        return std::nullopt;
    }
    const std::string_view path(reinterpret_cast<const char*>(value.data()),
                                static_cast<size_t>(end_of_path - value.begin()));
    if (!serializable_detail::is_valid_utf8(path)) {
        return std::nullopt;
    }
    return type_from_code(*(end_of_path + 1));
}

template <template <class> class Writer>
std::unique_ptr<PostingsWriter> make_writer(IndexRecordOption record) {
    switch (record) {
        case IndexRecordOption::Basic:
            return std::make_unique<Writer<NothingRecorder>>();
        case IndexRecordOption::Freq:
            return std::make_unique<Writer<TermFrequencyRecorder>>();
        case IndexRecordOption::Position:
            return std::make_unique<Writer<TfAndPositionRecorder>>();
    }
    return std::make_unique<Writer<NothingRecorder>>();
}

}  // namespace

void PostingsWriter::index_text(DocId doc,
                                TokenStream& stream,
                                Term& term_buffer,
                                IndexingContext& context,
                                IndexingPosition& indexing_position) {
    const size_t prefix_len = term_buffer.len();
    uint32_t num_tokens = 0;
    uint32_t end_position = 0;
    // Makes the next indexable token's term in `term`, with its start position.
    const auto next_term = [&](Term& term, uint32_t& start) {
        while (stream.advance()) {
            const Token& token = stream.token();
            if (token.text.size() > MAX_TOKEN_LEN) {
                warn_long_token(token.text.size(), MAX_TOKEN_LEN);
                continue;
            }
            // A JSON path makes the prefix longer than a field's head: the whole key must
            // still fit its 16-bit length, or the table would refuse it after the token was
            // counted.
            if (prefix_len + token.text.size() > TermHashMap::MAX_KEY_LEN) {
                warn_long_token(prefix_len + token.text.size(), TermHashMap::MAX_KEY_LEN);
                continue;
            }
            // In 64 bits, from bounded parts, so that no sum wraps before it is compared.
            const uint64_t first = uint64_t{indexing_position.end_position} +
                                   std::min<uint64_t>(token.position, MAX_POSITION + 1);
            const uint64_t end = first + std::min<uint64_t>(token.position_length, MAX_POSITION);
            if (end > MAX_POSITION) {
                warn_far_token(first);
                continue;
            }
            term.replace_suffix(prefix_len, as_bytes(token.text));
            start = static_cast<uint32_t>(first);
            end_position = static_cast<uint32_t>(end);
            return true;
        }
        return false;
    };
    // Terms are recorded one token behind the stream: the next token's bucket is being
    // fetched from memory while the current one is recorded, which hides the first cache miss
    // of most lookups in a large table. The order of the records does not change.
    Term lookahead = term_buffer;
    Term* current = &term_buffer;
    Term* next = &lookahead;
    uint32_t current_start = 0;
    uint32_t next_start = 0;
    bool has_current = next_term(*current, current_start);
    uint32_t current_hash = has_current ? TermHashMap::hash_key(current->as_slice()) : 0;
    while (has_current) {
        const bool has_next = next_term(*next, next_start);
        uint32_t next_hash = 0;
        if (has_next) {
            next_hash = TermHashMap::hash_key(next->as_slice());
            context.term_index.prefetch(next_hash);
        }
        record_token(doc, current_start, *current, current_hash, context);
        ++num_tokens;
        std::swap(current, next);
        current_start = next_start;
        current_hash = next_hash;
        has_current = has_next;
    }
    term_buffer.truncate(prefix_len);
    // A value without any token keeps the end where it was: resetting it would give the next
    // values positions below those already recorded, and their deltas would wrap.
    if (num_tokens == 0) {
        return;
    }
    indexing_position.end_position = end_position + POSITION_GAP;
    indexing_position.num_tokens += num_tokens;
}

template <class Rec>
std::optional<UnorderedTermId> SpecializedPostingsWriter<Rec>::subscribe(DocId doc,
                                                                         uint32_t position,
                                                                         const Term& term,
                                                                         IndexingContext& context) {
    const std::optional<UnorderedTermId> term_id =
        record_occurrence<Rec>(context, term.as_slice(), doc, position);
    if (term_id) {
        ++total_num_tokens_;
    }
    return term_id;
}

template <class Rec>
void SpecializedPostingsWriter<Rec>::record_token(
    DocId doc, uint32_t position, const Term& term, uint32_t hash, IndexingContext& context) {
    if (record_occurrence<Rec>(context, term.as_slice(), hash, doc, position)) {
        ++total_num_tokens_;
    }
}

template <class Rec>
Result<void, IoError> SpecializedPostingsWriter<Rec>::serialize(
    TermEntries terms,
    std::optional<OldToNewDocIds> doc_id_map,
    const IndexingContext& context,
    FieldSerializer& serializer) const {
    RecorderBuffers buffers;
    for (const TermHashMap::Entry& entry : terms) {
        QX_TRY(serialize_term<Rec>(entry, entry.key.subspan(Term::HEADER_LEN), doc_id_map, context,
                                   serializer, buffers));
    }
    return {};
}

template <class Rec>
Result<void, IoError> JsonPostingsWriter<Rec>::serialize(TermEntries terms,
                                                         std::optional<OldToNewDocIds> doc_id_map,
                                                         const IndexingContext& context,
                                                         FieldSerializer& serializer) const {
    RecorderBuffers buffers;
    for (const TermHashMap::Entry& entry : terms) {
        const Bytes value = entry.key.subspan(Term::HEADER_LEN);
        const std::optional<Type> type = json_value_type(value);
        if (!type) {
            continue;
        }
        if (*type == Type::Str) {
            QX_TRY(serialize_term<Rec>(entry, value, doc_id_map, context, serializer, buffers));
        } else {
            QX_TRY(serialize_term<NothingRecorder>(entry, value, doc_id_map, context, serializer,
                                                   buffers));
        }
    }
    return {};
}

template class SpecializedPostingsWriter<NothingRecorder>;
template class SpecializedPostingsWriter<TermFrequencyRecorder>;
template class SpecializedPostingsWriter<TfAndPositionRecorder>;
template class JsonPostingsWriter<NothingRecorder>;
template class JsonPostingsWriter<TermFrequencyRecorder>;
template class JsonPostingsWriter<TfAndPositionRecorder>;

std::unique_ptr<PostingsWriter> posting_writer_from_field_entry(const FieldEntry& entry) {
    const FieldType& type = entry.field_type();
    const TextFieldIndexing* indexing = type.text_indexing();
    const IndexRecordOption record =
        indexing != nullptr ? indexing->record : IndexRecordOption::Basic;
    switch (type.value_type()) {
        case Type::Str:
            return make_writer<SpecializedPostingsWriter>(record);
        case Type::Json:
            return make_writer<JsonPostingsWriter>(record);
        default:
            return std::make_unique<SpecializedPostingsWriter<NothingRecorder>>();
    }
}

PerFieldPostingsWriter PerFieldPostingsWriter::for_schema(const Schema& schema) {
    std::vector<std::unique_ptr<PostingsWriter>> writers;
    writers.reserve(schema.num_fields());
    for (const FieldEntry& entry : schema.fields()) {
        writers.push_back(posting_writer_from_field_entry(entry));
    }
    return PerFieldPostingsWriter(std::move(writers));
}

PostingsWriter& PerFieldPostingsWriter::get_for_field(Field field) {
    QX_CHECK(field.field_id() < writers_.size(),
             "no postings writer for a field beyond the schema");
    return *writers_[field.field_id()];
}

const PostingsWriter& PerFieldPostingsWriter::get_for_field(Field field) const {
    QX_CHECK(field.field_id() < writers_.size(),
             "no postings writer for a field beyond the schema");
    return *writers_[field.field_id()];
}

Result<TermOrdinalMaps> serialize_postings(const IndexingContext& context,
                                           const PerFieldPostingsWriter& writers,
                                           const FieldNormReaders& fieldnorm_readers,
                                           std::optional<OldToNewDocIds> doc_id_map,
                                           const Schema& schema,
                                           InvertedIndexSerializer& serializer) {
    // Sized once (growing by doubling would hold up to three times its bytes at a time, at the
    // moment the segment writer's budget is already spent), and in pages of its own: freed, a
    // list of megabytes from the allocator would raise its threshold for keeping freed memory
    // in the thread's arena, which every later segment of that thread would then pay for.
    using Entry = TermHashMap::Entry;
    static_assert(std::is_trivially_copyable_v<Entry> && std::is_trivially_destructible_v<Entry>);
    const size_t num_terms = context.term_index.len();
    AnonymousPages term_pages(std::max<size_t>(num_terms, 1) * sizeof(Entry));
    const std::span<Entry> terms(reinterpret_cast<Entry*>(term_pages.data()), num_terms);
    std::uninitialized_copy(context.term_index.begin(), context.term_index.end(), terms.begin());
    std::sort(terms.begin(), terms.end(), key_less);
    TermOrdinalMaps term_ordinals;
    const std::span<const TermHashMap::Entry> all(terms);
    size_t run_start = 0;
    while (run_start < all.size()) {
        const uint32_t field_id = field_id_of(all[run_start].key);
        size_t run_end = run_start + 1;
        while (run_end < all.size() && field_id_of(all[run_end].key) == field_id) {
            ++run_end;
        }
        const TermEntries run = all.subspan(run_start, run_end - run_start);
        const Field field(field_id);
        const Type value_type = schema.get_field_entry(field).field_type().value_type();
        if (value_type == Type::Str || value_type == Type::Facet) {
            auto& ordinals = term_ordinals[field];
            ordinals.reserve(run.size());
            for (size_t ord = 0; ord < run.size(); ++ord) {
                ordinals.emplace(run[ord].term_id, ord);
            }
        }
        const PostingsWriter& writer = writers.get_for_field(field);
        std::optional<FieldNormReader> fieldnorm_reader =
            QX_TRY(fieldnorm_readers.get_field(field));
        FieldSerializer field_serializer = QX_TRY(
            serializer.new_field(field, writer.total_num_tokens(), std::move(fieldnorm_reader)));
        QX_TRY(writer.serialize(run, doc_id_map, context, field_serializer));
        QX_TRY(std::move(field_serializer).close());
        run_start = run_end;
    }
    return term_ordinals;
}

}  // namespace quarrix
