// The Chinese word segmenter: cuts text into dictionary words along the most probable route
// over jieba's word frequencies. Unknown words are not guessed: a character that starts no
// dictionary word stands alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlix::idx_store {

// Immutable once built: after the words are added, every thread may cut at once without a
// lock (each call works in its own buffers).
class Segmenter {
  public:
    // Decompresses a trie written by text_tables_gen. Damaged data is a build fault: panics.
    static Segmenter load(std::span<const std::byte> compressed);
    // Moving keeps the arrays in place; a copy would point into the original.
    Segmenter(Segmenter&&) = default;
    Segmenter& operator=(Segmenter&&) = default;
    Segmenter(const Segmenter&) = delete;
    Segmenter& operator=(const Segmenter&) = delete;

    // Cuts valid UTF-8 text into pieces that join back to exactly `text`, replacing `pieces`'
    // content with views into `text`. Runs of Han ideographs, ASCII letters, digits and
    // "+#&._%-" are cut into words; every other character is a piece of its own. Neighbouring
    // single ASCII letters and digits merge, so a Latin word inside Chinese stays whole.
    void cut(std::string_view text, std::vector<std::string_view>& pieces) const;

    // The word's frequency; 0 when it is no word (a prefix of words only, or absent).
    uint32_t frequency(std::string_view word) const;
    // The sum of all frequencies, added words included.
    uint64_t total() const { return total_; }

    // The least frequency that makes `word` one piece instead of its present cut.
    uint32_t suggest_frequency(std::string_view word) const;
    // Makes `word` (valid UTF-8, not empty) a dictionary word, or changes its frequency.
    void add_word(std::string_view word, uint32_t frequency);

    // Bytes held by the trie and its indexes.
    size_t memory_bytes() const;

  private:
    Segmenter() = default;

    struct Run;
    uint32_t child(uint32_t node, char32_t c) const;
    void cut_run(std::string_view text,
                 const Run& run,
                 std::vector<std::string_view>& pieces) const;

    // The decompressed blob; the arrays below point into it.
    std::vector<uint32_t> storage_;
    const uint32_t* code_points_ = nullptr;
    const uint32_t* frequencies_ = nullptr;
    const uint32_t* first_child_ = nullptr;
    uint32_t node_count_ = 0;
    // The root's child for each BMP character (0: no word starts with it).
    std::vector<uint32_t> root_children_;
    uint64_t total_ = 0;
    double log_total_ = 0;
    // Words added after loading, with every prefix of theirs (frequency 0 where the prefix is
    // no word of its own). Looked up only at characters that begin one of them.
    std::unordered_map<std::u32string, uint32_t> added_;
    std::vector<char32_t> added_first_;
};

}  // namespace vorlix::idx_store
