// The excerpt a row shows: the stored text around the first place one of the keyword's words
// occurs. Positions count characters, not bytes.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/idx_store/idx_store.h"
#include "src/idx_store/search_support.h"

namespace vorlix::idx_store {

namespace {

constexpr size_t WINDOW = 150;
constexpr size_t BEFORE_HIT = 5;

using search_support::is_white_space;

// The text decoded and lower-cased only as far as a search needs: a row's stored text can be
// hundreds of kilobytes while its first hit is usually near the start. Lower-casing one
// character at a time needs no context, so a prefix of the text gives a prefix of its
// lower-cased form, and the first hit in it is the first hit of the whole text.
class LoweredText {
  public:
    explicit LoweredText(std::string_view text) : text_(text) {}

    // The character (of the text) where `word` first occurs in the lower-cased text.
    std::optional<size_t> find(std::u32string_view word) {
        size_t from = 0;
        for (;;) {
            const size_t at = std::u32string_view(lower_).find(word, from);
            if (at != std::u32string_view::npos) {
                return origin_[at];
            }
            if (done()) {
                return std::nullopt;
            }
            from = lower_.size() >= word.size() ? lower_.size() - word.size() + 1 : 0;
            decode_more();
        }
    }

    // The characters of the text, decoded at least to `count` where the text is that long.
    const std::u32string& chars(size_t count) {
        while (chars_.size() < count && !done()) {
            decode_more();
        }
        return chars_;
    }
    bool done() const { return decoded_ >= text_.size(); }

  private:
    void decode_more() {
        // Whole characters only: a piece never ends inside one. Pieces double, from one a
        // little longer than a window.
        piece_ = std::min<size_t>(piece_ * 2, 1 << 20);
        size_t end = std::min(text_.size(), decoded_ + piece_);
        while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) {
            ++end;
        }
        const std::u32string piece = search_support::decode(text_.substr(decoded_, end - decoded_));
        std::vector<uint32_t> origin;
        const std::u32string lower = search_support::lower_chars(piece, &origin);
        for (uint32_t& at : origin) {
            at += static_cast<uint32_t>(chars_.size());
        }
        chars_ += piece;
        lower_ += lower;
        origin_.insert(origin_.end(), origin.begin(), origin.end());
        decoded_ = end;
    }

    std::string_view text_;
    size_t decoded_ = 0;
    size_t piece_ = 256;
    std::u32string chars_;
    std::u32string lower_;
    // For each lower-cased character, the character of the text it came from.
    std::vector<uint32_t> origin_;
};

std::u32string_view trim(std::u32string_view chars) {
    while (!chars.empty() && is_white_space(chars.front())) {
        chars.remove_prefix(1);
    }
    while (!chars.empty() && is_white_space(chars.back())) {
        chars.remove_suffix(1);
    }
    return chars;
}

}  // namespace

std::optional<std::string> IdxStore::make_snippet_from_text(std::string_view text,
                                                            std::string_view kw) {
    const std::vector<std::string_view> words = search_support::split_white_space(kw);
    if (words.empty()) {
        return std::nullopt;
    }
    // Lower-casing can make one character several ('İ' is 'i' and a combining dot): a hit is
    // found in the lower-cased text and mapped back to the character it came from, so the
    // window lies around the hit however many such characters come before it.
    LoweredText lowered(text);
    for (std::string_view word : words) {
        const std::u32string needle = search_support::lower_chars(search_support::decode(word));
        const std::optional<size_t> position = lowered.find(needle);
        if (!position) {
            continue;
        }
        const size_t start = *position > BEFORE_HIT ? *position - BEFORE_HIT : 0;
        // One past the window tells whether the text goes on after it.
        const std::u32string& chars = lowered.chars(start + WINDOW + 1);
        const size_t end = std::min(start + WINDOW, chars.size());
        const std::u32string_view window =
            trim(std::u32string_view(chars).substr(start, end - start));
        if (window.empty()) {
            return std::nullopt;
        }
        std::string snippet = start > 0 ? "..." : "";
        snippet += search_support::encode(window);
        if (start + WINDOW < chars.size()) {
            snippet += "...";
        }
        return snippet;
    }
    return std::nullopt;
}

}  // namespace vorlix::idx_store
