/*
 * Reads XML held in memory and hands out start tags, end tags and text one event at a time. `next`
 * looks at the characters at `pos_` and picks the helper for that markup, which moves `pos_` past
 * it. `open_` holds the names of the elements still open: `start_tag` pushes them, `end_tag`
 * compares and pops them. Names, attributes and text without references are views into the
 * document, which must outlive them; text with references is a view of `decoded_`, valid until the
 * next such text. After an error the reader stands at the end.
 */
#include "src/platform/xml/xml_reader.h"

#include <cstring>

#include <fmt/format.h>

namespace vorlix::platform::xml {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Text of nothing but white space gives an empty view, by which `next` knows to pass it over.
std::string_view trim_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && is_space(text[begin])) {
        ++begin;
    }
    size_t end = text.size();
    while (end > begin && is_space(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// XML 1.0's Char production: what a character reference may name.
bool is_xml_char(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Does no checking of its own and relies on `is_xml_char` having passed the value. U+20AC takes
// the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Takes what stands between "&#" and ";", so "65" and "x41" both give 65. The marker for
// hexadecimal is a small x; a capital one fails as a digit.
std::optional<uint32_t> parse_char_ref(std::string_view digits) {
    unsigned base = 10;
    if (!digits.empty() && digits[0] == 'x') {
        base = 16;
        digits.remove_prefix(1);
    }
    // Eight hex digits already pass the largest code point; more could only overflow.
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // For "x41" the value goes from 4 to 4 * 16 + 1 = 65.
        value = value * base + digit;
    }
    if (!is_xml_char(value)) {
        return std::nullopt;
    }
    return value;
}

// The '>' that closes the markup whose inside starts at `from`, passing over quoted texts
// (an attribute value may hold '>') and, with `brackets`, a bracketed internal subset; npos
// when the markup never closes.
size_t find_markup_end(std::string_view doc, size_t from, bool brackets) {
    // In `<!DOCTYPE a [<!ENTITY b "c">]>` the first '>' comes at depth 1 and is passed over; the
    // last one, back at depth 0, is the end. A stray ']' makes the depth negative, which still
    // lets a '>' close the markup.
    int depth = 0;
    char quote = 0;
    for (size_t i = from; i < doc.size(); ++i) {
        const char c = doc[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (brackets && c == '[') {
            ++depth;
        } else if (brackets && c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

// Appends to `out` without clearing it. On false, `out` keeps what was decoded before the bad
// reference, so a caller must not use it as the full text.
bool decode_text(std::string_view raw, std::string& out) {
    size_t pos = 0;
    while (pos < raw.size()) {
        const size_t amp = raw.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(pos));
            return true;
        }
        out.append(raw.substr(pos, amp - pos));
        // A bare ampersand fails as well: in "a & b; c" the name found is " b", which matches
        // nothing below.
        const size_t semi = raw.find(';', amp + 1);
        if (semi == std::string_view::npos) {
            return false;
        }
        const std::string_view name = raw.substr(amp + 1, semi - amp - 1);
        if (name == "lt") {
            out.push_back('<');
        } else if (name == "gt") {
            out.push_back('>');
        } else if (name == "amp") {
            out.push_back('&');
        } else if (name == "apos") {
            out.push_back('\'');
        } else if (name == "quot") {
            out.push_back('"');
        } else if (!name.empty() && name[0] == '#') {
            const std::optional<uint32_t> c = parse_char_ref(name.substr(1));
            if (!c) {
                return false;
            }
            append_utf8(*c, out);
        } else {
            // Entities declared in a DOCTYPE end up here, since declarations are skipped without
            // being read.
            return false;
        }
        // Going on behind the semicolon keeps the output from being decoded again: "&amp;lt;"
        // gives "&lt;" and not "<".
        pos = semi + 1;
    }
    return true;
}

// Gives the first attribute of that name, with its value as written; references in it are left for
// `decode_text`. An empty value comes back as an empty view, a missing attribute as nullopt.
std::optional<std::string_view> find_attribute(std::string_view attributes, std::string_view name) {
    size_t pos = 0;
    const size_t size = attributes.size();
    auto skip_space = [&] {
        while (pos < size && is_space(attributes[pos])) {
            ++pos;
        }
    };
    // Resumes after a malformed attribute at the next white space.
    auto skip_word = [&] {
        while (pos < size && !is_space(attributes[pos])) {
            ++pos;
        }
    };
    // Each round moves `pos` on by at least one character or returns, so malformed input cannot
    // keep the loop going.
    while (true) {
        skip_space();
        if (pos >= size) {
            return std::nullopt;
        }
        const size_t name_begin = pos;
        while (pos < size && !is_space(attributes[pos]) && attributes[pos] != '=') {
            ++pos;
        }
        const std::string_view attr_name = attributes.substr(name_begin, pos - name_begin);
        skip_space();
        if (pos >= size || attributes[pos] != '=' || attr_name.empty()) {
            // A name without a value: the next word may be a sound attribute.
            if (pos < size && attributes[pos] == '=') {
                // An '=' with no name before it: in `="x" b="2"` the equals sign and the word "x"
                // are passed over, and b is found next. In `a b="2"`, `pos` already stands at b.
                ++pos;
                skip_word();
            }
            continue;
        }
        ++pos;
        skip_space();
        // A value without quotes is dropped: `a=1 b="2"` goes on at b.
        if (pos >= size || (attributes[pos] != '"' && attributes[pos] != '\'')) {
            skip_word();
            continue;
        }
        const char quote = attributes[pos];
        const size_t close = attributes.find(quote, pos + 1);
        // Without a closing quote there is no telling where the value ends, so the search gives
        // up.
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view value = attributes.substr(pos + 1, close - pos - 1);
        // The whole value is passed before names are compared, so looking for id in `t="id=1"
        // id="2"` gives 2.
        pos = close + 1;
        if (attr_name == name) {
            return value;
        }
    }
}

// A UTF-8 byte order mark is stepped over but stays in `doc_`, so error offsets count its three
// bytes.
PullReader::PullReader(std::string_view document) : doc_(document) {
    if (doc_.starts_with("\xEF\xBB\xBF")) {
        pos_ = 3;
    }
}

// Moves to the end and forgets the open elements, so a later `next` gives the default event and
// does not resume in broken markup. `offset` is passed by value, so a caller may give `pos_`
// itself.
XmlError PullReader::error(std::string_view message, size_t offset) {
    pos_ = doc_.size();
    open_.clear();
    return XmlError{fmt::format("{} at byte {}", message, offset), offset};
}

std::optional<XmlError> PullReader::skip_past(size_t open_size,
                                              std::string_view terminator,
                                              std::string_view what) {
    const size_t start = pos_;
    // The search starts behind the opening characters, so the "-->" inside "<!-->" is not taken as
    // the comment's end.
    const size_t end = doc_.find(terminator, pos_ + open_size);
    if (end == std::string_view::npos) {
        return error(fmt::format("unterminated {}", what), start);
    }
    pos_ = end + terminator.size();
    return std::nullopt;
}

// `<!DOCTYPE ...>` and other declarations; an internal subset in brackets may hold '>'.
std::optional<XmlError> PullReader::skip_declaration() {
    const size_t close = find_markup_end(doc_, pos_ + 2, /*brackets=*/true);
    if (close == std::string_view::npos) {
        return error("unterminated declaration", pos_);
    }
    pos_ = close + 1;
    return std::nullopt;
}

quarrix::Result<Event, XmlError> PullReader::end_tag() {
    const size_t start = pos_;
    // An end tag holds no quoted values, so the first '>' closes it.
    const size_t close = doc_.find('>', pos_ + 2);
    if (close == std::string_view::npos) {
        return quarrix::Err{error("unterminated end tag", start)};
    }
    std::string_view name = doc_.substr(pos_ + 2, close - pos_ - 2);
    // White space may follow the name: `</a >` closes a.
    while (!name.empty() && is_space(name.back())) {
        name.remove_suffix(1);
    }
    if (name.empty()) {
        return quarrix::Err{error("end tag without a name", start)};
    }
    if (open_.empty()) {
        return quarrix::Err{error(fmt::format("end tag </{}> without a start tag", name), start)};
    }
    // Elements must close in reverse order: in `<a><b></a>` the name on top is b, so the end tag
    // of a is an error. The message is built before `error` clears `open_`.
    if (open_.back() != name) {
        return quarrix::Err{
            error(fmt::format("end tag </{}> does not match <{}>", name, open_.back()), start)};
    }
    open_.pop_back();
    pos_ = close + 1;
    return Event{EventKind::End, name, {}};
}

// Gives nullopt for an empty element such as `<br/>`: it is not pushed on `open_`, and the caller
// of `next` sees neither a start nor an end for it.
quarrix::Result<std::optional<Event>, XmlError> PullReader::start_tag() {
    const size_t start = pos_;
    const size_t i = find_markup_end(doc_, pos_ + 1, /*brackets=*/false);
    if (i == std::string_view::npos) {
        return quarrix::Err{error("unterminated start tag", start)};
    }
    std::string_view inside = doc_.substr(pos_ + 1, i - pos_ - 1);
    pos_ = i + 1;
    // A slash inside a quoted last value does not count, because the quote then stands at the end.
    const bool empty_element = inside.ends_with('/');
    if (empty_element) {
        inside.remove_suffix(1);
    }
    size_t name_end = 0;
    while (name_end < inside.size() && !is_space(inside[name_end])) {
        ++name_end;
    }
    // Catches `<>` and also `< a>`, where white space comes first.
    if (name_end == 0) {
        return quarrix::Err{error("start tag without a name", start)};
    }
    const std::string_view name = inside.substr(0, name_end);
    if (empty_element) {
        return std::nullopt;
    }
    open_.push_back(name);
    // The rest goes out unparsed, leading space included, ready for `find_attribute`.
    return Event{EventKind::Start, name, inside.substr(name_end)};
}

quarrix::Result<Event, XmlError> PullReader::next() {
    while (pos_ < doc_.size()) {
        if (doc_[pos_] != '<') {
            // Text runs to the next '<' or, if there is none, to the end of the document.
            const void* found = std::memchr(doc_.data() + pos_, '<', doc_.size() - pos_);
            const size_t end =
                found == nullptr ? doc_.size() : static_cast<const char*>(found) - doc_.data();
            const std::string_view raw = trim_space(doc_.substr(pos_, end - pos_));
            pos_ = end;
            // Line breaks and indentation between tags give no event.
            if (raw.empty()) {
                continue;
            }
            if (raw.find('&') == std::string_view::npos) {
                return Event{EventKind::Text, raw, {}};
            }
            // Reuses one buffer, which ends the life of the view given out for the last decoded
            // text.
            decoded_.clear();
            if (!decode_text(raw, decoded_)) {
                // Text with a reference that cannot be decoded is left out as a whole, and reading
                // goes on behind it.
                continue;
            }
            return Event{EventKind::Text, decoded_, {}};
        }
        const std::string_view rest = doc_.substr(pos_);
        std::optional<XmlError> skipped;
        // Comments and CDATA sections also begin with "<!", so they must be tested before
        // declarations.
        if (rest.starts_with("<!--")) {
            skipped = skip_past(4, "-->", "comment");
        } else if (rest.starts_with("<![CDATA[")) {
            // The content of the section is not reported, and it splits the text around it:
            // `a<![CDATA[b]]>c` gives the texts a and c.
            skipped = skip_past(9, "]]>", "CDATA section");
        } else if (rest.starts_with("<!")) {
            skipped = skip_declaration();
        } else if (rest.starts_with("<?")) {
            skipped = skip_past(2, "?>", "processing instruction");
        } else if (rest.starts_with("</")) {
            return end_tag();
        } else {
            std::optional<Event> event = QX_TRY(start_tag());
            if (event) {
                return *event;
            }
            continue;  // An empty-element tag.
        }
        if (skipped) {
            return quarrix::Err{std::move(*skipped)};
        }
    }
    // The default event marks the end of the document, and further calls give it again.
    return Event{};
}

}  // namespace vorlix::platform::xml
