// The zstd-compressed tables that the build compiles from jieba's dictionary and ICU's
// readings (text_tables_gen) and links into the executable.
#pragma once

#include <cstddef>
#include <span>

namespace vorlix::idx_store {

// The segmenter's word trie.
std::span<const std::byte> embedded_dictionary();
// The pinyin reading of every BMP Han character.
std::span<const std::byte> embedded_pinyin();

}  // namespace vorlix::idx_store
