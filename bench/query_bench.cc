// Top-10 latency of every query class (one rare term, one very common term, two-term AND,
// two-term OR, five-term OR, two-word phrase) over a generated corpus: with the collector's
// block-max pruning, with every match scored, and counting every match. Prints median and p99
// per class.
//
//   query_bench [queries per class, default 100] [class to run alone] [pruned|exhaustive|count]
//
// With a class and a measure named, only that one runs (for profiles); the others print 0.
//
// The corpus (1 000 000 documents of 100 to 300 words drawn from a Zipf vocabulary of 100 000
// words, fixed seeds) is built once into "query_bench_corpus" beside the executable, or into
// $QUERY_BENCH_CORPUS, and reused by later runs.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "engine/collector/top_score_collector.h"
#include "engine/core/index.h"
#include "engine/core/index_meta.h"
#include "engine/core/index_reader_builder.h"
#include "engine/core/searcher.h"
#include "engine/indexer/segment_writer.h"
#include "engine/query/boolean_query.h"
#include "engine/query/phrase_query.h"
#include "engine/query/term_query.h"
#include "engine/reader/index_reader.h"

#include "bench/exhaustive_top.h"
#include "bench/zipf_words.h"

namespace {

using namespace quarrix;
using Clock = std::chrono::steady_clock;

// SEGMENTS times DOCS_PER_SEGMENT, 1 000 000, is also how open_corpus recognizes a finished
// corpus. Changing the word counts, the vocabulary or the seeds leaves that product as it was, so
// the corpus folder must be deleted by hand for such a change to take effect.
constexpr size_t SEGMENTS = 8;
constexpr size_t DOCS_PER_SEGMENT = 125'000;
constexpr size_t VOCABULARY = 100'000;
constexpr size_t MIN_WORDS = 100;
constexpr size_t MAX_WORDS = 300;
constexpr size_t BUILD_THREADS = 4;
// Field numbers follow the order in which bench_schema adds fields, so the body has to stay the
// first one.
const Field BODY{0};

using bench::word;
using bench::Zipf;

// Positions are recorded because the phrase class needs them.
Schema bench_schema() {
    SchemaBuilder builder;
    builder.add_text_field(
        "body", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true}, false});
    return std::move(builder).build();
}

// The environment variable wins. Otherwise the folder sits beside the executable, found through
// the /proc link to the running program, or in the current directory if that link cannot be read.
std::filesystem::path corpus_folder() {
    if (const char* from_env = std::getenv("QUERY_BENCH_CORPUS")) {
        return from_env;
    }
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::current_path() : exe.parent_path()) / "query_bench_corpus";
}

// Fills one segment. Its content depends only on `s` and the constants, not on which thread runs
// it or when, so every build gives the same corpus.
Segment write_segment(Segment segment, const Schema& schema, const Zipf& zipf, size_t s) {
    // All words are made up front, indexed by rank, so that each draw below costs a lookup and not
    // the making of a string.
    const std::vector<std::string> words = [] {
        std::vector<std::string> all;
        for (size_t r = 0; r < VOCABULARY; ++r) {
            all.push_back(word(r));
        }
        return all;
    }();
    std::mt19937_64 rng(2026 + s);
    std::uniform_int_distribution<size_t> length(MIN_WORDS, MAX_WORDS);
    auto writer = SegmentWriter::for_segment(400'000'000, segment, schema).value();
    // Each segment has its own range of stamps: segment 2 starts at 250 000. Together they run
    // from 0 to 999 999, below the stamp build_corpus puts in the meta.
    const Opstamp first = s * DOCS_PER_SEGMENT;
    for (size_t d = 0; d < DOCS_PER_SEGMENT; ++d) {
        std::string text;
        const size_t n = length(rng);
        for (size_t w = 0; w < n; ++w) {
            text += words[zipf.draw(rng)];
            text.push_back(' ');
        }
        Document doc;
        doc.add_field_value(BODY, Value::str(std::move(text)));
        (void)writer.add_document(AddOperation{first + d, std::move(doc)}).value();
    }
    // Read before finalize, which consumes the writer; the returned segment needs the count for
    // its meta.
    const DocId max_doc = writer.max_doc();
    (void)std::move(writer).finalize().value();
    return segment.with_max_doc(max_doc);
}

