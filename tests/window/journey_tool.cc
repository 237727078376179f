// The journey test's helper, run from journey.sh:
//   journey_tool documents DIR   writes a PDF, a Word, an Excel and a PowerPoint file into DIR,
//                                each holding words that only its content has
//   journey_tool state FOLDER    prints the program's key-value state (the LMDB environment in
//                                FOLDER) as "key<TAB>value" lines, sorted by key, read-only
//                                beside the running program
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <lmdb.h>

#include "src/platform/pdf/pdf_writer_testing.h"
#include "src/platform/zip/zip_writer_testing.h"

namespace {

using vorlix::platform::zip::testing::ZipWriter;

// Builds small documents in memory and writes them out, or walks a key-value store and prints it,
// as the first argument chooses. The builders return whole files as byte strings, and one writer
// puts them on disk in binary mode. Its flush comes before the stream is tested, so a failed open,
// write or flush all answer false. Both commands return the exit code that main passes on.
bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

std::string docx(std::string_view words) {
    return ZipWriter()
        .add("[Content_Types].xml", "<Types/>")
        .add("word/document.xml",
             fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                         "<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r><w:t>{}</w:t></w:r>"
                         "</w:p></w:body></w:document>",
                         words))
        .finish();
}

// The text cell (t="s") holds an index, not words: its 0 picks the first shared string, which is
// where the words go. The second cell holds the number 42 itself.
std::string xlsx(std::string_view words) {
    return ZipWriter()
        .add("xl/workbook.xml", "<workbook/>")
        .add("xl/sharedStrings.xml", fmt::format("<sst><si><t>{}</t></si></sst>", words))
        .add("xl/worksheets/sheet1.xml",
             "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c><v>42</v></c></row>"
             "</sheetData></worksheet>")
        .finish();
}

std::string pptx(std::string_view words) {
    return ZipWriter()
        .add("ppt/presentation.xml", "<p:presentation/>")
        .add("ppt/slides/slide1.xml",
             fmt::format("<p:sld><p:txBody><a:p><a:r><a:t>{}</a:t></a:r></a:p></p:txBody></p:sld>",
                         words))
        .finish();
}

int documents(const std::string& dir) {
    using vorlix::platform::pdf::testing::pdf_with_lines;
    // The chain stops at the first failure, leaving the files already written in place. The folder
    // must exist, since opening a file creates no folders.
    const bool ok =
        write_file(dir + "/kestrel_report.pdf", pdf_with_lines({"quarterly zephyrquill survey"})) &&
        write_file(dir + "/kestrel_notes.docx", docx("meeting marblefinch minutes")) &&
        write_file(dir + "/budget.xlsx", xlsx("copperlantern totals")) &&
        write_file(dir + "/slides.pptx", pptx("violetharbor roadmap"));
    if (!ok) {
        std::fprintf(stderr, "journey_tool: cannot write the documents into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

int state(const std::string& folder) {
    MDB_env* env = nullptr;
    MDB_txn* txn = nullptr;
    MDB_dbi dbi = 0;
    MDB_cursor* cursor = nullptr;
    int rc = mdb_env_create(&env);
    if (rc == 0) {
        // Named databases need a slot count, and LMDB takes it only before the environment is
        // opened.
        mdb_env_set_maxdbs(env, 1);
        rc = mdb_env_open(env, folder.c_str(), MDB_RDONLY | MDB_NOTLS, 0644);
    }
    if (rc == 0) {
        rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    }
    if (rc == 0) {
        // Without MDB_CREATE a missing database is an error here, not a new empty one.
        rc = mdb_dbi_open(txn, "aaa", 0, &dbi);
    }
    if (rc == 0) {
        rc = mdb_cursor_open(txn, dbi, &cursor);
    }
    if (rc == 0) {
        MDB_val key{};
        MDB_val value{};
        // LMDB keeps keys in order, so the walk itself gives the sorted output. An empty database
        // fails at MDB_FIRST and prints nothing.
        for (int step = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); step == 0;
             step = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
            // Keys and values carry a length and no closing zero, and point into the map, so they
            // are printed while the transaction is open.
            fmt::print("{}\t{}\n", std::string_view(static_cast<char*>(key.mv_data), key.mv_size),
                       std::string_view(static_cast<char*>(value.mv_data), value.mv_size));
        }
        mdb_cursor_close(cursor);
    }
    // Each handle is still null if its step was not reached, so one clean-up path serves every
    // failure. The transaction must end before the environment closes.
    if (txn != nullptr) {
        mdb_txn_abort(txn);
    }
    if (env != nullptr) {
        mdb_env_close(env);
    }
    if (rc != 0) {
        std::fprintf(stderr, "journey_tool: cannot read %s: %s\n", folder.c_str(),
                     mdb_strerror(rc));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count becomes an empty command, which matches neither name and falls
    // through to the usage text and exit code 2.
    const std::string_view command = argc == 3 ? argv[1] : "";
    if (command == "documents") {
        return documents(argv[2]);
    }
    if (command == "state") {
        return state(argv[2]);
    }
    std::fprintf(stderr, "usage: journey_tool documents DIR | journey_tool state FOLDER\n");
    return 2;
}
