// Document store throughput: writing, fetching documents by id (cold and cached blocks) and
// walking every document raw, for the none and lz4 compressors. Prints one line per figure.
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/common/memory_file_testing.h"
#include "engine/store/reader.h"
#include "engine/store/writer.h"

namespace {

using namespace quarrix;
using Clock = std::chrono::steady_clock;

// File-record-like documents: a path, a name and some text, 200 to 2,000 bytes.
std::vector<std::string> make_documents(size_t count) {
    // The fixed seed gives the same documents on every run, so figures from separate runs can be
    // compared.
    std::mt19937 random(7);
    const std::string words[] = {"report", "invoice", "draft", "notes",   "photo", "budget",
                                 "2023",   "final",   "copy",  "meeting", "plan",  "summary"};
    std::vector<std::string> documents;
    for (size_t i = 0; i < count; ++i) {
        std::string document =
            fmt::format("/Users/someone/Documents/folder{}/file{}.txt", i % 97, i);
        // The target is 200 to 1,999 bytes, and the loop stops at the first word that reaches it.
        // A document may therefore end slightly over: with a target of 200, one at 199 bytes that
        // gains " invoice" ends at 207.
        const size_t size = 200 + random() % 1800;
        while (document.size() < size) {
            document += ' ';
            document += words[random() % std::size(words)];
        }
        documents.push_back(std::move(document));
    }
    return documents;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void run(Compressor compressor, const std::vector<std::string>& documents) {
    uint64_t raw_bytes = 0;
    for (const std::string& document : documents) {
        raw_bytes += document.size();
    }
    MemoryFile memory_file;
    // The clock starts before the writer exists and is read again only after close(), so the write
    // figure also covers whatever work is left until closing.
    Clock::time_point start = Clock::now();
    StoreWriter writer(std::make_unique<MemoryFileWriter>(memory_file), compressor);
    for (const std::string& document : documents) {
        if (!writer.store_bytes(as_bytes(document))) {
            fmt::print("store failed\n");
            return;
        }
    }
    if (!std::move(writer).close()) {
        fmt::print("close failed\n");
        return;
    }
    const std::vector<uint8_t>& file = memory_file.bytes;
    const double write_seconds = seconds_since(start);
    const std::string name(compressor_name(compressor));
    // Throughput is counted in raw bytes, not stored ones, so the rates of the two compressors
    // measure the same amount of work.
    fmt::print("{:5} write        {:8.1f} MB/s  ({} documents, {:.1f} MB raw, {:.1f} MB stored)\n",
               name, raw_bytes / write_seconds / 1e6, documents.size(), raw_bytes / 1e6,
               file.size() / 1e6);

    const StoreReader reader = StoreReader::open(FileSlice::from_vec(file)).value();
    std::mt19937 random(11);
    const size_t lookups = 200000;
    start = Clock::now();
    for (size_t i = 0; i < lookups; ++i) {
        // The modulo needs at least one document. The generator's own seed makes both compressors
        // look up the same ids in the same order.
        const DocId doc = static_cast<DocId>(random() % documents.size());
        if (!reader.get_document_bytes(doc)) {
            fmt::print("get failed\n");
            return;
        }
    }
    double seconds = seconds_since(start);
    // The counters are read before the next loop, so the hit rate covers the random lookups alone.
    fmt::print("{:5} random get   {:8.2f} us/doc  (cache hit rate {:.2f})\n", name,
               seconds / lookups * 1e6,
               static_cast<double>(reader.cache_hit_count()) /
                   static_cast<double>(reader.cache_hit_count() + reader.cache_miss_count()));

    // Neighbouring documents, as the hits of one search page tend to be.
    start = Clock::now();
    for (size_t i = 0; i < lookups; ++i) {
        // Ids come in runs of 20: i = 45 gives 40 + 5 = 45. The base wraps at the document count
        // but the offset of up to 19 is added afterwards, so the count must be a multiple of 20
        // for each id to exist, as 200,000 is.
        const DocId doc = static_cast<DocId>((i / 20) * 20 % documents.size() + i % 20);
        if (!reader.get_document_bytes(doc)) {
            fmt::print("get failed\n");
            return;
        }
    }
    seconds = seconds_since(start);
    fmt::print("{:5} nearby get   {:8.2f} us/doc\n", name, seconds / lookups * 1e6);

    start = Clock::now();
    RawDocIter iter = reader.iter_raw(std::nullopt);
    uint64_t walked = 0;
    // Two layers are tested: an empty optional ends the walk, while a present item may still hold
    // an error and has to be checked before it is dereferenced.
    while (std::optional<Result<OwnedBytes>> item = iter.next()) {
        if (!*item) {
            fmt::print("iter_raw failed\n");
            return;
        }
        walked += (*item)->len();
    }
    seconds = seconds_since(start);
    fmt::print("{:5} iter_raw     {:8.1f} MB/s\n", name, walked / seconds / 1e6);
}

}  // namespace

int main() {
    const std::vector<std::string> documents = make_documents(200000);
    for (Compressor compressor : {Compressor::None, Compressor::Lz4}) {
        run(compressor, documents);
    }
    return 0;
}
