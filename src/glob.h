// The one glob dialect of the program: the exclusion test and the walk's prune set compile
// their patterns here. A glob is tested against a whole path text, case-sensitively.
//
//   *      any sequence of characters, "/" included      ?      any one character, "/" too
//   **/    at the start: nothing, or anything ending in "/"  (any leading folders)
//   /**/   inside: "/", or "/" + anything + "/"             (zero or more folders)
//   **     elsewhere: the same as *  ("/**" at the end is "/" followed by anything)
//   [ab] [a-z] [!ab]   one character of the class, or not of it ("]" first is literal)
//   {a,b}  either alternative; alternatives do not nest      \x     x itself
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/result.h"

namespace vorlix::glob {

struct GlobError {
    std::string glob;
    std::string message;

    // "error parsing glob '[abc': unclosed character class; missing ']'"
    std::string display() const;
    friend bool operator==(const GlobError&, const GlobError&) = default;
};

// A compiled glob. Matching walks the path once, as a set of pattern positions advanced one
// character at a time (no backtracking), after cheap checks of the literal text every match
// must hold. A prepared glob keeps the tables of that walk and may be shared by threads; an
// unprepared one builds them on the stack when a path passes the checks, which suits a glob
// that is compiled for one test.
class Glob {
  public:
    static quarrix::Result<Glob, GlobError> compile(std::string glob);

    void prepare();
    bool is_match(std::string_view path) const;
    const std::string& glob() const { return glob_; }

  private:
    // One position of the pattern: it consumes one character, or (Split) none and only
    // leads on to other positions.
    struct Position {
        enum class Kind : uint8_t { Char, Any, Star, Class, Split };
        Kind kind;
        // A literal character outside any group: every match passes through it.
        bool always = false;
        uint32_t code = 0;  // Char: the code point; Class: index into classes_
    };
    struct Class {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        bool negated = false;
        bool contains(uint32_t code) const;
    };
    // Sets of positions, `words` 64-bit words each (one bit per position and a last one for
    // the match), laid out one after the other: for each ASCII character the positions that
    // consume it; the positions that consume any character; for each position, and the
    // match, the positions it leads to without consuming (itself included).
    struct Tables {
        size_t words = 0;
        std::vector<uint64_t> sets;
        const uint64_t* ascii(uint32_t code) const { return sets.data() + code * words; }
        const uint64_t* any() const { return sets.data() + 128 * words; }
        const uint64_t* closure(size_t position) const {
            return sets.data() + (129 + position) * words;
        }
    };
    struct Builder;
    struct Span {
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    Glob() = default;
    Tables build_tables() const;
    bool accepts(const Position& position, uint32_t code) const;
    template <size_t W>
    bool run(const Tables& tables, std::string_view path) const;
    std::string_view literal(Span span) const {
        return {literals_.data() + span.offset, span.size};
    }

    std::string glob_;
    std::vector<Position> positions_;
    std::vector<Class> classes_;
    // Edges that consume nothing; each points forward.
    std::vector<std::pair<uint32_t, uint32_t>> edges_;
    Tables tables_;
    // The literal runs outside groups, and the spans of the ones every match holds: at its
    // start, at its end, the longest anywhere. `exact_` when the glob is only literal text.
    std::string literals_;
    Span prefix_;
    Span suffix_;
    Span inner_;
    bool exact_ = false;
};

// Several globs tested as one: a path matches when any of them does.
class GlobSet {
  public:
    // The globs that compile, in order; the others are left out.
    static GlobSet compile_valid(const std::vector<std::string>& globs);

    void add(Glob glob) {
        glob.prepare();
        globs_.push_back(std::move(glob));
    }
    bool empty() const { return globs_.empty(); }
    size_t size() const { return globs_.size(); }
    bool is_match(std::string_view path) const;

  private:
    std::vector<Glob> globs_;
};

}  // namespace vorlix::glob
