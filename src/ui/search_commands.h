// The commands through which the pages search the local index. The bodies are thin: every
// search, filter, sort and page is the index store's. A store that could not be created is
// answered as an error at once, so a page never waits on a search that cannot run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/ui/command_reply.h"

namespace vorlix::ui::search_commands {

// Names and contents, at most `max_search_results` rows; the empty keyword lists everything
// ("*"), a keyword of blanks is passed on as it is.
CommandReply search(std::string kw,
                    std::optional<bool> is_dir_opt,
                    std::optional<std::string> ext_opt);

// Every argument passed on as received; the store derives the number of candidates.
CommandReply search_local_paginated(std::string kw,
                                    uint64_t page_no,
                                    uint64_t page_size,
                                    std::optional<bool> is_dir_opt,
                                    std::optional<std::string> ext_opt,
                                    std::optional<std::string> exclude_ext_opt,
                                    std::optional<uint64_t> modified_time_start,
                                    std::optional<uint64_t> modified_time_end,
                                    std::optional<uint64_t> size_min,
                                    std::optional<uint64_t> size_max,
                                    std::optional<std::string> sort_field,
                                    std::optional<std::string> sort_order);

// At most 50 rows with excerpts.
CommandReply search_content(std::string kw);

// At most 20 rows carrying only names.
CommandReply suggest(std::string kw);

}  // namespace vorlix::ui::search_commands
