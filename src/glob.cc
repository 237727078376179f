/*
 * Compiles glob text into a small state machine and runs paths through it. Glob::compile lets
 * Builder turn the text into numbered positions plus edges that consume nothing, then gathers the
 * literal text used for quick rejection. With n positions, number n stands for the match;
 * consuming a character leads from position i to i + 1, or back to i for a star. is_match() tries
 * the literal checks first and then run(), which moves a bit set of live positions along the path
 * using the tables from build_tables(). GlobSet prepares its globs on adding, so their tables are
 * built once.
 */
#include "src/glob.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "src/utils.h"

namespace vorlix::glob {

namespace {

using quarrix::Err;

// Bytes that are not UTF-8 count as one character each, under codes no code point has, so
// that a path or glob that is not UTF-8 still matches byte for byte.
constexpr uint32_t RAW_BYTE = utils::NOT_UTF8;

// Moves i past the character it returns. Callers check beforehand that i is still inside the text.
uint32_t next_code(std::string_view text, size_t& i) {
    return utils::next_code_point(text, i);
}

// The reverse of next_code(): U+00E9 becomes C3 A9, for example. Raw bytes are tested first,
// because their codes lie above every code point and would otherwise be encoded as four bytes; the
// low eight bits are the byte itself.
void append_code(std::string& out, uint32_t code) {
    if (code >= RAW_BYTE) {
        out.push_back(static_cast<char>(code & 0xFF));
    } else if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::string show_code(uint32_t code) {
    std::string text;
    append_code(text, code);
    return text;
}

}  // namespace

std::string GlobError::display() const {
    return fmt::format("error parsing glob '{}': {}", glob, message);
}

bool Glob::Class::contains(uint32_t code) const {
    bool found = false;
    for (const auto& [low, high] : ranges) {
        if (code >= low && code <= high) {
            found = true;
            break;
        }
    }
    // A negated class flips the result: for [!ab], "c" is in no range and is accepted, while "a"
    // is found and refused.
    return found != negated;
}

// Turns the text into positions. Every edge that consumes nothing points forward, which lets
// the closures be summed in one backward pass.
struct Glob::Builder {
    // A view of the string held by compile(), which must stay in place until parsing is done.
    std::string_view text;
    size_t at = 0;
    std::vector<Position> positions;
    std::vector<Class> classes;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    bool in_alternation = false;
    size_t alternation_split = 0;
    // The closing Split of each branch of the open group. Their edges wait until "}" because the
    // group's end has no number before then.
    std::vector<size_t> branch_ends;
    // The last position of the latest optional-folders group, which ends in "/" like a
    // literal slash does.
    size_t folders_end = SIZE_MAX;

    GlobError error(std::string message) const {
        return GlobError{std::string(text), std::move(message)};
    }

    // Returns the new position's index. A star also gets an edge to the position after it, which
    // lets it match nothing; that position may not exist yet, or may turn out to be the match.
    size_t add(Position::Kind kind, uint32_t code = 0, bool outside_groups = false) {
        positions.push_back(Position{kind, outside_groups, code});
        if (kind == Position::Kind::Star) {
            edges.emplace_back(positions.size() - 1, positions.size());
        }
        return positions.size() - 1;
    }

    // Inside braces a character belongs to one branch only, so it must not count as text that
    // every match holds.
    void add_char(uint32_t code) { add(Position::Kind::Char, code, !in_alternation); }

    // Nothing, or any sequence ending in "/".
    void add_optional_folders() {
        const size_t split = add(Position::Kind::Split);
        add(Position::Kind::Star);
        add(Position::Kind::Char, '/');
        const size_t end = add(Position::Kind::Split);
        edges.emplace_back(split, split + 1);
        edges.emplace_back(split, end);
        edges.emplace_back(end, end + 1);
        folders_end = end;
    }

    void add_stars() {
        // The caller has already read the first star, so the run starts one byte back. Three or
        // more stars count the same as two.
        const size_t start = at - 1;
        while (at < text.size() && text[at] == '*') {
            ++at;
        }
        const bool recursive = at - start >= 2 && !in_alternation;
        const bool before_slash = at < text.size() && text[at] == '/';
        const bool after_slash =
            !positions.empty() &&
            ((positions.back().always && positions.back().kind == Position::Kind::Char &&
              positions.back().code == '/') ||
             folders_end == positions.size() - 1);
        if (recursive && before_slash && (start == 0 || after_slash)) {
            ++at;
            add_optional_folders();
        } else {
            add(Position::Kind::Star);
        }
    }

