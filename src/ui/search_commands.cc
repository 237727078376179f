/*
 * Turns the pages' search calls into calls on the shared index store and encodes the rows or the
 * error as a reply. The two file searches first make sure that the settings lock can be read,
 * because the result limit lies behind it; content search and suggestions use fixed limits and
 * skip that step. Each command then goes through one helper, which answers a store that failed to
 * open before a search is tried.
 */
#include "src/ui/search_commands.h"

#include <string_view>
#include <utility>

#include "engine/common/log.h"

#include "src/idx_store/idx_store.h"
#include "src/ui/settings_commands.h"
#include "src/user_setting.h"

namespace vorlix::ui::search_commands {

namespace {

using quarrix::Level;

constexpr std::string_view LOG_TARGET = "vorlix::ui";
constexpr uint64_t CONTENT_LIMIT = 50;
constexpr uint64_t SUGGEST_LIMIT = 20;

// Runs `search` on the store; a store whose creation failed answers that failure at every
// call, without a new attempt.
template <class F>
CommandReply with_store(F search) {
    // Bound by reference, so the store or its stored error is used in place, not copied.
    auto& made = *idx_store::IDX_STORE;
    if (!made) {
        return error_reply(made.error());
    }
    // The search runs here, before the helper returns, so the callers' lambdas may capture their
    // arguments by reference.
    return value_reply(search(**made));
}

// Uses the settings commands' own text, so a page sees the same message from either group.
CommandReply poisoned_settings() {
    return error_reply(settings_commands::POISONED_LOCK);
}

}  // namespace

CommandReply search(std::string kw,
                    std::optional<bool> is_dir_opt,
                    std::optional<std::string> ext_opt) {
    // Logged before the replacement below, so the log shows the keyword as the page sent it.
    QX_LOG(Level::Info, LOG_TARGET, "search kw :{}", kw);
    if (kw.empty()) {
        kw = "*";
    }
    // The limit is copied out in a block of its own, so the settings lock is released before the
    // search and a long search does not hold up a settings change.
    uint64_t limit = 0;
    {
        auto settings = user_setting::USER_SETTING->checked_read();
        if (!settings) {
            return poisoned_settings();
        }
        limit = (*settings)->max_search_results;
    }
    return with_store([&](idx_store::IdxStore& store) {
        return store.search_with_filter(kw, limit, is_dir_opt, ext_opt);
    });
}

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
                                    std::optional<std::string> sort_order) {
    QX_LOG(Level::Info, LOG_TARGET, "search_local_paginated kw:{}, page_no:{}, page_size:{}", kw,
           page_no, page_size);
    // The store reads the result limit under the same lock and would stop the task on it:
    // the page gets the settings commands' answer instead.
    if (!user_setting::USER_SETTING->checked_read()) {
        return poisoned_settings();
    }
    return with_store([&](idx_store::IdxStore& store) {
        // Passed by position: the time and size bounds share one type, as do the sort texts and
        // extension filters, so a swapped pair would compile unnoticed.
        return store.search_with_filter_paginated(
            kw, page_no, page_size, is_dir_opt, ext_opt, exclude_ext_opt, modified_time_start,
            modified_time_end, size_min, size_max, sort_field, sort_order);
    });
}

// An empty keyword goes to the store as it is; the "*" replacement belongs to search alone.
CommandReply search_content(std::string kw) {
    QX_LOG(Level::Info, LOG_TARGET, "search_content kw :{}", kw);
    return with_store(
        [&](idx_store::IdxStore& store) { return store.search_content(kw, CONTENT_LIMIT); });
}

// Needs no settings, so a poisoned settings lock does not stop it at this layer.
CommandReply suggest(std::string kw) {
    QX_LOG(Level::Info, LOG_TARGET, "suggest kw :{}", kw);
    return with_store([&](idx_store::IdxStore& store) { return store.suggest(kw, SUGGEST_LIMIT); });
}

}  // namespace vorlix::ui::search_commands
