// Tests only: the fixture trees the real program is run over, and the check of what it left in
// its data folder once it has stopped.
//
//   app_index_tool tree DIR MANIFEST      folders of text files and documents, each with a
//                                         word of its own
//   app_index_tool hostile DIR MANIFEST   the same few plain files beside files that try to
//                                         hang, exhaust or crash a reader
//   app_index_tool settings BYTES         HOME set to the program's: preference.json with the
//                                         defaults but a content size limit of BYTES
//   app_index_tool check MANIFEST         HOME set to the program's: the index passes its own
//                                         checks, the content queue opens and is empty, and
//                                         every line of the manifest holds
//
// Manifest lines, fields split by tabs:
//   entry PATH      one record of the path, found by a search for its name
//   record PATH     one record of the path (a name shared by too many to search for)
//   content WORD PATH  a content search for the word finds the path
//   skipped PATH    a file the content pass must pass over (the test looks for its Warn line)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/index.h"
#include "engine/core/index_reader_builder.h"
#include "engine/reader/index_reader.h"

#include "src/content_indexing.h"
#include "src/content_queue.h"
#include "src/idx_store/idx_store.h"
#include "src/platform/pdf/pdf_writer_testing.h"
#include "src/platform/zip/zip_writer_testing.h"
#include "src/test_store_queries.h"
#include "src/user_setting.h"
#include "src/utils.h"

namespace {

namespace fs = std::filesystem;
using vorlix::platform::zip::testing::ALL_METHODS;
using vorlix::platform::zip::testing::archive;
using vorlix::platform::zip::testing::Method;
using vorlix::platform::zip::testing::ZipWriter;

class Manifest {
  public:
    explicit Manifest(const std::string& path) : out_(path) {}
    void entry(const fs::path& path) { out_ << "entry\t" << path.string() << '\n'; }
    void record(const fs::path& path) { out_ << "record\t" << path.string() << '\n'; }
    void content(std::string_view word, const fs::path& path) {
        out_ << "content\t" << word << '\t' << path.string() << '\n';
    }
    void skipped(const fs::path& path) { out_ << "skipped\t" << path.string() << '\n'; }

