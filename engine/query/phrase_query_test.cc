/*
 * Checks phrase search from its parts up to a whole search: the scorer on one segment, the weight
 * that builds scorers and prunes, the field check, term sorting, and a query run through a
 * searcher. The single-segment tests fill Segment1 with word lists, write them to a temporary
 * folder and read the result back as one segment reader. Expected matches come from a plain count
 * over the word lists, from hand-written tables, or from a second route through the engine that
 * must agree. Scores are compared exactly, because both sides put the same norm and count into the
 * same weight.
 */
#include "engine/query/phrase_query.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/panic.h"
#include "engine/directory/test_temp_folder.h"
#include "engine/fieldnorm/fieldnorm_code.h"
#include "engine/collector/top_score_collector.h"
#include "engine/core/searcher.h"
#include "engine/indexer/segment_testing.h"
#include "engine/reader/index_reader.h"
#include "engine/reader/search_testing.h"
#include "engine/query/downcast.h"
#include "engine/query/empty_query.h"

namespace quarrix {
namespace {

using namespace segment_testing;

// The field handles are fixed numbers, not values returned by the builder, so they are right only
// while make_schema adds the fields in this same order.
struct PhraseSchema {
    Schema schema;
    Field body{0};   // Whitespace-split words with positions.
    Field freqs{1};  // Frequencies only.
    Field count{2};  // u64.
};

// Adds body, freqs and count in that order, which gives them the numbers 0, 1 and 2 that
// PhraseSchema assumes. A field inserted before one of them would make the tests write to and
// query the wrong field.
PhraseSchema make_schema() {
    SchemaBuilder builder;
    builder.add_text_field(
        "body",
        TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "whitespace"}, false});
    builder.add_text_field(
        "freqs",
        TextOptions{TextFieldIndexing{IndexRecordOption::Freq, true, "whitespace"}, false});
    builder.add_field(FieldEntry::new_u64(
        "count", NumericOptions{.indexed = true, .fast = std::nullopt, .stored = false}));
    // Only the schema is given here; the three handles keep their default member values.
    return PhraseSchema{std::move(builder).build()};
}

using Words = std::vector<std::string>;

// The single space matches the whitespace tokenizer, so a word's index in the list is also its
// position in the indexed field. The model count and the hand-written tables rely on that.
std::string join(const Words& words) {
    std::string text;
    for (const std::string& word : words) {
        // The separator is added only once there is text before it, so {"a", "b"} gives "a b" and
        // an empty list gives an empty text.
        text += text.empty() ? "" : " ";
        text += word;
    }
    return text;
}

// The phrase's occurrences in the words: the starts s (offsets added give each term's place)
// where every term sits at s + its offset.
uint32_t model_count(const Words& words,
                     const std::vector<std::pair<size_t, std::string>>& phrase) {
    size_t largest = 0;
    for (const auto& [offset, word] : phrase) {
        largest = std::max(largest, offset);
    }
    uint32_t count = 0;
    // Starts run below zero because a phrase need not begin at offset 0. For a@2 b@3 in the words
    // "a b", the only match is start -2, which puts a at 0 and b at 1. The arithmetic is signed
    // for the same reason.
    for (long start = -static_cast<long>(largest); start < static_cast<long>(words.size());
         ++start) {
        const bool all = std::all_of(phrase.begin(), phrase.end(), [&](const auto& term) {
            const long at = start + static_cast<long>(term.first);
            // The range check comes first, so words[at] is not read for a place before the first
            // word or past the last one.
            return at >= 0 && at < static_cast<long>(words.size()) && words[at] == term.second;
        });
        count += all ? 1 : 0;
    }
    return count;
}

// Fill docs, call write once, then use reader. The tests take a document's index in docs as its
// doc id. Members are destroyed in reverse order, so the reader goes before the folder that holds
// its files.
struct Segment1 {
    TestTempFolder folder;
    PhraseSchema s = make_schema();
    std::vector<Words> docs;
    std::optional<SegmentReader> reader;