void build_corpus(const std::filesystem::path& folder) {
    const auto start = Clock::now();
    // Whatever the folder holds is deleted, so QUERY_BENCH_CORPUS must name a folder used for
    // nothing else.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const Schema schema = bench_schema();
    const Index index = Index::create_in_dir(folder, schema).value();
    const Zipf zipf(VOCABULARY);
    std::vector<std::optional<Segment>> segments;
    for (size_t s = 0; s < SEGMENTS; ++s) {
        segments.emplace_back(index.new_segment());
    }
    // Empty slots, one per segment, let threads finish in any order while the meta still lists the
    // segments by number.
    std::vector<std::optional<Segment>> written(SEGMENTS);
    {
        // The threads join when this vector is destroyed at the end of the block, so every slot is
        // filled before the meta is put together.
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < BUILD_THREADS; ++t) {
            threads.emplace_back([&, t] {
                // Thread 1 takes segments 1 and 5, thread 2 takes 2 and 6. No two threads touch
                // the same slot, so no lock is needed.
                for (size_t s = t; s < SEGMENTS; s += BUILD_THREADS) {
                    written[s].emplace(write_segment(*segments[s], schema, zipf, s));
                }
            });
        }
    }
    // No index writer commits these segments, so the meta is put together by hand. It is saved
    // last, once all the files it names are written.
    IndexMeta meta;
    meta.schema = schema;
    for (const std::optional<Segment>& segment : written) {
        meta.segments.push_back(segment->meta());
    }
    meta.opstamp = SEGMENTS * DOCS_PER_SEGMENT;
    (void)save_metas(meta, index.directory()).value();
    fmt::print("built the corpus in {:.1f} s\n",
               std::chrono::duration<double>(Clock::now() - start).count());
}

// Reuses the stored corpus when it opens and holds the expected number of documents. A missing,
// unreadable or incomplete one falls through to a full rebuild, after which any failure is final.
IndexReader open_corpus() {
    const std::filesystem::path folder = corpus_folder();
    if (Result<Index> index = Index::open_in_dir(folder)) {
        Result<IndexReader> reader =
            index->reader_builder().with_reload_mode(ReaderReloadMode::ManualReload).try_into();
        if (reader && reader->searcher()->num_docs() == SEGMENTS * DOCS_PER_SEGMENT) {
            return std::move(*reader);
        }
    }
    fmt::print("building the corpus in {}\n", folder.string());
    build_corpus(folder);
    Index index = Index::open_in_dir(folder).value();
    return index.reader_builder()
        .with_reload_mode(ReaderReloadMode::ManualReload)
        .try_into()
        .value();
}

// The weight is made once for the whole searcher and then asked for each segment's count. Segments
// share no documents, so the counts simply add up.
uint64_t count_all(const Query& query, const Searcher& searcher) {
    const std::unique_ptr<Weight> weight = query.weight(searcher, false).value();
    uint64_t count = 0;
    for (const SegmentReader& reader : searcher.segment_readers()) {
        count += weight->count(reader).value();
    }
    return count;
}

// Takes a rank, not a word: lower ranks are the more frequent words of the corpus. Only
// frequencies are asked for, as positions matter to phrases alone.
std::unique_ptr<Query> term_query(size_t rank) {
    return std::make_unique<TermQuery>(Term::from_field_text(BODY, word(rank)),
                                       IndexRecordOption::Freq);
}

// `make` draws one random query from the generator it is given, so the generator's seed fixes the
// whole series.
struct QueryClass {
    std::string_view name;
    std::function<std::unique_ptr<Query>(std::mt19937_64&)> make;
};

// `to` is excluded: the standard distribution includes both its ends, hence the minus one. `from`
// must be less than `to`.
size_t rank_in(std::mt19937_64& rng, size_t from, size_t to) {
    return std::uniform_int_distribution<size_t>(from, to - 1)(rng);
}

// Each clause draws its rank independently, so a query may hold the same word twice. Must makes it
// an AND, Should an OR.
std::unique_ptr<Query> boolean_of(
    std::mt19937_64& rng, size_t terms, Occur occur, size_t from = 20, size_t to = 2000) {
    std::vector<std::pair<Occur, std::unique_ptr<Query>>> clauses;
    for (size_t t = 0; t < terms; ++t) {
        clauses.emplace_back(occur, term_query(rank_in(rng, from, to)));
    }
    return std::make_unique<BooleanQuery>(std::move(clauses));
}

