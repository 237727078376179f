// What the store's searches share: Unicode white space and lower-casing, the query text a
// keyword's tokens become, the saturating hit counts, and taking hits' stored paths.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/collector/top_score_collector.h"
#include "engine/common/result.h"
#include "engine/core/error.h"
#include "engine/core/searcher.h"
#include "engine/query/query.h"
#include "engine/query_parser/query_parser.h"
#include "engine/schema/document.h"
#include "engine/schema/field.h"

namespace vorlix::idx_store::search_support {

// Unicode White_Space, as the query grammar reads it.
bool is_white_space(char32_t c);
// Nothing is left when white space is trimmed from both ends.
bool is_blank(std::string_view text);
// Without white space at either end.
std::string_view trim_white_space(std::string_view text);
// The pieces between runs of white space, empty ones dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// The characters of a text; a byte that begins no well-formed character is U+FFFD.
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view chars);
// Full lower-casing one character at a time (no final-sigma context): 'İ' gives two
// characters. Where `origin` is given it gets, for every character out, the index of the
// character in `chars` it came from.
std::u32string lower_chars(std::u32string_view chars, std::vector<uint32_t>* origin = nullptr);
std::string lower_text(std::string_view text);

// The tokens of a keyword as the query grammar must read them: the grammar has no escapes, so
// its syntax characters (" ( ) [ ] { } ^ ` < >) would make a file named '[draft] plan' or
// 'Report (1' unfindable, and upper-case AND, OR and NOT (also as the start of a word: 'a
// ANDROID' reads as "a AND ROID") would turn words of a name into operators. The syntax
// characters become spaces and ASCII letters lower case, which the engine's analyzer does to
// every term anyway. A lone "*" stays: it lists every document. Words that all come equally
// often come once each.
std::string query_text(std::string_view tokens);

// a × b, at most 2^64 − 1.
uint64_t saturating_mul(uint64_t a, uint64_t b);

// The best `limit` hits of the query, best first. `limit` must be at least 1.
quarrix::Result<quarrix::ScoredAddresses> top_docs(const quarrix::Searcher& searcher,
                                                   const quarrix::Query& query,
                                                   uint64_t limit);

// The parser's query for `text`.
quarrix::Result<std::unique_ptr<quarrix::Query>, quarrix::QueryParserError> parse(
    const quarrix::QueryParser& parser, std::string_view text);

// Tests only: the next `count` calls of top_docs fail, as a search failing on a damaged
// segment does; the next `count` calls of parse fail with a syntax error.
void fail_next_searches_for_testing(int count);
void fail_next_parses_for_testing(int count);

// A hit's stored document and its path, when the document can be read and its first `path`
// value is bytes forming valid UTF-8.
struct StoredHit {
    quarrix::Document doc;
    std::string path;
};
std::optional<StoredHit> stored_hit(const quarrix::Searcher& searcher,
                                    quarrix::DocAddress address,
                                    quarrix::Field path_field);

// The term query of the folder flag: documents ids only.
std::unique_ptr<quarrix::Query> is_dir_query(quarrix::Field is_dir_field, bool is_dir);

// The stored paths of the hits, in hit order, each "\"-or-"/" form once, of those that `keep`
// accepts.
template <class Keep>
std::vector<std::string> hit_paths(const quarrix::Searcher& searcher,
                                   const quarrix::ScoredAddresses& hits,
                                   quarrix::Field path_field,
                                   Keep keep);

// The first text value of `field`, or null.
const std::string* first_text(const quarrix::Document& doc, quarrix::Field field);

// The paths a listing has taken, each in its "\"-as-"/" form: a path indexed twice (a resumed
// walk, the home folder's own record) gives one row.
class TakenPaths {
  public:
    bool contains(std::string_view path) const;
    void take(std::string_view path);

  private:
    std::unordered_set<std::string> taken_;
};

template <class Keep>
std::vector<std::string> hit_paths(const quarrix::Searcher& searcher,
                                   const quarrix::ScoredAddresses& hits,
                                   quarrix::Field path_field,
                                   Keep keep) {
    std::vector<std::string> paths;
    TakenPaths taken;
    for (const auto& [score, address] : hits) {
        auto hit = stored_hit(searcher, address, path_field);
        if (!hit || taken.contains(hit->path) || !keep(hit->path)) {
            continue;
        }
        taken.take(hit->path);
        paths.push_back(std::move(hit->path));
    }
    return paths;
}

}  // namespace vorlix::idx_store::search_support