    void write() {
        const Index index = make_index(folder.path(), s.schema);
        std::vector<Document> documents;
        for (const Words& words : docs) {
            Document document;
            document.add_field_value(s.body, Value::str(join(words)));
            document.add_field_value(s.freqs, Value::str(join(words)));
            documents.push_back(std::move(document));
        }
        reader.emplace(open_reader(write_segment(index, documents).segment));
    }
};

// Goes through sort_phrase_terms, so offsets may be given in any order, but a phrase of fewer than
// two terms panics there.
PhraseTerms phrase_of(Field field, const std::vector<std::pair<size_t, std::string>>& phrase) {
    std::vector<PhraseTerm> terms;
    for (const auto& [offset, word] : phrase) {
        terms.emplace_back(offset, Term::from_field_text(field, word));
    }
    return sort_phrase_terms(std::move(terms));
}

// A fixed weight that does not depend on what a segment holds. Expected scores can therefore be
// computed directly, without first working out statistics for each segment's documents.
const Bm25Weight WEIGHT = Bm25Weight::for_one_term(3, 40, 6.0f);

// Every (doc, count) the scorer yields, scores checked against the count on the way.
std::vector<std::pair<DocId, uint32_t>> run(PhraseScorer& scorer, const SegmentReader& reader) {
    const FieldNormReader norms = reader.get_fieldnorms_reader(Field(0)).value();
    std::vector<std::pair<DocId, uint32_t>> hits;
    // Starts from doc() and not from advance(), because a scorer is already on its first match
    // once built; advancing first would lose that hit.
    for (DocId doc = scorer.doc(); doc != TERMINATED_DOC; doc = scorer.advance()) {
        // Only for a scorer built with scoring on: without it the scorer stops at the first common
        // position and does not store a count.
        EXPECT_EQ(scorer.score(), WEIGHT.score(norms.fieldnorm_id(doc), scorer.phrase_count()));
        hits.emplace_back(doc, scorer.phrase_count());
    }
    return hits;
}

