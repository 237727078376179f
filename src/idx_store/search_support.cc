/*
 * Gives the searches their shared tools: splitting and lower-casing UTF-8 text, preparing query
 * text, running parses and searches, and reading paths back from hits. Lower-casing decodes to
 * code points, maps them and encodes again, and malformed bytes turn into U+FFFD on the way.
 * Stored paths are treated more strictly, and a hit whose path is not valid UTF-8 is dropped.
 * Parses and searches made through the wrappers here can be told to fail, by counters shared
 * across the process.
 */
#include "src/idx_store/search_support.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "engine/query/term_query.h"
#include "engine/schema/term.h"

#include "src/file_view.h"
#include "src/idx_store/utf8.h"

namespace vorlix::idx_store::search_support {

namespace {

// Set by the two functions for testing and used up one at a time by top_docs and parse. A search
// that calls the engine directly does not touch them.
std::atomic<int> failing_searches{0};
std::atomic<int> failing_parses{0};

// Takes one of the failures a test asked for.
bool take_failure(std::atomic<int>& failures) {
    int pending = failures.load();
    // A failed exchange loads the current value into `pending`, and a successful one leaves the
    // old value there. The loop thus ends with a positive number only if this call took a failure,
    // and two threads cannot take the same one.
    while (pending > 0 && !failures.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0;
}

// All of these are ASCII, so a byte inside a longer UTF-8 character cannot match, and query_text
// may replace them byte by byte.
bool is_query_syntax(char c) {
    switch (c) {
        case '"':
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '^':
        case '`':
        case '<':
        case '>':
            return true;
        default:
            return false;
    }
}

// Full lower case of one character that changes when lower-cased.
void append_lower(UChar32 c, std::u32string& out) {
    // Two UTF-16 units hold any single code point. The result may be longer than the input: U+0130
    // becomes 'i' followed by U+0307. The empty locale selects the root rules, so the outcome does
    // not depend on the machine's language.
    UChar in[2];
    int32_t in_len = 0;
    U16_APPEND_UNSAFE(in, in_len, c);
    UChar lower[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len = u_strToLower(lower, 8, in, in_len, "", &status);
    // Falls back to the simple mapping, which gives exactly one character.
    if (U_FAILURE(status)) {
        out.push_back(static_cast<char32_t>(u_tolower(c)));
        return;
    }
    for (int32_t i = 0; i < len;) {
        UChar32 d;
        U16_NEXT(lower, i, len, d);
        out.push_back(static_cast<char32_t>(d));
    }
}

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Empty text is blank. Malformed bytes decode to U+FFFD, which is not white space, so they make
// the text count as a keyword.
bool is_blank(std::string_view text) {
    for (char32_t c : decode(text)) {
        if (!is_white_space(c)) {
            return false;
        }
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    const std::vector<std::string_view> pieces = split_white_space(text);
    if (pieces.empty()) {
        return {};
    }
    // The pieces are views into one text, so the span from the first start to the last end is well
    // defined and keeps inner white space: "  a b " gives "a b". The result is a view too and
    // lives no longer than the caller's text.
    const char* begin = pieces.front().data();
    return {begin, static_cast<size_t>(pieces.back().data() + pieces.back().size() - begin)};
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // The offset where the open piece began, or -1 between pieces. `at` is saved before the macro
    // advances `i`, so a piece ends ahead of the white space however many bytes that takes.
    int32_t start = -1;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        if (is_white_space(static_cast<char32_t>(c))) {
            if (start >= 0) {
                pieces.push_back(text.substr(start, at - start));
                start = -1;
            }
        } else if (start < 0) {
            start = at;
        }
    }
    if (start >= 0) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

std::u32string decode(std::string_view text) {
    std::u32string chars;
    chars.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        chars.push_back(static_cast<char32_t>(c));
    }
    return chars;
}

std::string encode(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        utf8::append(out, c);
    }
    return out;
}

// When `origin` is given, it receives for each output character the index of the input character
// it came from. U+0130 between 'A' and 'b' yields four characters with origins 0, 1, 1, 2, so a
// position in the lowered text can be traced back although the lengths differ.
std::u32string lower_chars(std::u32string_view chars, std::vector<uint32_t>* origin) {
    std::u32string out;
    out.reserve(chars.size());
    if (origin != nullptr) {
        origin->clear();
        origin->reserve(chars.size());
    }
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        const size_t before = out.size();
        // ASCII is mapped directly, without a property lookup or a round trip through UTF-16.
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        } else if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
            append_lower(static_cast<UChar32>(c), out);
        } else {
            out.push_back(c);
        }
        if (origin != nullptr) {
            origin->insert(origin->end(), out.size() - before, static_cast<uint32_t>(i));
        }
    }
    return out;
}