    // Reads one member, taking the character after a backslash as it is, so that "[\]]" holds "]".
    // A text ending right after the backslash is reported as an unclosed class.
    quarrix::Result<uint32_t, GlobError> class_member() {
        uint32_t code = next_code(text, at);
        if (code == '\\') {
            if (at >= text.size()) {
                return Err{error("unclosed character class; missing ']'")};
            }
            code = next_code(text, at);
        }
        return code;
    }

    quarrix::Result<void, GlobError> add_class() {
        Class cls;
        if (at < text.size() && text[at] == '!') {
            cls.negated = true;
            ++at;
        }
        // A "]" in first place, also after "!", is a member and does not close the class: "[]a]"
        // holds "]" and "a".
        for (bool first = true;; first = false) {
            if (at >= text.size()) {
                return Err{error("unclosed character class; missing ']'")};
            }
            if (text[at] == ']' && !first) {
                ++at;
                break;
            }
            const uint32_t low = QX_TRY(class_member());
            // A "-" first or last in the class is itself.
            if (at + 1 < text.size() && text[at] == '-' && text[at + 1] != ']') {
                ++at;
                const uint32_t high = QX_TRY(class_member());
                // Bounds are compared by code, and equal ones are allowed: "a-a" is just "a".
                if (high < low) {
                    return Err{error(fmt::format("invalid range; '{}' > '{}'", show_code(low),
                                                 show_code(high)))};
                }
                cls.ranges.emplace_back(low, high);
            } else {
                cls.ranges.emplace_back(low, low);
            }
        }
        // The class is pushed right after this, so the current size is the index it will get.
        add(Position::Kind::Class, static_cast<uint32_t>(classes.size()));
        classes.push_back(std::move(cls));
        return {};
    }

    // One saved split is enough because parse() refuses a group inside a group.
    void open_alternation() {
        in_alternation = true;
        alternation_split = add(Position::Kind::Split);
        edges.emplace_back(alternation_split, alternation_split + 1);
        branch_ends.clear();
    }

    // For "{a,b}" the layout is 0 Split, 1 "a", 2 Split, 3 "b", 4 Split, 5 Split. The edge added
    // here is 0 to 3, the start of the next branch. Position 2 gets no edge to 3, so the first
    // branch cannot run on into the second.
    void end_branch() {
        branch_ends.push_back(add(Position::Kind::Split));
        edges.emplace_back(alternation_split, branch_ends.back() + 1);
    }

    void close_alternation() {
        branch_ends.push_back(add(Position::Kind::Split));
        const size_t end = add(Position::Kind::Split);
        // Joins the branches at one end: 2 to 5 and 4 to 5 in "{a,b}". An empty branch as in
        // "{a,}" is only its closing Split, so the group may then match nothing.
        for (size_t branch_end : branch_ends) {
            edges.emplace_back(branch_end, end);
        }
        edges.emplace_back(end, end + 1);
        in_alternation = false;
    }

