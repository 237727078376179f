// Builds the terms of a JSON field's leaves in one reused term buffer: the field's head with
// type code `j`, the path of object keys, then the leaf's type code and value bytes:
//
//   field id: u32 BE | 'j' | key 0x01 key 0x01 … key 0x00 | type code | value bytes
//
// The separator after the last key is 0x00, so every term of a path sorts before the terms
// of the paths that extend it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/common/datetime.h"
#include "engine/schema/field_type.h"
#include "engine/schema/term.h"

namespace quarrix {

class JsonTermWriter {
  public:
    // Cuts the buffer back to its 5-byte head and makes its type code `j`. The buffer must
    // outlive the writer, and nothing else may change it while the writer is in use.
    static JsonTermWriter wrap(Term& term);

    void push_path_segment(std::string_view key);
    // The root (no key) always stays.
    void pop_path_segment();
    // Ends the path at its current depth and appends the leaf's type code; value bytes go
    // after it. At the root, with no key pushed, the head is left as it is.
    void close_path_and_set_type(Type type);

    // The path closed with the value's type code (`u`, `i`, `f`, `d`) and its 8 bytes, in the
    // order-preserving big-endian form of terms; a date counts whole seconds.
    void set_fast_value(uint64_t value);
    void set_fast_value(int64_t value);
    void set_fast_value(double value);
    void set_fast_value(DateTime value);

    Term& term() { return *term_; }
    const Term& term() const { return *term_; }

  private:
    explicit JsonTermWriter(Term& term) : term_(&term) { path_stack_.reserve(10); }

    void set_fast_bytes(Type type, uint64_t mapped);

    Term* term_;
    // The buffer's length at the end of each path level, the head's end first.
    std::vector<size_t> path_stack_;
};

}  // namespace quarrix
