// The excerpt a row shows: the stored text around the first place one of the keyword's words
// occurs. Positions count characters, not bytes.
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

// The first place `word` occurs in `text`, character by character.
std::optional<size_t> find(std::u32string_view text, std::u32string_view word) {
    const size_t at = text.find(word);
    if (at == std::u32string_view::npos) {
        return std::nullopt;
    }
    return at;
}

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
    const std::u32string chars = search_support::decode(text);
    // Lower-casing can make one character several ('İ' is 'i' and a combining dot): a hit is
    // found in the lower-cased text and mapped back to the character it came from, so the
    // window lies around the hit however many such characters come before it.
    std::vector<uint32_t> origin;
    const std::u32string lower = search_support::lower_chars(chars, &origin);
    for (std::string_view word : words) {
        const std::u32string needle =
            search_support::lower_chars(search_support::decode(word), nullptr);
        const std::optional<size_t> hit = find(lower, needle);
        if (!hit) {
            continue;
        }
        const size_t position = origin[*hit];
        const size_t start = position > BEFORE_HIT ? position - BEFORE_HIT : 0;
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
