/*
 * Checks which text the extraction gives for PDF and Office documents and which files the store's
 * decision reads at all, mostly on real files in a temporary folder. Small builders assemble
 * archives from XML fragments, `extract_file` runs the extraction while capturing its Warn lines,
 * and `expect_texts` compares tables of documents with their texts and demands silence. The tests
 * of `process_file_content` go through `content`, which passes a `FakeStore` whose limit can be
 * changed and whose counter tells whether the tokenizer ran. Expected texts and log lines are
 * compared exactly in most tests, so the spaces and line feeds in them are part of the contract.
 */
#include "src/idx_store/content_extraction.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <span>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/common/log.h"

#include "src/platform/pdf/pdf_writer_testing.h"
#include "src/platform/zip/zip_writer_testing.h"

namespace vorlix::idx_store::content_extraction {
namespace {

namespace fs = std::filesystem;
using platform::zip::testing::archive;
using platform::zip::testing::Method;
using platform::zip::testing::ZipWriter;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The text around `body` has a fixed length that one test relies on: 55 bytes of XML declaration,
// 2 of line break, 28 of the document tag and 8 of the body tag put `body` at byte 93. Changing
// this wrapper shifts the byte offset expected in the mismatched end tag case.
std::string docx(std::string_view body, Method method = Method::Deflate) {
    return ZipWriter()
        .add("[Content_Types].xml", "<Types/>", method)
        .add("word/document.xml",
             fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                         "<w:document xmlns:w=\"urn:w\"><w:body>{}</w:body></w:document>",
                         body),
             method)
        .finish();
}

std::string sheet(std::string_view rows) {
    return fmt::format("<worksheet><sheetData>{}</sheetData></worksheet>", rows);
}

// Shared string 0 is "abc" and 1 is "def"; 2 is the first index out of range. Cells in `rows` with
// t="s" are resolved against these two.
std::string xlsx(std::string_view rows, Method method = Method::Deflate) {
    return archive({{"xl/workbook.xml", "<workbook/>"},
                    {"xl/sharedStrings.xml", "<sst><si><t>abc</t></si><si><t>def</t></si></sst>"},
                    {"xl/worksheets/sheet1.xml", sheet(rows)}},
                   method);
}

// Slides are added in the order given, not by number, which lets a test put slide 10 before slide
// 2. The layout part holds an a:t text of its own that must never show up in a result, and each
// slide brings a .rels part whose name also contains "slide".
std::string pptx(const std::vector<std::pair<std::string, std::string>>& slides,
                 Method method = Method::Deflate) {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"ppt/presentation.xml", "<p:presentation/>"},
        {"ppt/slideLayouts/slideLayout1.xml", "<a:p><a:t>layout</a:t></a:p>"}};
    for (const auto& [number, body] : slides) {
        entries.emplace_back("ppt/slides/slide" + number + ".xml",
                             "<p:sld><p:txBody>" + body + "</p:txBody></p:sld>");
        entries.emplace_back("ppt/slides/_rels/slide" + number + ".xml.rels", "<r/>");
    }
    return archive(entries, method);
}

