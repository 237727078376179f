// Turns file names, file texts and keywords into token texts: tokens joined by single spaces,
// which the engine's "default" analyzer splits again into the final terms. The index side
// adds Chinese words, their character n-grams and pinyin; the query side keeps to words.
#pragma once

#include <string>

#include "src/idx_store/text_layer.h"

namespace vorlix::idx_store::tokenization {

// The words of an all-ASCII text, lower-cased and joined by single spaces, then one space and
// the whole text lower-cased. Words are cut at white space if the text holds a space, else at
// "_", else at "-", else where a lower-case letter meets something else or a non-letter meets
// a capital ('parseXML' -> 'parse', 'XML').
std::string ascii_tokenize(std::string text);

// The index side: an ASCII text as ascii_tokenize gives it; any other text in simplified form
// cut into words, with the character runs of every Chinese word, the pinyin initials and
// readings of every word and character, and the whole simplified text. Tokens come in no
// fixed order.
std::string tokenize(const TextLayer& layer, std::string text);

// The query side: separators "-+,.:/\_" become spaces; an ASCII keyword as ascii_tokenize
// gives it, any other as its words and itself in simplified form, in no fixed order.
std::string search_tokenize(const TextLayer& layer, std::string keyword);

// search_tokenize's text, one space, and that text in traditional form, for highlighting.
std::string search_tokenized(const TextLayer& layer, std::string keyword);

}  // namespace vorlix::idx_store::tokenization
