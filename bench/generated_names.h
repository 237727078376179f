// Generated file names as a desktop holds them, and the names index the benches build from
// them: a path text field with positions, stored, and two keyword fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/schema/document.h"
#include "engine/schema/schema.h"

namespace bench {

inline constexpr quarrix::Field NAME_PATH{0};
inline constexpr quarrix::Field NAME_EXT{1};
inline constexpr quarrix::Field NAME_PARENT{2};

// One file name as a desktop holds them: a folder path of a few levels under the home folder,
// a name of one to three words with separators, and an extension.
struct Name {
    std::string path;
    std::string ext;
    std::string parent;
};

class NameSource {
  public:
    explicit NameSource(uint64_t seed) : random_(seed) {}

    std::string folder() {
        static constexpr std::array<std::string_view, 8> TOPS = {
            "Documents", "Downloads", "Pictures", "Projects", "Music", "Desktop", "Library", "src"};
        std::string path = "/Users/alex/" + std::string(TOPS[pick(TOPS.size())]);
        const size_t depth = 1 + pick(4);
        for (size_t i = 0; i < depth; ++i) {
            path += '/' + word();
        }
        return path;
    }

    Name name_in(const std::string& parent) {
        static constexpr std::array<std::string_view, 12> EXTS = {
            "txt", "pdf", "jpg", "png", "cc", "h", "md", "json", "docx", "mp3", "py", "rs"};
        static constexpr std::array<std::string_view, 3> SEPARATORS = {"_", "-", " "};
        std::string file = word();
        const size_t extra = pick(3);
        for (size_t i = 0; i < extra; ++i) {
            file += std::string(SEPARATORS[pick(SEPARATORS.size())]) + word();
        }
        if (pick(4) == 0) {
            file += std::to_string(pick(1000));
        }
        std::string ext(EXTS[pick(EXTS.size())]);
        return {parent + '/' + file + '.' + ext, ext, parent};
    }

  private:
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    // Syllables from a small alphabet give a vocabulary of some tens of thousands of words,
    // with the common ones far more common than the rest.
    std::string word() {
        static constexpr std::array<std::string_view, 24> SYLLABLES = {
            "ka", "lo", "mi", "ne", "ro", "sa", "ti", "vu", "an", "el", "or", "us",
            "be", "da", "fi", "go", "hu", "je", "ku", "ly", "ma", "no", "pe", "qu"};
        const size_t syllables = 1 + std::min<size_t>(pick(4), pick(4));
        std::string text;
        for (size_t i = 0; i < syllables; ++i) {
            const size_t a = pick(SYLLABLES.size());
            text += SYLLABLES[std::min(a, pick(SYLLABLES.size()))];
        }
        return text;
    }

    std::mt19937_64 random_;
};

// The bulk load: about 20 names per folder.
inline std::vector<Name> generate_names(size_t count) {
    NameSource source(7);
    std::vector<Name> names;
    names.reserve(count);
    while (names.size() < count) {
        const std::string parent = source.folder();
        const size_t in_folder = 1 + (names.size() * 7919) % 40;
        for (size_t i = 0; i < in_folder && names.size() < count; ++i) {
            names.push_back(source.name_in(parent));
        }
    }
    return names;
}

inline quarrix::Schema names_schema() {
    quarrix::SchemaBuilder builder;
    builder.add_text_field(
        "path", quarrix::TextOptions{
                    quarrix::TextFieldIndexing{quarrix::IndexRecordOption::Position, true}, true});
    const quarrix::TextOptions keyword{
        quarrix::TextFieldIndexing{quarrix::IndexRecordOption::Basic, false, "raw"}, false};
    builder.add_text_field("ext", keyword);
    builder.add_text_field("parent", keyword);
    return std::move(builder).build();
}

inline quarrix::Document to_document(const Name& name) {
    quarrix::Document doc;
    doc.add_field_value(NAME_PATH, quarrix::Value::str(name.path));
    doc.add_field_value(NAME_EXT, quarrix::Value::str(name.ext));
    doc.add_field_value(NAME_PARENT, quarrix::Value::str(name.parent));
    return doc;
}

}  // namespace bench
