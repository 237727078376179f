// Token texts for names, contents and keywords. The index side gathers its tokens in a set so
// that a long text adds each word, n-gram and reading once; the engine still sees the whole
// simplified text once as a token of its own.
#include "src/idx_store/tokenization.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <string_view>
#include <utility>
#include <vector>

#include "src/idx_store/utf8.h"

namespace vorlix::idx_store::tokenization {

namespace {

bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

void append_lower(std::string& out, std::string_view text) {
    for (const char c : text) {
        out.push_back(is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c);
    }
}

void split_at(std::string_view text, char separator, std::vector<std::string_view>& words) {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            words.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
}

void split_at_spaces(std::string_view text, std::vector<std::string_view>& words) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(text[i])) {
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i])) {
            ++i;
        }
        if (i > start) {
            words.push_back(text.substr(start, i - start));
        }
    }
}

// A word starts where a lower-case letter meets anything but one, or where a character that
// is no letter meets a capital; never after a capital, so 'XMLParser' stays one word.
void split_at_case(std::string_view text, std::vector<std::string_view>& words) {
    size_t start = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char a = text[i - 1];
        const char b = text[i];
        if ((is_lower(a) && !is_lower(b)) || (!is_lower(a) && !is_upper(a) && is_upper(b))) {
            words.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    words.push_back(text.substr(start));
}

void replace_all(std::string& text, std::string_view chars) {
    for (char& c : text) {
        if (chars.find(c) != std::string_view::npos) {
            c = ' ';
        }
    }
}

uint64_t hash_of(std::string_view text) {
    const auto mix = [](uint64_t h, uint64_t k) {
        h = (h ^ k) * 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 31);
    };
    uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t k;
        std::memcpy(&k, text.data() + i, 8);
        h = mix(h, k);
    }
    if (i < text.size()) {
        uint64_t k = 0;
        std::memcpy(&k, text.data() + i, text.size() - i);
        h = mix(h, k);
    }
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

// Distinct tokens as views: into the text being tokenized, into the pinyin table, or into
// texts built here and kept in `owned_`. An open-addressing table: a long text adds hundreds
// of thousands of tokens, mostly repeats, and a node per token would cost more than the rest
// of tokenizing.
class TokenSet {
  public:
    // Texts repeat their words: a long one starts small and grows with its distinct tokens.
    explicit TokenSet(size_t expected) {
        expected = std::min<size_t>(expected, 4096);
        size_t capacity = 16;
        while (capacity < 2 * expected) {
            capacity *= 2;
        }
        slots_.resize(capacity);
    }

    void add(std::string_view token) { insert(token, hash_of(token)); }
    void add_owned(std::string token) {
        const uint64_t hash = hash_of(token);
        if (!contains(token, hash)) {
            insert(owned_.emplace_front(std::move(token)), hash);
        }
    }

    std::string join() const {
        size_t size = order_.size();
        for (const std::string_view token : order_) {
            size += token.size();
        }
        std::string out;
        out.reserve(size);
        for (size_t i = 0; i < order_.size(); ++i) {
            if (i > 0) {
                out.push_back(' ');
            }
            out.append(order_[i]);
        }
        return out;
    }

  private:
    // An empty slot has hash 0; stored hashes have their low bit set.
    struct Slot {
        uint64_t hash = 0;
        std::string_view token;
    };

    size_t find(std::string_view token, uint64_t hash) const {
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        while (slots_[i].hash != 0 && (slots_[i].hash != hash || slots_[i].token != token)) {
            i = (i + 1) & mask;
        }
        return i;
    }

    bool contains(std::string_view token, uint64_t hash) const {
        return slots_[find(token, hash | 1)].hash != 0;
    }

    void insert(std::string_view token, uint64_t hash) {
        hash |= 1;
        const size_t i = find(token, hash);
        if (slots_[i].hash != 0) {
            return;
        }
        slots_[i] = {hash, token};
        order_.push_back(token);
        if (2 * order_.size() > slots_.size()) {
            grow();
        }
    }

