// Tests only: a seeded corpus of several segments with deletes, its documents kept as token
// lists, and a BM25 evaluator written from the formula, independent of the engine's scorers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/searcher.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/fieldnorm/fieldnorm_code.h"
#include "engine/indexer/segment_testing.h"
#include "engine/query/bm25.h"
#include "engine/query/term_weight.h"

namespace quarrix::search_testing {

using Hits = std::vector<std::pair<DocId, Score>>;

// One segment's documents as the words of the "body" field.
struct SegmentDocs {
    std::vector<std::vector<std::string>> docs;
    std::vector<DocId> deleted;
};

class Corpus {
  public:
    Field body{0};
    // Stored only, held by no document.
    Field note{1};

    // `segments` segments of sizes drawn around `docs_per_segment`, words w0… drawn with a
    // Zipf law over `vocabulary` words, a few percent of the documents deleted.
    Corpus(uint32_t seed, size_t segments, size_t docs_per_segment, size_t vocabulary) {
        SchemaBuilder builder;
        builder.add_text_field(
            "body", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true}, false});
        builder.add_text_field("note", TextOptions{.stored = true});
        schema_ = std::move(builder).build();
        index_.emplace(segment_testing::make_index(folder_.path(), schema_));
        std::mt19937 rng(seed);
        std::vector<double> weights;
        for (size_t rank = 1; rank <= vocabulary; ++rank) {
            weights.push_back(1.0 / static_cast<double>(rank));
        }
        std::discrete_distribution<size_t> word(weights.begin(), weights.end());
        std::uniform_int_distribution<size_t> length(1, 30);
        std::uniform_int_distribution<size_t> size(docs_per_segment / 2, docs_per_segment * 3 / 2);
        std::bernoulli_distribution deleted(0.05);
        for (size_t s = 0; s < segments; ++s) {
            SegmentDocs segment;
            const size_t count = size(rng);
            for (size_t d = 0; d < count; ++d) {
                std::vector<std::string> words(length(rng));
                for (std::string& w : words) {
                    w = fmt::format("w{}", word(rng));
                }
                segment.docs.push_back(std::move(words));
                if (deleted(rng)) {
                    segment.deleted.push_back(static_cast<DocId>(d));
                }
            }
            add_segment(std::move(segment));
        }
    }

    // Segments with the given documents, each a text split on spaces.
    explicit Corpus(const std::vector<std::vector<std::string>>& segment_texts) {
        SchemaBuilder builder;
        builder.add_text_field(
            "body", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true}, false});
        builder.add_text_field("note", TextOptions{.stored = true});
        schema_ = std::move(builder).build();
        index_.emplace(segment_testing::make_index(folder_.path(), schema_));
        for (const std::vector<std::string>& texts : segment_texts) {
            SegmentDocs segment;
            for (const std::string& text : texts) {
                std::vector<std::string> words;
                size_t start = 0;
                while (start < text.size()) {
                    size_t end = text.find(' ', start);
                    end = end == std::string::npos ? text.size() : end;
                    if (end > start) {
                        words.push_back(text.substr(start, end - start));
                    }
                    start = end + 1;
                }
                segment.docs.push_back(std::move(words));
            }
            add_segment(std::move(segment));
        }
    }

    const std::vector<SegmentReader>& readers() const { return readers_; }
    Searcher searcher() const {
        return Searcher::create(schema_, *index_, readers_,
                                std::make_shared<const SearcherGeneration>(
                                    SearcherGeneration::from_segment_readers(readers_, 1)))
            .value();
    }
    const std::vector<SegmentDocs>& segments() const { return segments_; }
    Term term(const std::string& word) const { return Term::from_field_text(body, word); }

    // The weight the searcher gives a term over every segment: document frequencies, token
    // counts and document counts summed, deleted documents included.
    std::unique_ptr<TermWeight> term_weight(const std::string& word, bool scoring = true) const {
        if (!scoring) {
            return std::make_unique<TermWeight>(
                term(word), IndexRecordOption::Basic,
                Bm25Weight::from_idf(Explanation("<no score>", 1.0f), 1.0f), false);
        }
        uint64_t tokens = 0;
        uint64_t docs = 0;
        uint64_t doc_freq = 0;
        for (const SegmentReader& reader : readers_) {
            const auto inverted = reader.inverted_index(body).value();
            tokens += inverted->total_num_tokens();
            docs += reader.max_doc();
            doc_freq += inverted->doc_freq(term(word));
        }
        const float average = static_cast<float>(tokens) / static_cast<float>(docs);
        return std::make_unique<TermWeight>(term(word), IndexRecordOption::Freq,
                                            Bm25Weight::for_one_term(doc_freq, docs, average),
                                            true);
    }

    // The BM25 score of `word` in every document holding it, from the raw token lists:
    // idf x 2.2 x tf / (tf + 1.2 x (0.25 + 0.75 x norm / average)), in 32-bit floats.
    std::vector<Hits> brute_force(const std::string& word, Score boost = 1.0f) const {
        uint64_t tokens = 0;
        uint64_t docs = 0;
        uint64_t doc_freq = 0;
        for (const SegmentDocs& segment : segments_) {
            for (const auto& words : segment.docs) {
                tokens += words.size();
                ++docs;
                doc_freq += std::count(words.begin(), words.end(), word) > 0 ? 1 : 0;
            }
        }
        const float average = static_cast<float>(tokens) / static_cast<float>(docs);
        const float x =
            (static_cast<float>(docs - doc_freq) + 0.5f) / (static_cast<float>(doc_freq) + 0.5f);
        const float idf = std::log(x + 1.0f);
        const float weight = idf * 2.2f * boost;
        std::vector<Hits> hits(segments_.size());
        for (size_t s = 0; s < segments_.size(); ++s) {
            const auto& segment_docs = segments_[s].docs;
            for (size_t d = 0; d < segment_docs.size(); ++d) {
                const auto tf = static_cast<uint32_t>(
                    std::count(segment_docs[d].begin(), segment_docs[d].end(), word));
                if (tf == 0) {
                    continue;
                }
                // The stored norm is the token count rounded down to a representable one.
                const uint8_t id = fieldnorm_to_id(static_cast<uint32_t>(segment_docs[d].size()));
                const float norm = static_cast<float>(id_to_fieldnorm(id));
                const float cache = ((norm * 0.75f) / average + 0.25f) * 1.2f;
                const float ftf = static_cast<float>(tf);
                hits[s].emplace_back(static_cast<DocId>(d), weight * (ftf / (cache + ftf)));
            }
        }
        return hits;
    }

  private:
    void add_segment(SegmentDocs segment) {
        std::vector<Document> documents;
        for (const auto& words : segment.docs) {
            std::string text;
            for (const std::string& w : words) {
                text += w;
                text += ' ';
            }
            Document doc;
            doc.add_field_value(body, Value::str(text));
            documents.push_back(std::move(doc));
        }
        segment_testing::WrittenSegment written =
            segment_testing::write_segment(*index_, documents);
        readers_.push_back(segment_testing::open_reader(
            segment.deleted.empty() ? written.segment
                                    : with_deletes(written.segment, segment.deleted,
                                                   static_cast<uint32_t>(segment.docs.size()))));
        segments_.push_back(std::move(segment));
    }

    static Segment with_deletes(const Segment& written,
                                const std::vector<DocId>& deleted,
                                uint32_t max_doc) {
        BitSet bitset = BitSet::with_max_value_and_full(max_doc);
        for (const DocId doc : deleted) {
            bitset.remove(doc);
        }
        const Segment segment = written.with_delete_meta(static_cast<uint32_t>(deleted.size()), 7);
        auto write = segment.open_write(SegmentFileKind::Delete);
        EXPECT_TRUE(write.has_value());
        EXPECT_TRUE(bitset.serialize(*write).has_value());
        EXPECT_TRUE(write->terminate_ref().has_value());
        return segment;
    }

    TestTempFolder folder_;
    Schema schema_;
    std::optional<Index> index_;
    std::vector<SegmentReader> readers_;
    std::vector<SegmentDocs> segments_;
};

