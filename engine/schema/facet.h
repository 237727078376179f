// Hierarchical facets such as /category/fiction: the text form people write, and the encoded
// form (segments joined by the byte 0x00) that terms and stored values hold.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "engine/common/io.h"
#include "engine/common/result.h"

namespace quarrix {

inline constexpr char FACET_SEP_BYTE = '\0';

// A facet text that does not begin with "/".
struct FacetPathError {
    std::string text;

    // "Failed to parse the facet string: '{text}'".
    std::string display() const;

    friend bool operator==(const FacetPathError&, const FacetPathError&) = default;
};

class Facet {
  public:
    // The root facet, whose encoded form is empty.
    Facet() = default;
    static Facet root() { return Facet(); }

    // "/" followed by segments separated by "/"; a backslash makes the next character part of
    // the segment ("/a\/b" is the one segment a/b) and is dropped at the very end of the text.
    static Result<Facet, FacetPathError> from_text(std::string_view text);
    // From an encoded form as terms and stored values hold it; taken as is.
    static Facet from_encoded(std::string encoded) { return Facet(std::move(encoded)); }

    const std::string& encoded_str() const { return encoded_; }
    Bytes encoded_bytes() const { return as_bytes(encoded_); }
    bool is_root() const { return encoded_.empty(); }

    // The text form: "/" before every segment, with "/" and "\" inside a segment escaped by a
    // backslash, so from_text of it gives this facet back. The root is "/".
    std::string to_string() const;
    // "Facet(\"/a/b\")".
    std::string debug() const;

    friend auto operator<=>(const Facet&, const Facet&) = default;

  private:
    explicit Facet(std::string encoded) : encoded_(std::move(encoded)) {}

    std::string encoded_;
};

}  // namespace quarrix
