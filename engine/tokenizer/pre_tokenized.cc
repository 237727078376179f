/*
 * Converts caller-made tokens to and from JSON and replays them as a stream. Reading works inward,
 * from the parsed value to the outer object to read_token() for each array element, and the first
 * error ends it, so no half-filled result gets out. The stream holds its own tokens and a cursor,
 * which both accessors turn into an index through current_index().
 */
#include "engine/tokenizer/pre_tokenized.h"

#include "engine/common/debug_fmt.h"
#include "engine/common/panic.h"

namespace quarrix {

namespace {

using Json = nlohmann::ordered_json;

// The order of the reads decides which error is reported: a token lacking both text and position
// is refused for position.
Result<Token, JsonError> read_token(const Json& value) {
    const JsonObjectReader reader = QX_TRY(JsonObjectReader::open(value, "struct Token"));
    Token token;
    token.offset_from = QX_TRY(reader.required_u64("offset_from"));
    token.offset_to = QX_TRY(reader.required_u64("offset_to"));
    token.position = QX_TRY(reader.required_u64("position"));
    token.text = QX_TRY(reader.required_string("text"));
    token.position_length = QX_TRY(reader.required_u64("position_length"));
    return token;
}

}  // namespace

Result<std::string, JsonError> PreTokenizedString::to_json() const {
    Json json = Json::object();
    json["text"] = text;
    // ordered_json may move its members when a key is added, so nothing may be inserted into json
    // while this reference is in use.
    Json& token_array = json["tokens"] = Json::array();
    for (const Token& token : tokens) {
        Json entry = Json::object();
        entry["offset_from"] = token.offset_from;
        entry["offset_to"] = token.offset_to;
        entry["position"] = token.position;
        entry["text"] = token.text;
        entry["position_length"] = token.position_length;
        token_array.push_back(std::move(entry));
    }
    // Strings are stored unchecked above; dump() is what validates them.
    try {
        return json.dump();
    } catch (const Json::type_error& e) {
        // Thrown for text that is not UTF-8.
        return Err{JsonError{e.what()}};
    }
}

Result<PreTokenizedString, JsonError> PreTokenizedString::from_json(std::string_view json) {
    const Json value = QX_TRY(parse_json_unique_keys(json));
    const JsonObjectReader reader =
        QX_TRY(JsonObjectReader::open(value, "struct PreTokenizedString"));
    PreTokenizedString tokenized;
    tokenized.text = QX_TRY(reader.required_string("text"));
    const Json& tokens = *QX_TRY(reader.required("tokens"));
    // Iterating a JSON object visits its values, so without this check `{}` would pass as an empty
    // token list.
    if (!tokens.is_array()) {
        return Err{JsonError{"invalid type for field `tokens` in struct PreTokenizedString: " +
                             json_value_description(tokens) + ", expected a sequence"}};
    }
    for (const Json& token : tokens) {
        tokenized.tokens.push_back(QX_TRY(read_token(token)));
    }
    return tokenized;
}

std::string PreTokenizedString::debug() const {
    std::string text_form = "PreTokenizedString { text: " + debug_str(text) + ", tokens: [";
    for (size_t i = 0; i < tokens.size(); ++i) {
        text_form += (i == 0 ? "" : ", ") + tokens[i].debug();
    }
    return text_form + "] }";
}

// With two tokens the cursor goes from -1 to 0, 1 and then 2, where the answer turns false. Later
// calls count on and stay false.
bool PreTokenizedStream::advance() {
    current_ += 1;
    return current_ < static_cast<int64_t>(tokenized_.tokens.size());
}

// Refuses both ends, the -1 before the first advance and any value past the last token, before the
// cast to an unsigned index.
size_t PreTokenizedStream::current_index() const {
    QX_CHECK(current_ >= 0,
             "TokenStream not initialized. You should call advance() at least once.");
    QX_CHECK(current_ < static_cast<int64_t>(tokenized_.tokens.size()),
             "TokenStream read past its last token");
    return static_cast<size_t>(current_);
}

const Token& PreTokenizedStream::token() const {
    return tokenized_.tokens[current_index()];
}

Token& PreTokenizedStream::token_mut() {
    return tokenized_.tokens[current_index()];
}

}  // namespace quarrix