    quarrix::Result<void, GlobError> parse() {
        while (at < text.size()) {
            const uint32_t code = next_code(text, at);
            switch (code) {
                case '\\':
                    if (at >= text.size()) {
                        return Err{error("dangling '\\'")};
                    }
                    // An escaped character goes through add_char() like an ordinary one and so
                    // still counts towards the literal runs.
                    add_char(next_code(text, at));
                    break;
                case '?':
                    add(Position::Kind::Any);
                    break;
                case '*':
                    add_stars();
                    break;
                case '[':
                    QX_TRY(add_class());
                    break;
                case '{':
                    if (in_alternation) {
                        return Err{error("nested alternate groups are not allowed")};
                    }
                    open_alternation();
                    break;
                case '}':
                    if (!in_alternation) {
                        return Err{error("unopened alternate group; missing '{'")};
                    }
                    close_alternation();
                    break;
                case ',':
                    if (in_alternation) {
                        end_branch();
                    } else {
                        add_char(code);
                    }
                    break;
                default:
                    add_char(code);
                    break;
            }
        }
        if (in_alternation) {
            return Err{error("unclosed alternate group; missing '}'")};
        }
        return {};
    }
};

quarrix::Result<Glob, GlobError> Glob::compile(std::string text) {
    Builder builder;
    builder.text = text;
    builder.positions.reserve(text.size() + 4);
    builder.edges.reserve(8);
    QX_TRY(builder.parse());

    Glob glob;
    glob.positions_ = std::move(builder.positions);
    glob.classes_ = std::move(builder.classes);
    glob.edges_ = std::move(builder.edges);
    const size_t n = glob.positions_.size();
    glob.literals_.reserve(text.size());
    glob.exact_ = true;
    size_t run_start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && glob.positions_[i].always) {
            append_code(glob.literals_, glob.positions_[i].code);
            continue;
        }
        // Stays true only if the first position that is not plain text is the end itself. An empty
        // glob is exact as well, with an empty prefix, and matches only an empty path.
        glob.exact_ = glob.exact_ && i == n;
        const Span run{static_cast<uint32_t>(run_start),
                       static_cast<uint32_t>(glob.literals_.size() - run_start)};
        if (run.size > 0) {
            // Offset 0 alone does not prove a prefix: in "*.cc" the run ".cc" also starts at
            // offset 0 of the collected text, but the glob begins with a star.
            if (run.offset == 0 && glob.positions_[0].always) {
                glob.prefix_ = run;
            }
            if (i == n) {
                glob.suffix_ = run;
            }
            if (run.size > glob.inner_.size) {
                glob.inner_ = run;
            }
        }
        run_start = glob.literals_.size();
    }
    glob.glob_ = std::move(text);
    return glob;
}

// Writes to the glob, so it has to be called before threads share it. Built tables have at least
// one word, which makes zero the sign that they are missing.
void Glob::prepare() {
    if (tables_.words == 0) {
        tables_ = build_tables();
    }
}

Glob::Tables Glob::build_tables() const {
    const size_t n = positions_.size();
    Tables tables;
    // One bit per position plus one for the match, rounded up to whole words: 63 positions fit in
    // one word, 64 need two.
    const size_t w = (n + 1 + 63) / 64;
    tables.words = w;
    tables.sets.assign((129 + n + 1) * w, 0);
    uint64_t* sets = tables.sets.data();
    uint64_t* any = sets + 128 * w;
    uint64_t* closure = sets + 129 * w;
    // Each position, and the match, reaches itself; the edges add the rest further down.
    for (size_t i = 0; i <= n; ++i) {
        closure[i * w + i / 64] |= uint64_t{1} << (i % 64);
    }
    for (size_t i = 0; i < n; ++i) {
        const Position& position = positions_[i];
        const uint64_t bit = uint64_t{1} << (i % 64);
        switch (position.kind) {
            case Position::Kind::Char:
                // The tables cover only ASCII. A literal beyond it gets no bit here and is found
                // by accepts() during the run.
                if (position.code < 128) {
                    sets[position.code * w + i / 64] |= bit;
                }
                break;
            case Position::Kind::Any:
            case Position::Kind::Star:
                any[i / 64] |= bit;
                break;
            case Position::Kind::Class:
                for (uint32_t c = 0; c < 128; ++c) {
                    if (classes_[position.code].contains(c)) {
                        sets[c * w + i / 64] |= bit;
                    }
                }
                break;
            case Position::Kind::Split:
                break;
        }
    }
    // Edges point forward, so summing them from the last source down finds each target's
    // closure complete.
    std::vector<std::pair<uint32_t, uint32_t>> edges = edges_;
    // The parser does not add edges in order of source: a folders group records its star's edge
    // before those of the Split in front of it. Hence the sort, on a copy because the method is
    // const.
    std::sort(edges.begin(), edges.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [from, to] : edges) {
        for (size_t k = 0; k < w; ++k) {
            closure[from * w + k] |= closure[to * w + k];
        }
    }
    return tables;
}

// Used by run() for characters outside ASCII, which have no table row. A Split refuses everything
// because it only leads on.
bool Glob::accepts(const Position& position, uint32_t code) const {
    switch (position.kind) {
        case Position::Kind::Char:
            return position.code == code;
        case Position::Kind::Any:
        case Position::Kind::Star:
            return true;
        case Position::Kind::Class:
            return classes_[position.code].contains(code);
        case Position::Kind::Split:
            return false;
    }
    return false;
}

