// The registry of analyzers by name that every index holds; a field's `tokenizer` option
// names its analyzer here.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/sync.h"
#include "engine/tokenizer/text_analyzer.h"

namespace quarrix {

// Shared between the index, the writer threads and the searchers: copies of the handle share
// one map behind one reader-writer lock. Each get hands out a copy of the analyzer, so no two
// threads ever share a stream's state.
class TokenizerManager {
  public:
    // Holds "raw" (RawTokenizer), "default" (SimpleTokenizer, RemoveLongFilter(40),
    // LowerCaser), "en_stem" (the same plus the English Stemmer) and "whitespace"
    // (WhitespaceTokenizer).
    TokenizerManager();

    // Stores the analyzer under `name`, replacing and discarding any analyzer stored there.
    // Const because the map is shared: every copy of the handle sees the change.
    void register_analyzer(std::string name, TextAnalyzer analyzer) const;
    // A copy of the analyzer stored under `name`; none for an unknown name.
    std::optional<TextAnalyzer> get(std::string_view name) const;

  private:
    using Analyzers = std::map<std::string, TextAnalyzer, std::less<>>;

    std::shared_ptr<RwLock<Analyzers>> analyzers_;
};

}  // namespace quarrix