TEST(PhraseScorer, AgreesWithAWordModelOnRandomSegments) {
    std::mt19937 rng(16);
    const Words vocabulary = {"a", "b", "c", "d"};
    for (int round = 0; round < 8; ++round) {
        Segment1 segment;
        // Between 1 and 300 documents, so the segment is not empty.
        const size_t num_docs = 1 + rng() % 300;
        for (size_t d = 0; d < num_docs; ++d) {
            // Between 0 and 13 words, so documents without a single word occur too.
            Words words(rng() % 14);
            // The index is the smaller of two draws, one below 6 and one below 4. Out of 24 words
            // about 9 are "a", 7 "b", 5 "c" and 3 "d".
            for (std::string& word : words) {
                // Skewed, so some terms are rare and some documents repeat the phrase.
                word = vocabulary[std::min(rng() % 6, rng() % 4)];
            }
            segment.docs.push_back(std::move(words));
        }
        segment.write();
        const SegmentReader& reader = *segment.reader;

        for (int q = 0; q < 25; ++q) {
            // Two to four terms: sort_phrase_terms refuses a single one, and from three terms on
            // the scorer also intersects positions before its final count.
            std::vector<std::pair<size_t, std::string>> phrase(2 + rng() % 3);
            for (auto& [offset, word] : phrase) {
                // Gaps, equal offsets and offsets that do not start at 0 all occur.
                offset = rng() % 4;
                word = vocabulary[rng() % vocabulary.size()];
            }
            std::string trace;
            for (const auto& [offset, word] : phrase) {
                trace += fmt::format("{}@{} ", word, offset);
            }
            SCOPED_TRACE(fmt::format("round {} phrase {}", round, trace));
            // Filled in rising doc order, which is the order the scorer must yield and what the
            // seek check below needs to find the first hit at or after a target.
            std::vector<std::pair<DocId, uint32_t>> expected;
            for (DocId doc = 0; doc < segment.docs.size(); ++doc) {
                if (const uint32_t count = model_count(segment.docs[doc], phrase)) {
                    expected.emplace_back(doc, count);
                }
            }
            const PhraseTerms terms = phrase_of(segment.s.body, phrase);
            // Both modes must find the same documents, though they decide differently: with
            // scoring the common positions are counted to the end, without it the count stops at
            // 1.
            for (const bool scoring : {true, false}) {
                SCOPED_TRACE(scoring ? "scoring" : "not scoring");
                auto scorer = segment_phrase_scorer(reader, terms, WEIGHT, scoring, 0);
                ASSERT_TRUE(scorer.has_value()) << scorer.error().display();
                // A null scorer means that some term does not occur in this segment, so the model
                // must have found nothing either.
                if (!*scorer) {
                    EXPECT_EQ(expected, (std::vector<std::pair<DocId, uint32_t>>{}));
                    continue;
                }
                if (scoring) {
                    EXPECT_EQ(run(**scorer, reader), expected);
                    continue;
                }
                // Only the documents are compared here, since the phrase count is not taken
                // without scoring.
                std::vector<DocId> docs;
                for (DocId doc = (*scorer)->doc(); doc != TERMINATED_DOC;
                     doc = (*scorer)->advance()) {
                    docs.push_back(doc);
                }
                std::vector<DocId> expected_docs;
                for (const auto& [doc, count] : expected) {
                    expected_docs.push_back(doc);
                }
                EXPECT_EQ(docs, expected_docs);
            }

            // Seeking lands on the first match at or after the target.
            auto seeker = segment_phrase_scorer(reader, terms, WEIGHT, true, 0).value();
            if (!seeker) {
                continue;
            }
            DocId target = 0;
            while (true) {
                // Targets rise by 1 to 20, so some fall at or before the document the scorer is
                // on, where seek must stay put. With hits at 3 and 30, target 5 lands on 30, and a
                // following target of 12 must return 30 again.
                target += 1 + rng() % 20;
                const auto next =
                    std::find_if(expected.begin(), expected.end(),
                                 [&](const auto& hit) { return hit.first >= target; });
                const DocId landed = seeker->seek(target);
                if (next == expected.end()) {
                    EXPECT_EQ(landed, TERMINATED_DOC);
                    // The way out of the loop when nothing fails: targets keep rising and so pass
                    // the last hit in the end.
                    break;
                }
                ASSERT_EQ(landed, next->first) << "target " << target;
                // Seeking must leave the count of the document landed on, not one from a candidate
                // rejected on the way.
                EXPECT_EQ(seeker->phrase_count(), next->second);
            }
        }
    }
}

