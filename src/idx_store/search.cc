// Keyword search over names (boost 2) and contents, with the folder flag and extensions as
// required clauses, widened to a page and filtered for the search page; and content search.
#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/log.h"
#include "engine/query/boolean_query.h"

#include "src/idx_store/idx_store.h"
#include "src/idx_store/recent.h"
#include "src/idx_store/search_support.h"
#include "src/user_setting.h"

namespace vorlix::idx_store {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::idx_store::query";

using file_view::FileView;
using quarrix::Level;
using search_support::saturating_mul;

using Clauses = std::vector<std::pair<quarrix::Occur, std::unique_ptr<quarrix::Query>>>;

// The rows of the hits, at most `limit`, each path once. Every hit is examined, so a missing
// file among those past the limit is found too; `on_missing` is told of each.
template <class OnMissing>
std::vector<FileView> rows_of_hits(const IdxStore& store,
                                   const quarrix::Searcher& searcher,
                                   const quarrix::ScoredAddresses& hits,
                                   std::string_view kw,
                                   uint64_t limit,
                                   OnMissing on_missing) {
    std::vector<FileView> rows;
    search_support::TakenPaths taken;
    for (const auto& [score, address] : hits) {
        auto hit = search_support::stored_hit(searcher, address, store.path_field);
        // A record without a readable path is passed over silently, and a repeated path is dropped
        // before a second row is built for it. A missing file is not marked as taken, so
        // `on_missing` may hear of the same path more than once.
        if (!hit || taken.contains(hit->path)) {
            continue;
        }
        auto row = file_view::build_row(hit->path);
        if (!row) {
            on_missing(hit->path);
            continue;
        }
        // Marked before the limit is tested, so repeats of a path beyond the limit are dropped
        // early as well.
        taken.take(hit->path);
        if (rows.size() == limit) {
            continue;
        }
        // Only rows that will be returned get a snippet. A document without stored text leaves the
        // row's snippet as build_row made it.
        const std::string* raw = search_support::first_text(hit->doc, store.raw_content_field);
        if (raw != nullptr && !raw->empty()) {
            row->content_snippet = IdxStore::make_snippet_from_text(*raw, kw);
        }
        rows.push_back(std::move(*row));
    }
    return rows;
}

// The extension a row is filtered by: after the last dot of the name, unless that dot starts
// it ('.profile' has none), lower-cased.
std::string row_extension(const FileView& row) {
    // The name is cut out first, so a dot in a folder does not count: '/v1.2/readme' gives
    // nothing, '/a/b.tar.GZ' gives 'gz', and '/a/name.' gives the empty string.
    const size_t slash = row.abs_path.rfind('/');
    const std::string_view name =
        std::string_view(row.abs_path).substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return "";
    }
    return search_support::lower_text(name.substr(dot + 1));
}

// Pieces between " " and ",", trimmed, lower-cased, each once.
std::set<std::string> extension_set(std::string_view option) {
    std::set<std::string> set;
    size_t start = 0;
    // For "pdf, md" the pieces are "pdf", an empty one between comma and space, and "md". The last
    // piece ends at the size of the text, which moves `start` one past it and ends the loop;
    // `start` equal to the size is still a valid offset for substr.
    while (start <= option.size()) {
        const size_t end = std::min(option.find_first_of(" ,", start), option.size());
        const std::string_view piece =
            search_support::trim_white_space(option.substr(start, end - start));
        if (!piece.empty()) {
            set.insert(search_support::lower_text(piece));
        }
        start = end + 1;
    }
    return set;
}

}  // namespace

