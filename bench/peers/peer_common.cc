/*
 * Reads a corpus and a query file, times searches over them and gathers the figures in a JSON
 * report. The command line is parsed first, then both files are loaded; the report is started once
 * an index is on disk, and counts and per-class timings are added to it. Latencies all come from
 * one timing loop, which the other measuring functions wrap. Bad input ends the process instead of
 * returning an error, with status 2 for the command line and 1 for the files. Selected queries are
 * pointers into the caller's vector, which must outlive them unchanged.
 */
#include "bench/peers/peer_common.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/index_folder.h"

namespace peers {

namespace {

// Never returns, so callers need no return or fallback value after it.
[[noreturn]] void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s --docs FILE --queries FILE --index DIR [--limit N] "
                 "[--threads 1,4] [--heap-mb N] [--one-segment 0|1]\n",
                 program);
    std::exit(2);
}

// "1,4" gives 1 and 4. An item that is not a number becomes 0, and an empty text gives an empty
// list, which parse_options rejects.
std::vector<size_t> parse_list(const std::string& text) {
    std::vector<size_t> values;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        values.push_back(std::strtoull(item.c_str(), nullptr, 10));
    }
    return values;
}

// Empty parts between separators are kept, but a separator at the very end adds none: "a", tab,
// "b", tab gives two parts. A query line with an empty last field therefore fails the check for
// three fields.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::stringstream stream(text);
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        // Every flag takes a value, so a flag in last place is an error. The check must precede
        // the ++i below, which steps onto the value.
        if (i + 1 >= argc) {
            usage(argv[0]);
        }
        const std::string value = argv[++i];
        if (flag == "--docs") {
            options.docs = value;
        } else if (flag == "--queries") {
            options.queries = value;
        } else if (flag == "--index") {
            options.index_dir = value;
        } else if (flag == "--limit") {
            options.limit = std::strtoull(value.c_str(), nullptr, 10);
        } else if (flag == "--threads") {
            options.threads = parse_list(value);
        } else if (flag == "--heap-mb") {
            options.heap_mb = std::strtoull(value.c_str(), nullptr, 10);
        } else if (flag == "--one-segment") {
            // Anything but "0" switches this on, even "no".
            options.one_segment = value != "0";
        } else {
            usage(argv[0]);
        }
    }
    // The three paths have no usable default, while the other options keep the values Options
    // starts with.
    if (options.docs.empty() || options.queries.empty() || options.index_dir.empty() ||
        options.threads.empty()) {
        usage(argv[0]);
    }
    return options;
}

Inputs read_inputs(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    // Both files are read while options is still intact; it is moved from only in the return
    // below.
    std::vector<Doc> docs = read_docs(options.docs, options.limit);
    std::vector<BenchQuery> queries = read_queries(options.queries);
    return Inputs{std::move(options), std::move(docs), std::move(queries)};
}

// The folder is measured during this call, so the index must already be completely written.
nlohmann::ordered_json start_report(std::string_view engine,
                                    const std::vector<Doc>& docs,
                                    nlohmann::ordered_json builds,
                                    const std::filesystem::path& index_dir) {
    nlohmann::ordered_json report;
    report["engine"] = engine;
    report["docs"] = docs.size();
    report["text_bytes"] = text_bytes(docs);
    report["builds"] = std::move(builds);
    report["index_bytes"] = bench::folder_size(index_dir);
    // Starts as an object so that a folder without files is reported as {} and not as null.
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    for (const auto& [kind, bytes] : bench::folder_size_by_kind(index_dir)) {
        kinds[kind] = bytes;
    }
    report["index_files"] = std::move(kinds);
    return report;
}

// count runs 40 times, 20 to warm up and 20 timed, and the reported total is that of the last
// call.
void add_count_all(nlohmann::ordered_json& report, const std::function<uint64_t()>& count) {
    uint64_t all = 0;
    const Latency latency = measure_repeated(20, [&] { all = count(); });
    report["count_all"] = all;
    report["count_all_median_us"] = latency.median_us;
}

std::vector<Doc> read_docs(const std::filesystem::path& path, size_t limit) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<Doc> docs;
    std::string line;
    // The limit is tested first, so no line past it is read or checked.
    while (docs.size() < limit && std::getline(in, line)) {
        // The corpus is written by our own preparation step: a bad line is a broken cache.
        const nlohmann::json doc = nlohmann::json::parse(line, nullptr, false);
        if (doc.is_discarded() || !doc.contains("id") || !doc.contains("body")) {
            // Each accepted line adds exactly one document, so the size plus one is the number of
            // the current line.
            std::fprintf(stderr, "%s: line %zu is not a document\n", path.c_str(), docs.size() + 1);
            std::exit(1);
        }
        docs.push_back(Doc{doc["id"].get<std::string>(), doc["body"].get<std::string>()});
    }
    return docs;
}

std::vector<BenchQuery> read_queries(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<BenchQuery> queries;
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() != 3) {
            std::fprintf(stderr, "%s: bad query line '%s'\n", path.c_str(), line.c_str());
            std::exit(1);
        }
        queries.push_back(BenchQuery{fields[0], fields[1], split(fields[2], ' ')});
    }
    return queries;
}

