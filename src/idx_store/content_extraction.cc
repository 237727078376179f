/*
 * Turns files into searchable text: PDF and Office documents through their parsers, plain text as
 * it stands. The entry points choose a kind from the extension, or also from the file name, get
 * the bytes through one checked open and one bounded read, and hand documents to a shared
 * dispatcher. Office files are opened as ZIP archives whose XML entries are walked event by event.
 * Failures travel up as a small record and are logged near the top, and callers then get an empty
 * result. No state is kept between calls.
 */
#include "src/idx_store/content_extraction.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/common/debug_fmt.h"
#include "engine/common/log.h"

#include "src/platform/pdf/pdf_text.h"
#include "src/platform/xml/xml_reader.h"

namespace vorlix::idx_store::content_extraction {
namespace {

namespace xml = platform::xml;
namespace zip = platform::zip;

// The array size must match the list. Too many names do not compile, but too few leave empty
// strings at the end, and an empty entry would match a file without an extension. In the next
// table an empty entry would match every file name.
constexpr std::array<std::string_view, 75> TEXT_EXTENSIONS = {
    "txt",        "csv",       "md",     "rs",     "js",         "ts",    "jsx",       "tsx",
    "py",         "java",      "cpp",    "c",      "h",          "hpp",   "css",       "html",
    "htm",        "xml",       "json",   "yml",    "yaml",       "toml",  "ini",       "cfg",
    "conf",       "log",       "sql",    "sh",     "bat",        "ps1",   "go",        "php",
    "rb",         "swift",     "kt",     "scala",  "r",          "clj",   "hs",        "elm",
    "fs",         "vue",       "svelte", "sass",   "scss",       "less",  "coffee",    "dart",
    "dockerfile", "makefile",  "cmake",  "gradle", "properties", "env",   "gitignore", "license",
    "readme",     "changelog", "tex",    "bib",    "pl",         "lua",   "vim",       "zsh",
    "fish",       "asm",       "s",      "m",      "mm",         "proto", "thrift",    "idl",
    "graphql",    "sol",       "move",
};

// Matched anywhere in the lower-cased file name: "Makefile.am" is text.
constexpr std::array<std::string_view, 15> TEXT_FILE_NAMES = {
    "dockerfile",   "makefile",       "license",       "changelog", "authors",
    "contributing", "copyright",      "install",       "news",      "version",
    ".gitignore",   ".gitattributes", ".editorconfig", ".eslintrc", ".prettierrc",
};

enum class Kind { Pdf, Docx, Xlsx, Pptx, Text, None };

// How a document failed, in the form the Warn lines show: the kind and its message.
struct Failure {
    // The order must be that of NAMES in debug(), which uses the value as an index.
    enum Type { Io, Archive, MissingEntry, Xml, Pdf } type = Io;
    std::string message;
    // An entry that cannot be opened at all (encrypted, a method the reader lacks).
    bool unopenable = false;