TEST(PhraseScorer, ChosenPhrases) {
    Segment1 segment;
    segment.docs = {
        {"x", "x", "x", "x", "a", "b"},            // 0: a at 4, b at 5.
        {"x", "x", "x", "x", "b", "a"},            // 1: the wrong order.
        {"a", "x", "x", "x", "x", "x", "b"},       // 2: far apart.
        {"a", "b", "x", "a", "b", "a", "b", "a"},  // 3: three times.
        {"a", "a", "a"},                           // 4.
    };
    segment.write();
    const SegmentReader& reader = *segment.reader;
    const FieldNormReader norms = reader.get_fieldnorms_reader(segment.s.body).value();
    struct Case {
        std::vector<std::pair<size_t, std::string>> phrase;
        std::vector<std::pair<DocId, uint32_t>> hits;
    };
    // In the last case the terms sit at offsets 0, 1 and 3, and the scorer shifts each by the
    // largest offset less its own: 3, 2 and 0. In document 3, a at 3, b at 4 and b at 6 all meet
    // at 6, one match. The a at 0 fails because position 3 holds an a, and the a at 5 because the
    // text ends at 7.
    const std::vector<Case> cases = {
        {{{0, "a"}, {1, "b"}}, {{0, 1}, {3, 3}}},
        // Given out of order: the same phrase.
        {{{1, "b"}, {0, "a"}}, {{0, 1}, {3, 3}}},
        {{{0, "b"}, {1, "a"}}, {{1, 1}, {3, 2}}},
        // Overlapping occurrences each count.
        {{{0, "a"}, {1, "a"}}, {{4, 2}}},
        // Equal offsets: both terms at one position, which no document has.
        {{{0, "a"}, {0, "b"}}, {}},
        {{{0, "a"}, {0, "a"}}, {{0, 1}, {1, 1}, {2, 1}, {3, 4}, {4, 3}}},
        {{{0, "a"}, {6, "b"}}, {{2, 1}, {3, 1}}},
        {{{0, "a"}, {1, "b"}, {3, "b"}}, {{3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.phrase));
        auto scorer =
            segment_phrase_scorer(reader, phrase_of(segment.s.body, c.phrase), WEIGHT, true, 0)
                .value();
        // Holds for the case without hits as well: both its terms are in the segment, so there is
        // a scorer, which simply starts at the end.
        ASSERT_NE(scorer, nullptr);
        EXPECT_EQ(run(*scorer, reader), c.hits);
    }
    // Scored with the phrase count as term frequency.
    auto scorer = segment_phrase_scorer(reader, phrase_of(segment.s.body, {{0, "a"}, {1, "b"}}),
                                        WEIGHT, true, 0)
                      .value();
    // The scorer was built on document 0, so this really moves it, and the count it scores with
    // must be that of document 3.
    ASSERT_EQ(scorer->seek(3), 3u);
    EXPECT_EQ(scorer->score(), WEIGHT.score(norms.fieldnorm_id(3), 3));
    // Shows that the count matters: a scorer using 1 for each matching document would fail here.
    EXPECT_GT(scorer->score(), WEIGHT.score(norms.fieldnorm_id(3), 1));

    // A term the segment lacks: no scorer, no error.
    const auto absent = segment_phrase_scorer(
        reader, phrase_of(segment.s.body, {{0, "a"}, {1, "zzz"}}), WEIGHT, true, 0);
    // The result is a success holding a null pointer, so a caller has to check both the error and
    // the pointer.
    ASSERT_TRUE(absent.has_value());
    EXPECT_EQ(*absent, nullptr);
}

TEST(PhraseScorer, ExplainsOnlyDocumentsHoldingThePhrase) {
    Segment1 segment;
    // Document 1 holds "a b" at positions 1 and 3, hence the count of 2 below; the other two hold
    // both words but not side by side in that order.
    segment.docs = {{"b", "a"}, {"x", "a", "b", "a", "b"}, {"a", "x", "b"}};
    segment.write();
    const SegmentReader& reader = *segment.reader;
    const PhraseTerms phrase = phrase_of(segment.s.body, {{0, "a"}, {1, "b"}});
    const uint8_t norm = reader.get_fieldnorms_reader(segment.s.body).value().fieldnorm_id(1);

    const auto explained = explain_phrase(reader, phrase, WEIGHT, true, 0, 1);
    ASSERT_TRUE(explained.has_value()) << explained.error().display();
    EXPECT_EQ(explained->description, "Phrase Scorer");
    EXPECT_EQ(explained->value, WEIGHT.score(norm, 2));
    ASSERT_EQ(explained->details.size(), 1u);
    EXPECT_EQ(explained->details[0].value, WEIGHT.explain(norm, 2).value);

    // Both terms but not as a phrase, before and after the one match, and past the end.
    for (const DocId doc : {0u, 2u, 9u}) {
        SCOPED_TRACE(doc);
        const auto refused = explain_phrase(reader, phrase, WEIGHT, true, 0, doc);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind(), QuarrixError::Kind::InvalidArgument);
        EXPECT_NE(refused.error().display().find(fmt::format("Document #({}) does not match", doc)),
                  std::string::npos);
    }
}