// W is the number of words when known at compile time, which keeps both sets in a local array; W =
// 0 takes the number from the tables and puts the sets on the heap.
template <size_t W>
bool Glob::run(const Tables& tables, std::string_view path) const {
    const size_t w = W != 0 ? W : tables.words;
    const size_t n = positions_.size();
    std::vector<uint64_t> heap;
    uint64_t inline_sets[2 * (W != 0 ? W : 1)];
    uint64_t* current = inline_sets;
    uint64_t* next = inline_sets + w;
    if (W == 0) {
        heap.assign(2 * w, 0);
        current = heap.data();
        next = heap.data() + w;
    }
    // Starts with everything reachable before the first character. For "a*" that is position 0
    // alone; reading "a" gives the star and the match, so both "a" and "ab" are accepted.
    std::copy_n(tables.closure(0), w, current);
    const uint64_t* any_set = tables.any();
    for (size_t at = 0; at < path.size();) {
        const uint32_t code = next_code(path, at);
        bool any = false;
        std::fill_n(next, w, 0);
        for (size_t k = 0; k < w; ++k) {
            uint64_t consuming = current[k] & any_set[k];
            if (code < 128) {
                consuming |= current[k] & tables.ascii(code)[k];
            } else {
                // Visits the live positions not already covered by the any set, clearing the
                // lowest bit each time. The match has a bit but no entry in positions_, so i < n
                // must be tested before the lookup.
                for (uint64_t rest = current[k] & ~any_set[k]; rest != 0; rest &= rest - 1) {
                    const size_t i = k * 64 + static_cast<size_t>(__builtin_ctzll(rest));
                    if (i < n && accepts(positions_[i], code)) {
                        consuming |= uint64_t{1} << (i % 64);
                    }
                }
            }
            for (; consuming != 0; consuming &= consuming - 1) {
                const size_t i = k * 64 + static_cast<size_t>(__builtin_ctzll(consuming));
                // A star stays where it is, and its closure already contains the position after
                // it. The index is valid without a check because the match bit is never among the
                // consuming ones.
                const size_t target = positions_[i].kind == Position::Kind::Star ? i : i + 1;
                const uint64_t* reach = tables.closure(target);
                for (size_t j = 0; j < w; ++j) {
                    next[j] |= reach[j];
                }
                any = true;
            }
        }
        // With no live position left, no later character can bring one back.
        if (!any) {
            return false;
        }
        std::swap(current, next);
    }
    // Only the match bit after the last character counts. One set earlier is lost with the next
    // character, since nothing is consumed from it.
    return (current[n / 64] >> (n % 64)) & 1;
}

bool Glob::is_match(std::string_view path) const {
    const std::string_view prefix = literal(prefix_);
    if (exact_) {
        return path == prefix;
    }
    const std::string_view suffix = literal(suffix_);
    // The length test keeps prefix and suffix from sharing characters: "ab*ba" needs at least four
    // bytes, so "aba" fails although it starts with "ab" and ends with "ba". These checks can only
    // reject; a path that passes still has to go through run().
    if (path.size() < prefix.size() + suffix.size() || !path.starts_with(prefix) ||
        !path.ends_with(suffix)) {
        return false;
    }
    // Searched for only when longer than both ends. Skipping the search cannot change the answer,
    // it merely leaves the decision to run().
    if (inner_.size > prefix_.size && inner_.size > suffix_.size &&
        path.find(literal(inner_)) == std::string_view::npos) {
        return false;
    }
    if (tables_.words == 0) {
        // The method is const and leaves the glob unprepared, so each call that gets this far
        // builds the tables again.
        const Tables tables = build_tables();
        return tables.words == 1 ? run<1>(tables, path) : run<0>(tables, path);
    }
    return tables_.words == 1 ? run<1>(tables_, path) : run<0>(tables_, path);
}

// A glob that does not compile is dropped without a message, so the set may be smaller than the
// list and its indexes need not agree with the list's.
GlobSet GlobSet::compile_valid(const std::vector<std::string>& globs) {
    GlobSet set;
    for (const std::string& text : globs) {
        if (auto glob = Glob::compile(text)) {
            set.add(*std::move(glob));
        }
    }
    return set;
}

// Stops at the first glob that matches; an empty set matches nothing.
bool GlobSet::is_match(std::string_view path) const {
    return std::any_of(globs_.begin(), globs_.end(),
                       [&](const Glob& glob) { return glob.is_match(path); });
}

}  // namespace vorlix::glob
