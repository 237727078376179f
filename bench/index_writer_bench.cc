// Bulk indexing through the index writer (a generated corpus of Zipf-distributed words, one
// text field with positions and one stored field, 4 threads, 256 MB) and the latency of a
// durable commit of 100 small documents added to the large index.
//   index_writer_bench [documents, default 1000000] [commit rounds, default 200]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "engine/indexer/index_writer.h"

#include "bench/index_folder.h"
#include "bench/zipf_words.h"

namespace {

using Clock = std::chrono::steady_clock;
using quarrix::Document;
using quarrix::Field;
using quarrix::Value;

// The word ranks are drawn from this many distinct words, while the number of documents comes from
// the command line, so a larger run repeats the same vocabulary more often.
constexpr size_t VOCABULARY = 100'000;
constexpr size_t WORDS_PER_DOC = 100;
// Number of threads that feed the writer. The writer's own thread count is the separate literal 4
// in run, so changing one leaves the other as it is.
constexpr size_t PRODUCERS = 4;

using bench::word;
using bench::Zipf;

// Takes the generator by reference, so successive calls continue one random sequence and give
// different bodies. The fields are addressed by number, so 0 and 1 must match the order of the
// schema that run creates the index with.
Document make_doc(const Zipf& zipf, std::mt19937_64& rng, uint64_t number, size_t words) {
    std::string body;
    for (size_t i = 0; i < words; ++i) {
        if (i > 0) {
            body.push_back(' ');
        }
        body += word(zipf.draw(rng));
    }
    Document doc;
    doc.add_field_value(Field(0), Value::str(std::move(body)));
    doc.add_field_value(Field(1), Value::str(fmt::format("/home/user/files/{}.txt", number)));
    return doc;
}

// Linux reports ru_maxrss in units of 1024 bytes, hence the single division. It is the highest
// value since the process started, so it includes the generated corpus and does not fall when
// memory is released.
double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run(const std::filesystem::path& folder, size_t num_docs, size_t commit_rounds) {
    const Zipf zipf(VOCABULARY);
    const quarrix::Index index =
        quarrix::Index::create_in_dir(folder, bench::body_and_path_schema()).value();
    quarrix::IndexWriter writer = quarrix::writer_with_num_threads(index, 4, 256'000'000).value();

    // Documents are generated ahead so that the timing covers indexing alone.
    std::vector<std::vector<Document>> corpus(PRODUCERS);
    size_t text_bytes = 0;
    for (size_t p = 0; p < PRODUCERS; ++p) {
        // Fixed seeds 1 to 4 start every run from the same random sequences, and give each
        // producer a different one.
        std::mt19937_64 rng(p + 1);
        // Producers take every fourth number, so each number lands in exactly one list. With 10
        // documents, producer 0 gets 0, 4 and 8, and producer 3 gets 3 and 7.
        for (size_t i = p; i < num_docs; i += PRODUCERS) {
            corpus[p].push_back(make_doc(zipf, rng, i, WORDS_PER_DOC));
            text_bytes += corpus[p].back().get_first(Field(0))->as_str()->size();
        }
    }

    const Clock::time_point start = Clock::now();
    std::vector<std::thread> producers;
    for (size_t p = 0; p < PRODUCERS; ++p) {
        // The index p is copied because the loop moves on while the thread runs. The rest is
        // captured by reference, which holds because the threads are joined below. Each thread
        // touches only its own list, but all of them call add_document on the one writer.
        producers.emplace_back([&, p] {
            for (Document& doc : corpus[p]) {
                (void)writer.add_document(std::move(doc)).value();
            }
        });
    }
    // Every document must have been handed over before the commit, and the commit counts towards
    // the measured time.
    for (std::thread& producer : producers) {
        producer.join();
    }
    (void)writer.commit().value();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    corpus.clear();
    fmt::print("bulk: {} documents, {:.1f} MB of text in {:.2f} s\n", num_docs,
               static_cast<double>(text_bytes) / 1e6, seconds);
    fmt::print("bulk: {:.0f} documents/s, {:.1f} MB of text/s\n",
               static_cast<double>(num_docs) / seconds,
               static_cast<double>(text_bytes) / 1e6 / seconds);
    fmt::print("bulk: peak memory {:.0f} MB, index size {:.1f} MB\n", peak_rss_mb(),
               static_cast<double>(bench::folder_size(folder)) / 1e6);

    std::mt19937_64 rng(99);
    std::vector<double> latencies_ms;
    for (size_t round = 0; round < commit_rounds; ++round) {
        std::vector<Document> small;
        for (size_t i = 0; i < 100; ++i) {
            // Numbers go on after the bulk ones, so paths stay distinct: with 1,000,000 documents,
            // round 2 starts at 1,000,200.
            small.push_back(make_doc(zipf, rng, num_docs + round * 100 + i, 5));
        }
        // Started after the small documents are built, so the latency covers adding them and the
        // commit, not generating them.
        const Clock::time_point begin = Clock::now();
        for (Document& doc : small) {
            (void)writer.add_document(std::move(doc)).value();
        }
        (void)writer.commit().value();
        latencies_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    // With zero rounds there is no percentile to take, and size() - 1 would wrap around.
    if (!latencies_ms.empty()) {
        std::sort(latencies_ms.begin(), latencies_ms.end());
        // Picks from the sorted list by position: of 200 latencies, 0.5 gives index 100 and 0.99
        // gives index 198. The upper bound keeps a q of 1 inside the list.
        const auto at = [&](double q) {
            return latencies_ms[std::min(latencies_ms.size() - 1,
                                         static_cast<size_t>(q * latencies_ms.size()))];
        };
        fmt::print("commit of 100 documents: p50 {:.2f} ms, p99 {:.2f} ms over {} rounds\n",
                   at(0.5), at(0.99), latencies_ms.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const size_t num_docs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const size_t commit_rounds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
    // mkdtemp overwrites the six X characters in place, so the text must be writable and
    // afterwards holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrix-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        fmt::print(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder(pattern);
    // The index and its writer are locals of run, so they are destroyed before the folder is
    // removed.
    run(folder, num_docs, commit_rounds);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