// Owns a folder for the length of one test and deletes it with all its contents at the end.
// Copying is forbidden because the first copy destroyed would remove the folder under the other.
class TempDir {
  public:
    // The process id and a random number keep test processes that run side by side out of each
    // other's folder.
    TempDir()
        : path_(fs::temp_directory_path() /
                fmt::format("vorlix-extraction-{}-{}", ::getpid(), std::random_device{}())) {
        fs::create_directories(path_);
    }
    // Symbolic links are removed as links, so the ones to /dev/zero and to other files do no harm
    // to their targets.
    ~TempDir() { fs::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Replaces a file of the same name, which is why a table of cases can reuse one name. The
    // stream is closed on return, so the caller finds all bytes on disk.
    std::string write(std::string_view name, std::string_view bytes) const {
        const fs::path path = path_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // Only joins the name and creates nothing; tests use it for absent files and for FIFOs,
    // folders and links they make themselves.
    std::string path(std::string_view name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// Keeps the case and expects a bare file name: "archive.tar.gz" gives "gz", ".gitignore" gives
// "gitignore", and a name without a dot gives an empty extension.
std::string extension_of(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

struct Extracted {
    std::string text;
    std::vector<std::string> warnings;
};

// The text of the file at `path`, with the Warn lines the extraction logged.
Extracted extract_file(const std::string& path, std::string_view ext) {
    // The capture has to exist before the extraction runs, and the lines are copied out before it
    // goes out of scope.
    const quarrix::ScopedLogCapture capture(quarrix::Level::Warn);
    Extracted out{extract_document_content(path, ext), {}};
    for (const auto& line : capture.sink().lines()) {
        // Checked here once for all tests: no warning may come from another log target while a
        // document is being extracted.
        EXPECT_EQ(line.target, LOG_TARGET);
        EXPECT_EQ(line.level, quarrix::Level::Warn);
        out.warnings.push_back(line.message);
    }
    return out;
}

Extracted extract(const TempDir& dir, std::string_view name, std::string_view bytes) {
    return extract_file(dir.write(name, bytes), extension_of(name));
}

// `document` owns its bytes because the builders return temporaries; `what` and `text` are views
// and must refer to string literals or other storage that outlives the case.
struct TextCase {
    std::string_view what;
    std::string document;
    std::string_view text;
};

// Every case must also stay without a warning. This matters for the cases with broken sheets,
// slides or shared strings: their partial text is expected without any log line.
void expect_texts(std::string_view name, std::span<const TextCase> cases) {
    const TempDir dir;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Extracted got = extract(dir, name, c.document);
        EXPECT_EQ(got.text, c.text);
        EXPECT_THAT(got.warnings, IsEmpty());
    }
}

// The expected texts show the layout: a space follows each piece of text, a line feed ends a
// paragraph, and the white space at both ends is trimmed, hence "Hello \nworld". The dropped text
// with the undefined entity still leaves its space, which gives two spaces after "keep". Trimming
// has to know Unicode, since U+3000 and the no-break space are not ASCII white space.
TEST(DocxText, GathersRunsAndParagraphsInOrder) {
    const TextCase cases[] = {
        {"one paragraph", docx("<w:p><w:r><w:t>Hello</w:t></w:r><w:r><w:t>world</w:t></w:r></w:p>"),
         "Hello world"},
        {"two paragraphs",
         docx("<w:p><w:r><w:t>Hello</w:t></w:r></w:p><w:p><w:r><w:t>world</w:t></w:r></w:p>"),
         "Hello \nworld"},
        {"empty-element paragraphs add nothing",
         docx("<w:p/><w:p><w:r><w:t>Hello</w:t></w:r></w:p><w:p/><w:p/>"
              "<w:p><w:r><w:t>world</w:t></w:r></w:p>"),
         "Hello \nworld"},
        {"an undefined entity drops only its own text",
         docx("<w:p><w:r><w:t>keep</w:t></w:r><w:r><w:t>drop&nbsp;me</w:t></w:r>"
              "<w:r><w:t xml:space=\"preserve\">also &amp; kept</w:t></w:r></w:p>"),
         "keep  also & kept"},
        {"other elements, other prefixes and CDATA are no text",
         docx("<w:p><w:instrText>PAGE</w:instrText><x:t>other</x:t>"
              "<w:t><![CDATA[hidden]]>shown</w:t></w:p>"),
         "shown"},
        {"unicode white space at the ends goes",
         docx("<w:p><w:t>&#x3000;\xC2\xA0mid\xC2\xA0</w:t></w:p>"), "mid"},
        {"elements left open at the end keep their text",
         archive({{"word/document.xml", "<w:document><w:p><w:t>open</w:t></w:p><w:p><w:t>cut"}}),
         "open \ncut"},
        {"a document without text", docx(""), ""},
    };
    expect_texts("doc.docx", cases);
}

// Unlike a broken sheet or slide, a broken Word part yields nothing, not even the text before the
// error. The offset 114 is where the wrong end tag starts: `docx` puts the body at byte 93, and
// `<w:p><w:t>Hello</w:t>` takes 21 bytes more.
TEST(DocxText, FailuresGiveAnEmptyTextAndOneWarnLine) {
    const TempDir dir;
    // The second member is only the beginning of the error detail, matched with StartsWith; for
    // the bytes that are no archive just the error kind is fixed, not its wording.
    const std::pair<std::string, std::string_view> cases[] = {
        {docx("<w:p><w:t>Hello</w:t></w:r></w:p>"),
         "Xml(\"end tag </w:r> does not match <w:p> at byte 114\")"},
        {archive({{"word/other.xml", "<w:t>x</w:t>"}}), "MissingEntry(\"word/document.xml\")"},
        {archive({{"word/document.xml", "<w:t>\xFF</w:t>"}}),
         "Io(\"word/document.xml is not valid UTF-8\")"},
        {"PK\x03\x04 not really", "Archive(\""},
    };
    for (const auto& [bytes, detail] : cases) {
        SCOPED_TRACE(detail);
        const std::string path = dir.write("broken.docx", bytes);
        const Extracted got = extract_file(path, "docx");
        EXPECT_EQ(got.text, "");
        EXPECT_THAT(got.warnings,
                    ElementsAre(StartsWith(fmt::format("DOCX 解析失败 {}: {}", path, detail))));
    }
    const Extracted missing = extract_file(dir.path("absent.docx"), "docx");
    EXPECT_THAT(missing.warnings,
                ElementsAre(fmt::format("DOCX 解析失败 {}: Io(\"No such file or directory (os "
                                        "error 2)\")",
                                        dir.path("absent.docx"))));
}

// Cells of type "s" hold an index into the shared strings, other values are taken as they stand.
// An index must parse as a number and lie in range: "x", "-1", "2" with two strings and a number
// too large for 64 bits add nothing, while "+1" counts as 1 and gives "def". With the unquoted t=s
// the cell has no type, so its 0 stays "0"; in the next cell the bare t is skipped and the quoted
// one after it counts.
TEST(XlsxText, ReadsValuesAndSharedStringsRowByRow) {
    const TextCase cases[] = {
        {"a number then a shared string",
         xlsx("<row r=\"1\"><c r=\"A1\"><v>42</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>"),
         "42 abc"},
        {"rows end with a line feed",
         xlsx("<row><c t=\"s\"><v>1</v></c></row><row><c><v>7</v></c></row>"), "def \n7"},
        {"a shared index that is no number or out of range adds nothing",
         xlsx("<row><c t=\"s\"><v>x</v></c><c t=\"s\"><v>2</v></c><c t=\"s\"><v>-1</v></c>"
              "<c t=\"s\"><v>99999999999999999999999</v></c><c><v>5</v></c>"
              "<c t=\"s\"><v>+1</v></c></row>"),
         "5 def"},
        {"inline strings and formulas are no values",
         xlsx("<row><c t=\"inlineStr\"><is><t>inline</t></is></c><c><f>A1</f><v>3</v></c></row>"),
         "3"},
        {"a malformed type attribute is no type",
         xlsx("<row><c t=s><v>0</v></c><c r=\"B1\" t t=\"s\"><v>1</v></c></row>"), "0 def"},
        {"no shared strings still gives the values",
         archive({{"xl/worksheets/sheet1.xml",
                   sheet("<row><c><v>1.5</v></c><c t=\"s\"><v>0</v></c></row>")}}),
         "1.5"},
        {"a broken sheet keeps its text so far, the next sheet follows",
         archive({{"xl/sharedStrings.xml", "<sst><si><t>abc</t></si></sst>"},
                  {"xl/worksheets/sheet2.xml", "<row><c><v>1</v></c></row><row><c><v>2</v></x>"},
                  {"xl/worksheets/sheet1.xml", sheet("<row><c t=\"s\"><v>0</v></c></row>")}}),
         "1 \n2 abc"},
        {"a rich-text item gives one shared string per run",
         archive(
             {{"xl/sharedStrings.xml",
               "<sst><si><r><t>bold</t></r><r><t>plain</t></r></si><si><t>third</t></si></sst>"},
              {"xl/worksheets/sheet1.xml",
               sheet("<row><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c></row>")}}),
         "plain third"},
        {"broken shared strings keep the ones before the error",
         archive({{"xl/sharedStrings.xml", "<sst><si><t>abc</t></si><si></q><t>x</t></si></sst>"},
                  {"xl/worksheets/sheet1.xml",
                   sheet("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>")}}),
         "abc"},
        {"other parts are not sheets",
         archive({{"xl/worksheets/_rels/sheet1.xml.rels", "<v>no</v>"},
                  {"xl/worksheets/sheet1.xml", sheet("<row><c><v>yes</v></c></row>")}}),
         "yes"},
    };
    expect_texts("book.xlsx", cases);
}

// Sorting by slide number would put "two" first, so the first case fixes the order of the
// archive's entries. The layout text that `pptx` always adds is missing from each expected text,
// which shows that only slides are read.
TEST(PptxText, ReadsSlidesInArchiveOrder) {
    const TextCase cases[] = {
        {"slide 10 stands before slide 2",
         pptx({{"10", "<a:p><a:r><a:t>ten</a:t></a:r></a:p>"},
               {"2", "<a:p><a:r><a:t>two</a:t></a:r><a:r><a:t>more</a:t></a:r></a:p>"}}),
         "ten \ntwo more"},
        {"a broken slide keeps its text so far",
         pptx({{"1", "<a:p><a:t>first</a:t></a:p><a:p><a:t>x</a:p>"},
               {"2", "<a:p><a:t>second</a:t></a:p>"}}),
         "first \nx second"},
        {"text outside a:t is not read", pptx({{"1", "<a:p><a:fld>7</a:fld><a:t>in</a:t></a:p>"}}),
         "in"},
    };
    expect_texts("deck.pptx", cases);
}

// The texts are the same as with the builders' default method, so a difference points at one
// decompressor and not at the XML reading. The Chinese characters show that multi-byte text
// survives each method.
TEST(OfficeText, EveryZipMethodGivesTheSameText) {
    const TempDir dir;
    for (Method method : platform::zip::testing::ALL_METHODS) {
        SCOPED_TRACE(platform::zip::testing::method_name(method));
        EXPECT_EQ(extract(dir, "a.docx",
                          docx("<w:p><w:t>Hello</w:t></w:p><w:p><w:t>世界</w:t></w:p>", method))
                      .text,
                  "Hello \n世界");
        EXPECT_EQ(extract(dir, "a.xlsx",
                          xlsx("<row><c><v>42</v></c><c t=\"s\"><v>0</v></c></row>", method))
                      .text,
                  "42 abc");
        EXPECT_EQ(extract(dir, "a.pptx", pptx({{"1", "<a:p><a:t>slide</a:t></a:p>"}}, method)).text,
                  "slide");
    }
}

// Draws the line between two kinds of bad entry. One that cannot be opened is treated as if it
// were absent, without a warning; one that opens but fails while its data is read costs the whole
// document its text.
TEST(OfficeText, EntriesThatCannotBeOpenedArePassedOverButDamagedOnesEndTheDocument) {
    const TempDir dir;
    const std::string sheet1 = sheet("<row><c><v>1</v></c></row>");
    const std::string sheet2 = sheet("<row><c><v>2</v></c></row>");
    // The first sheet has a correct checksum and size, so the encryption flag alone keeps it out.
    // The second names compression method 6. Only the third can be read, so the text is "2".
    const std::string encrypted =
        ZipWriter()
            .add_raw("xl/worksheets/sheet1.xml", 0, sheet1,
                     platform::zip::testing::crc_repeated(sheet1, sheet1.size()), sheet1.size(),
                     /*flags=*/1)
            .add_raw("xl/worksheets/sheet2.xml", 6, "\x01\x02", 0, 2)
            .add("xl/worksheets/sheet3.xml", sheet2)
            .finish();
    const Extracted skipped = extract(dir, "a.xlsx", encrypted);
    EXPECT_EQ(skipped.text, "2");
    EXPECT_THAT(skipped.warnings, IsEmpty());

    // Shared strings that cannot be opened are as good as none.
    const std::string strings = "<sst><si><t>abc</t></si></sst>";
    // The cell that refers to shared string 0 finds no strings and adds nothing, while the plain
    // value 9 is still read.
    const std::string locked_strings =
        ZipWriter()
            .add_raw("xl/sharedStrings.xml", 0, strings,
                     platform::zip::testing::crc_repeated(strings, strings.size()), strings.size(),
                     /*flags=*/1)
            .add("xl/worksheets/sheet1.xml",
                 sheet("<row><c t=\"s\"><v>0</v></c><c><v>9</v></c></row>"))
            .finish();
    const Extracted values = extract(dir, "c.xlsx", locked_strings);
    EXPECT_EQ(values.text, "9");
    EXPECT_THAT(values.warnings, IsEmpty());

    // The second sheet is declared as deflate (method 8), but its first byte FF selects block type
    // 3, which deflate reserves, so inflating fails. The intact first sheet comes before it, and
    // yet its "1" must not be returned.
    const std::string damaged = ZipWriter()
                                    .add("xl/worksheets/sheet1.xml", sheet1)
                                    .add_raw("xl/worksheets/sheet2.xml", 8, "\xFF\xFF\xFF", 0, 50)
                                    .finish();
    const Extracted ended = extract(dir, "b.xlsx", damaged);
    EXPECT_EQ(ended.text, "");
    EXPECT_THAT(ended.warnings, ElementsAre(HasSubstr("XLSX 解析失败")));
}

// Resident memory in kB from /proc/self/status ("VmRSS", "VmHWM"); 0 when unknown.
uint64_t status_kb(std::string_view key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon check demands the full field name, so a key that is only the beginning of a
        // longer name does not match.
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
            // The rest of the line looks like a run of blanks, digits and " kB"; `stoull` skips
            // the blanks and stops after the digits.
            return std::stoull(line.substr(key.size() + 1));
        }
    }
    return 0;
}

// Writing 5 to clear_refs makes the peak the current size, so VmHWM shows what follows.
bool reset_peak_memory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // Without the flush the write would wait until the stream is destroyed, and a refusal by the
    // kernel would not show in the returned state.
    out.flush();
    return static_cast<bool>(out);
}

// Address sanitizer adds memory of its own, which would make the peak meaningless, so the
// measurement is left out under it. GCC announces it by a macro, Clang through `__has_feature`;
// the nested #if is needed because a compiler without `__has_feature` could not parse the call.
constexpr bool UNDER_ADDRESS_SANITIZER =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// A small file that inflates to a gigabyte stops at the cap of 64 MiB per archive.
TEST(OfficeText, AGigabyteOfZerosStopsAtTheDecompressionCap) {
    const TempDir dir;
    constexpr uint64_t GIGABYTE = uint64_t{1} << 30;
    // The checksum of the full gigabyte, computed by repeating a block of 1 MiB 1024 times. With
    // checksum and size both right, the cap is the only reason left to stop.
    const uint32_t crc = platform::zip::testing::crc_repeated(std::string(1 << 20, '\0'), GIGABYTE);
    for (Method method : {Method::Deflate, Method::Bzip2, Method::Zstd}) {
        SCOPED_TRACE(platform::zip::testing::method_name(method));
        const std::string bytes =
            ZipWriter()
                .add_raw("word/document.xml", static_cast<uint16_t>(method),
                         platform::zip::testing::compress_zeros(method, GIGABYTE), crc, GIGABYTE)
                .finish();
        // Guards the premise: the archive itself stays under 8 MiB, so its own size cannot explain
        // much of the memory measured below.
        ASSERT_LT(bytes.size(), 8u << 20);
        const std::string path = dir.write("bomb.docx", bytes);
        // Taken before the peak is reset and the extraction starts, so that the difference to the
        // later peak is what the extraction added.
        const uint64_t before_kb = status_kb("VmRSS");
        const bool measured = !UNDER_ADDRESS_SANITIZER && reset_peak_memory();
        const Extracted got = extract_file(path, "docx");
        const uint64_t peak_kb = status_kb("VmHWM");
        EXPECT_EQ(got.text, "");
        EXPECT_THAT(got.warnings,
                    ElementsAre(fmt::format("DOCX 解析失败 {}: Archive(\"the archive decompresses "
                                            "to more than 67108864 bytes\")",
                                            path)));
        // The bound is 96 MiB in kB: the 64 MiB cap plus 32 MiB of slack. `std::min` keeps the
        // unsigned difference at 0 when the peak reads lower than the starting value.
        if (measured) {
            EXPECT_LT(peak_kb - std::min(peak_kb, before_kb), (64 + 32) << 10)
                << "peak " << peak_kb << " kB, before " << before_kb << " kB";
        }
    }
}

// The stored method cannot shrink anything, so its cap is shown on a smaller one.
TEST(OfficeText, TheCapCountsStoredEntriesToo) {
    // Each sheet is 4071 bytes: 4000 for the cell and 71 of markup. One fits a cap of 6000 but
    // both together, 8142, do not, so the cap must count over the whole archive; 9000 lets both
    // through. Over the cap the text of the first sheet is dropped as well.
    const std::string cell(4000, 'x');
    const std::string part = sheet("<row><c><v>" + cell + "</v></c></row>");
    const std::string bytes = ZipWriter()
                                  .add("xl/worksheets/sheet1.xml", part, Method::Stored)
                                  .add("xl/worksheets/sheet2.xml", part, Method::Stored)
                                  .finish();
    const quarrix::ScopedLogCapture capture(quarrix::Level::Warn);
    EXPECT_EQ(extract_document_bytes("book.xlsx", "xlsx",
                                     std::make_shared<const std::string>(bytes), 6000),
              "");
    EXPECT_THAT(capture.sink().lines(), ::testing::SizeIs(1));
    EXPECT_EQ(extract_document_bytes("book.xlsx", "xlsx",
                                     std::make_shared<const std::string>(bytes), 9000),
              cell + " \n" + cell);
    // Still one line, the one from the first call: the successful second call added none.
    EXPECT_THAT(capture.sink().lines(), ::testing::SizeIs(1));
}

// Looks for substrings because the line breaks and spacing of the extracted page are not part of
// what is promised.
TEST(PdfText, ReadsEnglishAndChineseFromAType0FontWithAToUnicodeMap) {
    const TempDir dir;
    const Extracted got = extract(
        dir, "report.pdf", platform::pdf::testing::pdf_with_lines({"Hello PDF", "中文文本"}));
    EXPECT_THAT(got.text, HasSubstr("Hello PDF"));
    EXPECT_THAT(got.text, HasSubstr("中文文本"));
    EXPECT_THAT(got.warnings, IsEmpty());
}

TEST(PdfText, GarbageLogsTheExtractorsMessageThenItsDiagnosticForm) {
    const TempDir dir;
    const std::string path = dir.write("x.pdf", "this is no PDF at all");
    const Extracted got = extract_file(path, "pdf");
    EXPECT_EQ(got.text, "");
    const std::string message = "the bytes are not a PDF document poppler can load";
    EXPECT_THAT(got.warnings,
                ElementsAre(fmt::format("PDF 解析失败 {}: {}", path, message),
                            fmt::format("PDF 解析失败 {}: Pdf(\"{}\")", path, message)));
    // A file that cannot be read logs only the diagnostic form.
    EXPECT_THAT(extract_file(dir.path("none.pdf"), "pdf").warnings,
                ElementsAre(StartsWith(fmt::format("PDF 解析失败 {}: Io(", dir.path("none.pdf")))));
}

// The file is named "doc" and always holds a Word document, so the outcome depends on the `ext`
// argument alone and neither on the path nor on the content. Unsupported extensions give an empty
// text without a warning.
TEST(ExtractDocumentContent, ChoosesTheFormatByTheLowerCasedExtensionOnly) {
    const TempDir dir;
    const std::string path = dir.write("doc", docx("<w:p><w:t>word</w:t></w:p>"));
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"docx", "word"}, {"DOCX", "word"}, {"DocX", "word"}, {"doc", ""}, {"txt", ""}, {"", ""}};
    for (const auto& [ext, text] : cases) {
        SCOPED_TRACE(ext);
        const Extracted got = extract_file(path, ext);
        EXPECT_EQ(got.text, text);
        EXPECT_THAT(got.warnings, IsEmpty());
    }
}

