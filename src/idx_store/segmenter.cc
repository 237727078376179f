// Cutting follows the most probable route through the DAG of dictionary words over a run:
// the route's weight is the sum of ln(frequency) - ln(total) of its words, computed from the
// right, ties going to the longer word.
#include "src/idx_store/segmenter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <zstd.h>

#include "engine/common/panic.h"

#include "src/idx_store/utf8.h"

namespace vorlix::idx_store {

static_assert(std::endian::native == std::endian::little,
              "the embedded dictionary is read in place as little-endian words");

namespace {

constexpr char MAGIC[] = "VXDICT01";
// Magic (8 bytes), total (u64), node count (u32).
constexpr size_t HEADER_BYTES = 20;

// Han characters only. Kana, Hangul and CJK punctuation lie outside these ranges, so cut gives
// each of them as a piece of its own.
bool is_han(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F) ||
           (c >= 0x30000 && c <= 0x3134F);
}

bool is_ascii_alnum(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The signs are let in so that dictionary words containing them can match. Being in a run does not
// join them to their neighbours: a sign that belongs to no word still becomes its own piece.
bool in_run(char32_t c) {
    if (c < 0x80) {
        return is_ascii_alnum(c) || c == '+' || c == '#' || c == '&' || c == '.' || c == '_' ||
               c == '%' || c == '-';
    }
    return is_han(c);
}

}  // namespace

// One run of segmentable characters: the characters, and the byte offset in the text of each
// with the run's end offset last.
struct Segmenter::Run {
    std::vector<char32_t> chars;
    std::vector<size_t> offsets;
};

Segmenter Segmenter::load(std::span<const std::byte> compressed) {
    // The frame must state its unpacked size, since the buffer is allocated from it, and the size
    // must be whole 32-bit words.
    const unsigned long long size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    QX_CHECK(size != ZSTD_CONTENTSIZE_ERROR && size != ZSTD_CONTENTSIZE_UNKNOWN &&
                 size >= HEADER_BYTES && size % 4 == 0,
             "the embedded dictionary is damaged");
    Segmenter segmenter;
    segmenter.storage_.resize(size / 4);
    const size_t written =
        ZSTD_decompress(segmenter.storage_.data(), size, compressed.data(), compressed.size());
    QX_CHECK(!ZSTD_isError(written) && written == size, "the embedded dictionary is damaged");

    const auto* bytes = reinterpret_cast<const char*>(segmenter.storage_.data());
    QX_CHECK(std::memcmp(bytes, MAGIC, 8) == 0, "the embedded dictionary is damaged");
    std::memcpy(&segmenter.total_, bytes + 8, 8);
    std::memcpy(&segmenter.node_count_, bytes + 16, 4);
    const uint64_t n = segmenter.node_count_;
    // Three arrays follow the header: n code points, n frequencies and n + 1 child bounds. One
    // node alone makes 20 + 4 × 4 = 36 bytes.
    QX_CHECK(n >= 1 && size == HEADER_BYTES + 4 * (3 * n + 1),
             "the embedded dictionary is damaged");
    const uint32_t* words = segmenter.storage_.data() + HEADER_BYTES / 4;
    // These pointers lead into storage_, which must not be resized from here on.
    segmenter.code_points_ = words;
    segmenter.frequencies_ = words + n;
    segmenter.first_child_ = words + 2 * n;
    // The children of node i are the indices from first_child_[i] up to, not including,
    // first_child_[i + 1]. Below the root they must also lie after their parent, so a walk down
    // always moves forward and ends.
    for (uint64_t i = 0; i < n; ++i) {
        QX_CHECK(segmenter.first_child_[i] <= segmenter.first_child_[i + 1] &&
                     segmenter.first_child_[i + 1] <= n &&
                     (i == 0 || segmenter.first_child_[i] > i),
                 "the embedded dictionary is damaged");
    }
    // A direct table for the first step of each lookup. 0 can mean "no such child" because node 0
    // is the root, which is nobody's child.
    segmenter.root_children_.assign(0x10000, 0);
    for (uint32_t i = segmenter.first_child_[0]; i < segmenter.first_child_[1]; ++i) {
        if (segmenter.code_points_[i] < 0x10000) {
            segmenter.root_children_[segmenter.code_points_[i]] = i;
        }
    }
    segmenter.log_total_ = std::log(static_cast<double>(segmenter.total_));
    return segmenter;
}

// Returns 0 when there is no such child. A caller must stop there: passing the 0 back in would
// start again from the root. The binary search needs the children of a node in rising code point
// order.
uint32_t Segmenter::child(uint32_t node, char32_t c) const {
    if (node == 0 && c < 0x10000) {
        return root_children_[c];
    }
    const uint32_t* begin = code_points_ + first_child_[node];
    const uint32_t* end = code_points_ + first_child_[node + 1];
    const uint32_t* it = std::lower_bound(begin, end, static_cast<uint32_t>(c));
    return it != end && *it == c ? static_cast<uint32_t>(it - code_points_) : 0;
}

// The pieces are views into `text`, which must outlive them. Joined in order they give the whole
// text back, white space included: "a b" becomes "a", " " and "b".
void Segmenter::cut(std::string_view text, std::vector<std::string_view>& pieces) const {
    pieces.clear();
    thread_local Run run;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t c = utf8::next(text, pos);
        if (!in_run(c)) {
            pieces.push_back(text.substr(start, pos - start));
            continue;
        }
        run.chars.assign(1, c);
        run.offsets.assign(1, start);
        while (pos < text.size()) {
            const size_t at = pos;
            const char32_t next = utf8::next(text, pos);
            if (!in_run(next)) {
                // Steps back, so that the outer loop reads this character again and makes it a
                // piece.
                pos = at;
                break;
            }
            run.chars.push_back(next);
            run.offsets.push_back(at);
        }
        run.offsets.push_back(pos);
        cut_run(text, run, pieces);
    }
}

