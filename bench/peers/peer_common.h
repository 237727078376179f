// What every C++ program of the peer benchmark shares: reading the corpus and the query file,
// the plain tokenizer for engines that take words rather than text, the timing of query
// classes and the machine-readable report the driver collects.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace peers {

struct Doc {
    std::string id;
    std::string body;
};

// One line of the query file: its class, its operator ("term", "and", "or", "phrase") and
// its words.
struct BenchQuery {
    std::string query_class;
    std::string op;
    std::vector<std::string> words;
};

struct Options {
    std::filesystem::path docs;
    std::filesystem::path queries;
    std::filesystem::path index_dir;
    size_t limit = SIZE_MAX;
    std::vector<size_t> threads{1, 4};
    size_t heap_mb = 1024;
    // Every build merged into one segment once its own merges are done, for comparing
    // indexes of the same segment count; engines without a merge ignore it.
    bool one_segment = false;
};

// --docs FILE --queries FILE --index DIR [--limit N] [--threads 1,4] [--heap-mb N]
// [--one-segment 0|1]; prints the usage and exits on anything else.
Options parse_options(int argc, char** argv);

// What every program reads first.
struct Inputs {
    Options options;
    std::vector<Doc> docs;
    std::vector<BenchQuery> queries;
};

Inputs read_inputs(int argc, char** argv);
// The queries of every other op, for an engine that cannot run this one.
std::vector<BenchQuery> without_op(const std::vector<BenchQuery>& queries, std::string_view op);

// The report's opening figures: the engine, the corpus's size, the builds and the size of the
// index they left in `index_dir`, in all and by file kind.
nlohmann::ordered_json start_report(std::string_view engine,
                                    const std::vector<Doc>& docs,
                                    nlohmann::ordered_json builds,
                                    const std::filesystem::path& index_dir);

// Adds the count of every document and its median latency over 20 rounds.
void add_count_all(nlohmann::ordered_json& report, const std::function<uint64_t()>& count);

// The first `limit` documents of the JSONL corpus.
std::vector<Doc> read_docs(const std::filesystem::path& path, size_t limit);
std::vector<BenchQuery> read_queries(const std::filesystem::path& path);
uint64_t text_bytes(const std::vector<Doc>& docs);

// Lower-cased runs of ASCII letters and digits: the corpora are ASCII.
std::vector<std::string> plain_words(std::string_view text);

double seconds_since(std::chrono::steady_clock::time_point start);

// Each document number in [0, docs) goes to thread `number % threads`, each thread feeding
// its documents in order to `add`; returns once every thread is done.
void feed_in_threads(size_t docs, size_t threads, const std::function<void(size_t)>& add);

struct Latency {
    double median_us = 0;
    double p99_us = 0;
};

struct Timed {
    Latency latency;
    // What `run` returned, summed over the queries.
    uint64_t total = 0;
};

// Runs every query once, measured.
Timed time_each(const std::vector<const BenchQuery*>& queries,
                const std::function<uint64_t(const BenchQuery&)>& run);

// Runs every query once unmeasured (warm caches), then once measured.
Latency measure(const std::vector<const BenchQuery*>& queries,
                const std::function<void(const BenchQuery&)>& run);

// Runs `run` `rounds` times unmeasured, then `rounds` times measured.
Latency measure_repeated(size_t rounds, const std::function<void()>& run);

// How each query class is run: top 10 by BM25 (returning how many came back) and the count of
// all matches; both totals per class are compared between engines by the driver.
struct Runner {
    std::function<uint64_t(const BenchQuery&)> top10;
    std::function<uint64_t(const BenchQuery&)> count;
};

// One unmeasured pass over every query, then the classes in their order of first appearance,
// each as a JSON object with its figures.
nlohmann::ordered_json run_classes(const std::vector<BenchQuery>& queries, const Runner& runner);

// The queries of one class, in file order.
std::vector<const BenchQuery*> of_class(const std::vector<BenchQuery>& queries,
                                        std::string_view query_class);

}  // namespace peers