TEST(PhraseWeight, BoostsItsScorerAndHasNoneWhereATermIsMissing) {
    Segment1 segment;
    segment.docs = {{"a", "b"}, {"b", "a"}, {"a", "b", "x", "a", "b"}};
    segment.write();
    const SegmentReader& reader = *segment.reader;
    const FieldNormReader norms = reader.get_fieldnorms_reader(segment.s.body).value();
    const PhraseWeight weight(phrase_of(segment.s.body, {{0, "a"}, {1, "b"}}), WEIGHT, true);

    // The boost belongs to the scorer being built, not to the weight, so the same PhraseWeight can
    // serve different boosts.
    std::unique_ptr<Scorer> scorer = weight.scorer(reader, 2.0f).value();
    std::vector<std::pair<DocId, Score>> hits;
    for (DocId doc = scorer->doc(); doc != TERMINATED_DOC; doc = scorer->advance()) {
        hits.emplace_back(doc, scorer->score());
    }
    const Bm25Weight boosted = WEIGHT.boost_by(2.0f);
    EXPECT_EQ(hits,
              (std::vector<std::pair<DocId, Score>>{{0, boosted.score(norms.fieldnorm_id(0), 1)},
                                                    {2, boosted.score(norms.fieldnorm_id(2), 2)}}));
    // The explanation uses the plain weight, without the 2.0 handed to the scorer above.
    EXPECT_EQ(weight.explain(reader, 2).value().value, WEIGHT.score(norms.fieldnorm_id(2), 2));

    const PhraseWeight missing(phrase_of(segment.s.body, {{0, "a"}, {1, "zzz"}}), WEIGHT, true);
    std::unique_ptr<Scorer> empty = missing.scorer(reader, 1.0f).value();
    // Where segment_phrase_scorer returns null for an absent term, the weight returns a scorer
    // already at its end, so a caller can walk the result without a null check.
    EXPECT_TRUE(is_exactly<EmptyScorer>(*empty));
    EXPECT_EQ(empty->doc(), TERMINATED_DOC);
}

// What a top-k collector is offered by `walk`: each document with its score, the threshold
// raised to the k-th best score so far once k are kept.
template <class Walk>
std::vector<std::pair<DocId, Score>> offered_to_top(size_t k, Walk&& walk) {
    std::vector<std::pair<DocId, Score>> offered;
    // A multiset, because equal scores must each take one of the k places.
    std::multiset<Score> best;
    walk([&](DocId doc, Score score) {
        offered.emplace_back(doc, score);
        best.insert(score);
        // Drops the lowest once there is one too many. With k = 2 and scores 3, 1, 2 the returned
        // thresholds are the lowest threshold, then 1, then 2.
        if (best.size() > k) {
            best.erase(best.begin());
        }
        return best.size() == k ? *best.begin() : LOWEST_THRESHOLD;
    });
    // Holds each document offered, including those later pushed out of the best k, so comparing
    // two walks checks the order and thresholds along the way and not just the final top.
    return offered;
}