    std::string debug() const {
        static constexpr std::string_view NAMES[] = {"Io", "Archive", "MissingEntry", "Xml", "Pdf"};
        return fmt::format("{}({})", NAMES[type], quarrix::debug_str(message));
    }
};

// ENOENT, for example, becomes "No such file or directory (os error 2)". Callers pass errno
// straight after the failed call, before a close can change it.
Failure io_failure(int error) {
    return Failure{Failure::Io, fmt::format("{} (os error {})", std::strerror(error), error)};
}

// Changes A to Z alone and does not depend on the locale, so the bytes of multi-byte UTF-8
// characters stay as they are.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The last component of a path, empty for none ("", "/", "a/..").
std::string_view file_name(std::string_view path) {
    // Trailing slashes do not count: "/a/b//" gives "b". A lone "/" is kept here and yields an
    // empty name below.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name == ".." || name == "/" ? std::string_view() : name;
}

// Checks the lead byte, then the range of the second byte, which is where overlong forms,
// surrogates and values that are too large show up, and then the remaining bytes. E0 80 80 fails
// because after E0 the second byte must be at least A0. Empty text is valid.
bool is_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = p + text.size();
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            uint64_t word;
            // memcpy makes the read legal at any alignment.
            std::memcpy(&word, p, 8);
            // The mask holds the top bit of each byte, so zero means eight ASCII bytes. Otherwise
            // the code below takes one character and the loop tries a whole word again.
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int length;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;   // No overlong forms.
            high = b == 0xED ? 0x9F : 0xBF;  // No surrogates.
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;  // Nothing past U+10FFFF.
        } else {
            // Stray continuation bytes, C0 and C1, and everything from F5 up cannot start a
            // character.
            return false;
        }
        // The length test comes first, so a character cut off at the end of the text is refused
        // before p[1] is read.
        if (end - p < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (int k = 2; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

// The code point starting at `i`, and its length; for valid UTF-8 only.
std::pair<uint32_t, size_t> decode_at(std::string_view text, size_t i) {
    const auto b = static_cast<uint8_t>(text[i]);
    const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
    // four bytes. E3 80 80 starts with 3, becomes 0xC0 and then 0x3000, the ideographic space.
    uint32_t c = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    return {c, length};
}

// Unicode's White_Space property.
bool is_unicode_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string trim_unicode(std::string text) {
    size_t begin = 0;
    while (begin < text.size()) {
        const auto [c, length] = decode_at(text, begin);
        if (!is_unicode_space(c)) {
            break;
        }
        begin += length;
    }
    size_t end = text.size();
    // Walks backwards a character at a time: from the last byte over continuation bytes to the
    // lead byte. If the text was all white space, begin already equals end and the loop does not
    // run.
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        if (!is_unicode_space(decode_at(text, start).first)) {
            break;
        }
        end = start;
    }
    // The tail goes first; erasing the front would shift the text and make end wrong.
    text.erase(end);
    text.erase(0, begin);
    return text;
}

// An unsigned decimal number with an optional leading "+", nothing else.
std::optional<size_t> parse_index(std::string_view text) {
    // "+7" is 7, while "+" alone is left empty and refused just below.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const size_t digit = static_cast<size_t>(c - '0');
        // Tests before multiplying, so value * 10 + digit cannot wrap. With a 64-bit size_t,
        // 1844674407370955161 may still take a 5 but not a 6.
        if (value > (SIZE_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Closes on scope exit.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Not copyable, so a descriptor has one owner and is closed once. This is why RegularFile
    // holds it through a unique_ptr, which can be moved.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

struct RegularFile {
    std::unique_ptr<Fd> fd;
    // The size when the file was opened; the file may grow or shrink before it is read.
    uint64_t size = 0;
};

// Opens `path` (links followed) only if it is a regular file. O_NONBLOCK keeps the open of
// a FIFO from waiting for a writer; the fstat on the open file, not the earlier stat of the
// path, is what decides, so a file swapped for a FIFO or a device in between is refused too.
std::optional<RegularFile> open_regular(std::string_view path, Failure& failure) {
    const std::string path_z(path);
    // c_str() ends at the first NUL, so such a path would open a different file.
    if (path_z.find('\0') != std::string::npos) {
        failure = io_failure(EINVAL);
        return std::nullopt;
    }
    const int fd = ::open(path_z.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = io_failure(errno);
        return std::nullopt;
    }
    // Owned from here on, so each early return below closes the descriptor.
    RegularFile file{std::make_unique<Fd>(fd), 0};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        failure = io_failure(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        failure = Failure{Failure::Io, "not a regular file"};
        return std::nullopt;
    }
    file.size = static_cast<uint64_t>(st.st_size);
    return file;
}

// Reads at most `max_bytes` of an open file, from its start.
std::optional<std::string> read_at_most(const RegularFile& file,
                                        uint64_t max_bytes,
                                        Failure& failure) {
    // The buffer gets one byte more than the file's size, so that the end can be seen without
    // growing it. For a 10-byte file and a large limit it has 11 bytes: one read brings 10, and
    // the next, with one byte of room, returns 0.
    std::string out;
    // The size from fstat sizes the buffer; a file that grows meanwhile is read on in steps.
    out.resize(static_cast<size_t>(std::min<uint64_t>(max_bytes, file.size + 1)));
    size_t length = 0;
    while (true) {
        // Must come before the read: asking for zero bytes returns 0, which would look like the
        // end of the file.
        if (length == out.size()) {
            if (length >= max_bytes) {
                break;
            }
            // Doubles the buffer, or adds 4096 bytes if that is more, but never goes past
            // max_bytes.
            out.resize(static_cast<size_t>(
                std::min<uint64_t>(max_bytes, out.size() + std::max<size_t>(out.size(), 4096))));
        }
        const ssize_t n = ::read(file.fd->get(), out.data() + length, out.size() - length);
        if (n < 0) {
            // A signal interrupted the call before it read anything, so it is tried again.
            if (errno == EINTR) {
                continue;
            }
            failure = io_failure(errno);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        length += static_cast<size_t>(n);
    }
    // Cuts off the part of the buffer that was not filled.
    out.resize(length);
    return out;
}

const char* format_name(Kind kind) {
    switch (kind) {
        case Kind::Pdf:
            return "PDF";
        case Kind::Docx:
            return "DOCX";
        case Kind::Xlsx:
            return "XLSX";
        case Kind::Pptx:
            return "PPTX";
        default:
            return "?";
    }
}

void log_failure(Kind kind, std::string_view path, std::string_view detail) {
    QX_LOG(quarrix::Level::Warn, LOG_TARGET, "{} 解析失败 {}: {}", format_name(kind), path, detail);
}

// Compares exactly, so the extension must already be lower-case and have no dot.
Kind document_kind(std::string_view lower_ext) {
    if (lower_ext == "pdf") {
        return Kind::Pdf;
    }
    if (lower_ext == "docx") {
        return Kind::Docx;
    }
    if (lower_ext == "xlsx") {
        return Kind::Xlsx;
    }
    if (lower_ext == "pptx") {
        return Kind::Pptx;
    }
    return Kind::None;
}

// The extension decides first and the file name is only a fallback. "/p/Makefile.am" with the
// extension "am" is in neither extension list, but its lower-cased name contains "makefile", so it
// is text.
Kind content_kind(std::string_view path, std::string_view lower_ext) {
    const Kind document = document_kind(lower_ext);
    if (document != Kind::None) {
        return document;
    }
    if (std::find(TEXT_EXTENSIONS.begin(), TEXT_EXTENSIONS.end(), lower_ext) !=
        TEXT_EXTENSIONS.end()) {
        return Kind::Text;
    }
    std::string_view name = file_name(path);
    if (!is_utf8(name)) {
        // An empty name contains none of the special names, so the result is None.
        name = {};
    }
    const std::string lower_name = lower_ascii(name);
    for (std::string_view special : TEXT_FILE_NAMES) {
        // A substring is enough, so "newsletter.bin" counts as text because of "news".
        // process_file_content then keeps it only if its bytes are valid UTF-8.
        if (lower_name.find(special) != std::string::npos) {
            return Kind::Text;
        }
    }
    return Kind::None;
}

std::string pdf_text(std::string_view path, const std::string& bytes) {
    auto text = platform::pdf::extract_text(bytes);
    if (!text) {
        const Failure failure{Failure::Pdf, text.error().message};
        // One failure writes two Warn lines, the bare message and then the same message wrapped in
        // its kind, Pdf(...).
        log_failure(Kind::Pdf, path, failure.message);
        log_failure(Kind::Pdf, path, failure.debug());
        return {};
    }
    return std::move(*text);
}

// An entry's bytes as UTF-8 text.
std::optional<std::string> read_text_entry(zip::ZipArchive& archive,
                                           size_t index,
                                           Failure& failure) {
    auto bytes = archive.read(index);
    if (!bytes) {
        // Only the Unsupported kind sets unopenable, which lets visit_parts and xlsx_text go on
        // without the entry. Other read errors end the document.
        failure = Failure{Failure::Archive, bytes.error().message,
                          bytes.error().kind == zip::ZipErrorKind::Unsupported};
        return std::nullopt;
    }
    // The check covers the whole entry before any XML is parsed. An entry in UTF-16, for example,
    // ends the document, because unopenable stays false here.
    if (!is_utf8(*bytes)) {
        failure = Failure{Failure::Io, fmt::format("{} is not valid UTF-8", archive.name(index))};
        return std::nullopt;
    }
    return std::move(*bytes);
}

bool is_start(const xml::Event& event, std::string_view name) {
    return event.kind == xml::EventKind::Start && event.text == name;
}
bool is_end(const xml::Event& event, std::string_view name) {
    return event.kind == xml::EventKind::End && event.text == name;
}

// Runs on_event over every event of `document`; an XML error ends the walk and is returned.
template <class OnEvent>
std::optional<xml::XmlError> walk(std::string_view document, OnEvent&& on_event) {
    // The callback sees neither the end nor the error, so whatever it collected before an error
    // remains with the caller, who decides whether to keep it.
    xml::PullReader reader(document);
    while (true) {
        auto event = reader.next();
        if (!event) {
            return std::move(event).error();
        }
        if (event->kind == xml::EventKind::Eof) {
            return std::nullopt;
        }
        on_event(*event);
    }
}

// Office documents: the failures that end the whole document.
using OfficeResult = quarrix::Result<std::string, Failure>;

// Collects the text inside w:t elements. A paragraph with the two runs "Hi" and "all" gives "Hi
// all " and a newline, and office_text later trims the end. Unlike the other two formats, an XML
// error here discards what was collected.
OfficeResult docx_text(zip::ZipArchive& archive) {
    const std::optional<size_t> index = zip::find_entry(archive, "word/document.xml");
    if (!index) {
        return quarrix::Err{Failure{Failure::MissingEntry, "word/document.xml"}};
    }
    Failure failure;
    const std::optional<std::string> document = read_text_entry(archive, *index, failure);
    if (!document) {
        return quarrix::Err{std::move(failure)};
    }
    std::string out;
    bool in_run = false;
    const std::optional<xml::XmlError> error = walk(*document, [&](const xml::Event& event) {
        if (is_start(event, "w:t")) {
            in_run = true;
        } else if (event.kind == xml::EventKind::Text) {
            if (in_run) {
                out.append(event.text);
            }
        } else if (is_end(event, "w:t")) {
            // Added at the end tag and not after each text event, so text that arrives in several
            // events stays joined.
            out.push_back(' ');
            in_run = false;
        } else if (is_end(event, "w:p")) {
            out.push_back('\n');
        }
    });
    if (error) {
        return quarrix::Err{Failure{Failure::Xml, error->message}};
    }
    return out;
}

// Entries are visited in archive order; one that cannot be opened at all (encrypted, a method
// the reader lacks) is passed over, one that fails while it is read ends the document.
template <class OnPart>
std::optional<Failure> visit_parts(zip::ZipArchive& archive,
                                   std::string_view prefix,
                                   OnPart&& on_part) {
    // Archive order need not be the numbering order: slide10.xml may come before slide2.xml.
    for (size_t i = 0; i < archive.size(); ++i) {
        const std::string_view name = archive.name(i);
        // The suffix test keeps out relationship entries such as
        // "xl/worksheets/_rels/sheet1.xml.rels", which share the prefix.
        if (!name.starts_with(prefix) || !name.ends_with(".xml")) {
            continue;
        }
        Failure failure;
        const std::optional<std::string> part = read_text_entry(archive, i, failure);
        if (!part) {
            if (failure.unopenable) {
                continue;
            }
            // Both callers return this failure in place of their text, so parts already visited
            // are lost as well.
            return failure;
        }
        on_part(*part);
    }
    return std::nullopt;
}

OfficeResult xlsx_text(zip::ZipArchive& archive) {
    std::vector<std::string> shared;
    if (const std::optional<size_t> index = zip::find_entry(archive, "xl/sharedStrings.xml")) {
        Failure failure;
        const std::optional<std::string> strings = read_text_entry(archive, *index, failure);
        // One that cannot be opened at all is as good as missing.
        if (!strings && !failure.unopenable) {
            return quarrix::Err{std::move(failure)};
        }
        bool in_text = false;
        // An XML error keeps the strings read before it.
        (void)walk(strings.value_or(std::string()), [&](const xml::Event& event) {
            if (is_start(event, "t")) {
                in_text = true;
            } else if (is_end(event, "t")) {
                in_text = false;
            } else if (in_text && event.kind == xml::EventKind::Text) {
                shared.emplace_back(event.text);
            }
        });
    }
    // Each value is followed by a space and each row by a newline. A row with the shared string
    // "Age" and the number 42 gives "Age 42 " and a newline.
    std::string out;
    const std::optional<Failure> failure =
        visit_parts(archive, "xl/worksheets/", [&](const std::string& sheet) {
            // These flags are local to one sheet, so a sheet that breaks off inside a value does
            // not affect the next. An XML error ends that sheet only and keeps the text read so
            // far.
            bool in_value = false;
            bool shared_cell = false;
            (void)walk(sheet, [&](const xml::Event& event) {
                if (is_start(event, "c")) {
                    // Set at the start of each cell, before its value arrives. The type "s" means
                    // that the value is an index into the shared strings; other values are taken
                    // as they are written.
                    shared_cell = xml::find_attribute(event.attributes, "t") == "s";
                } else if (is_start(event, "v")) {
                    in_value = true;
                } else if (is_end(event, "v")) {
                    in_value = false;
                } else if (in_value && event.kind == xml::EventKind::Text) {
                    if (!shared_cell) {
                        out.append(event.text);
                        out.push_back(' ');
                    } else if (const std::optional<size_t> n = parse_index(event.text);
                               n && *n < shared.size()) {
                        // Reached only for a number below shared.size(); for any other value of a
                        // shared cell nothing is written, not even the space.
                        out.append(shared[*n]);
                        out.push_back(' ');
                    }
                } else if (is_end(event, "row")) {
                    out.push_back('\n');
                }
            });
        });
    if (failure) {
        return quarrix::Err{*failure};
    }
    return out;
}

OfficeResult pptx_text(zip::ZipArchive& archive) {
    std::string out;
    const std::optional<Failure> failure =
        visit_parts(archive, "ppt/slides/slide", [&](const std::string& slide) {
            // Starts anew for each slide. A slide with an XML error keeps the text before the
            // error, and the next slide is still read.
            bool in_run = false;
            (void)walk(slide, [&](const xml::Event& event) {
                if (is_start(event, "a:t")) {
                    in_run = true;
                } else if (is_end(event, "a:t")) {
                    in_run = false;
                } else if (in_run && event.kind == xml::EventKind::Text) {
                    out.append(event.text);
                    out.push_back(' ');
                } else if (is_end(event, "a:p")) {
                    out.push_back('\n');
                }
            });
        });
    if (failure) {
        return quarrix::Err{*failure};
    }
    return out;
}

std::string office_text(Kind kind,
                        std::string_view path,
                        std::shared_ptr<const std::string> bytes,
                        uint64_t decompression_cap) {
    auto archive = zip::open_archive(std::move(bytes), decompression_cap);
    if (!archive) {
        log_failure(kind, path, Failure{Failure::Archive, archive.error().message}.debug());
        return {};
    }
    // Whatever is neither Docx nor Xlsx is read as Pptx, so only Office kinds may come here.
    // document_text takes PDF out first, and its callers do not pass Text or None.
    OfficeResult text = kind == Kind::Docx   ? docx_text(**archive)
                        : kind == Kind::Xlsx ? xlsx_text(**archive)
                                             : pptx_text(**archive);
    if (!text) {
        log_failure(kind, path, text.error().debug());
        return {};
    }
    // A document with nothing but white space becomes empty, which process_file_content treats as
    // having no content.
    return trim_unicode(std::move(*text));
}

std::string document_text(Kind kind,
                          std::string_view path,
                          std::shared_ptr<const std::string> bytes,
                          uint64_t decompression_cap) {
    if (kind == Kind::Pdf) {
        // PDF bytes do not go through the ZIP reader, so decompression_cap has no effect on them.
        return pdf_text(path, *bytes);
    }
    return office_text(kind, path, std::move(bytes), decompression_cap);
}

}  // namespace

// Takes bytes already in memory; path serves only the log lines. An extension that is not a
// document's and a failed parse both give an empty string, but only the failed parse is logged.
std::string extract_document_bytes(std::string_view path,
                                   std::string_view ext,
                                   std::shared_ptr<const std::string> bytes,
                                   uint64_t decompression_cap) {
    const Kind kind = document_kind(lower_ascii(ext));
    if (kind == Kind::None) {
        return {};
    }
    return document_text(kind, path, std::move(bytes), decompression_cap);
}

std::string extract_document_content(std::string_view path, std::string_view ext) {
    const Kind kind = document_kind(lower_ascii(ext));
    if (kind == Kind::None) {
        return {};
    }
    // Filled by whichever step fails, the open or the read, so one log call below serves both.
    Failure failure;
    const std::optional<RegularFile> file = open_regular(path, failure);
    std::optional<std::string> bytes;
    if (file) {
        // No size limit applies here; process_file_content is the entry point that enforces one.
        bytes = read_at_most(*file, UINT64_MAX, failure);
    }
    if (!bytes) {
        log_failure(kind, path, failure.debug());
        return {};
    }
    return document_text(kind, path, std::make_shared<const std::string>(std::move(*bytes)),
                         zip::DEFAULT_DECOMPRESSION_CAP);
}

// Goes from cheap checks to costly ones: flags, stat, kind, type and size, and only then open,
// read, parse and tokenize. An empty pair means that there is nothing to index, whatever the
// reason.
ContentPair process_file_content(std::string_view path,
                                 std::string_view ext,
                                 bool is_dir,
                                 uint64_t max_read_content_file_size,
                                 bool index_file_content,
                                 const ContentStore& store) {
    if (is_dir || !index_file_content) {
        return {};
    }
    const std::string path_z(path);
    struct stat st;
    // A NUL would cut the path short and name another file.
    if (path_z.find('\0') != std::string::npos || ::stat(path_z.c_str(), &st) != 0) {
        return {};
    }
    // Decided before the file type is checked, so a FIFO or socket whose name does not suggest
    // text is passed over without a warning.
    const Kind kind = content_kind(path, lower_ascii(ext));
    if (kind == Kind::None) {
        return {};
    }
    // Named like a file with text, but a FIFO, a device or a socket: reading it could wait
    // for ever or never end.
    if (!S_ISREG(st.st_mode)) {
        QX_LOG(quarrix::Level::Warn, LOG_TARGET, "跳过非普通文件 {}", path);
        return {};
    }
    if (static_cast<uint64_t>(st.st_size) > max_read_content_file_size) {
        return {};
    }
    // The smaller limit wins: with 100 allowed by the caller and 40 by the store, a file of 41
    // bytes is left out.
    const uint64_t limit = std::min(max_read_content_file_size, store.current_size_limit());
    Failure failure;
    const std::optional<RegularFile> file = open_regular(path, failure);
    // Checked again on the open file, which may not be the one that stat saw.
    if (file && file->size > limit) {
        return {};
    }
    // One byte past the limit tells a file that grew after its size was checked.
    std::optional<std::string> bytes;
    if (file) {
        // With a limit of 100 up to 101 bytes are read: 100 are kept, while 101 show that the file
        // is too large. At UINT64_MAX the addition would wrap to 0 and nothing would be read.
        bytes = read_at_most(*file, limit == UINT64_MAX ? limit : limit + 1, failure);
    }
    if (!bytes) {
        // Text files that cannot be read are skipped without a log line; only documents are
        // reported.
        if (kind != Kind::Text) {
            log_failure(kind, path, failure.debug());
        }
        return {};
    }
    if (bytes->size() > limit) {
        return {};
    }
    std::string raw;
    if (kind == Kind::Text) {
        // Text in another encoding leaves raw empty and so gives an empty pair. Valid text is kept
        // untrimmed, so a file of blanks still counts as content.
        if (is_utf8(*bytes)) {
            raw = std::move(*bytes);
        }
    } else {
        raw = document_text(kind, path, std::make_shared<const std::string>(std::move(*bytes)),
                            zip::DEFAULT_DECOMPRESSION_CAP);
    }
    if (raw.empty()) {
        return {};
    }
    // Must come before raw is moved into the pair on the next line.
    std::string tokenized = store.tokenize(raw);
    return ContentPair{std::move(tokenized), std::move(raw)};
}

}  // namespace vorlix::idx_store::content_extraction
