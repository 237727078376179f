#include "engine/schema/facet.h"

#include "engine/common/debug_fmt.h"

namespace quarrix {

std::string FacetPathError::display() const {
    return "Failed to parse the facet string: '" + text + "'";
}

Result<Facet, FacetPathError> Facet::from_text(std::string_view text) {
    if (text.empty() || text.front() != '/') {
        return Err{FacetPathError{std::string(text)}};
    }
    std::string encoded;
    encoded.reserve(text.size());
    // Bytes rather than characters: "/" and "\" never occur inside a multi-byte sequence.
    bool escaped = false;
    for (const char c : text.substr(1)) {
        if (escaped) {
            encoded.push_back(c);
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '/') {
            encoded.push_back(FACET_SEP_BYTE);
        } else {
            encoded.push_back(c);
        }
    }
    return Facet(std::move(encoded));
}

std::string Facet::to_string() const {
    std::string text = "/";
    text.reserve(encoded_.size() + 1);
    for (const char c : encoded_) {
        if (c == FACET_SEP_BYTE) {
            text.push_back('/');
        } else {
            // A backslash is escaped too: written bare, it would make the parser take the
            // character after it literally and give back a different facet.
            if (c == '/' || c == '\\') {
                text.push_back('\\');
            }
            text.push_back(c);
        }
    }
    return text;
}

std::string Facet::debug() const {
    return "Facet(" + debug_str(to_string()) + ")";
}

}  // namespace quarrix