// The store's side of the decision: a tokenizer that shows it ran, and a limit to change.
struct FakeStore {
    uint64_t limit = 1 << 20;
    int tokenized = 0;

    // Both functions hold a pointer to this object, which must outlive the view and stay in place.
    // The limit is read at each call, so a later change of `limit` takes effect without a new
    // view.
    ContentStore view() {
        return ContentStore{[this](std::string_view raw) {
                                ++tokenized;
                                // The prefix makes the result non-empty even for an empty text, so
                                // comparing with an empty pair also catches a tokenizer result
                                // stored for a file without text.
                                return "tok:" + std::string(raw);
                            },
                            [this] { return limit; }};
    }
};

ContentPair content(const std::string& path,
                    FakeStore& store,
                    uint64_t limit = 1 << 20,
                    bool is_dir = false,
                    bool index = true) {
    // The extension is taken from the file name alone; on the whole path, a dot in a folder's name
    // would be found when the file name has none.
    return process_file_content(path, extension_of(fs::path(path).filename().string()), is_dir,
                                limit, index, store.view());
}

// "notes.MD" and "DOCKERFILE" show that case is ignored. "s" and "a.s" show that a text extension
// counts only as an extension and does not make a file of that bare name a text file.
TEST(ProcessFileContent, ReadsTextFilesByExtensionOrByName) {
    const TempDir dir;
    const std::pair<std::string_view, bool> cases[] = {
        {"notes.MD", true},
        {"main.rs", true},
        {"Makefile.am", true},
        {"README.md", true},
        {"README", false},
        {"my.LICENSE", true},
        {"DOCKERFILE", true},
        {".gitignore", true},
        {"NEWS", true},
        {"photo.jpg", false},
        {"archive.tar.gz", false},
        {"no_extension", false},
        {"x.readme", true},
        {"s", false},
        {"a.s", true},
    };
    for (const auto& [name, read] : cases) {
        SCOPED_TRACE(name);
        FakeStore store;
        const ContentPair got = content(dir.write(name, "some text"), store);
        if (read) {
            EXPECT_EQ(got, (ContentPair{"tok:some text", "some text"}));
        } else {
            EXPECT_EQ(got, ContentPair{});
            EXPECT_EQ(store.tokenized, 0);
        }
    }
}

