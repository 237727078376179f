// Query text to engine query over one index's schema: the grammar shapes the text, the
// schema resolves its field names, each field's analyzer cuts its words into terms or phrases,
// and the result is built from term, phrase, range, boolean, boost, all and empty queries.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/common/result.h"
#include "engine/query/explanation.h"
#include "engine/query/query.h"
#include "engine/query_parser/query_parser_error.h"
#include "engine/schema/field.h"
#include "engine/schema/schema.h"
#include "engine/tokenizer/tokenizer_manager.h"

namespace quarrix {

class Index;

// Configured right after construction, then only read: parse_query may run on any number of
// threads at once. The schema and the tokenizer registry are shared with the index.
class QueryParser {
  public:
    // `default_fields`: the fields, in order, that words written without a field name search.
    // Words without an operator are alternatives (Should) until set_conjunction_by_default.
    QueryParser(Schema schema, std::vector<Field> default_fields, TokenizerManager tokenizers);
    // Over the index's schema and tokenizer registry.
    static QueryParser for_index(const Index& index, std::vector<Field> default_fields);

    // Words without an operator become required (Must).
    void set_conjunction_by_default() { conjunction_by_default_ = true; }
    // Multiplies the scores of the words matched in `field`; replaces an earlier boost.
    void set_field_boost(Field field, Score boost) { field_boosts_[field] = boost; }

    // The query of the whole text, or the first error met reading it from left to right.
    // An empty text, or words that analyse to no token in any field, give EmptyQuery.
    Result<std::unique_ptr<Query>, QueryParserError> parse_query(std::string_view text) const;

    // Splits a field path at the dot after its longest prefix that names a field: (field
    // name, JSON path inside it), both views of `path`. A path that is itself a field name
    // gives an empty JSON path; a path without such a prefix gives an empty field name.
    std::pair<std::string_view, std::string_view> split_full_path(std::string_view path) const;

    const Schema& schema() const { return schema_; }
    const std::vector<Field>& default_fields() const { return default_fields_; }
    const TokenizerManager& tokenizers() const { return tokenizers_; }
    bool conjunction_by_default() const { return conjunction_by_default_; }
    // 1.0 for a field without a boost.
    Score field_boost(Field field) const;

  private:
    Schema schema_;
    std::vector<Field> default_fields_;
    bool conjunction_by_default_ = false;
    TokenizerManager tokenizers_;
    std::map<Field, Score> field_boosts_;
    std::set<std::string, std::less<>> field_names_;
};

}  // namespace quarrix