  private:
    std::ofstream out_;
};

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

void make_dir(Manifest& manifest, const fs::path& path) {
    fs::create_directories(path);
    manifest.entry(path);
}

// A document of the kind `ext` (pdf, docx, xlsx, pptx) whose text holds `words`.
std::string document(std::string_view ext, const std::string& words) {
    if (ext == "pdf") {
        return vorlix::platform::pdf::testing::pdf_with_lines({words});
    }
    if (ext == "docx") {
        return archive({{"[Content_Types].xml", "<Types/>"},
                        {"word/document.xml",
                         fmt::format("<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r><w:t>{}"
                                     "</w:t></w:r></w:p></w:body></w:document>",
                                     words)}});
    }
    if (ext == "xlsx") {
        return archive(
            {{"xl/workbook.xml", "<workbook/>"},
             {"xl/sharedStrings.xml", fmt::format("<sst><si><t>{}</t></si></sst>", words)},
             {"xl/worksheets/sheet1.xml",
              "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c></row></sheetData>"
              "</worksheet>"}});
    }
    return archive(
        {{"ppt/presentation.xml", "<p:presentation/>"},
         {"ppt/slides/slide1.xml",
          fmt::format("<p:sld><p:txBody><a:p><a:t>{}</a:t></a:p></p:txBody></p:sld>", words)}});
}

// A file with a word of its own, recorded with it.
void plain_file(Manifest& manifest,
                const fs::path& folder,
                const std::string& name,
                std::string_view ext,
                const std::string& word) {
    const fs::path path = folder / name;
    if (ext == "txt" || ext == "md") {
        write_file(path, fmt::format("notes about {} and more\n", word));
    } else {
        write_file(path, document(ext, fmt::format("report {} end", word)));
    }
    manifest.entry(path);
    manifest.content(word, path);
}

// Four top-level folders (so four walked roots, each with its mark), two levels beneath
// each, about 2,400 files: text files, PDF, DOCX, XLSX and PPTX, with ASCII and Chinese names.
int make_tree(const fs::path& top, const std::string& manifest_path) {
    Manifest manifest(manifest_path);
    int serial = 0;
    for (int root = 0; root < 4; ++root) {
        const fs::path root_dir =
            top / (root % 2 == 0 ? fmt::format("root{}", root) : fmt::format("资料{}", root));
        make_dir(manifest, root_dir);
        for (int sub = 0; sub < 10; ++sub) {
            const fs::path folder = root_dir / fmt::format("part{}", sub) / "inner";
            make_dir(manifest, folder.parent_path());
            make_dir(manifest, folder);
            for (int i = 0; i < 60; ++i) {
                const int n = serial++;
                static constexpr std::string_view EXTS[] = {"txt",  "md",   "pdf",
                                                            "docx", "xlsx", "pptx"};
                // One file in ten is a document; the rest are text.
                const std::string_view ext = n % 10 == 0 ? EXTS[2 + (n / 10) % 4] : EXTS[n % 2];
                const std::string name = n % 3 == 0 ? fmt::format("笔记{:04}.{}", n, ext)
                                                    : fmt::format("note{:04}.{}", n, ext);
                plain_file(manifest, folder, name, ext, fmt::format("kw{:04}q", n));
            }
        }
    }
    return 0;
}

void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// An XLSX of `sheets` worksheets whose central directory entries all point at one stored
// local entry of a megabyte.
std::string overlapping_stored_sheets(int sheets) {
    std::string part = "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>";
    part.resize(1 << 20, 'x');
    part += "</t></is></c></row></sheetData></worksheet>";
    const uint32_t crc = vorlix::platform::zip::testing::crc_repeated(part, part.size());
    const auto size = static_cast<uint32_t>(part.size());
    auto common = [&](std::string& out, const std::string& name) {
        put16(out, 0);     // flags
        put16(out, 0);     // stored
        put16(out, 0);     // time
        put16(out, 0x21);  // date
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<uint32_t>(name.size()));
    };
    std::string out;
    const std::string first = "xl/worksheets/sheet1.xml";
    put32(out, 0x04034B50);
    put16(out, 20);
    common(out, first);
    put16(out, 0);
    out += first;
    out += part;
    const auto directory = static_cast<uint32_t>(out.size());
    for (int i = 1; i <= sheets; ++i) {
        const std::string name = fmt::format("xl/worksheets/sheet{}.xml", i);
        put32(out, 0x02014B50);
        put16(out, 20);
        put16(out, 20);
        common(out, name);
        for (int k = 0; k < 4; ++k) {
            put16(out, 0);  // extra, comment, disk, internal attributes
        }
        put32(out, 0);  // external attributes
        put32(out, 0);  // every entry at the one local header
        out += name;
    }
    const auto directory_size = static_cast<uint32_t>(out.size()) - directory;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(sheets));
    put16(out, static_cast<uint32_t>(sheets));
    put32(out, directory_size);
    put32(out, directory);
    put16(out, 0);
    return out;
}

// A chain of `depth` folders named "d", made one step at a time from the last one, since the
// whole path soon exceeds what a single call takes.
void folder_chain(const fs::path& base, int depth) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        ::mkdirat(fd, "d", 0755);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) {
        std::fprintf(stderr, "cannot make the folder chain\n");
        std::exit(2);
    }
    ::close(fd);
}