// Besides stray bytes, the cases cover what a loose decoder lets through: a lead byte cut off at
// the end, an overlong form of "/", the surrogate U+D800, and U+110000, one past the last code
// point. In "bad.txt" the valid beginning is not kept either.
TEST(ProcessFileContent, TextMustBeValidUtf8AsAWhole) {
    const TempDir dir;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"install.exe", "MZ\x90\x00\x03\xFF\xFE"},
        {"bad.txt", "good start \xC3"},
        {"overlong.txt", "\xC0\xAF"},
        {"surrogate.txt", "\xED\xA0\x80"},
        {"beyond.txt", "\xF4\x90\x80\x80"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        FakeStore store;
        EXPECT_EQ(content(dir.write(name, bytes), store), ContentPair{});
    }
    FakeStore store;
    EXPECT_EQ(content(dir.write("fine.txt", "\xF0\x9F\x98\x80 \xE4\xB8\xAD"), store).raw,
              "\xF0\x9F\x98\x80 \xE4\xB8\xAD");
    EXPECT_EQ(content(dir.write("empty.txt", ""), store), ContentPair{});
    // One call for two files: "fine.txt" was tokenized, the empty file was not.
    EXPECT_EQ(store.tokenized, 1);
}

TEST(ProcessFileContent, DocumentKindComesBeforeTheTextRules) {
    const TempDir dir;
    FakeStore store;
    const std::string pdf = platform::pdf::testing::pdf_with_lines({"Quarterly"});
    EXPECT_THAT(content(dir.write("report.PDF", pdf), store).raw, HasSubstr("Quarterly"));
    // Named like a text file but a document by extension.
    EXPECT_EQ(content(dir.write("LICENSE.docx", docx("<w:p><w:t>terms</w:t></w:p>")), store),
              (ContentPair{"tok:terms", "terms"}));
    // A document that gives no text gives no pair.
    EXPECT_EQ(content(dir.write("empty.docx", docx("")), store), ContentPair{});
}

