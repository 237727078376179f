/*
 * Takes query text through the grammar, resolves the resulting tree against the schema and
 * converts it to an engine query. LogicalBuilder does the resolving: it walks the grammar tree
 * depth first, finds the fields each word is meant for, and asks the field-term functions for
 * their terms. It reads the default fields, boosts and default occur from the parser and writes
 * nothing back. The first error met ends the walk and becomes the result. Between resolving and
 * converting, a query that could only exclude documents is turned away.
 */
#include "engine/query_parser/query_parser.h"

#include <optional>

#include "engine/common/float_conv.h"
#include "engine/core/index.h"
#include "engine/query_grammar/query_grammar.h"
#include "engine/query_parser/field_terms.h"
#include "engine/query_parser/logical_ast.h"

namespace quarrix {

namespace {

// Where one word is looked for: a field and, for JSON fields, the path inside the object.
struct Target {
    Field field;
    // A view of the path string held by the grammar tree, so a target must not outlive that tree.
    std::string_view json_path;
};

// Resolves one grammar tree against the parser's schema; lives for one parse.
class LogicalBuilder {
  public:
    explicit LogicalBuilder(const QueryParser& parser) : parser_(parser) {}

    Result<LogicalAst, QueryParserError> tree(const UserInputAst& ast) const {
        if (const UserInputAst::Pairs* pairs = ast.as_clause()) {
            // Fills in only the pairs whose occur was left open; one written in the query is kept
            // as it is.
            const Occur default_occur =
                parser_.conjunction_by_default() ? Occur::Must : Occur::Should;
            LogicalAst::Pairs logical;
            logical.reserve(pairs->size());
            for (const auto& [occur, child] : *pairs) {
                LogicalAst child_tree = QX_TRY(tree(child));
                logical.emplace_back(occur.value_or(default_occur), std::move(child_tree));
            }
            return LogicalAst::clause(std::move(logical));
        }
        if (const UserInputAst::Boost* boost = ast.as_boost()) {
            LogicalAst child = QX_TRY(tree(*boost->child));
            // The factor is narrowed to float first, so one that narrows to 1 leaves no boost
            // node.
            return LogicalAst::boosted(std::move(child), f64_as_f32(boost->factor));
        }
        return leaf(*ast.as_leaf());
    }

  private:
    Result<LogicalAst, QueryParserError> leaf(const UserInputLeaf& leaf) const {
        if (const auto* literal = std::get_if<UserInputLiteral>(&leaf)) {
            return this->literal(*literal);
        }
        if (const auto* range = std::get_if<UserInputRange>(&leaf)) {
            return this->range(*range);
        }
        // A leaf that is neither a word nor a range stands for all documents.
        return LogicalAst::leaf(LogicalAll{});
    }

    // The fields one word has to be looked for in. A successful result holds at least one target,
    // since both ways of finding none are errors.
    Result<std::vector<Target>, QueryParserError> targets(
        const std::optional<std::string>& full_path) const {
        std::vector<Target> targets;
        if (!full_path) {
            if (parser_.default_fields().empty()) {
                return Err{QueryParserError::no_default_field()};
            }
            for (const Field field : parser_.default_fields()) {
                targets.push_back(Target{field, {}});
            }
            return targets;
        }
        const auto [field_name, json_path] = parser_.split_full_path(*full_path);
        // A named field is used alone: the default fields are not searched as well.
        if (const std::optional<Field> field = parser_.schema().get_field(field_name)) {
            targets.push_back(Target{*field, json_path});
            return targets;
        }
        // A path that names no field may be a path inside the objects of a JSON default field.
        for (const Field field : parser_.default_fields()) {
            const FieldType& type = parser_.schema().get_field_entry(field).field_type();
            // JSON fields without text indexing are passed over. If no default field qualifies,
            // the path is reported as an unknown field.
            if (type.value_type() == Type::Json && type.text_indexing() != nullptr) {
                targets.push_back(Target{field, *full_path});
            }
        }
        if (targets.empty()) {
            return Err{QueryParserError::unknown_field(*full_path)};
        }
        return targets;
    }