std::string lower_text(std::string_view text) {
    return encode(lower_chars(decode(text)));
}

std::string query_text(std::string_view tokens) {
    std::string out(tokens);
    // Each change replaces one byte by one byte. Only ASCII letters are lowered here; other
    // letters stay as the tokens had them.
    for (char& c : out) {
        if (is_query_syntax(c)) {
            c = ' ';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    // The query side gives a keyword's words and then the keyword itself, so 'config' comes
    // as 'config config' and 'annual report' as 'annual report annual report'. Where every
    // word comes the same number of times, once each scales every document's score alike
    // and keeps the ranking, while the engine walks each posting list once instead of twice.
    const std::vector<std::string_view> words = split_white_space(out);
    // Kept in order of first appearance, which is the order of the shortened query. The words are
    // views into `out`, which must stay unchanged until `once` is built.
    std::vector<std::pair<std::string_view, size_t>> counts;
    for (std::string_view word : words) {
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& entry) { return entry.first == word; });
        if (it == counts.end()) {
            counts.emplace_back(word, 1);
        } else {
            ++it->second;
        }
    }
    // The first test asks for at least one repeat, the second for equal counts. 'annual report
    // annual report' counts 2 and 2 and is shortened, while 'a b a' counts 2 and 1 and is returned
    // whole, since dropping the repeat would change the weight of 'a'.
    const bool repeated_alike = counts.size() < words.size() &&
                                std::all_of(counts.begin(), counts.end(), [&](const auto& entry) {
                                    return entry.second == counts.front().second;
                                });
    if (!repeated_alike) {
        return out;
    }
    std::string once;
    for (const auto& [word, count] : counts) {
        once += once.empty() ? "" : " ";
        once += word;
    }
    return once;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return std::numeric_limits<uint64_t>::max();
    }
    return product;
}

quarrix::Result<quarrix::ScoredAddresses> top_docs(const quarrix::Searcher& searcher,
                                                   const quarrix::Query& query,
                                                   uint64_t limit) {
    // An injected failure returns before the engine is called, in the same result type, so callers
    // take their ordinary error path.
    if (take_failure(failing_searches)) {
        return quarrix::Err{quarrix::QuarrixError::system_error("injected search failure")};
    }
    return searcher.search(query, quarrix::TopDocs::with_limit(limit));
}

quarrix::Result<std::unique_ptr<quarrix::Query>, quarrix::QueryParserError> parse(
    const quarrix::QueryParser& parser, std::string_view text) {
    if (take_failure(failing_parses)) {
        return quarrix::Err{quarrix::QueryParserError::syntax()};
    }
    return parser.parse_query(text);
}

void fail_next_searches_for_testing(int count) {
    // Replaces what was pending and does not add to it, so 0 clears leftover failures.
    failing_searches.store(count);
}

void fail_next_parses_for_testing(int count) {
    failing_parses.store(count);
}

// Gives nothing when the document cannot be read, has no path, holds a path that is not bytes, or
// holds one that is not valid UTF-8. Callers skip such a hit. The path is copied into its own
// string before the document is moved into the result.
std::optional<StoredHit> stored_hit(const quarrix::Searcher& searcher,
                                    quarrix::DocAddress address,
                                    quarrix::Field path_field) {
    auto doc = searcher.doc(address);
    if (!doc) {
        return std::nullopt;
    }
    const quarrix::Value* value = doc->get_first(path_field);
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::optional<quarrix::Bytes> bytes = value->as_bytes();
    if (!bytes) {
        return std::nullopt;
    }
    std::string path(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(path)) {
        return std::nullopt;
    }
    return StoredHit{std::move(*doc), std::move(path)};
}

std::unique_ptr<quarrix::Query> is_dir_query(quarrix::Field is_dir_field, bool is_dir) {
    // The flag is the ASCII digit and not the number, so it matches only documents indexed with
    // that same single byte.
    const uint8_t flag = is_dir ? '1' : '0';
    return std::make_unique<quarrix::TermQuery>(
        quarrix::Term::from_field_bytes(is_dir_field, quarrix::Bytes(&flag, 1)),
        quarrix::IndexRecordOption::Basic);
}

// The pointer leads into the document, so it must not be used after the document is gone. It is
// null when the field has no value.
const std::string* first_text(const quarrix::Document& doc, quarrix::Field field) {
    const quarrix::Value* value = doc.get_first(field);
    return value == nullptr ? nullptr : value->as_str();
}

bool TakenPaths::contains(std::string_view path) const {
    // Both methods go through abs_path_of, so two spellings that it maps to one path count as the
    // same file.
    return taken_.contains(file_view::abs_path_of(path));
}

void TakenPaths::take(std::string_view path) {
    taken_.insert(file_view::abs_path_of(path));
}

}  // namespace vorlix::idx_store::search_support