// Counts bytes of the bodies alone; ids are left out, and a non-ASCII character counts as several.
uint64_t text_bytes(const std::vector<Doc>& docs) {
    uint64_t bytes = 0;
    for (const Doc& doc : docs) {
        bytes += doc.body.size();
    }
    return bytes;
}

// Splits on everything that is not a letter or digit and lowercases the rest: "It's C++20" gives
// it, s, c and 20. In the default C locale the bytes of non-ASCII characters also act as
// separators.
std::vector<std::string> plain_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        // The cast matters because isalnum is undefined for negative values, which bytes above 127
        // can be as plain char.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has unspecified content, so it is cleared before the next word.
            word.clear();
        }
    }
    // The last word has no separator after it to push it.
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Thread t adds t, t + threads and so on: with 10 documents and 4 threads, thread 1 adds 1, 5 and
// 9. add is called from several threads at once and must allow that. threads must be at least 1,
// or nothing is added. The jthreads join when the vector is destroyed, so all calls have finished
// on return.
void feed_in_threads(size_t docs, size_t threads, const std::function<void(size_t)>& add) {
    std::vector<std::jthread> feeders;
    for (size_t t = 0; t < threads; ++t) {
        feeders.emplace_back([&, t] {
            for (size_t number = t; number < docs; number += threads) {
                add(number);
            }
        });
    }
}

// Adds up what run returns and times each call. Of 200 sorted times, the median is index 100 and
// p99 index 198; for an even count that is the upper of the two middle values. Without queries the
// latency keeps its initial value.
Timed time_each(const std::vector<const BenchQuery*>& queries,
                const std::function<uint64_t(const BenchQuery&)>& run) {
    Timed timed;
    std::vector<double> micros;
    for (const BenchQuery* query : queries) {
        const auto start = std::chrono::steady_clock::now();
        timed.total += run(*query);
        micros.push_back(seconds_since(start) * 1e6);
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        timed.latency = {micros[micros.size() / 2],
                         micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
    }
    return timed;
}

// Goes through the list twice and keeps only the second pass, so run is called two times per query
// and must give the same work each time.
Latency measure(const std::vector<const BenchQuery*>& queries,
                const std::function<void(const BenchQuery&)>& run) {
    const auto figure = [&](const BenchQuery& query) -> uint64_t {
        run(query);
        return 0;
    };
    (void)time_each(queries, figure);
    return time_each(queries, figure).latency;
}

Latency measure_repeated(size_t rounds, const std::function<void()>& run) {
    // Empty queries serve as placeholders: only their number matters, since run takes no argument.
    const std::vector<BenchQuery> items(rounds);
    std::vector<const BenchQuery*> pointers;
    for (const BenchQuery& item : items) {
        pointers.push_back(&item);
    }
    return measure(pointers, [&](const BenchQuery&) { run(); });
}

// Returns pointers into queries in their original order, so a temporary vector must not be passed.
std::vector<const BenchQuery*> of_class(const std::vector<BenchQuery>& queries,
                                        std::string_view query_class) {
    std::vector<const BenchQuery*> selected;
    for (const BenchQuery& query : queries) {
        if (query.query_class == query_class) {
            selected.push_back(&query);
        }
    }
    return selected;
}

// Returns copies, so the result does not depend on the lifetime of the input.
std::vector<BenchQuery> without_op(const std::vector<BenchQuery>& queries, std::string_view op) {
    std::vector<BenchQuery> kept;
    for (const BenchQuery& query : queries) {
        if (query.op != op) {
            kept.push_back(query);
        }
    }
    return kept;
}

nlohmann::ordered_json run_classes(const std::vector<BenchQuery>& queries, const Runner& runner) {
    // Class names in order of first appearance, which is also their order in the report. Each
    // comes from a query, so no class below is empty.
    std::vector<std::string> names;
    for (const BenchQuery& query : queries) {
        if (std::find(names.begin(), names.end(), query.query_class) == names.end()) {
            names.push_back(query.query_class);
        }
    }
    // One whole pass first: every engine then answers from warm caches.
    for (const BenchQuery& query : queries) {
        runner.top10(query);
        runner.count(query);
    }
    nlohmann::ordered_json classes = nlohmann::ordered_json::array();
    for (const std::string& name : names) {
        const std::vector<const BenchQuery*> selected = of_class(queries, name);
        const Timed top10 = time_each(selected, runner.top10);
        const Timed count = time_each(selected, runner.count);
        // A list of pairs that each start with a string becomes a JSON object. hits and returned
        // are sums over the class, not per query.
        classes.push_back({{"name", name},
                           {"queries", selected.size()},
                           {"hits", count.total},
                           {"returned", top10.total},
                           {"top10_median_us", top10.latency.median_us},
                           {"top10_p99_us", top10.latency.p99_us},
                           {"count_median_us", count.latency.median_us},
                           {"count_p99_us", count.latency.p99_us}});
    }
    return classes;
}

}  // namespace peers