// Works in two passes. The first goes from right to left and stores, for each position, the best
// weight to the end of the run and the last character of the word that gives it. The second
// follows those words from the left and emits the pieces.
void Segmenter::cut_run(std::string_view text,
                        const Run& run,
                        std::vector<std::string_view>& pieces) const {
    const size_t n = run.chars.size();
    thread_local std::vector<double> weight;
    thread_local std::vector<uint32_t> word_end;
    thread_local std::u32string fragment;
    weight.assign(n + 1, 0.0);
    word_end.assign(n + 1, 0);
    for (size_t idx = n; idx-- > 0;) {
        // Looking up the growing fragment in added_ costs a hash at each step, so it is done only
        // where some added word starts with this character.
        const bool check_added =
            !added_first_.empty() && std::find(added_first_.begin(), added_first_.end(),
                                               run.chars[idx]) != added_first_.end();
        fragment.clear();
        uint32_t node = child(0, run.chars[idx]);
        bool found = false;
        double best = 0;
        size_t best_end = idx;
        for (size_t j = idx; j < n; ++j) {
            // Once the dictionary has no further child, node stays 0 while an added word may still
            // go on.
            if (j > idx && node != 0) {
                node = child(node, run.chars[j]);
            }
            uint32_t frequency = node != 0 ? frequencies_[node] : 0;
            bool in_added = false;
            if (check_added) {
                fragment.push_back(run.chars[j]);
                const auto it = added_.find(fragment);
                if (it != added_.end()) {
                    in_added = true;
                    // An added frequency replaces the dictionary's. A 0 marks the mere beginning
                    // of an added word and leaves the dictionary's value in force.
                    frequency = it->second != 0 ? it->second : frequency;
                }
            }
            if (node == 0 && !in_added) {
                break;
            }
            // Some word goes on through here but none ends here, so a longer end is tried.
            if (frequency == 0) {
                continue;
            }
            const double candidate =
                (std::log(static_cast<double>(frequency)) - log_total_) + weight[j + 1];
            // Later ends are longer words: >= hands them the ties.
            if (!found || candidate >= best) {
                found = true;
                best = candidate;
                best_end = j;
            }
        }
        if (!found) {
            // A character that starts no word counts with frequency 1.
            best = (0.0 - log_total_) + weight[idx + 1];
        }
        weight[idx] = best;
        word_end[idx] = static_cast<uint32_t>(best_end);
    }

    const auto piece = [&](size_t from, size_t to) {
        pieces.push_back(text.substr(run.offsets[from], run.offsets[to] - run.offsets[from]));
    };
    constexpr size_t NONE = std::numeric_limits<size_t>::max();
    size_t letters_from = NONE;
    for (size_t x = 0; x < n;) {
        const size_t y = word_end[x] + 1;
        // Single letters and digits are held back and joined: "q7z", if no word covers any of it,
        // comes out as one piece instead of three. Anything else first flushes the held stretch,
        // which keeps the pieces in text order.
        if (y == x + 1 && is_ascii_alnum(run.chars[x])) {
            if (letters_from == NONE) {
                letters_from = x;
            }
        } else {
            if (letters_from != NONE) {
                piece(letters_from, x);
                letters_from = NONE;
            }
            piece(x, y);
        }
        x = y;
    }
    // Letters held up to the end of the run have nothing after them to flush them.
    if (letters_from != NONE) {
        piece(letters_from, n);
    }
}