// Both limits are inclusive: a file exactly as large as the limit is read, one byte more is not.
// For the document the size is that of the archive on disk, not of the 50 letters inside it. A
// file over the limit is passed over without a log line.
TEST(ProcessFileContent, SizeLimitsOfTheCallerAndOfTheSettingsBothHold) {
    const TempDir dir;
    const std::string text(100, 'a');
    const std::string document = docx("<w:p><w:t>" + std::string(50, 'w') + "</w:t></w:p>");
    const std::string txt = dir.write("limit.txt", text);
    const std::string doc = dir.write("limit.docx", document);
    struct Case {
        std::string_view what;
        uint64_t argument;
        uint64_t settings;
        bool read;
    };
    for (const auto& [path, size] :
         {std::pair{txt, uint64_t{text.size()}}, std::pair{doc, uint64_t{document.size()}}}) {
        const Case cases[] = {
            {"both equal to the size", size, size, true},
            {"the argument one byte short", size - 1, size, false},
            {"the settings one byte short", size, size - 1, false},
            {"both larger", size + 1, UINT64_MAX, true},
            {"both zero", 0, 0, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", path, c.what));
            FakeStore store;
            store.limit = c.settings;
            const quarrix::ScopedLogCapture capture;
            EXPECT_EQ(content(path, store, c.argument).raw.empty(), !c.read);
            EXPECT_THAT(capture.sink().lines(), IsEmpty());
        }
    }
}

TEST(ProcessFileContent, FoldersAndTheSwitchOffGiveNothing) {
    const TempDir dir;
    FakeStore store;
    const std::string file = dir.write("a.txt", "text");
    fs::create_directories(dir.path("folder.txt"));
    EXPECT_EQ(content(file, store, 1 << 20, /*is_dir=*/true), ContentPair{});
    EXPECT_EQ(content(file, store, 1 << 20, false, /*index=*/false), ContentPair{});
    // Here the caller says it is not a folder, so the refusal has to come from looking at the path
    // itself.
    EXPECT_EQ(content(dir.path("folder.txt"), store), ContentPair{});
    EXPECT_EQ(content(dir.path("missing.txt"), store), ContentPair{});
    // Cut at the NUL, the path would name a.txt.
    EXPECT_EQ(process_file_content(file + std::string("\0/b.txt", 7), "txt", false, 1 << 20, true,
                                   store.view()),
              ContentPair{});
    EXPECT_EQ(store.tokenized, 0);
    // The same file is read once the flags allow it, so the empty pairs above come from the rules
    // and not from an unreadable file. It has to follow the counter check, since it runs the
    // tokenizer.
    EXPECT_EQ(content(file, store).raw, "text");
}

// A FIFO would block the read until a writer comes, a link to /dev/zero would read until
// memory runs out; both must return at once with nothing. The test finishing is the proof.
TEST(ProcessFileContent, ReadsOnlyRegularFiles) {
    const TempDir dir;
    FakeStore store;
    // Each is passed over with one Warn line naming it; a name without text passes silently.
    auto skipped_with_warning = [&](const std::string& path, bool warns) {
        const quarrix::ScopedLogCapture capture(quarrix::Level::Warn);
        EXPECT_EQ(content(path, store, UINT64_MAX), ContentPair{});
        std::vector<std::string> lines;
        for (const auto& line : capture.sink().lines()) {
            lines.push_back(line.message);
        }
        if (warns) {
            EXPECT_THAT(lines, ElementsAre("跳过非普通文件 " + path));
        } else {
            EXPECT_THAT(lines, IsEmpty());
        }
    };
    for (std::string_view name : {"fifo.txt", "fifo.pdf", "fifo.docx", "fifo.bin"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::mkfifo(dir.path(name).c_str(), 0600), 0);
        // "fifo.bin" is neither text nor document by name, so it is dropped without a warning; the
        // other three would be read if they were regular files.
        skipped_with_warning(dir.path(name), name != "fifo.bin");
    }
    fs::create_symlink("/dev/zero", dir.path("zero.txt"));
    skipped_with_warning(dir.path("zero.txt"), true);
    // With both limits at their maximum only the file type is left to refuse the device. Size
    // would be no help in any case, as a character device reports a size of 0.
    store.limit = UINT64_MAX;
    skipped_with_warning(dir.path("zero.txt"), true);
    // Links to regular files are followed.
    fs::create_symlink(dir.write("target.md", "linked"), dir.path("link.txt"));
    EXPECT_EQ(content(dir.path("link.txt"), store).raw, "linked");

    // The document extraction on its own refuses them too, with its Warn line.
    const Extracted fifo = extract_file(dir.path("fifo.docx"), "docx");
    EXPECT_THAT(fifo.warnings,
                ElementsAre(fmt::format("DOCX 解析失败 {}: Io(\"not a regular file\")",
                                        dir.path("fifo.docx"))));
    fs::create_symlink("/dev/zero", dir.path("zero.pdf"));
    EXPECT_EQ(extract_file(dir.path("zero.pdf"), "pdf").text, "");
}

}  // namespace
}  // namespace vorlix::idx_store::content_extraction
