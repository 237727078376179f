/*
 * Tests fuzzy matching from the query text to the selected document ids. FuzzySegment writes a
 * real segment with one word per document, so that a document id is also an index into the word
 * list. The broad test compares its selections with brute_distance, a plain edit distance table
 * computed independently of the automata. Smaller tests pin chosen words, the order of the
 * argument checks, and the refusal of terms that need too many states.
 */
#include "engine/query/fuzzy_automaton.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/directory/test_temp_folder.h"
#include "engine/indexer/segment_testing.h"

namespace quarrix {
namespace {

using namespace segment_testing;

// Decodes UTF-8 by taking the length from the lead byte, masking off its marker bits and appending
// six bits per following byte. For é, bytes C3 A9, the length is 2, C3 & 1F gives 3, and 3 << 6 |
// 29 gives E9. The input must be valid UTF-8: nothing checks for stray or cut-off bytes.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// The smallest edit distance, over code points, between the query and the whole term or
// (prefix) any beginning of it; a swap of neighbours is one edit only when asked (restricted:
// a swapped pair is not edited again).
size_t brute_distance(const std::vector<char32_t>& query,
                      const std::vector<char32_t>& term,
                      bool transposition,
                      bool prefix) {
    const size_t m = query.size();
    // d[i][j] is the distance between the first i code points of the term and the first j of the
    // query. Row 0 and column 0 are pure insertions or deletions.
    std::vector<std::vector<size_t>> d(term.size() + 1, std::vector<size_t>(m + 1));
    for (size_t j = 0; j <= m; ++j) {
        d[0][j] = j;
    }
    // The empty beginning of the term counts as well, at the cost of all m query characters.
    size_t best = m;
    for (size_t i = 1; i <= term.size(); ++i) {
        d[i][0] = i;
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = term[i - 1] == query[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The last two characters are the same pair in swapped order. Adding one edit to the
            // cell two steps back on the diagonal covers both, and neither is edited again.
            if (transposition && i > 1 && j > 1 && term[i - 1] == query[j - 2] &&
                term[i - 2] == query[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
        // The last column compares the whole query with the first i characters of the term, so its
        // minimum over the rows is the best beginning.
        best = std::min(best, d[i][m]);
    }
    return prefix ? best : d[term.size()][m];
}

// A segment on disk with a single text field. The folder is a member so that it lives as long as
// the reader opened on it.
struct FuzzySegment {
    TestTempFolder folder;
    Schema schema;
    // The schema has one field, which gets id 0.
    Field field{0};
    std::vector<std::string> words;
    std::optional<SegmentReader> reader;

    explicit FuzzySegment(std::vector<std::string> all_words) : words(std::move(all_words)) {
        SchemaBuilder builder;
        builder.add_text_field(
            "word", TextOptions{TextFieldIndexing{IndexRecordOption::Basic, false, "raw"}});
        schema = std::move(builder).build();
        const Index index = make_index(folder.path(), schema);
        // One document per word, in list order; select and the expected lists rely on document id
        // and word index being equal.
        std::vector<Document> documents;
        for (const std::string& word : words) {
            Document document;
            document.add_field_value(field, Value::str(word));
            documents.push_back(std::move(document));
        }
        reader.emplace(open_reader(write_segment(index, documents).segment));
    }

    // Runs both steps under test, then reads the bit set in ascending id order, the order in which
    // expected lists are written.
    std::vector<DocId> select(std::string_view query,
                              uint8_t distance,
                              bool transposition,
                              bool prefix) const {
        const auto automaton =
            fuzzy_automaton(Term::from_field_text(field, query), distance, transposition, prefix);
        EXPECT_TRUE(automaton.has_value()) << automaton.error().display();
        const auto bits = automaton_docs(*reader, field, **automaton);
        EXPECT_TRUE(bits.has_value()) << bits.error().display();
        std::vector<DocId> docs;
        for (DocId doc = 0; doc < words.size(); ++doc) {
            if (bits->contains(doc)) {
                docs.push_back(doc);
            }
        }
        return docs;
    }
};

TEST(FuzzyAutomaton, SelectsTheTermsWithinTheDistanceOverCodePoints) {
    // The fixed seed yields the same words and queries on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(2);
    // Few letters, so many words lie near one another; every UTF-8 length occurs.
    const std::vector<std::string> letters = {"a", "b", "c", "é", "ü", "中", "文", "😀", "𝄞"};
    auto random_word = [&] {
        std::string word;
        for (size_t n = 1 + rng() % 6; n > 0; --n) {
            // The smaller of two draws favours the front of the list: "a" comes up about 17 times
            // in 81 and the last letter about once. Words thus share many letters while the longer
            // encodings still occur.
            word += letters[std::min(rng() % letters.size(), rng() % letters.size())];
        }
        return word;
    };
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        words.push_back(random_word());
    }
    const FuzzySegment segment(words);
    std::vector<std::vector<char32_t>> word_points;
    for (const std::string& word : words) {
        word_points.push_back(code_points(word));
    }

    // The empty query is an edge case: as a prefix it matches every word even at distance 0, while
    // as a whole term at distance 1 it matches just the one-letter words.
    std::vector<std::string> queries = {"", "a", "中文"};
    for (int i = 0; i < 12; ++i) {
        // Even turns take an indexed word, which guarantees a match at distance 0; odd turns may
        // give a word that is not indexed.
        queries.push_back(i % 2 == 0 ? words[rng() % words.size()] : random_word());
    }
    for (const std::string& query : queries) {
        const std::vector<char32_t> query_points = code_points(query);
        for (uint8_t distance = 0; distance < FUZZY_DISTANCE_LIMIT; ++distance) {
            for (const bool transposition : {false, true}) {
                for (const bool prefix : {false, true}) {
                    SCOPED_TRACE(fmt::format("query {:?} distance {} transposition {} prefix {}",
                                             query, distance, transposition, prefix));
                    std::vector<DocId> expected;
                    for (DocId doc = 0; doc < words.size(); ++doc) {
                        // Distances count code points, so replacing 中 by a is one edit although
                        // the byte lengths differ.
                        if (brute_distance(query_points, word_points[doc], transposition, prefix) <=
                            distance) {
                            expected.push_back(doc);
                        }
                    }
                    EXPECT_EQ(segment.select(query, distance, transposition, prefix), expected);
                }
            }
        }
    }
}

TEST(FuzzyAutomaton, ChosenTerms) {
    // The ids in the cases follow this order: report is 0, reports 1, repo 2, roped 3, rpeort 4
    // and repot 5.
    const FuzzySegment segment({"report", "reports", "repo", "roped", "rpeort", "repot"});
    const struct {
        std::string query;
        uint8_t distance;
        bool transposition;
        bool prefix;
        std::vector<DocId> docs;
    } cases[] = {
        // report and reports begin one insertion away, repo is one deletion away.
        {"repot", 1, false, true, {0, 1, 2, 5}},
        {"report", 1, false, false, {0, 1, 5}},
        // rpeort is two edits from report unless a swap costs one.
        {"report", 1, true, false, {0, 1, 4, 5}},
        {"report", 0, true, false, {0}},
        {"report", 0, false, true, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {} {}", c.query, c.distance, c.transposition, c.prefix));
        EXPECT_EQ(segment.select(c.query, c.distance, c.transposition, c.prefix), c.docs);
    }
}

TEST(FuzzyAutomaton, RefusesLargeDistancesBeforeNonTextTerms) {
    const Field field(0);
    // The number term at distance 3 breaks both rules and must report the distance, which fixes
    // the order of the checks. In the last case the type is Str, but the byte FF never occurs in
    // UTF-8, so the term has no text.
    const struct {
        Term term;
        uint8_t distance;
        std::string text;
    } cases[] = {
        {Term::from_field_text(field, "abc"), 3,
         "Levenshtein distance of 3 is not allowed. Choose a value in the 0..3 range"},
        {Term::from_field_u64(field, 7), 3,
         "Levenshtein distance of 3 is not allowed. Choose a value in the 0..3 range"},
        {Term::from_field_text(field, "abc"), 255,
         "Levenshtein distance of 255 is not allowed. Choose a value in the 0..3 range"},
        {Term::from_field_u64(field, 7), 1, "The fuzzy term query requires a string term."},
        {Term::create_bytes_term(Type::Str, field, std::vector<uint8_t>{0xFF, 0x41}), 1,
         "The fuzzy term query requires a string term."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (const bool prefix : {false, true}) {
            const auto automaton = fuzzy_automaton(c.term, c.distance, false, prefix);
            ASSERT_FALSE(automaton.has_value());
            EXPECT_EQ(automaton.error().kind(), QuarrixError::Kind::InvalidArgument);
            EXPECT_NE(automaton.error().display().find(c.text), std::string::npos)
                << automaton.error().display();
        }
    }
}

// Suggestions build fuzzy terms from whatever a user types: a pasted paragraph must be
// refused rather than grow an automaton of a hundred megabytes.
TEST(FuzzyAutomaton, RefusesATermWhoseAutomatonOutgrowsTheStateBound) {
    // Characters that rarely repeat nearby, as typed words do (a repeated pattern needs far
    // fewer states): ASCII letters, or four-byte characters from U+1F300 on.
    const auto varied = [](size_t count, bool four_bytes) {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            // The quadratic step keeps neighbours different: i = 0, 1, 2 gives 0, 10, 8, hence the
            // letters a, k, i.
            const auto step = static_cast<uint32_t>((i * i * 7 + i * 3) % 26);
            if (!four_bytes) {
                text += static_cast<char>('a' + step);
                continue;
            }
            // The largest step, 25, adds 225 and gives 1F3E1, so every character stays in the
            // four-byte range.
            const uint32_t c = 0x1F300 + step * 9;
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
        return text;
    };
    // Length and distance both matter: a thousand four-byte characters are refused at distance 2
    // but built at distance 0, and 300 letters pass where 1500 do not.
    const struct {
        std::string text;
        uint8_t distance;
        bool built;
    } cases[] = {
        {varied(1000, true), 2, false}, {varied(1500, false), 2, false},
        {varied(150, true), 2, true},   {varied(300, false), 2, true},
        {varied(1000, true), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} bytes at distance {}", c.text.size(), c.distance));
        for (const bool prefix : {false, true}) {
            const auto automaton =
                fuzzy_automaton(Term::from_field_text(Field(0), c.text), c.distance, true, prefix);
            ASSERT_EQ(automaton.has_value(), c.built);
            if (!c.built) {
                EXPECT_EQ(automaton.error().kind(), QuarrixError::Kind::InvalidArgument);
            }
        }
    }
}

}  // namespace
}  // namespace quarrix