    void grow() {
        std::vector<Slot> old(2 * slots_.size());
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.hash != 0) {
                size_t i = slot.hash & mask;
                while (slots_[i].hash != 0) {
                    i = (i + 1) & mask;
                }
                slots_[i] = slot;
            }
        }
    }

    std::vector<Slot> slots_;
    // The tokens in the order they came, which is the order they are written in.
    std::vector<std::string_view> order_;
    // A list keeps its strings in place as it grows.
    std::forward_list<std::string> owned_;
};

// Characters that make a word's character runs worth indexing.
bool in_ngram_range(char32_t c) {
    return c >= 0x4E01 && c <= 0x9FA4;
}

// A word, its character runs of two and more when it holds a Chinese character, its initials
// and full pinyin, and each character's initial and reading.
void add_word_tokens(const PinyinTable& pinyin, std::string_view word, TokenSet& tokens) {
    tokens.add(word);
    thread_local std::vector<size_t> offsets;
    offsets.clear();
    std::string initials;
    std::string full;
    size_t readings = 0;
    bool has_ngram_char = false;
    size_t pos = 0;
    while (pos < word.size()) {
        offsets.push_back(pos);
        const char32_t c = utf8::next(word, pos);
        has_ngram_char |= in_ngram_range(c);
        const std::string_view reading = pinyin.reading(c);
        if (reading.empty()) {
            continue;
        }
        tokens.add(reading.substr(0, 1));
        tokens.add(reading);
        ++readings;
        initials.push_back(reading[0]);
        full.append(reading);
    }
    offsets.push_back(word.size());
    const size_t chars = offsets.size() - 1;
    if (chars > 1 && has_ngram_char) {
        for (size_t n = 2; n <= chars; ++n) {
            for (size_t start = 0; start + n <= chars; ++start) {
                tokens.add(word.substr(offsets[start], offsets[start + n] - offsets[start]));
            }
        }
    }
    // One reading: the initials and full pinyin are the character's own, already added.
    if (readings > 1) {
        tokens.add_owned(std::move(initials));
        tokens.add_owned(std::move(full));
    }
}

}  // namespace

std::string ascii_tokenize(std::string text) {
    std::vector<std::string_view> words;
    if (text.find(' ') != std::string::npos) {
        split_at_spaces(text, words);
    } else if (text.find('_') != std::string::npos) {
        split_at(text, '_', words);
    } else if (text.find('-') != std::string::npos) {
        split_at(text, '-', words);
    } else {
        split_at_case(text, words);
    }
    std::string out;
    out.reserve(2 * text.size() + words.size() + 1);
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            out.push_back(' ');
        }
        append_lower(out, words[i]);
    }
    out.push_back(' ');
    append_lower(out, text);
    return out;
}

std::string tokenize(const TextLayer& layer, std::string text) {
    if (utf8::is_ascii(text)) {
        return ascii_tokenize(std::move(text));
    }
    text = utf8::make_valid(std::move(text));
    replace_all(text, "-_");
    const std::string simplified = layer.to_simplified(text);
    thread_local std::vector<std::string_view> words;
    layer.segmenter().cut(simplified, words);
    TokenSet tokens(4 * words.size() + 1);
    for (const std::string_view word : words) {
        add_word_tokens(layer.pinyin(), word, tokens);
    }
    tokens.add(simplified);
    return tokens.join();
}

std::string search_tokenize(const TextLayer& layer, std::string keyword) {
    replace_all(keyword, "-+,.:/\\_");
    if (utf8::is_ascii(keyword)) {
        return ascii_tokenize(std::move(keyword));
    }
    const std::string simplified = layer.to_simplified(utf8::make_valid(std::move(keyword)));
    thread_local std::vector<std::string_view> words;
    layer.segmenter().cut(simplified, words);
    TokenSet tokens(words.size() + 1);
    for (const std::string_view word : words) {
        tokens.add(word);
    }
    tokens.add(simplified);
    return tokens.join();
}

std::string search_tokenized(const TextLayer& layer, std::string keyword) {
    std::string tokens = search_tokenize(layer, std::move(keyword));
    std::string traditional = layer.to_traditional(tokens);
    tokens.push_back(' ');
    tokens.append(traditional);
    return tokens;
}

}  // namespace vorlix::idx_store::tokenization
