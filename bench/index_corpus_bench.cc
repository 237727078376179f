// Bulk indexing of real text: the regular text files under /usr/include and /usr/share/doc
// (sorted by path, binary files skipped), cut into documents of 300 lines, indexed into one
// positioned text field and one stored path, with 1 and 4 threads and with two analyzers: the
// "default" one and a plain lower-cased ASCII alphanumeric one. Prints MB of text per second,
// documents per second, the time of the final commit and the size of the index. Where those
// folders hold too little text, generated words fill up the corpus.
//   index_corpus_bench [megabytes of text, default 100] [threads, default "1,4"]
//                      [analyzers, default "default,alnum_lower"] [folder to keep the last index
//                      in]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <stdlib.h>

#include "engine/indexer/index_writer.h"
#include "engine/tokenizer/filters.h"
#include "engine/tokenizer/text_analyzer.h"
#include "engine/tokenizer/tokenizer_manager.h"

#include "bench/index_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using quarrix::Document;
using quarrix::Field;
using quarrix::Value;

constexpr size_t LINES_PER_DOC = 300;
// The writer gets the same budget whatever the number of threads, so runs with 1 and 4 threads
// compare at equal memory.
constexpr size_t HEAP_BYTES = 256'000'000;
constexpr std::string_view CORPUS_ROOTS[] = {"/usr/include", "/usr/share/doc"};

// One document to index; `path` is the file's path with "#" and the number of the piece, so pieces
// of one file stay distinct.
struct TextDoc {
    std::string path;
    std::string body;
};

// Runs of ASCII letters and digits; every other byte separates.
class AsciiAlnumTokenStream final : public quarrix::TokenStream {
  public:
    // The stream keeps a view, so the text must outlive it.
    explicit AsciiAlnumTokenStream(std::string_view text)
        : text_(text), token_(quarrix::Token::fresh()) {}

    // Skips separators, then takes the longest run of letters and digits. "foo_bar 42" gives foo
    // at [0, 3), bar at [4, 7) and 42 at [8, 10).
    bool advance() override {
        while (cursor_ < text_.size() && !is_alnum(text_[cursor_])) {
            ++cursor_;
        }
        // The cursor stays at the end, so further calls return false too.
        if (cursor_ == text_.size()) {
            return false;
        }
        const size_t start = cursor_;
        while (cursor_ < text_.size() && is_alnum(text_[cursor_])) {
            ++cursor_;
        }
        // Positions count tokens and not bytes: separators between two words leave no gap.
        token_.position += 1;
        token_.offset_from = start;
        token_.offset_to = cursor_;
        // The case is kept here; lower-casing is left to the filter that run() puts behind this
        // tokenizer.
        token_.text.assign(text_.substr(start, cursor_ - start));
        return true;
    }
    const quarrix::Token& token() const override { return token_; }
    quarrix::Token& token_mut() override { return token_; }

  private:
    static bool is_alnum(char c) {
        // Plain ranges, independent of the locale. Bytes of 0x80 and above fail them, so a
        // non-ASCII UTF-8 letter splits a word: "café1" gives caf and 1.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    std::string_view text_;
    size_t cursor_ = 0;
    quarrix::Token token_;
};

class AsciiAlnumTokenizer final : public quarrix::Tokenizer {
  public:
    // The tokenizer has no state, so a new one is as good as a copy.
    std::unique_ptr<quarrix::Tokenizer> box_clone() const override {
        return std::make_unique<AsciiAlnumTokenizer>();
    }
    quarrix::BoxTokenStream token_stream(std::string_view text) const override {
        return std::make_unique<AsciiAlnumTokenStream>(text);
    }
};

bool looks_binary(const std::string& content) {
    // One NUL byte anywhere is enough, which also rules out most UTF-16 text.
    return content.find('\0') != std::string::npos;
}

std::vector<std::filesystem::path> text_file_paths() {
    std::vector<std::filesystem::path> paths;
    for (const std::string_view root : CORPUS_ROOTS) {
        // The error_code forms keep a missing root or an unreadable folder from throwing. A
        // missing root is passed over; an error on the way ends that root but keeps the paths
        // already found.
        std::error_code error;
        auto it = std::filesystem::recursive_directory_iterator(
            root, std::filesystem::directory_options::skip_permission_denied, error);
        if (error) {
            continue;
        }
        for (; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error) {
                break;
            }
            const std::string extension = it->path().extension().string();
            // is_regular_file follows links, so links are ruled out separately; otherwise a file
            // could enter the corpus again under a second name. Compressed files are dropped by
            // extension, before they are read.
            if (it->is_regular_file(error) && !it->is_symlink(error) && extension != ".gz" &&
                extension != ".xz" && extension != ".bz2") {
                paths.push_back(it->path());
            }
        }
    }
    // Folders are listed in no set order. Sorting makes a size limit cut the corpus at the same
    // place on each run over the same files.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void split_into_docs(const std::string& path,
                     const std::string& content,
                     std::vector<TextDoc>& docs) {
    // Cuts a file into consecutive pieces that together hold its bytes unchanged. A file of 650
    // lines gives pieces #0 and #1 of 300 lines and #2 of 50; empty content gives none.
    size_t begin = 0;
    size_t chunk = 0;
    while (begin < content.size()) {
        size_t end = begin;
        for (size_t line = 0; line < LINES_PER_DOC && end < content.size(); ++line) {
            const size_t newline = content.find('\n', end);
            // The newline stays with its line, and a last line without one runs to the end. Either
            // way `end` moves on, so the outer loop makes progress.
            end = newline == std::string::npos ? content.size() : newline + 1;
        }
        docs.push_back({fmt::format("{}#{}", path, chunk++), content.substr(begin, end - begin)});
        begin = end;
    }
}

