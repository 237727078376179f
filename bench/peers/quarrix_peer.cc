// The Quarrix side of the peer benchmark: builds an index of the corpus (body indexed with
// positions under a plain analyzer, id stored) with each thread count asked for, then runs
// the query file against the last one. Prints one JSON object for the driver.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/collector/top_score_collector.h"
#include "engine/core/index.h"
#include "engine/core/index_reader_builder.h"
#include "engine/core/searcher.h"
#include "engine/indexer/index_writer.h"
#include "engine/query/all_query.h"
#include "engine/query/boolean_query.h"
#include "engine/query/fuzzy_query.h"
#include "engine/query/phrase_query.h"
#include "engine/query/term_query.h"
#include "engine/reader/index_reader.h"
#include "engine/tokenizer/filters.h"
#include "engine/tokenizer/tokenizers.h"

#include "bench/exhaustive_top.h"
#include "bench/peers/peer_common.h"

namespace {

using namespace quarrix;
using Clock = std::chrono::steady_clock;

const Field BODY{0};
const Field ID{1};

// The built-in "default" analyzer drops tokens of 40 bytes and more; the peers keep them.
constexpr const char* PLAIN = "plain";

Schema peer_schema() {
    SchemaBuilder builder;
    TextFieldIndexing indexing{IndexRecordOption::Position, true};
    indexing.tokenizer = PLAIN;
    builder.add_text_field("body", TextOptions{indexing, false});
    builder.add_text_field("id", TextOptions{std::nullopt, true});
    return std::move(builder).build();
}

size_t segment_count(const Index& index) {
    return index.searchable_segment_metas().value().size();
}

// Held descriptions keep a segment's files alive, so only the ids are kept.
std::vector<SegmentId> segment_ids(const Index& index) {
    const std::vector<SegmentMeta> metas = index.searchable_segment_metas().value();
    std::vector<SegmentId> ids;
    for (const SegmentMeta& meta : metas) {
        ids.push_back(meta.id());
    }
    return ids;
}

// Merges go on after the commit that started them, and the searched index should be the one
// they leave, as Lucene's close() leaves its own. The writer offers no wait for its merges:
// nobody waits for the merges a commit starts, and dropping the writer kills the segment
// updater, which refuses the merges still running. So this polls until the committed segment
// count has stayed the same for three seconds.
double wait_for_merges(const Index& index) {
    const auto start = Clock::now();
    size_t last = segment_count(index);
    int stable_polls = 0;
    while (stable_polls < 6 && peers::seconds_since(start) < 300) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const size_t now = segment_count(index);
        stable_polls = now == last ? stable_polls + 1 : 0;
        last = now;
    }
    return peers::seconds_since(start);
}

nlohmann::ordered_json build(const peers::Options& options,
                             const std::vector<peers::Doc>& docs,
                             size_t threads) {
    std::filesystem::remove_all(options.index_dir);
    std::filesystem::create_directories(options.index_dir);
    const Index index = Index::create_in_dir(options.index_dir, peer_schema()).value();
    index.tokenizers().register_analyzer(
        PLAIN,
        TextAnalyzer(std::make_unique<SimpleTokenizer>()).filter(std::make_unique<LowerCaser>()));
    const auto start = Clock::now();
    IndexWriter writer =
        writer_with_num_threads(index, threads, options.heap_mb * 1'000'000).value();
    peers::feed_in_threads(docs.size(), threads, [&](size_t number) {
        Document doc;
        doc.add_field_value(BODY, Value::str(docs[number].body));
        doc.add_field_value(ID, Value::str(docs[number].id));
        (void)writer.add_document(std::move(doc)).value();
    });
    (void)writer.commit().value();
    const double seconds = peers::seconds_since(start);
    double merge_wait = wait_for_merges(index);
    if (options.one_segment && segment_count(index) > 1) {
        const auto merge_start = Clock::now();
        (void)writer.merge(segment_ids(index)).value().wait().value();
        merge_wait += peers::seconds_since(merge_start);
    }
    return {{"threads", threads},
            {"seconds", seconds},
            {"merge_wait_seconds", merge_wait},
            {"segments", segment_count(index)}};
}

// Frequencies only, as the query parser builds term queries and as Lucene's TermQuery reads its
// postings when scoring: asking for positions would open a positions reader per segment that
// scoring never reads.
std::unique_ptr<Query> term_query(const std::string& word) {
    return std::make_unique<TermQuery>(Term::from_field_text(BODY, word), IndexRecordOption::Freq);
}

std::unique_ptr<Query> make_query(const peers::BenchQuery& item) {
    if (item.op == "term") {
        return term_query(item.words.at(0));
    }
    // A prefix is the prefix automaton at distance 0.
    if (item.op == "fuzzy" || item.op == "prefix") {
        const bool prefix = item.op == "prefix";
        return std::make_unique<FuzzyTermQuery>(Term::from_field_text(BODY, item.words.at(0)),
                                                prefix ? 0 : 1, false, prefix);
    }
    if (item.op == "phrase") {
        std::vector<PhraseTerm> terms;
        for (size_t i = 0; i < item.words.size(); ++i) {
            terms.emplace_back(i, Term::from_field_text(BODY, item.words[i]));
        }
        return PhraseQuery::new_with_offset(std::move(terms)).box_clone();
    }
    const Occur occur = item.op == "and" ? Occur::Must : Occur::Should;
    std::vector<std::pair<Occur, std::unique_ptr<Query>>> clauses;
    for (const std::string& word : item.words) {
        clauses.emplace_back(occur, term_query(word));
    }
    return std::make_unique<BooleanQuery>(std::move(clauses));
}

}  // namespace

int main(int argc, char** argv) {
    const peers::Inputs inputs = peers::read_inputs(argc, argv);
    const peers::Options& options = inputs.options;
    nlohmann::ordered_json builds = nlohmann::ordered_json::array();
    for (const size_t threads : options.threads) {
        builds.push_back(build(options, inputs.docs, threads));
    }
    nlohmann::ordered_json report =
        peers::start_report("quarrix", inputs.docs, std::move(builds), options.index_dir);

    const Index index = Index::open_in_dir(options.index_dir).value();
    const IndexReader reader =
        index.reader_builder().with_reload_mode(ReaderReloadMode::ManualReload).try_into().value();
    const auto leased = reader.searcher();
    const Searcher& searcher = *leased;
    report["segments"] = searcher.segment_readers().size();

    const Executor executor = Executor::single_thread();
    const peers::Runner runner{
        [&](const peers::BenchQuery& item) {
            return searcher
                .search_with_executor(*make_query(item), TopDocs::with_limit(10), executor)
                .value()
                .size();
        },
        [&](const peers::BenchQuery& item) {
            return static_cast<uint64_t>(make_query(item)->count(searcher).value());
        },
    };
    report["classes"] = peers::run_classes(inputs.queries, runner);

    const std::vector<const peers::BenchQuery*> common =
        peers::of_class(inputs.queries, "common term");
    const peers::Latency pruned = peers::measure(common, [&](const peers::BenchQuery& item) {
        (void)searcher.search_with_executor(*make_query(item), TopDocs::with_limit(10), executor)
            .value();
    });
    const peers::Latency exhaustive = peers::measure(common, [&](const peers::BenchQuery& item) {
        bench::exhaustive_top10(*make_query(item), searcher);
    });
    report["block_max"] = {{"pruned_median_us", pruned.median_us},
                           {"exhaustive_median_us", exhaustive.median_us}};

    const AllQuery all;
    peers::add_count_all(report, [&] { return all.count(searcher).value(); });
    std::printf("%s\n", report.dump().c_str());
    return 0;
}