    // Each literal of each target becomes its own leaf. With a text field giving one term and a
    // JSON field giving a typed value and a text, the word becomes a clause of three Should pairs.
    Result<LogicalAst, QueryParserError> literal(const UserInputLiteral& literal) const {
        const std::vector<Target> targets = QX_TRY(this->targets(literal.field_name));
        std::vector<LogicalAst> trees;
        for (const Target& target : targets) {
            // An error in one field fails the whole word, even if other fields could have read it.
            std::vector<LogicalLiteral> literals =
                QX_TRY(field_literals(parser_.schema(), parser_.tokenizers(), target.field,
                                      target.json_path, literal.phrase));
            // The boost goes on the leaves and not on the clause around them, because each target
            // field may have a different one.
            const Score boost = parser_.field_boost(target.field);
            for (LogicalLiteral& logical : literals) {
                trees.push_back(LogicalAst::boosted(LogicalAst::leaf(std::move(logical)), boost));
            }
        }
        if (trees.size() == 1) {
            return std::move(trees.front());
        }
        // No tree at all is an empty clause: it drops out of the query, or makes it empty.
        LogicalAst::Pairs pairs;
        for (LogicalAst& tree : trees) {
            // Should even when words are required by default: a document needs the word in one of
            // the fields, not in all of them.
            pairs.emplace_back(Occur::Should, std::move(tree));
        }
        return LogicalAst::clause(std::move(pairs));
    }

    // A range takes exactly one field. There is no fallback to the default fields, neither for a
    // missing name nor for a path that names no field.
    Result<LogicalAst, QueryParserError> range(const UserInputRange& range) const {
        if (!range.field) {
            return Err{
                QueryParserError::unsupported("Range query need to target a specific field.")};
        }
        const auto [field_name, json_path] = parser_.split_full_path(*range.field);
        const std::optional<Field> field = parser_.schema().get_field(field_name);
        if (!field) {
            return Err{QueryParserError::unknown_field(*range.field)};
        }
        // The lower bound is resolved first, so it is the one reported when both are bad.
        TermBound lower = QX_TRY(
            range_bound(parser_.schema(), parser_.tokenizers(), *field, json_path, range.lower));
        TermBound upper = QX_TRY(
            range_bound(parser_.schema(), parser_.tokenizers(), *field, json_path, range.upper));
        const Type value_type = parser_.schema().get_field_entry(*field).field_type().value_type();
        // Ranges match with a constant score: a field boost would change nothing worth having.
        return LogicalAst::leaf(
            LogicalRange{*field, value_type, std::move(lower), std::move(upper)});
    }

    // Held by reference: the parser must outlive the builder, which parse_query ensures by using a
    // temporary one.
    const QueryParser& parser_;
};

}  // namespace

QueryParser::QueryParser(Schema schema,
                         std::vector<Field> default_fields,
                         TokenizerManager tokenizers)
    : schema_(std::move(schema)),
      default_fields_(std::move(default_fields)),
      tokenizers_(std::move(tokenizers)) {
    // Reads the member, because the parameter of the same content has been moved from by now. The
    // names are collected once so that split_full_path can test prefixes without going through the
    // schema.
    for (const FieldEntry& entry : schema_.fields()) {
        field_names_.insert(entry.name());
    }
}

QueryParser QueryParser::for_index(const Index& index, std::vector<Field> default_fields) {
    return QueryParser(index.schema(), std::move(default_fields), index.tokenizers());
}

Score QueryParser::field_boost(Field field) const {
    const auto found = field_boosts_.find(field);
    return found == field_boosts_.end() ? 1.0f : found->second;
}

Result<std::unique_ptr<Query>, QueryParserError> QueryParser::parse_query(
    std::string_view text) const {
    const auto ast = query_grammar::parse_query(text);
    if (!ast) {
        return Err{QueryParserError::syntax()};
    }
    const LogicalAst tree = QX_TRY(LogicalBuilder(*this).tree(*ast));
    const LogicalAst::Pairs* pairs = tree.as_clause();
    // A clause without pairs also counts as all-negative, so it is singled out first and goes on
    // to become an EmptyQuery instead of an error.
    const bool empty = pairs != nullptr && pairs->empty();
    if (!empty && is_all_negative(tree)) {
        return Err{QueryParserError::only_excluding()};
    }
    return convert_to_query(tree);
}

std::pair<std::string_view, std::string_view> QueryParser::split_full_path(
    std::string_view path) const {
    // A full match wins over any shorter prefix: with fields "a" and "a.b", the path "a.b" means
    // the second field and not "b" inside the first.
    if (path.empty() || field_names_.contains(path)) {
        return {path, {}};
    }
    // The answer when no prefix names a field: an empty name and the whole path.
    std::pair<std::string_view, std::string_view> split{{}, path};
    for (size_t dot = path.find('.'); dot != std::string_view::npos;
         dot = path.find('.', dot + 1)) {
        if (field_names_.contains(path.substr(0, dot))) {
            // Dots are tried from left to right and a later match replaces an earlier one, which
            // leaves the longest prefix. With fields "a" and "a.b", "a.b.c" is first split into
            // "a" and "b.c", then into "a.b" and "c".
            split = {path.substr(0, dot), path.substr(dot + 1)};
        }
    }
    return split;
}

}  // namespace quarrix