// Words of 2 to 10 letters, drawn with a skewed length and letter distribution, for machines
// without enough text of their own.
std::string generated_lines(std::mt19937_64& rng, size_t lines) {
    // The draws start at 0 and small values are the likeliest. Lengths are capped at 2 + 8 = 10
    // letters; for letters, "a" comes up 15% of the time, and draws of 25 or more become "z".
    std::geometric_distribution<int> length(0.25);
    std::geometric_distribution<int> letter(0.15);
    std::string text;
    for (size_t line = 0; line < lines; ++line) {
        for (int w = 0; w < 10; ++w) {
            const int len = 2 + std::min(length(rng), 8);
            for (int i = 0; i < len; ++i) {
                text.push_back(static_cast<char>('a' + std::min(letter(rng), 25)));
            }
            // Ten words to a line, the last one closed by the newline that makes it a line.
            text.push_back(w == 9 ? '\n' : ' ');
        }
    }
    return text;
}

// Takes files in path order until `max_bytes` is reached, then makes up what is missing with
// generated text.
std::vector<TextDoc> load_corpus(size_t max_bytes) {
    std::vector<TextDoc> docs;
    size_t bytes = 0;
    for (const std::filesystem::path& path : text_file_paths()) {
        if (bytes >= max_bytes) {
            break;
        }
        std::ifstream in(path, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened reads as empty and is skipped here as well.
        if (content.empty() || looks_binary(content)) {
            continue;
        }
        // The last file is cut so that real text stops exactly at the limit: with 99.5 MB of 100
        // taken, a 2 MB file gives 0.5 MB.
        if (bytes + content.size() > max_bytes) {
            content.resize(max_bytes - bytes);
        }
        bytes += content.size();
        split_into_docs(path.string(), content, docs);
    }
    // The fixed seed gives the same filler on each run. Generated documents are added whole, so
    // the total may pass the limit by less than one document.
    std::mt19937_64 rng(7);
    for (size_t n = 0; bytes < max_bytes; ++n) {
        TextDoc doc{fmt::format("generated#{}", n), generated_lines(rng, LINES_PER_DOC)};
        bytes += doc.body.size();
        docs.push_back(std::move(doc));
    }
    return docs;
}

void run(const std::vector<TextDoc>& corpus,
         size_t text_bytes,
         size_t threads,
         const std::string& analyzer,
         const std::string& keep_in) {
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable string, and
    // `pattern` then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrix-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        fmt::print(stderr, "cannot create a temporary folder\n");
        std::exit(1);
    }
    const std::filesystem::path folder(pattern);
    {
        // The inner scope ends the lives of the writer and the index before the folder is renamed
        // or removed below.
        const quarrix::Index index =
            quarrix::Index::create_in_dir(folder, bench::body_and_path_schema(analyzer)).value();
        // The schema refers to its analyzer by name, so this one is registered under that name
        // before the writer is made. It is registered on runs with "default" too, where the schema
        // does not name it.
        index.tokenizers().register_analyzer(
            "alnum_lower", quarrix::TextAnalyzer(std::make_unique<AsciiAlnumTokenizer>())
                               .filter(std::make_unique<quarrix::LowerCaser>()));
        quarrix::IndexWriter writer =
            quarrix::writer_with_num_threads(index, threads, HEAP_BYTES).value();

        // Documents are built ahead so that the timing covers indexing alone.
        std::vector<std::vector<Document>> parts(threads);
        for (size_t i = 0; i < corpus.size(); ++i) {
            Document doc;
            // Field numbers follow the order in body_and_path_schema: body is 0, path is 1.
            doc.add_field_value(Field(0), Value::str(corpus[i].body));
            doc.add_field_value(Field(1), Value::str(corpus[i].path));
            // Dealt out in turn: with 4 threads the first part gets documents 0, 4, 8 and so on.
            // The parts differ by at most one document, and the pieces of a large file are spread
            // over them.
            parts[i % threads].push_back(std::move(doc));
        }

        const Clock::time_point start = Clock::now();
        std::vector<std::thread> producers;
        for (std::vector<Document>& part : parts) {
            // Each producer owns one part and moves its documents out, so the parts need no lock;
            // the writer is shared by the producers. `parts` must stay in place until the joins.
            producers.emplace_back([&writer, &part] {
                for (Document& doc : part) {
                    (void)writer.add_document(std::move(doc)).value();
                }
            });
        }
        // Joined before the commit, so that it covers the whole corpus and no document is added
        // behind it.
        for (std::thread& producer : producers) {
            producer.join();
        }
        const Clock::time_point commit_start = Clock::now();
        (void)writer.commit().value();
        const Clock::time_point end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        const double commit_seconds = std::chrono::duration<double>(end - commit_start).count();
        // Rates are over the whole time, commit included: 100 MB in 4 s prints 25 MB/s. The text
        // size counts bodies without paths, while the index size includes the stored paths.
        fmt::print(
            "{:<12} {} thread{}: {:6.1f} MB/s, {:7.0f} documents/s, {:.2f} s in all, commit "
            "{:.2f} s, index {:.1f} MB ({:.0f}% of the text) in {} segments\n",
            analyzer, threads, threads == 1 ? " " : "s",
            static_cast<double>(text_bytes) / 1e6 / seconds,
            static_cast<double>(corpus.size()) / seconds, seconds, commit_seconds,
            static_cast<double>(bench::folder_size(folder)) / 1e6,
            100.0 * static_cast<double>(bench::folder_size(folder)) /
                static_cast<double>(text_bytes),
            bench::count_segments(folder));
    }
    std::error_code ignored;
    if (!keep_in.empty()) {
        // A rename cannot replace a folder that has files in it, so the index kept by an earlier
        // run goes first. As each run does this, the last one stays.
        std::filesystem::remove_all(keep_in, ignored);
        std::filesystem::rename(folder, keep_in, ignored);
    }
    // After a successful rename nothing is left under the old path, and this does nothing.
    std::filesystem::remove_all(folder, ignored);
}

// Empty items are dropped, so "1,,4" gives 1 and 4.
std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream stream(list);
    for (std::string item; std::getline(stream, item, ',');) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
    const std::vector<std::string> thread_counts = split_list(argc > 2 ? argv[2] : "1,4");
    const std::vector<std::string> analyzers =
        split_list(argc > 3 ? argv[3] : "default,alnum_lower");
    const std::vector<TextDoc> corpus = load_corpus(megabytes * 1'000'000);
    // Measured and not taken from the argument, because generated text can pass the requested
    // size.
    size_t text_bytes = 0;
    for (const TextDoc& doc : corpus) {
        text_bytes += doc.body.size();
    }
    fmt::print("corpus: {} documents, {:.1f} MB of text\n", corpus.size(),
               static_cast<double>(text_bytes) / 1e6);
    // The corpus is loaded once and the runs copy from it, so each pair of analyzer and thread
    // count indexes the same text into a new folder.
    for (const std::string& analyzer : analyzers) {
        for (const std::string& threads : thread_counts) {
            run(corpus, text_bytes, std::strtoull(threads.c_str(), nullptr, 10), analyzer,
                argc > 4 ? argv[4] : "");
        }
    }
    return 0;
}
