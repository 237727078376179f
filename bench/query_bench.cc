// Top-10 latency of term and boolean queries over a generated corpus, with the collector's
// block-max pruning and with every match scored. Prints median and p99 per query class.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "engine/collector/top_score_collector.h"
#include "engine/core/index.h"
#include "engine/core/index_meta.h"
#include "engine/core/searcher.h"
#include "engine/indexer/segment_writer.h"
#include "engine/query/boolean_query.h"
#include "engine/query/term_query.h"

namespace {

using namespace quarrix;

constexpr size_t SEGMENTS = 4;
constexpr size_t DOCS_PER_SEGMENT = 50'000;
constexpr size_t VOCABULARY = 20'000;
constexpr size_t QUERIES_PER_CLASS = 200;

struct Corpus {
    std::filesystem::path folder;
    std::optional<Index> index;
    std::vector<SegmentReader> readers;
};

Corpus build_corpus() {
    Corpus corpus;
    corpus.folder = std::filesystem::temp_directory_path() /
                    fmt::format("quarrix_query_bench_{}", static_cast<long>(getpid()));
    std::filesystem::create_directories(corpus.folder);
    SchemaBuilder builder;
    builder.add_text_field("body",
                           TextOptions{TextFieldIndexing{IndexRecordOption::Freq, true}, false});
    const Schema schema = std::move(builder).build();
    const Field body{0};
    corpus.index.emplace(Index::create_in_dir(corpus.folder, schema).value());
    std::mt19937 rng(2026);
    std::vector<double> weights;
    for (size_t rank = 1; rank <= VOCABULARY; ++rank) {
        weights.push_back(1.0 / static_cast<double>(rank));
    }
    std::discrete_distribution<size_t> word(weights.begin(), weights.end());
    std::uniform_int_distribution<size_t> length(5, 120);
    IndexMeta meta;
    meta.schema = schema;
    Opstamp opstamp = 0;
    for (size_t s = 0; s < SEGMENTS; ++s) {
        Segment segment = corpus.index->new_segment();
        auto writer = SegmentWriter::for_segment(200'000'000, segment, schema).value();
        for (size_t d = 0; d < DOCS_PER_SEGMENT; ++d) {
            std::string text;
            const size_t words = length(rng);
            for (size_t w = 0; w < words; ++w) {
                text += fmt::format("w{} ", word(rng));
            }
            Document doc;
            doc.add_field_value(body, Value::str(text));
            (void)writer.add_document(AddOperation{opstamp++, std::move(doc)}).value();
        }
        const DocId max_doc = writer.max_doc();
        (void)std::move(writer).finalize().value();
        const Segment written = segment.with_max_doc(max_doc);
        meta.segments.push_back(written.meta());
        corpus.readers.push_back(SegmentReader::open(written).value());
    }
    meta.opstamp = opstamp;
    (void)save_metas(meta, corpus.index->directory()).value();
    return corpus;
}

// The top 10 of every match, scored one by one.
void exhaustive_top10(const Query& query, const Searcher& searcher) {
    const std::unique_ptr<Weight> weight = query.weight(searcher, true).value();
    for (const SegmentReader& reader : searcher.segment_readers()) {
        std::vector<Score> best;
        (void)weight
            ->for_each(reader,
                       [&](DocId, Score score) {
                           if (best.size() < 10) {
                               best.push_back(score);
                               std::push_heap(best.begin(), best.end(), std::greater<>());
                           } else if (score > best.front()) {
                               std::pop_heap(best.begin(), best.end(), std::greater<>());
                               best.back() = score;
                               std::push_heap(best.begin(), best.end(), std::greater<>());
                           }
                       })
            .value();
    }
}

std::string word_in(std::mt19937& rng, size_t from, size_t to) {
    return fmt::format("w{}", std::uniform_int_distribution<size_t>(from, to)(rng));
}

std::unique_ptr<Query> make_query(std::mt19937& rng, size_t terms, Occur occur) {
    const Field body{0};
    if (terms == 1) {
        return std::make_unique<TermQuery>(Term::from_field_text(body, word_in(rng, 0, 3000)),
                                           IndexRecordOption::Freq);
    }
    std::vector<std::pair<Occur, std::unique_ptr<Query>>> clauses;
    for (size_t t = 0; t < terms; ++t) {
        clauses.emplace_back(
            occur, std::make_unique<TermQuery>(Term::from_field_text(body, word_in(rng, 0, 3000)),
                                               IndexRecordOption::Freq));
    }
    return std::make_unique<BooleanQuery>(std::move(clauses));
}

template <class Run>
std::pair<double, double> latency(const std::vector<std::unique_ptr<Query>>& queries, Run&& run) {
    std::vector<double> micros;
    for (const auto& query : queries) {
        const auto start = std::chrono::steady_clock::now();
        run(*query);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

}  // namespace

int main() {
    Corpus corpus = build_corpus();
    const Searcher searcher =
        Searcher::create(corpus.index->schema(), *corpus.index, corpus.readers,
                         std::make_shared<const SearcherGeneration>(
                             SearcherGeneration::from_segment_readers(corpus.readers, 1)))
            .value();
    fmt::print("{} segments of {} documents, {} words (Zipf), {} queries per class\n", SEGMENTS,
               DOCS_PER_SEGMENT, VOCABULARY, QUERIES_PER_CLASS);
    struct Class {
        const char* name;
        size_t terms;
        Occur occur;
    };
    std::mt19937 rng(7);
    for (const Class& c :
         {Class{"one term", 1, Occur::Should}, Class{"two-term AND", 2, Occur::Must},
          Class{"two-term OR", 2, Occur::Should}, Class{"five-term OR", 5, Occur::Should}}) {
        std::vector<std::unique_ptr<Query>> queries;
        for (size_t q = 0; q < QUERIES_PER_CLASS; ++q) {
            queries.push_back(make_query(rng, c.terms, c.occur));
        }
        const auto pruned = latency(queries, [&](const Query& query) {
            (void)searcher
                .search_with_executor(query, TopDocs::with_limit(10), Executor::single_thread())
                .value();
        });
        const auto full =
            latency(queries, [&](const Query& query) { exhaustive_top10(query, searcher); });
        fmt::print(
            "{:<14} pruned median {:>9.1f} us p99 {:>9.1f} us | exhaustive median {:>9.1f} "
            "us p99 {:>9.1f} us | median speed-up {:.1f}x\n",
            c.name, pruned.first, pruned.second, full.first, full.second,
            full.first / pruned.first);
    }
    std::error_code ignored;
    std::filesystem::remove_all(corpus.folder, ignored);
    return 0;
}
