// The listing a blank keyword gives: indexed files ordered by their current modification
// time, newest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/file_view.h"

namespace vorlix::idx_store {
class IdxStore;
}

namespace vorlix::idx_store::recent {

// The recent files that pass the folder flag and the extension option (parsed as a query over
// `ext`); `tokenized` is always empty. The caller has reloaded the reader.
file_view::SearchResult search_recent_files_with_filter(IdxStore& store,
                                                        std::optional<bool> is_dir_opt,
                                                        const std::optional<std::string>& ext_opt,
                                                        uint64_t limit);

}  // namespace vorlix::idx_store::recent