int make_hostile(const fs::path& top, const std::string& manifest_path) {
    namespace zt = vorlix::platform::zip::testing;
    Manifest manifest(manifest_path);
    const fs::path plain = top / "plain";
    make_dir(manifest, plain);
    plain_file(manifest, plain, "readme.txt", "txt", "plainword");
    plain_file(manifest, plain, "paper.pdf", "pdf", "pdfword");
    plain_file(manifest, plain, "letter.docx", "docx", "docxword");
    plain_file(manifest, plain, "sheet.xlsx", "xlsx", "xlsxword");
    plain_file(manifest, plain, "deck.pptx", "pptx", "pptxword");

    const fs::path bad = top / "hostile";
    make_dir(manifest, bad);
    // A gigabyte of zeros in each method the reader inflates, and for stored data, which
    // cannot shrink, entries that overlap.
    constexpr uint64_t GIGABYTE = uint64_t{1} << 30;
    const uint32_t crc = zt::crc_repeated(std::string(1 << 20, '\0'), GIGABYTE);
    for (Method method : ALL_METHODS) {
        fs::path path = bad / fmt::format("bomb-{}.docx", zt::method_name(method));
        if (method == Method::Stored) {
            path.replace_extension("xlsx");
            write_file(path, overlapping_stored_sheets(100));
        } else {
            write_file(path, ZipWriter()
                                 .add_raw("word/document.xml", static_cast<uint16_t>(method),
                                          zt::compress_zeros(method, GIGABYTE), crc, GIGABYTE)
                                 .finish());
        }
        manifest.entry(path);
        // The reader takes each stored entry once, as it lies in the file: the overlapping
        // directory gives it nothing to pass over.
        if (method != Method::Stored) {
            manifest.skipped(path);
        }
    }
    const std::string pdf = document("pdf", "hiddenword");
    const fs::path truncated = bad / "truncated.pdf";
    write_file(truncated, pdf.substr(0, pdf.size() / 3));
    const fs::path encrypted = bad / "encrypted.pdf";
    {
        std::string locked = pdf;
        const std::string root = "/Root 1 0 R >>";
        const size_t at = locked.rfind(root);
        locked.replace(at, root.size(),
                       "/Root 1 0 R /Encrypt << /Filter /Standard /V 1 /R 2 /Length 40"
                       " /O <" +
                           std::string(64, 'A') + "> /U <" + std::string(64, 'B') +
                           "> /P -4 >> /ID [<00112233445566778899AABBCCDDEEFF>"
                           "<00112233445566778899AABBCCDDEEFF>] >>");
        write_file(encrypted, locked);
    }
    const fs::path broken_docx = bad / "broken.docx";
    write_file(broken_docx,
               archive({{"word/document.xml",
                         "<w:document><w:body><w:p><w:t>tagword</w:t></w:r></w:body>"}}));
    const fs::path damaged_docx = bad / "damaged.docx";
    write_file(damaged_docx,
               ZipWriter().add_raw("word/document.xml", 8, "\xFF\xFF\xFF", 0, 50).finish());
    const fs::path not_zip = bad / "not-a-zip.xlsx";
    write_file(not_zip, "PK\x03\x04 this is no archive at all");
    for (const fs::path& path : {truncated, encrypted, broken_docx, damaged_docx, not_zip}) {
        manifest.entry(path);
        manifest.skipped(path);
    }
    // Neither a FIFO nor a device may be opened for reading as a text file.
    const fs::path fifo = bad / "pipe.txt";
    if (::mkfifo(fifo.c_str(), 0644) != 0) {
        std::perror("mkfifo");
        return 2;
    }
    const fs::path zero = bad / "zero.txt";
    fs::create_symlink("/dev/zero", zero);
    for (const fs::path& path : {fifo, zero}) {
        manifest.entry(path);
        manifest.skipped(path);
    }
    // A name that is not UTF-8 cannot be recorded; its neighbour can.
    write_file(bad / "caf\xE9-latin1.txt", "latin one\n");
    // One line of ten megabytes; the test raises the content size limit above it.
    const fs::path long_line = bad / "long-line.txt";
    {
        std::string line = "longlineword ";
        line.reserve(10 << 20);
        while (line.size() < (10u << 20)) {
            line += "abcdefghij klmnopqrst uvwxyz0123 ";
        }
        write_file(long_line, line);
    }
    manifest.entry(long_line);
    manifest.content("longlineword", long_line);
    folder_chain(bad, 2000);
    fs::path deepest = bad;
    for (int i = 0; i < 2000; ++i) {
        deepest /= "d";
        if (i == 2 || i == 1999) {
            manifest.record(deepest);
        }
    }
    // Entered by the walk as a name, never read.
    const fs::path locked = bad / "locked";
    make_dir(manifest, locked);
    // Root reads it all the same.
    if (::geteuid() == 0) {
        plain_file(manifest, locked, "inside.txt", "txt", "lockedword");
    } else {
        write_file(locked / "inside.txt", "lockedword\n");
        manifest.skipped(locked);
    }
    fs::permissions(locked, fs::perms::none);
    return 0;
}