TEST(PhraseWeight, PruningOffersWhatAWalkOfEveryMatchOffers) {
    // Enough documents for full blocks of every term. Lengths and repeats vary, so norms,
    // frequencies and phrase counts all rank documents, and many documents hold both terms of
    // a phrase without the phrase: their term frequencies bound a count they do not reach.
    std::mt19937 rng(7);
    const Words vocabulary = {"a", "b", "c", "d", "e"};
    Segment1 segment;
    for (size_t d = 0; d < 1500; ++d) {
        Words words(1 + rng() % 40);
        // About one document in eight alternates a and b throughout, so 40 words hold "a b" 20
        // times. These high counts raise the threshold and give pruning something to skip.
        const bool repeats = rng() % 8 == 0;
        for (size_t i = 0; i < words.size(); ++i) {
            // The smaller draw stays within 0 to 4, the range of the vocabulary. A text such as "b
            // a c b a" has a and b twice each, so its bound for "a b" is that of 2 occurrences,
            // yet it holds none: it may pass the bound and must then fail on positions.
            words[i] = repeats ? vocabulary[i % 2] : vocabulary[std::min(rng() % 7, rng() % 5)];
        }
        segment.docs.push_back(std::move(words));
    }
    segment.write();
    const SegmentReader& reader = *segment.reader;

    // The two-term phrases go straight to the final count, while the last one also goes through
    // the intersection step. Two phrases repeat a term, so two members read the same word's
    // postings under different shifts.
    const std::vector<std::vector<std::pair<size_t, std::string>>> phrases = {
        {{0, "a"}, {1, "b"}}, {{0, "b"}, {1, "a"}}, {{0, "a"}, {1, "a"}},
        {{0, "c"}, {1, "a"}}, {{0, "a"}, {2, "a"}}, {{0, "a"}, {1, "b"}, {2, "a"}},
    };
    // A negative boost turns the score bounds around; without scores all score alike.
    const struct {
        std::string name;
        Bm25Weight weight;
        bool scoring;
    } weights[] = {
        {"scoring", WEIGHT, true},
        {"negative boost", WEIGHT.boost_by(-1.0f), true},
        {"not scoring", WEIGHT, false},
    };
    for (const auto& phrase : phrases) {
        for (const auto& w : weights) {
            // With 1 the threshold rises from the first match on, so pruning starts at once; with
            // 20 it stays at its lowest until 20 matches are kept.
            for (const size_t k : {1, 3, 20}) {
                SCOPED_TRACE(fmt::format("{} {} top {}", ::testing::PrintToString(phrase),
                                         w.name, k));
                const PhraseWeight weight(phrase_of(segment.s.body, phrase), w.weight, w.scoring);
                const auto every_match = offered_to_top(k, [&](const PruningCallback& callback) {
                    const std::unique_ptr<Scorer> scorer = weight.scorer(reader, 1.0f).value();
                    for_each_pruning_scorer(*scorer, LOWEST_THRESHOLD, callback);
                });
                const auto pruned = offered_to_top(k, [&](const PruningCallback& callback) {
                    // A failed assertion here leaves only the lambda, so the comparison below
                    // still runs.
                    ASSERT_TRUE(weight.for_each_pruning(LOWEST_THRESHOLD, reader, callback));
                });
                // Two empty lists would compare equal and prove nothing.
                ASSERT_FALSE(every_match.empty());
                // The lists agree only if no bound is too low: a skipped document that beats the
                // threshold would be absent, and the thresholds after it could differ too.
                EXPECT_EQ(pruned, every_match);
            }
        }
    }
}