// Gives 0 for a word that is unknown or only the beginning of longer ones. An added word's
// frequency wins over the dictionary's.
uint32_t Segmenter::frequency(std::string_view word) const {
    const std::u32string chars = utf8::decode(word);
    if (chars.empty()) {
        return 0;
    }
    if (const auto it = added_.find(chars); it != added_.end() && it->second != 0) {
        return it->second;
    }
    uint32_t node = 0;
    for (const char32_t c : chars) {
        node = child(node, c);
        if (node == 0) {
            return 0;
        }
    }
    return frequencies_[node];
}

// Finds a frequency that puts the whole word just above the pieces it is now cut into. With a
// total of 1024 and pieces of 128 and 64, the probability is 1/8 × 1/16, times 1024 is 8, and the
// answer is 9. An unknown piece counts as 1.
uint32_t Segmenter::suggest_frequency(std::string_view word) const {
    std::vector<std::string_view> pieces;
    cut(word, pieces);
    const auto total = static_cast<double>(total_);
    double probability = 1.0;
    for (const std::string_view piece : pieces) {
        const uint32_t f = frequency(piece);
        probability *= static_cast<double>(f != 0 ? f : 1) / total;
    }
    const double suggested = std::floor(probability * total) + 1;
    // The clamp comes before the cast because converting a double too large for uint32_t is
    // undefined.
    return static_cast<uint32_t>(std::clamp(suggested, 1.0, 4294967295.0));
}

// Changes the words and totals that cut reads and takes no lock, so words must be added before
// other threads cut.
void Segmenter::add_word(std::string_view word, uint32_t frequency) {
    const std::u32string chars = utf8::decode(word);
    QX_CHECK(!chars.empty(), "an added word is not empty");
    for (size_t length = 1; length < chars.size(); ++length) {
        // Each shorter beginning gets a 0 entry, which keeps cut_run going up to the full word.
        // try_emplace leaves a beginning that is itself an added word with its frequency.
        added_.try_emplace(chars.substr(0, length), 0);
    }
    added_[chars] = frequency;
    if (std::find(added_first_.begin(), added_first_.end(), chars[0]) == added_first_.end()) {
        added_first_.push_back(chars[0]);
    }
    total_ += frequency;
    // Must follow total_: cut_run weighs with the logarithm, suggest_frequency with the plain
    // total.
    log_total_ = std::log(static_cast<double>(total_));
}

// Counts the unpacked dictionary and the root table, not the added words.
size_t Segmenter::memory_bytes() const {
    return storage_.size() * sizeof(uint32_t) + root_children_.size() * sizeof(uint32_t);
}

}  // namespace vorlix::idx_store
