// Recent files. The candidates are the first 2 × limit documents the engine reports, which
// for the all-documents query are the oldest documents of the first segments, not the newest
// files of the whole index: of these the existing files are ordered by modification time.
#include "src/idx_store/recent.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "engine/common/log.h"
#include "engine/query/all_query.h"
#include "engine/query/boolean_query.h"

#include "src/idx_store/idx_store.h"
#include "src/idx_store/search_support.h"

namespace vorlix::idx_store {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::idx_store::recent";

using quarrix::Level;
using search_support::saturating_mul;
using search_support::top_docs;

// Nanoseconds since the epoch, following links; the epoch itself when it cannot be read.
__int128 modified_ns(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<__int128>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Newest first; every time is read once before sorting, so the order holds while files
// change, and equal times keep the engine's order.
std::vector<file_view::FileView> newest_rows(IdxStore& store,
                                             std::vector<std::string> paths,
                                             uint64_t limit) {
    std::vector<std::pair<__int128, std::string>> timed;
    timed.reserve(paths.size());
    for (std::string& path : paths) {
        const __int128 time = modified_ns(path);
        timed.emplace_back(time, std::move(path));
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (timed.size() > limit) {
        timed.resize(limit);
    }
    paths.clear();
    for (auto& entry : timed) {
        paths.push_back(std::move(entry.second));
    }
    return store.parse_file_views(paths);
}

quarrix::LeasedItem<quarrix::Searcher> fresh_searcher(IdxStore& store) {
    store.reload_reader();
    return store.safe_reader_lock()->searcher();
}

// The listing over the hits of `query`, or the search's error.
quarrix::Result<std::vector<file_view::FileView>> list(IdxStore& store,
                                                       const quarrix::Searcher& searcher,
                                                       const quarrix::Query& query,
                                                       uint64_t limit) {
    auto hits = top_docs(searcher, query, saturating_mul(2, limit));
    if (!hits) {
        return quarrix::Err{std::move(hits.error())};
    }
    // A missing file is only skipped here: its records stay until a row is built for it.
    return newest_rows(store, search_support::hit_paths(searcher, *hits, store.path_field, exists),
                       limit);
}

// The last resort: the documents holding the word "a" by name or content.
std::vector<file_view::FileView> get_recent_files_simple(IdxStore& store, uint64_t limit) {
    auto query = search_support::parse(store.name_content_parser(), "a");
    if (!query) {
        QX_LOG(Level::Error, LOG_TARGET, "get_recent_files_simple: 解析简单查询失败，错误: {}",
               query.error().display());
        return {};
    }
    auto rows = list(store, *fresh_searcher(store), **query, limit);
    if (!rows) {
        QX_LOG(Level::Error, LOG_TARGET, "get_recent_files_simple: 执行搜索失败，错误: {}",
               rows.error().display());
        return {};
    }
    return std::move(*rows);
}

std::vector<file_view::FileView> get_recent_files_fallback(IdxStore& store, uint64_t limit) {
    auto query = search_support::parse(store.name_content_parser(), "*");
    if (!query) {
        QX_LOG(Level::Error, LOG_TARGET, "get_recent_files_fallback: 解析通配符查询失败，错误: {}",
               query.error().display());
        return get_recent_files_simple(store, limit);
    }
    auto rows = list(store, *fresh_searcher(store), **query, limit);
    if (!rows) {
        QX_LOG(Level::Error, LOG_TARGET, "get_recent_files_fallback: 执行搜索失败，错误: {}",
               rows.error().display());
        return {};
    }
    return std::move(*rows);
}

}  // namespace

std::vector<file_view::FileView> IdxStore::search_recent_files(uint64_t limit) {
    if (limit == 0) {
        return {};
    }
    // Each step leases its own searcher and gives it back before the next one asks: a search
    // holding two at once could wait forever on a pool that concurrent searches emptied.
    auto rows = list(*this, *fresh_searcher(*this), quarrix::AllQuery(), limit);
    if (!rows) {
        QX_LOG(Level::Error, LOG_TARGET, "search_recent_files: 执行搜索失败，错误: {}",
               rows.error().display());
        return get_recent_files_fallback(*this, limit);
    }
    return std::move(*rows);
}

namespace recent {

file_view::SearchResult search_recent_files_with_filter(IdxStore& store,
                                                        std::optional<bool> is_dir_opt,
                                                        const std::optional<std::string>& ext_opt,
                                                        uint64_t limit) {
    if (limit == 0) {
        return {};
    }
    std::vector<std::pair<quarrix::Occur, std::unique_ptr<quarrix::Query>>> clauses;
    if (is_dir_opt) {
        clauses.emplace_back(quarrix::Occur::Must,
                             search_support::is_dir_query(store.is_dir_field, *is_dir_opt));
    }
    if (ext_opt) {
        auto query =
            search_support::parse(store.ext_parser(), search_support::lower_text(*ext_opt));
        if (!query) {
            QX_LOG(Level::Error, LOG_TARGET,
                   "search_recent_files_with_filter: 解析扩展名查询失败，扩展名: '{}', 错误: {}",
                   *ext_opt, query.error().display());
            return {};
        }
        clauses.emplace_back(quarrix::Occur::Must, std::move(*query));
    }
    if (clauses.empty()) {
        auto rows = list(store, *fresh_searcher(store), quarrix::AllQuery(), limit);
        if (rows) {
            return {std::move(*rows), ""};
        }
        QX_LOG(Level::Error, LOG_TARGET,
               "search_recent_files_with_filter: 执行搜索失败（无过滤器），错误: {}",
               rows.error().display());
        // Neither option is present here, so every row of the plain listing passes.
        return {store.search_recent_files(limit), ""};
    }
    auto rows =
        list(store, *fresh_searcher(store), quarrix::BooleanQuery(std::move(clauses)), limit);
    if (!rows) {
        QX_LOG(Level::Error, LOG_TARGET,
               "search_recent_files_with_filter: 执行搜索失败（带过滤器），错误: {}",
               rows.error().display());
        return {};
    }
    return {std::move(*rows), ""};
}

}  // namespace recent

}  // namespace vorlix::idx_store
