// Build-time program: compiles jieba's word-frequency dictionary into the trie the segmenter
// walks, and ICU's Han-to-Latin readings into the pinyin table, compresses both with zstd and
// writes them as arrays of a source file linked into the executable: nothing is read at run
// time.
//
// Usage: text_tables_gen <dict.txt> <output .cc file>
//
// Dictionary blob (little-endian, before compression):
//   "VXDICT01"            8 bytes
//   total                 u64, the sum of the frequencies of every line
//   node_count            u32, the root (node 0) included
//   code_point[n]         u32, the character on the edge into node i (0 for the root)
//   frequency[n]          u32, 0 where the node is only a prefix of longer words
//   first_child[n + 1]    u32; the children of node i are first_child[i] .. first_child[i+1]-1,
//                         sorted by code point (nodes are numbered breadth first)
// Pinyin blob:
//   "VXPINY01"            8 bytes
//   reading_count         u32
//   readings              per reading: u8 length, then that many ASCII lower-case letters
//   table[65536]          u16 per BMP code point: 0 = no reading, else reading index + 1
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/translit.h>
#include <unicode/uclean.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>
#include <zstd.h>

namespace {

struct TrieNode {
    uint32_t frequency = 0;
    std::map<char32_t, std::unique_ptr<TrieNode>> children;
};

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void put_u64(std::string& out, uint64_t v) {
    put_u32(out, static_cast<uint32_t>(v));
    put_u32(out, static_cast<uint32_t>(v >> 32));
}

bool decode_utf8(const std::string& text, std::u32string& out) {
    out.clear();
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) {
            return false;
        }
        out.push_back(static_cast<char32_t>(c));
    }
    return true;
}

// Each line is "word frequency [tag]". A word listed twice keeps its last frequency, while the
// total counts every line: the route's probabilities are relative to that total.
bool read_dictionary(const char* path, TrieNode& root, uint64_t& total) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        return false;
    }
    std::string line;
    std::u32string word;
    size_t line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        std::istringstream fields(line);
        std::string text;
        uint64_t frequency = 0;
        if (!(fields >> text >> frequency) || frequency > UINT32_MAX || !decode_utf8(text, word)) {
            std::cerr << path << ":" << line_no << ": malformed line\n";
            return false;
        }
        TrieNode* node = &root;
        for (const char32_t c : word) {
            auto& child = node->children[c];
            if (!child) {
                child = std::make_unique<TrieNode>();
            }
            node = child.get();
        }
        node->frequency = static_cast<uint32_t>(frequency);
        total += frequency;
    }
    return true;
}

std::string dictionary_blob(const TrieNode& root, uint64_t total) {
    std::vector<const TrieNode*> order{&root};
    std::vector<char32_t> code_points{0};
    std::vector<uint32_t> first_child;
    for (size_t i = 0; i < order.size(); ++i) {
        first_child.push_back(static_cast<uint32_t>(order.size()));
        for (const auto& [c, child] : order[i]->children) {
            order.push_back(child.get());
            code_points.push_back(c);
        }
    }
    first_child.push_back(static_cast<uint32_t>(order.size()));

    std::string out = "VXDICT01";
    put_u64(out, total);
    put_u32(out, static_cast<uint32_t>(order.size()));
    for (const char32_t c : code_points) {
        put_u32(out, c);
    }
    for (const TrieNode* node : order) {
        put_u32(out, node->frequency);
    }
    for (const uint32_t first : first_child) {
        put_u32(out, first);
    }
    return out;
}

bool all_ascii_letters(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return true;
}