// Reloads the reader before anything else, which the recent listing relies on when the keyword is
// blank. Otherwise the keyword, folder flag and extensions become clauses that must all match, and
// the hits are turned into rows. A failure is logged and gives no rows, so the caller cannot tell
// it from a search without matches.
file_view::SearchResult IdxStore::search_with_filter(const std::string& kw,
                                                     uint64_t limit,
                                                     std::optional<bool> is_dir_opt,
                                                     const std::optional<std::string>& ext_opt) {
    reload_reader();
    if (search_support::is_blank(kw)) {
        return recent::search_recent_files_with_filter(*this, is_dir_opt, ext_opt, limit);
    }
    // Tested after the blank keyword, so a limit of zero with a blank keyword still goes to the
    // recent listing.
    if (limit == 0) {
        return {{}, search_tokenized(kw)};
    }
    // The same searcher runs the query and later reads the documents, because the addresses in the
    // hits refer to its view of the index.
    auto searcher = safe_reader_lock()->searcher();
    auto parsed = search_support::parse(name_content_parser_,
                                        search_support::query_text(search_tokenize(kw)));
    if (!parsed) {
        QX_LOG(Level::Error, LOG_TARGET, "解析搜索查询失败，关键词: '{}', 错误: {}", kw,
               parsed.error().display());
        return {{}, search_tokenized(kw)};
    }
    Clauses clauses;
    clauses.emplace_back(quarrix::Occur::Must, std::move(*parsed));
    if (is_dir_opt) {
        clauses.emplace_back(quarrix::Occur::Must,
                             search_support::is_dir_query(is_dir_field, *is_dir_opt));
    }
    if (ext_opt) {
        // Commas separate extensions as spaces do; left in, "pdf,md" would be read as a phrase.
        std::string ext_text = search_support::lower_text(*ext_opt);
        std::ranges::replace(ext_text, ',', ' ');
        auto ext_query = search_support::parse(ext_parser_, ext_text);
        if (!ext_query) {
            QX_LOG(Level::Error, LOG_TARGET, "解析扩展名查询失败，扩展名: '{}', 错误: {}", *ext_opt,
                   ext_query.error().display());
            // Unlike the other failures in this method, this one returns no tokens either.
            return {};
        }
        clauses.emplace_back(quarrix::Occur::Must, std::move(*ext_query));
    }
    // Three times the rows: hits of files gone since they were indexed still leave enough.
    auto hits = search_support::top_docs(*searcher, quarrix::BooleanQuery(std::move(clauses)),
                                         saturating_mul(3, limit));
    if (!hits) {
        QX_LOG(Level::Error, LOG_TARGET, "执行搜索失败，关键词: '{}', 错误: {}", kw,
               hits.error().display());
        return {{}, search_tokenized(kw)};
    }
    // Each path that yields no row is passed to _del, also when the limit is already reached. A
    // search can therefore change the index, but only for the hits it fetched, at most three times
    // the limit.
    return {rows_of_hits(*this, *searcher, *hits, kw, limit,
                         [this](const std::string& path) { _del(path); }),
            search_tokenized(kw)};
}