TEST(PhraseWeight, ScorersFromTheWeightsLookupsMatchTheDictionarys) {
    // Segments that hold the phrase's terms in other orders and numbers, one of them without
    // "c": each segment's scorer must get each term's own postings.
    TestTempFolder folder;
    const PhraseSchema s = make_schema();
    const Index index = make_index(folder.path(), s.schema);
    const std::vector<std::vector<std::string>> segments = {
        {"a b c", "c b a b c", "b c", "a b c a b c"},
        {"a b", "b a b", "a a b b"},
        {"c a b c", "b c a b", "c"},
    };
    std::vector<SegmentMeta> metas;
    for (const std::vector<std::string>& texts : segments) {
        std::vector<Document> documents;
        for (const std::string& text : texts) {
            Document document;
            document.add_field_value(s.body, Value::str(text));
            documents.push_back(std::move(document));
        }
        metas.push_back(write_segment(index, documents).segment.meta());
    }
    testing::commit_segments(index, metas, 5);
    const IndexReader reader = index.reader_builder()
                                   .with_reload_mode(ReaderReloadMode::ManualReload)
                                   .try_into()
                                   .value();
    const LeasedItem<Searcher> searcher = reader.searcher();
    ASSERT_EQ(searcher->segment_readers().size(), segments.size());

    // The phrase is "b c a", given out of offset order, so a lookup must stay with its own term
    // when the terms are sorted. It occurs in "a b c a b c" and in "b c a b".
    const PhraseQuery query = PhraseQuery::new_with_offset({{1, Term::from_field_text(s.body, "c")},
                                                            {0, Term::from_field_text(s.body, "b")},
                                                            {2, Term::from_field_text(s.body, "a")}});
    const PhraseQuery pair = PhraseQuery::new_with_offset(
        {{0, Term::from_field_text(s.body, "b")}, {1, Term::from_field_text(s.body, "c")}});
    for (const PhraseQuery* phrase : {&query, &pair}) {
        SCOPED_TRACE(phrase->debug());
        const std::unique_ptr<Weight> weight = phrase->weight(*searcher, true).value();
        // The cast gives access to the phrase and its similarity weight, so the direct lookup
        // below scores with the very same inputs. A weight of another type would throw here.
        const auto& phrase_weight = dynamic_cast<const PhraseWeight&>(*weight);
        // Summed over the segments, since the one without "c" rightly adds nothing; the check
        // after the loop keeps the comparison from passing on empty lists alone.
        size_t hits = 0;
        for (const SegmentReader& segment : searcher->segment_readers()) {
            std::vector<std::pair<DocId, Score>> from_weight;
            const std::unique_ptr<Scorer> scorer = weight->scorer(segment, 1.0f).value();
            for (DocId doc = scorer->doc(); doc != TERMINATED_DOC; doc = scorer->advance()) {
                from_weight.emplace_back(doc, scorer->score());
            }
            std::vector<std::pair<DocId, Score>> from_dictionary;
            const std::unique_ptr<PhraseScorer> looked_up =
                segment_phrase_scorer(segment, phrase_weight.phrase(),
                                      phrase_weight.similarity_weight(), true, 0)
                    .value();
            // In the segment without "c" the direct lookup gives null while the weight gives a
            // scorer at its end; both must lead to an empty list. The null case ends the loop
            // before advance is reached.
            for (DocId doc = looked_up ? looked_up->doc() : TERMINATED_DOC;
                 doc != TERMINATED_DOC; doc = looked_up->advance()) {
                from_dictionary.emplace_back(doc, looked_up->score());
            }
            EXPECT_EQ(from_weight, from_dictionary);
            hits += from_weight.size();
        }
        EXPECT_GT(hits, 0u);
    }
    // The idf of the phrase is that of its terms over every segment.
    const std::unique_ptr<Weight> weight = query.weight(*searcher, true).value();
    // The terms are listed by offset, b, c, a, the order sorting leaves them in, not the order in
    // which they were passed to the query.
    EXPECT_EQ(dynamic_cast<const PhraseWeight&>(*weight).similarity_weight().weight(),
              Bm25Weight::for_terms(*searcher,
                                    {Term::from_field_text(s.body, "b"),
                                     Term::from_field_text(s.body, "c"),
                                     Term::from_field_text(s.body, "a")})
                  .value()
                  .weight());
}

TEST(PhraseFieldnorms, ConstantWithoutScoringOrWithoutNorms) {
    Segment1 segment;
    segment.docs = {{"a", "b", "c", "d", "e"}};
    segment.write();
    const SegmentReader& reader = *segment.reader;
    // The document has five words, so with scoring on its real norm must come through.
    EXPECT_EQ(phrase_fieldnorm_reader(reader, segment.s.body, true).value().fieldnorm_id(0),
              fieldnorm_to_id(5));
    // Without scoring the length of a document has no use, so the reader answers with the constant
    // id 1 in place of the stored norm.
    EXPECT_EQ(phrase_fieldnorm_reader(reader, segment.s.body, false).value().fieldnorm_id(0), 1);
    // The u64 field keeps no norms.
    EXPECT_EQ(phrase_fieldnorm_reader(reader, segment.s.count, true).value().fieldnorm_id(0), 1);
}