std::vector<QueryClass> query_classes() {
    // A rank r occurs in a document of 200 words with probability about 200 / (12.1 r): the
    // rare terms are in 300 to 3300 documents, the common ones in most of them; boolean terms
    // are of rank 20 to 2000 (1% to 56% of the documents), those of "common AND" below 50.
    return {
        {"rare term", [](auto& rng) { return term_query(rank_in(rng, 5000, 50'000)); }},
        {"common term", [](auto& rng) { return term_query(rank_in(rng, 0, 10)); }},
        {"two-term AND", [](auto& rng) { return boolean_of(rng, 2, Occur::Must); }},
        {"common AND", [](auto& rng) { return boolean_of(rng, 2, Occur::Must, 0, 50); }},
        {"two-term OR", [](auto& rng) { return boolean_of(rng, 2, Occur::Should); }},
        {"five-term OR", [](auto& rng) { return boolean_of(rng, 5, Occur::Should); }},
        {"phrase",
         [](auto& rng) {
             // The offsets 0 and 1 demand adjacent words. Both are very frequent because a pair is
             // far rarer than its words: at rank 25 each has a share of about 1 in 300, so a given
             // pair turns up in only some 2000 of the million documents.
             std::vector<PhraseTerm> terms;
             terms.emplace_back(0, Term::from_field_text(BODY, word(rank_in(rng, 0, 50))));
             terms.emplace_back(1, Term::from_field_text(BODY, word(rank_in(rng, 0, 50))));
             return PhraseQuery::new_with_offset(std::move(terms)).box_clone();
         }},
    };
}

struct Latency {
    double median;
    double p99;
};

// Times each query on its own, in microseconds, and sorts the times to pick the two figures. It
// needs at least one query, which main ensures by refusing a count of zero.
template <class Run>
Latency latency(const std::vector<std::unique_ptr<Query>>& queries, Run&& run) {
    std::vector<double> micros;
    for (const auto& query : queries) {
        const auto start = Clock::now();
        run(*query);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    // With 100 queries these are entries 50 and 99, so the p99 is the slowest query; with 200 it
    // is entry 198, the second slowest.
    return {micros[micros.size() / 2],
            micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
}

}  // namespace

int main(int argc, char** argv) {
    // strtoull gives 0 for text that is no number, which then ends in the usage message like a
    // plain 0.
    const size_t per_class = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
    const std::string_view only = argc > 2 ? argv[2] : "";
    const std::string_view measure = argc > 3 ? argv[3] : "";
    // With no measure named, all three run.
    const auto measured = [&](std::string_view name) { return measure.empty() || measure == name; };
    if (per_class == 0) {
        fmt::print(stderr, "usage: query_bench [queries per class] [class] [measure]\n");
        return 1;
    }
    IndexReader reader = open_corpus();
    // The searcher below is a reference into this lease, which must stay in scope as long as
    // queries run.
    const auto leased = reader.searcher();
    const Searcher& searcher = *leased;
    fmt::print(
        "{} segments of {} documents of {} to {} words (Zipf over {}), {} queries per "
        "class, one thread\n",
        SEGMENTS, DOCS_PER_SEGMENT, MIN_WORDS, MAX_WORDS, VOCABULARY, per_class);
    fmt::print("{:<13} {:>21} {:>21} {:>21} {:>8}\n", "", "pruned top-10 (us)", "exhaustive top-10",
               "count all", "gain");
    fmt::print("{:<13} {:>10} {:>10} {:>10} {:>10} {:>10} {:>10} {:>8}\n", "class", "median", "p99",
               "median", "p99", "median", "p99", "median");
    uint64_t seed = 7;
    for (const QueryClass& query_class : query_classes()) {
        // A seed per class keeps each class's queries when classes are added or left out.
        std::mt19937_64 rng(seed++);
        std::vector<std::unique_ptr<Query>> queries;
        for (size_t q = 0; q < per_class; ++q) {
            queries.push_back(query_class.make(rng));
        }
        // The skip comes after the seed has moved on, so a class run alone gets the same queries
        // as in a full run.
        if (!only.empty() && only != query_class.name) {
            continue;
        }
        const auto run_pruned = [&](const Query& query) {
            (void)searcher
                .search_with_executor(query, TopDocs::with_limit(10), Executor::single_thread())
                .value();
        };
        const auto run_exhaustive = [&](const Query& query) {
            bench::exhaustive_top10(query, searcher);
        };
        const auto run_count = [&](const Query& query) { (void)count_all(query, searcher); };
        // Zeros stand for the measures that are not run.
        Latency pruned{0, 0};
        Latency full{0, 0};
        Latency counted{0, 0};
        // Each measure runs twice and the second run counts: the first maps the pages of the
        // postings it reads.
        for (int round = 0; round < 2; ++round) {
            if (measured("pruned")) {
                pruned = latency(queries, run_pruned);
            }
            if (measured("exhaustive")) {
                full = latency(queries, run_exhaustive);
            }
            if (measured("count")) {
                counted = latency(queries, run_count);
            }
        }
        // The gain is the exhaustive median over the pruned one: 900 us against 300 us prints
        // 3.0x. It means something only when both were measured.
        fmt::print("{:<13} {:>10.1f} {:>10.1f} {:>10.1f} {:>10.1f} {:>10.1f} {:>10.1f} {:>7.1f}x\n",
                   query_class.name, pruned.median, pruned.p99, full.median, full.p99,
                   counted.median, counted.p99, full.median / pruned.median);
    }
    return 0;
}