// What the top-documents collector does with a pruning walk: keeps the k best of one
// segment (ties to the smaller document), its threshold the k-th score once k are held.
class TopK {
  public:
    explicit TopK(size_t k) : k_(k) {}

    Score threshold() const {
        return best_.size() < k_ ? -std::numeric_limits<Score>::infinity() : best_.back().second;
    }
    Score offer(DocId doc, Score score) {
        best_.emplace_back(doc, score);
        std::stable_sort(best_.begin(), best_.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (best_.size() > k_) {
            best_.pop_back();
        }
        return threshold();
    }
    const Hits& hits() const { return best_; }

    // The k best of an exhaustive list in document order.
    static Hits of(const Hits& all, size_t k) {
        TopK top(k);
        for (const auto& [doc, score] : all) {
            if (score > top.threshold()) {
                top.offer(doc, score);
            }
        }
        return top.hits();
    }

  private:
    size_t k_;
    Hits best_;
};

// Every hit of the weight in the segment, in document order.
inline Hits exhaustive(const Weight& weight, const SegmentReader& reader) {
    Hits hits;
    EXPECT_TRUE(
        weight.for_each(reader, [&](DocId doc, Score score) { hits.emplace_back(doc, score); })
            .has_value());
    return hits;
}

// The top k as the collector gathers them through the weight's pruning walk, starting from
// `top` (empty, or holding what earlier documents left).
inline Hits pruned_top(const Weight& weight, const SegmentReader& reader, TopK top) {
    EXPECT_TRUE(weight
                    .for_each_pruning(top.threshold(), reader,
                                      [&](DocId doc, Score score) {
                                          EXPECT_GT(score, top.threshold());
                                          return top.offer(doc, score);
                                      })
                    .has_value());
    return top.hits();
}

}  // namespace quarrix::search_testing
