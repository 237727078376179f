// The document-store reader over arbitrary bytes: the `.store` body, its footer included.
#include <string>

#include "engine/common/bitset.h"
#include "engine/common/datetime.h"
#include "engine/common/guard_page_testing.h"
#include "engine/common/memory_file_testing.h"
#include "engine/schema/facet.h"
#include "engine/store/reader.h"
#include "engine/store/writer.h"
#include "engine/tokenizer/pre_tokenized.h"

#include "fuzz/fuzz_targets.h"
#include "fuzz/target_list.h"
#include "tests/support/damage.h"

namespace quarrix::fuzz {
namespace {

// Bounds each pass over a store, because a damaged one may claim any number of documents.
constexpr DocId MAX_DOCS_READ = 256;

// Stores naming a compressor this build lacks fail every block read with its own message.
bool is_missing_compressor(const StoreReader& reader, const QuarrixError& error) {
    // The compressor alone is not enough: the error must also be an I/O error of kind Other, so
    // that different failures in such a store are still judged by the usual rules.
    return (reader.compressor() == Compressor::Brotli ||
            reader.compressor() == Compressor::Snappy) &&
           error.kind() == QuarrixError::Kind::IoError &&
           error.io_error().kind() == IoErrorKind::Other;
}

void expect_read_error(const StoreReader& reader, const QuarrixError& error, DocId doc) {
    // The message is compared whole, number included, so a lookup past the end passes only if it
    // names the id that was handed in as `doc`.
    const bool past_end = error.kind() == QuarrixError::Kind::InvalidArgument &&
                          error.text() == "Failed to lookup Doc #" + std::to_string(doc) + ".";
    if (!past_end && !robustness::is_damage_error(error) && !is_missing_compressor(reader, error)) {
        fault("reading doc " + std::to_string(doc) + " failed with " + error.display());
    }
}

// Every eighth document of the first `max_value`: the others count as deleted, which merges
// skip.
ReadOnlyBitSet every_eighth(uint32_t max_value) {
    BitSet set = BitSet::with_max_value(max_value);
    // A max_value of 20 sets 0, 8 and 16; zero leaves the set empty.
    for (uint32_t doc = 0; doc < max_value; doc += 8) {
        set.insert(doc);
    }
    VecWriter out;
    if (!set.serialize(out)) {
        fault("serializing a bit set failed");
    }
    // The read-only form is opened from serialized bytes, so the set goes through its own format
    // first. A failure here is a fault, as these bytes do not come from the input.
    auto opened = ReadOnlyBitSet::open(OwnedBytes::from_vec(out.take()));
    if (!opened) {
        fault("a serialized bit set does not open: " + opened.error().display());
    }
    return *std::move(opened);
}

template <class Iter>
void drain(const StoreReader& reader, Iter iter) {
    // Counts errors as well as documents, so an iterator that keeps giving errors still stops
    // after MAX_DOCS_READ rounds.
    for (DocId read = 0; read < MAX_DOCS_READ; ++read) {
        auto item = iter.next();
        if (!item) {
            return;
        }
        if (!item->has_value()) {
            expect_read_error(reader, item->error(), read);
        }
    }
}

// Builds the same document for the same arguments, which keeps the seeds reproducible. Together
// the fields cover many value types, so that reading whole documents reaches many decoders.
Document record(size_t i, size_t text_len) {
    Document document;
    document.add_field_value(Field(0), Value::str("/home/someone/file" + std::to_string(i)));
    document.add_field_value(Field(1), Value::u64(1000 + i));
    document.add_field_value(Field(2), Value::i64(-static_cast<int64_t>(i)));
    document.add_field_value(Field(3), Value::f64(0.5 * static_cast<double>(i)));
    document.add_field_value(Field(4),
                             Value::date(*datetime_from_timestamp_secs(1700000000 + int64_t(i))));
    document.add_field_value(Field(5), Value::facet(*Facet::from_text("/kind/pdf")));
    document.add_field_value(Field(6), Value::bytes(std::vector<uint8_t>{0, 1, 0xFF}));
    std::string text;
    // Adds words until the length is reached, so the text can run over by part of a word. For i =
    // 0 and a length of 20 it adds "word0 ", "word42 " and "word91 ", which is 6 + 7 + 7 = 20
    // characters; a length of 0 leaves it empty.
    while (text.size() < text_len) {
        text += "word" + std::to_string((text.size() * 7 + i) % 97) + ' ';
    }
    document.add_field_value(Field(7), Value::str(text));
    // Records 0, 4, 8 and so on also carry the JSON and pre-tokenized fields, so one store mixes
    // documents with and without them.
    if (i % 4 == 0) {
        JsonObject attributes;
        attributes["pages"] = i;
        attributes["ratio"] = 1.5;
        attributes["tags"] = nlohmann::json::array({"a", "b"});
        attributes["author"] = nlohmann::json::object({{"name", "someone"}});
        document.add_field_value(Field(8), Value::json_object(std::move(attributes)));
        document.add_field_value(
            Field(9), Value::pre_tok_str(PreTokenizedString{
                          "two words", {Token{0, 3, 0, "two", 1}, Token{4, 9, 1, "words", 1}}}));
    }
    return document;
}

std::vector<uint8_t> write_store(Compressor compressor, size_t count, size_t text_len) {
    MemoryFile file;
    StoreWriter writer(std::make_unique<MemoryFileWriter>(file), compressor);
    for (size_t i = 0; i < count; ++i) {
        if (!writer.store(record(i, text_len))) {
            fault("storing a document failed");
        }
    }
    // The bytes are taken from `file` only after the close, which finishes the store. `file` is
    // declared before the writer, so it outlives it.
    if (!std::move(writer).close()) {
        fault("closing a store failed");
    }
    return file.bytes;
}

}  // namespace

bool run_doc_store(Bytes input) {
    const auto opened = StoreReader::open(FileSlice::from_bytes(
        guarded_bytes(std::vector<uint8_t>(input.begin(), input.end()), true)));
    if (!opened) {
        if (!robustness::is_damage_error(opened.error())) {
            fault("opening a store failed with " + opened.error().display());
        }
        return false;
    }
    const StoreReader& reader = *opened;
    DocId num_docs = 0;
    // The number of documents is learned from the checkpoints: each one replaces num_docs with its
    // own end, so the last one read decides. An error ends the walk and keeps the count so far;
    // with no checkpoint it stays 0.
    LayerCursor checkpoints = reader.block_checkpoints();
    while (const auto checkpoint = checkpoints.next()) {
        if (!checkpoint->has_value()) {
            expect_read_error(reader, checkpoint->error(), 0);
            break;
        }
        num_docs = (*checkpoint)->doc_end;
    }
    // Decoding is the slow part: every document's bytes, but only some documents whole.
    for (DocId doc = 0; doc < std::min(num_docs, MAX_DOCS_READ); ++doc) {
        if (const auto bytes = reader.get_document_bytes(doc); !bytes) {
            expect_read_error(reader, bytes.error(), doc);
        }
        // Of at most 256 documents, only ids 0, 16, 32 up to 240 are decoded whole, 16 in all.
        if (doc % 16 != 0) {
            continue;
        }
        if (const auto document = reader.get(doc); !document) {
            expect_read_error(reader, document.error(), doc);
        }
    }
    // Ids at and past the end, and the largest id there is. Getting bytes back is no fault here;
    // only the kind of error is checked.
    for (const DocId doc : {num_docs, num_docs + 1, DocId{UINT32_MAX}}) {
        if (const auto bytes = reader.get_document_bytes(doc); !bytes) {
            expect_read_error(reader, bytes.error(), doc);
        }
    }
    drain(reader, reader.iter_raw(std::nullopt));
    // The set is capped as well, so it never spans more than 256 ids, of which 32 are set.
    drain(reader, reader.iter(every_eighth(std::min(num_docs, MAX_DOCS_READ))));
    return true;
}

Seeds doc_store_seeds() {
    Seeds seeds;
    // A store without documents, whose checkpoint walk gives none.
    seeds.push_back(write_store(Compressor::None, 0, 0));
    seeds.push_back(write_store(Compressor::None, 3, 20));
    seeds.push_back(write_store(Compressor::Lz4, 5, 40));
    seeds.push_back(write_store(Compressor::Lz4, 60, 300));
    // Ten blocks: more checkpoints than one checkpoint block holds, so two layers.
    seeds.push_back(write_store(Compressor::Lz4, 20, 15000));
    return seeds;
}

}  // namespace quarrix::fuzz