// The engine's own checks of the folder: meta.json reads, every segment it names has every
// file with a matching checksum, and a reader opens over it.
bool index_sound(const std::string& folder) {
    auto index = quarrix::Index::open_in_dir(folder);
    if (!index) {
        std::printf("FAIL: the index does not open: %s\n", index.error().display().c_str());
        return false;
    }
    auto metas = index->searchable_segment_metas();
    if (!metas) {
        std::printf("FAIL: meta.json does not read: %s\n", metas.error().display().c_str());
        return false;
    }
    for (const quarrix::SegmentMeta& meta : *metas) {
        if (auto checked = quarrix::Segment(*index, meta).verify_files(); !checked) {
            std::printf("FAIL: a segment is damaged: %s\n", checked.error().display().c_str());
            return false;
        }
    }
    if (auto reader = index->reader_builder().try_into(); !reader) {
        std::printf("FAIL: no reader opens: %s\n", reader.error().display().c_str());
        return false;
    }
    return true;
}

bool queue_drained() {
    auto queue = vorlix::content_queue::ContentQueue::open(vorlix::walk_exec::content_queue_path());
    if (!queue) {
        std::printf("FAIL: the content queue does not open: %s\n", queue.error().message.c_str());
        return false;
    }
    auto count = queue->count();
    if (!count || *count != 0) {
        std::printf("FAIL: the content queue still holds %llu files\n",
                    static_cast<unsigned long long>(count ? *count : 0));
        return false;
    }
    return true;
}

bool found_by_name(vorlix::idx_store::IdxStore& store, const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    auto rows = store.search_with_filter(name, 50, std::nullopt, std::nullopt);
    return std::any_of(rows.file_view.begin(), rows.file_view.end(),
                       [&](const auto& row) { return row.abs_path == path; });
}

int check(const std::string& manifest_path) {
    bool ok = index_sound(vorlix::idx_store::default_index_path());
    ok = queue_drained() && ok;
    if (!ok) {
        return 1;
    }
    auto made = vorlix::idx_store::IdxStore::create(vorlix::idx_store::default_index_path());
    if (!made) {
        std::printf("FAIL: the store does not open: %s\n", made.error().text.c_str());
        return 1;
    }
    vorlix::idx_store::IdxStore& store = **made;
    std::ifstream in(manifest_path);
    std::string line;
    int failures = 0;
    size_t entries = 0;
    size_t contents = 0;
    auto fail = [&](const std::string& what) {
        if (++failures <= 20) {
            std::printf("FAIL: %s\n", what.c_str());
        }
    };
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        if (fields[0] == "entry" || fields[0] == "record") {
            ++entries;
            if (const size_t n = vorlix::testing::records_of(store, fields[1]); n != 1) {
                fail(fmt::format("{} records of {}", n, fields[1]));
            } else if (fields[0] == "entry" && !found_by_name(store, fields[1])) {
                fail(fmt::format("a search for its name does not find {}", fields[1]));
            }
        } else if (fields[0] == "content") {
            ++contents;
            const auto paths = vorlix::testing::content_matches(store, fields[1]);
            if (std::find(paths.begin(), paths.end(), fields[2]) == paths.end()) {
                fail(fmt::format("the word {} does not find {}", fields[1], fields[2]));
            }
        }
    }
    std::printf("%zu entries and %zu contents checked, %d failures\n", entries, contents, failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "tree") {
        return make_tree(args[1], args[2]);
    }
    if (args.size() == 3 && args[0] == "hostile") {
        return make_hostile(args[1], args[2]);
    }
    if (args.size() == 2 && args[0] == "settings") {
        std::filesystem::create_directories(vorlix::utils::data_dir());
        vorlix::user_setting::UserSetting setting;
        setting.max_read_content_file_size = std::stoull(args[1]);
        return setting.store() ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "check") {
        const int status = check(args[1]);
        // The store's commit loop runs on: leave without waiting for it.
        std::fflush(stdout);
        std::_Exit(status);
    }
    std::fprintf(
        stderr,
        "usage: app_index_tool tree|hostile DIR MANIFEST | settings BYTES | check MANIFEST\n");
    return 2;
}
