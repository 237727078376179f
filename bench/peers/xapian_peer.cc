// The Xapian side of the peer benchmark. Xapian's writer is single-threaded, so only a
// one-thread build is made whatever --threads says. Words are cut by the shared plain
// tokenizer and added as positioned terms: Xapian's TermGenerator keeps underscores,
// apostrophes and "C++"-like suffixes inside words, which the other engines split.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <xapian.h>

#include "bench/peers/peer_common.h"

namespace {

using Clock = std::chrono::steady_clock;

// Xapian refuses longer terms.
constexpr size_t MAX_TERM_BYTES = 240;

// The same parameters as the other engines' BM25 (k1 1.2, b 0.75); Xapian's own defaults
// differ (k1 1, b 0.5).
Xapian::BM25Weight bm25() {
    return Xapian::BM25Weight(1.2, 0, 1, 0.75, 0.5);
}

nlohmann::ordered_json build(const peers::Options& options, const std::vector<peers::Doc>& docs) {
    std::filesystem::remove_all(options.index_dir);
    // Flushes every this many documents: about the memory the other engines are given.
    const std::string threshold = std::to_string(std::max<size_t>(10'000, options.heap_mb * 100));
    setenv("XAPIAN_FLUSH_THRESHOLD", threshold.c_str(), 1);
    const auto start = Clock::now();
    Xapian::WritableDatabase db(options.index_dir.string(), Xapian::DB_CREATE_OR_OVERWRITE);
    for (const peers::Doc& source : docs) {
        Xapian::Document doc;
        Xapian::termpos position = 0;
        for (const std::string& word : peers::plain_words(source.body)) {
            ++position;
            if (word.size() <= MAX_TERM_BYTES) {
                doc.add_posting(word, position);
            }
        }
        doc.set_data(source.id);
        db.add_document(doc);
    }
    db.commit();
    db.close();
    return {{"threads", 1}, {"seconds", peers::seconds_since(start)}, {"segments", 1}};
}

Xapian::Query make_query(const peers::BenchQuery& item) {
    if (item.op == "term") {
        return Xapian::Query(item.words.at(0));
    }
    if (item.op == "prefix") {
        return Xapian::Query(Xapian::Query::OP_WILDCARD, item.words.at(0));
    }
    const Xapian::Query::op op = item.op == "and"      ? Xapian::Query::OP_AND
                                 : item.op == "phrase" ? Xapian::Query::OP_PHRASE
                                                       : Xapian::Query::OP_OR;
    // The window is a phrase's own length; other operators take none.
    const auto window =
        op == Xapian::Query::OP_PHRASE ? static_cast<Xapian::termcount>(item.words.size()) : 0;
    return Xapian::Query(op, item.words.begin(), item.words.end(), window);
}

}  // namespace

int run(int argc, char** argv) {
    const peers::Inputs inputs = peers::read_inputs(argc, argv);
    const peers::Options& options = inputs.options;
    nlohmann::ordered_json report = peers::start_report(
        "xapian", inputs.docs, nlohmann::ordered_json::array({build(options, inputs.docs)}),
        options.index_dir);
    report["segments"] = 1;

    Xapian::Database db(options.index_dir.string());
    const Xapian::doccount total = db.get_doccount();
    Xapian::Enquire ranked(db);
    ranked.set_weighting_scheme(bm25());
    // Counting needs no score.
    Xapian::Enquire counting(db);
    counting.set_weighting_scheme(Xapian::BoolWeight());
    const peers::Runner runner{
        [&](const peers::BenchQuery& item) {
            ranked.set_query(make_query(item));
            return static_cast<size_t>(ranked.get_mset(0, 10).size());
        },
        [&](const peers::BenchQuery& item) {
            counting.set_query(make_query(item));
            // Checking at least every document makes the estimate exact.
            return static_cast<uint64_t>(counting.get_mset(0, 0, total).get_matches_estimated());
        },
    };
    // Xapian 1.4 has no edit-distance match.
    report["classes"] = peers::run_classes(peers::without_op(inputs.queries, "fuzzy"), runner);

    peers::add_count_all(report, [&]() -> uint64_t {
        counting.set_query(Xapian::Query::MatchAll);
        return counting.get_mset(0, 0, total).get_matches_estimated();
    });
    std::printf("%s\n", report.dump().c_str());
    return 0;
}

int main(int argc, char** argv) {
    // Xapian reports every failure by exception.
    try {
        return run(argc, argv);
    } catch (const Xapian::Error& error) {
        std::fprintf(stderr, "xapian: %s\n", error.get_description().c_str());
        return 1;
    }
}
