/*
 * Fills the shared map with the built-in analyzers on construction, then stores and copies
 * analyzers under its lock.
 */
#include "engine/tokenizer/tokenizer_manager.h"

#include "engine/tokenizer/filters.h"
#include "engine/tokenizer/tokenizers.h"

namespace quarrix {

namespace {

constexpr std::string_view LOCK_MESSAGE = "Acquiring the lock should never fail";

// Tokens this long are hardly words (hashes, base64, runs of digits) and would only bloat
// the term dictionary.
constexpr size_t DEFAULT_TOKEN_LIMIT = 40;

// The limit comes before lower-casing and so counts the bytes of the original word: nineteen İ (38
// bytes) pass and become 57 bytes, twenty (40 bytes) are dropped.
TextAnalyzer simple_lower_cased() {
    return TextAnalyzer(std::make_unique<SimpleTokenizer>())
        .filter(std::make_unique<RemoveLongFilter>(DEFAULT_TOKEN_LIMIT))
        .filter(std::make_unique<LowerCaser>());
}

}  // namespace

TokenizerManager::TokenizerManager() : analyzers_(std::make_shared<RwLock<Analyzers>>()) {
    register_analyzer("raw", TextAnalyzer(std::make_unique<RawTokenizer>()));
    register_analyzer("default", simple_lower_cased());
    // The stemmer is appended last and so receives lower-cased text.
    register_analyzer("en_stem", simple_lower_cased().filter(
                                     std::make_unique<Stemmer>(StemmerLanguage::English)));
    register_analyzer("whitespace", TextAnalyzer(std::make_unique<WhitespaceTokenizer>()));
}

void TokenizerManager::register_analyzer(std::string name, TextAnalyzer analyzer) const {
    auto analyzers = analyzers_->write(LOCK_MESSAGE);
    analyzers->insert_or_assign(std::move(name), std::move(analyzer));
}

std::optional<TextAnalyzer> TokenizerManager::get(std::string_view name) const {
    // Held until the function returns, so the copy below is finished before a writer can replace
    // the entry.
    const auto analyzers = analyzers_->read(LOCK_MESSAGE);
    const auto it = analyzers->find(name);
    if (it == analyzers->end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace quarrix