// Fetches one list of candidates, filters and sorts it in memory, then cuts out the page. With a
// configured maximum of 100, page 3 of 50 rows fetches 150, the largest of 100, 50 and 3 * 50.
// Filters run after the fetch, so a page can come out short, and `total` counts what passed among
// the candidates, not in the whole index.
file_view::PaginatedSearchResult IdxStore::search_with_filter_paginated(
    const std::string& kw,
    uint64_t page_no,
    uint64_t page_size,
    std::optional<bool> is_dir_opt,
    const std::optional<std::string>& ext_opt,
    const std::optional<std::string>& exclude_ext_opt,
    std::optional<uint64_t> modified_time_start,
    std::optional<uint64_t> modified_time_end,
    std::optional<uint64_t> size_min,
    std::optional<uint64_t> size_max,
    const std::optional<std::string>& sort_field,
    const std::optional<std::string>& sort_order) {
    reload_reader();
    const uint64_t max_search_results =
        user_setting::USER_SETTING->read("user setting")->max_search_results;
    // The whole page must lie inside one candidate list.
    const uint64_t fetch_size =
        std::max({max_search_results, page_size, saturating_mul(page_no, page_size)});
    // The plain recent listing knows neither the folder flag nor the extensions, so for a blank
    // keyword the loop below is the only place where they apply.
    const bool blank = search_support::is_blank(kw);
    std::vector<FileView> candidates =
        blank ? search_recent_files(fetch_size)
              : search_with_filter(kw, fetch_size, is_dir_opt, ext_opt).file_view;

    std::optional<std::set<std::string>> include;
    std::optional<std::set<std::string>> exclude;
    if (ext_opt) {
        include = extension_set(*ext_opt);
    }
    if (exclude_ext_opt) {
        exclude = extension_set(*exclude_ext_opt);
    }
    std::vector<FileView> rows;
    for (FileView& row : candidates) {
        const std::string ext = row_extension(row);
        // A row without an extension passes both lists: it is neither excluded here nor dropped by
        // the include test below.
        if (exclude && !ext.empty() && exclude->contains(ext)) {
            continue;
        }
        // With a keyword the flag was a clause of the query already.
        if (blank && is_dir_opt && *is_dir_opt != row.is_dir) {
            continue;
        }
        if (include && !ext.empty() && !include->contains(ext)) {
            continue;
        }
        // Both ends of each range are included: a row whose size equals size_min or size_max
        // stays. The time limits are compared with mod_at directly, so they must come in its unit.
        if ((modified_time_start && *modified_time_start > row.mod_at) ||
            (modified_time_end && *modified_time_end < row.mod_at) ||
            (size_min && *size_min > row.size) || (size_max && *size_max < row.size)) {
            continue;
        }
        rows.push_back(std::move(row));
    }

    // Only the exact text "asc" sorts upwards; an absent order or any other text sorts downwards.
    const bool ascending = sort_order == "asc";
    const auto by = [&](auto key) {
        // Both directions use a strict comparison and a stable sort, so rows with equal keys keep
        // the order of the candidates, also when sorting downwards.
        std::stable_sort(rows.begin(), rows.end(), [&](const FileView& a, const FileView& b) {
            return ascending ? key(a) < key(b) : key(a) > key(b);
        });
    };
    if (sort_field == "size") {
        by([](const FileView& row) { return row.size; });
    } else if (sort_field == "modifiedTime") {
        by([](const FileView& row) { return row.mod_at; });
    } else if (blank) {
        // Without a known sort field, a blank keyword lists newest first whatever the sort order
        // says. With a keyword the rows stay in the order of the engine's hits.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const FileView& a, const FileView& b) { return a.mod_at > b.mod_at; });
    }

    file_view::PaginatedSearchResult result;
    // Page 0 is read as page 1. The fetch above computed 0 * page_size for it, and page_size as a
    // separate candidate for the maximum keeps that first page covered.
    result.page_no = page_no == 0 ? 1 : page_no;
    result.page_size = page_size;
    result.total = rows.size();
    // With 45 rows, page 3 of 20 starts at 40 and ends at 45, the smaller of 45 and 60. A product
    // that overflows sticks at the maximum, and so does the sum, which puts the start past the
    // end.
    const uint64_t start = saturating_mul(result.page_no - 1, page_size);
    const uint64_t end =
        std::min<uint64_t>(rows.size(), page_size > std::numeric_limits<uint64_t>::max() - start
                                            ? std::numeric_limits<uint64_t>::max()
                                            : start + page_size);
    // A page beyond the last row stays empty while the total is still reported. The test also
    // keeps the iterators below within the rows.
    if (start < end) {
        result.rows.assign(std::make_move_iterator(rows.begin() + static_cast<ptrdiff_t>(start)),
                           std::make_move_iterator(rows.begin() + static_cast<ptrdiff_t>(end)));
    }
    result.tokenized = search_tokenized(kw);
    return result;
}

// Searches with the content parser alone, with no folder or extension clauses. It fetches three
// times the limit, as the keyword search does, so that missing files and repeated paths still
// leave enough rows. A failed parse or search is logged and returned as an empty list.
std::vector<FileView> IdxStore::search_content(const std::string& kw, uint64_t limit) {
    reload_reader();
    if (limit == 0) {
        return {};
    }
    auto searcher = safe_reader_lock()->searcher();
    auto parsed =
        search_support::parse(content_parser_, search_support::query_text(search_tokenize(kw)));
    if (!parsed) {
        QX_LOG(Level::Error, LOG_TARGET, "search_content: 解析内容查询失败，关键词: '{}', 错误: {}",
               kw, parsed.error().display());
        return {};
    }
    auto hits = search_support::top_docs(*searcher, **parsed, saturating_mul(3, limit));
    if (!hits) {
        QX_LOG(Level::Error, LOG_TARGET, "search_content: 执行内容搜索失败，关键词: '{}', 错误: {}",
               kw, hits.error().display());
        return {};
    }
    // A missing file is only left out: its records stay until a keyword search meets it.
    return rows_of_hits(*this, *searcher, *hits, kw, limit, [](const std::string&) {});
}

}  // namespace vorlix::idx_store
