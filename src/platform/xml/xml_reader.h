// A small XML pull reader for the parts of Office documents: start tags, end tags and text
// nodes, in document order, over text already in memory. It checks only what the text
// extraction needs: tags close, end tags match their start tags, references decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/result.h"

namespace vorlix::platform::xml {

// Ends the walk of a document: a tag that does not close, an end tag without its start tag.
struct XmlError {
    std::string message;  // Names the fault and its byte offset.
    size_t offset = 0;    // Where the faulty markup starts.
};

enum class EventKind : uint8_t { Start, End, Text, Eof };

// Views into the document or into the reader; valid until the reader's next call.
struct Event {
    EventKind kind = EventKind::Eof;
    // Start and End: the element's name as written, prefix included ("w:t"). Text: the
    // decoded character data, trimmed of space, tab, carriage return and line feed.
    std::string_view text;
    // Start: what stands between the name and the tag's end, undecoded; see find_attribute.
    std::string_view attributes;
};

// Walks one document. Empty-element tags (`<w:p/>`), comments, CDATA sections, processing
// instructions and the DOCTYPE produce no event; a leading byte-order mark is skipped; a text
// node of white space alone produces nothing, and one whose references do not decode (an
// undefined entity, a code point XML forbids) is skipped without ending the walk. Elements
// still open at the end of the text are not an error.
class PullReader {
  public:
    explicit PullReader(std::string_view document);

    // The next event; Eof at the end and at every call after it. After an error the reader
    // is spent: further calls repeat Eof.
    quarrix::Result<Event, XmlError> next();

  private:
    // Spends the reader and describes the fault.
    XmlError error(std::string_view message, size_t offset);
    // Nothing for an empty-element tag.
    quarrix::Result<std::optional<Event>, XmlError> start_tag();
    quarrix::Result<Event, XmlError> end_tag();
    // Moves past a construct that produces no event: `open_size` bytes of its opening, then
    // up to and including `terminator`.
    std::optional<XmlError> skip_past(size_t open_size,
                                      std::string_view terminator,
                                      std::string_view what);
    std::optional<XmlError> skip_declaration();

    std::string_view doc_;
    size_t pos_ = 0;
    std::vector<std::string_view> open_;
    std::string decoded_;
};

// Appends `raw` to `out` with the five predefined entities and the numeric character
// references replaced; false (and `out` unspecified) when a reference does not decode.
bool decode_text(std::string_view raw, std::string& out);

// The raw value of the first well-formed attribute called `name` (quotes removed, references
// left as written); attributes that are not `name="value"` or `name='value'` are skipped.
std::optional<std::string_view> find_attribute(std::string_view attributes, std::string_view name);

}  // namespace vorlix::platform::xml
