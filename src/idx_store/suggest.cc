// Suggestions while the user types: the names the keyword finds, else the names with a term
// within one edit of the keyword's beginning, so a partly typed or misspelt name still shows.
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "engine/query/fuzzy_query.h"
#include "engine/schema/term.h"

#include "src/idx_store/idx_store.h"
#include "src/idx_store/search_support.h"
#include "src/utils.h"

namespace vorlix::idx_store {

namespace {

constexpr std::string_view QUERY_TARGET = "vorlix::idx_store::query";
constexpr std::string_view SUGGEST_TARGET = "vorlix::idx_store::suggest";

using quarrix::Level;

// Names come from the index alone: a file gone since still gives its name.
bool any_path(const std::string&) {
    return true;
}

std::vector<std::string> search_paths(const IdxStore& store,
                                      const quarrix::Searcher& searcher,
                                      const std::string& tokens,
                                      const std::string& query_tokens,
                                      uint64_t limit) {
    auto query = search_support::parse(store.name_content_parser(),
                                       search_support::query_text(query_tokens));
    if (!query) {
        QX_LOG(Level::Error, QUERY_TARGET, "search_paths: 解析查询失败，关键词: '{}', 错误: {}",
               tokens, query.error().display());
        return {};
    }
    auto hits = search_support::top_docs(searcher, **query, limit);
    if (!hits) {
        QX_LOG(Level::Error, QUERY_TARGET, "search_paths: 执行搜索失败，关键词: '{}', 错误: {}",
               tokens, hits.error().display());
        return {};
    }
    return search_support::hit_paths(searcher, *hits, store.path_field, any_path);
}

// The keyword as typed against the lower-cased name terms: a keyword whose case differs in
// one letter is one edit away.
std::vector<std::string> suggest_path(IdxStore& store, const std::string& kw, uint64_t limit) {
    auto searcher = store.safe_reader_lock()->searcher();
    const quarrix::FuzzyTermQuery query(quarrix::Term::from_field_text(store.name_field, kw), 1,
                                        false, true);
    auto hits = search_support::top_docs(*searcher, query, limit);
    if (!hits) {
        QX_LOG(Level::Error, SUGGEST_TARGET,
               "suggest_path: 执行模糊搜索失败，关键词: '{}', 错误: {}", kw,
               hits.error().display());
        return {};
    }
    return search_support::hit_paths(*searcher, *hits, store.path_field, any_path);
}

}  // namespace

std::vector<file_view::FileView> IdxStore::suggest(const std::string& kw, uint64_t limit) {
    reload_reader();
    if (limit == 0) {
        return {};
    }
    const std::string tokens = search_tokenize(kw);
    std::vector<std::string> paths;
    {
        auto searcher = safe_reader_lock()->searcher();
        // The query side's tokens are tokenized once more, as the first suggestions were.
        paths = search_paths(*this, *searcher, tokens, search_tokenize(tokens), limit);
    }
    if (paths.empty()) {
        paths = suggest_path(*this, kw, limit);
    }
    std::vector<file_view::FileView> rows;
    rows.reserve(paths.size());
    for (const std::string& path : paths) {
        file_view::FileView row;
        row.name = utils::path2name(path);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vorlix::idx_store