TEST(PhraseQuery, FieldsWithoutPositionsAreRefused) {
    const PhraseSchema s = make_schema();
    EXPECT_TRUE(check_phrase_field(s.schema, s.body).has_value());
    const struct {
        Field field;
        std::string text;
    } cases[] = {
        {s.freqs, "Applied phrase query on field \"freqs\", which does not have positions indexed"},
        {s.count, "Applied phrase query on field \"count\", which does not have positions indexed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto checked = check_phrase_field(s.schema, c.field);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().kind(), QuarrixError::Kind::SchemaError);
        // Searches for the message within the displayed text, so wording around it does not
        // matter, but the field's name must be right.
        EXPECT_NE(checked.error().display().find(c.text), std::string::npos)
            << checked.error().display();
    }
}

TEST(PhraseQuery, TermsSortedByOffsetStably) {
    const Field f(0);
    // The two terms at offset 2 must keep their given order, c before b; ordering ties by term
    // text would swap them.
    const PhraseTerms sorted = sort_phrase_terms({{2, Term::from_field_text(f, "c")},
                                                  {0, Term::from_field_text(f, "a")},
                                                  {2, Term::from_field_text(f, "b")}});
    EXPECT_EQ(sorted.field, f);
    EXPECT_EQ(sorted.terms, (std::vector<PhraseTerm>{{0, Term::from_field_text(f, "a")},
                                                     {2, Term::from_field_text(f, "c")},
                                                     {2, Term::from_field_text(f, "b")}}));
    // A single term is not a phrase and two fields cannot share one PhraseTerms, which holds one
    // field for its terms; both panic and do not return an error.
    EXPECT_THROW(sort_phrase_terms({{0, Term::from_field_text(f, "a")}}), Panic);
    EXPECT_THROW(sort_phrase_terms({{0, Term::from_field_text(f, "a")},
                                    {1, Term::from_field_text(Field(1), "b")}}),
                 Panic);
}

TEST(PhraseQuery, FindsThePhraseThroughASearcher) {
    TestTempFolder folder;
    const PhraseSchema s = make_schema();
    const Index index = make_index(folder.path(), s.schema);
    std::vector<Document> documents;
    for (const char* text : {"a b c", "b a", "x a b a b"}) {
        Document document;
        document.add_field_value(s.body, Value::str(text));
        document.add_field_value(s.freqs, Value::str(text));
        documents.push_back(std::move(document));
    }
    const WrittenSegment written = write_segment(index, documents);
    testing::commit_segments(index, {written.segment.meta()}, 5);
    const IndexReader reader = index.reader_builder()
                                   .with_reload_mode(ReaderReloadMode::ManualReload)
                                   .try_into()
                                   .value();
    const LeasedItem<Searcher> searcher = reader.searcher();

    const PhraseQuery query = PhraseQuery::new_with_offset(
        {{1, Term::from_field_text(s.body, "b")}, {0, Term::from_field_text(s.body, "a")}});
    const auto top = searcher->search(query, TopDocs::with_limit(10)).value();
    std::vector<DocId> docs;
    for (const auto& [score, address] : top) {
        // The doc id alone identifies a hit here because only one segment was committed.
        docs.push_back(address.doc_id);
    }
    // Hits come back ranked by score, so they are sorted to check which documents match without
    // fixing their rank.
    std::sort(docs.begin(), docs.end());
    EXPECT_EQ(docs, (std::vector<DocId>{0, 2}));

    QueryTermMap terms;
    query.query_terms(terms);
    EXPECT_EQ(terms.size(), 2u);
    EXPECT_TRUE(terms.at(Term::from_field_text(s.body, "a")));
    EXPECT_EQ(query.box_clone()->debug(), query.debug());

    // Building the query succeeds even on a field without positions, as no schema is at hand
    // there; the refusal comes when the weight is made against a searcher.
    const PhraseQuery without_positions = PhraseQuery::new_with_offset(
        {{0, Term::from_field_text(s.freqs, "a")}, {1, Term::from_field_text(s.freqs, "b")}});
    EXPECT_EQ(without_positions.weight(*searcher, true).error().kind(),
              QuarrixError::Kind::SchemaError);
}

}  // namespace
}  // namespace quarrix