// ü is written v, the way users type it, so 绿 (lv) and 路 (lu) stay apart.
bool pinyin_blob(std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error;
    std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createFromRules(
        "vorlix-pinyin",
        icu::UnicodeString::fromUTF8(
            "::Han-Latin; ::NFD; u \\u0308 > v; ::[:Mn:] Remove; ::Latin-ASCII;"),
        UTRANS_FORWARD, parse_error, status));
    if (U_FAILURE(status)) {
        std::cerr << "cannot build the pinyin transform: " << u_errorName(status) << "\n";
        return false;
    }
    std::map<std::string, uint16_t> reading_index;
    std::vector<std::string> readings;
    std::vector<uint16_t> table(0x10000, 0);
    for (UChar32 c = 0; c < 0x10000; ++c) {
        if (U_IS_SURROGATE(c)) {
            continue;
        }
        UErrorCode script_status = U_ZERO_ERROR;
        if (uscript_getScript(c, &script_status) != USCRIPT_HAN || U_FAILURE(script_status)) {
            continue;
        }
        icu::UnicodeString text(c);
        transliterator->transliterate(text);
        std::string reading;
        text.toUTF8String(reading);
        if (!all_ascii_letters(reading)) {
            continue;
        }
        for (char& ch : reading) {
            if (ch >= 'A' && ch <= 'Z') {
                ch = static_cast<char>(ch - 'A' + 'a');
            }
        }
        auto [it, inserted] = reading_index.try_emplace(reading, 0);
        if (inserted) {
            if (readings.size() >= UINT16_MAX - 1 || reading.size() > 255) {
                std::cerr << "too many or too long readings\n";
                return false;
            }
            readings.push_back(reading);
            it->second = static_cast<uint16_t>(readings.size());
        }
        table[static_cast<size_t>(c)] = it->second;
    }
    out = "VXPINY01";
    put_u32(out, static_cast<uint32_t>(readings.size()));
    for (const std::string& reading : readings) {
        out.push_back(static_cast<char>(reading.size()));
        out += reading;
    }
    for (const uint16_t index : table) {
        out.push_back(static_cast<char>(index & 0xFF));
        out.push_back(static_cast<char>(index >> 8));
    }
    return true;
}

// Written beside and renamed, so that a failed run leaves no half file that looks up to date.
bool write_file(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << "cannot write " << path << "\n";
        return false;
    }
    return true;
}

bool compress(const std::string& raw, std::string& out) {
    out.resize(ZSTD_compressBound(raw.size()));
    const size_t size = ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 19);
    if (ZSTD_isError(size)) {
        std::cerr << "zstd: " << ZSTD_getErrorName(size) << "\n";
        return false;
    }
    out.resize(size);
    return true;
}

// The bytes as a C++ string literal, split over lines. Printable characters stand for
// themselves; an octal escape is never followed by a digit that would extend it.
void append_literal(std::string& out, const std::string& bytes) {
    std::string line = "\"";
    bool after_escape = false;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const bool plain = b >= 32 && b < 127 && b != '"' && b != '\\' && b != '?' &&
                           !(after_escape && b >= '0' && b <= '7');
        if (plain) {
            line.push_back(static_cast<char>(b));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%o", b);
            line += escape;
        }
        after_escape = !plain;
        if (line.size() >= 100) {
            out += line + "\"\n";
            line = "\"";
            after_escape = false;
        }
    }
    out += line + "\"";
}

std::string embedding_source(const std::string& dictionary, const std::string& pinyin) {
    std::string out =
        "// Generated by text_tables_gen from jieba's dict.txt and ICU; do not edit.\n"
        "#include \"src/idx_store/embedded_text_tables.h\"\n\n"
        "namespace vorlix::idx_store {\n\n"
        "namespace {\n\n";
    const auto blob = [&](const char* name, const std::string& bytes) {
        out +=
            std::string("// ") + std::to_string(bytes.size()) + " bytes and the literal's NUL.\n";
        out += std::string("alignas(16) const unsigned char ") + name + "[] =\n";
        append_literal(out, bytes);
        out += ";\n\n";
    };
    blob("DICTIONARY", dictionary);
    blob("PINYIN", pinyin);
    out +=
        "}  // namespace\n\n"
        "std::span<const std::byte> embedded_dictionary() {\n"
        "    return std::as_bytes(std::span(DICTIONARY, sizeof DICTIONARY - 1));\n"
        "}\n\n"
        "std::span<const std::byte> embedded_pinyin() {\n"
        "    return std::as_bytes(std::span(PINYIN, sizeof PINYIN - 1));\n"
        "}\n\n"
        "}  // namespace vorlix::idx_store\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: text_tables_gen <dict.txt> <output .cc file>\n";
        return 2;
    }
    uint64_t total = 0;
    TrieNode root;
    if (!read_dictionary(argv[1], root, total)) {
        return 1;
    }
    std::string pinyin_raw;
    if (!pinyin_blob(pinyin_raw)) {
        return 1;
    }
    u_cleanup();
    std::string dictionary;
    std::string pinyin;
    if (!compress(dictionary_blob(root, total), dictionary) || !compress(pinyin_raw, pinyin)) {
        return 1;
    }
    if (!write_file(argv[2], embedding_source(dictionary, pinyin))) {
        return 1;
    }
    return 0;
}
