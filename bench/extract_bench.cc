// Files per second, one thread, of the document extraction against its peers on the same
// files in the same run: poppler's pdftotext run once per PDF file, and a Python extractor
// (zipfile and ElementTree's iterparse) over the DOCX files. The corpus comes from
// bench/extract/make_corpus; bench/extract/run makes it and runs this program:
//   extract_bench CORPUS DOCX_PEER_SCRIPT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/idx_store/content_extraction.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The extension is compared with its dot, so callers pass ".pdf" here but "pdf" to ours().
std::vector<std::string> files_in(const fs::path& folder, std::string_view ext) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ext) {
            out.push_back(entry.path().string());
        }
    }
    // Directory iteration has no specified order; sorting gives each run the same sequence of
    // files.
    std::sort(out.begin(), out.end());
    return out;
}

// A time of zero or less marks a run that gave no usable figure, which print_row and main test for
// before dividing.
struct Run {
    double seconds = 0;
    size_t chars = 0;
    size_t empty = 0;
};

Run ours(const std::vector<std::string>& files, std::string_view ext) {
    Run run;
    const auto start = Clock::now();
    for (const std::string& path : files) {
        const std::string text =
            vorlix::idx_store::content_extraction::extract_document_content(path, ext);
        // This adds up bytes of text, so a character that takes two bytes in UTF-8 counts twice.
        run.chars += text.size();
        run.empty += text.empty() ? 1 : 0;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

// Runs `argv` with its standard output into `out_fd`; its exit status.
int spawn(const std::vector<std::string>& args, int out_fd) {
    // The pointers refer to the strings in args, which must stay alive and unchanged until
    // posix_spawnp returns. The null pointer added last marks the end of the list.
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirection is carried out in the child, so this program's own standard output stays
    // where it was.
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number directly. A failed start and a child ended by a signal
    // both come back as -1, so callers need only compare with 0.
    if (error != 0) {
        return -1;
    }
    int status = 0;
    // Waiting here puts the child's whole life inside the caller's timing and means its output is
    // complete before the caller measures or reads it.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts one process per file, so the time includes process startup. Here the empty count goes up
// when a run exits with a failure, not when its text is empty.
Run pdftotext(const std::vector<std::string>& files) {
    Run run;
    const fs::path out = fs::temp_directory_path() / fmt::format("extract_bench-{}.txt", getpid());
    const auto start = Clock::now();
    for (const std::string& path : files) {
        // Truncating on each open makes the length measured below belong to this PDF alone.
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (spawn({"pdftotext", "-q", "-enc", "UTF-8", path, "-"}, fd) != 0) {
            ++run.empty;
        }
        // Seeking to the end returns the file's length, which gives the size of the text without
        // reading it.
        run.chars += static_cast<size_t>(lseek(fd, 0, SEEK_END));
        close(fd);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(out);
    return run;
}

Run python_docx(const std::string& script, const fs::path& folder) {
    const fs::path out =
        fs::temp_directory_path() / fmt::format("extract_bench-{}.py.txt", getpid());
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Run run;
    if (spawn({"python3", script, folder.string()}, fd) != 0) {
        close(fd);
        run.seconds = -1;
        return run;
    }
    // The child shared this descriptor's file offset and left it after its output; opening the
    // file again by name starts reading at the beginning.
    close(fd);
    // The script times itself: "files seconds chars".
    FILE* in = fopen(out.c_str(), "r");
    size_t files = 0;
    // All three numbers must parse. Output such as "120 0.5" yields only two, so the run is marked
    // as failed.
    if (in == nullptr || fscanf(in, "%zu %lf %zu", &files, &run.seconds, &run.chars) != 3) {
        run.seconds = -1;
    }
    if (in != nullptr) {
        fclose(in);
    }
    fs::remove(out);
    return run;
}

void print_row(std::string_view what, size_t files, const Run& run) {
    // Both the -1 of a failed peer and a time of zero end here, which keeps the division below
    // from using them.
    if (run.seconds <= 0) {
        fmt::print("{:<34} {:>6} files   (did not run)\n", what, files);
        return;
    }
    fmt::print("{:<34} {:>6} files {:>9.3f} s {:>10.1f} files/s {:>12} bytes of text {:>4} empty\n",
               what, files, run.seconds, files / run.seconds, run.chars, run.empty);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: extract_bench CORPUS DOCX_PEER_SCRIPT\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    const std::vector<std::string> pdfs = files_in(corpus / "pdf", ".pdf");
    const std::vector<std::string> docxs = files_in(corpus / "docx", ".docx");
    fmt::print("one thread each; the files are in the page cache after a first pass\n");
    (void)ours(pdfs, "pdf");
    (void)ours(docxs, "docx");

    const Run pdf = ours(pdfs, "pdf");
    const Run pdf_peer = pdftotext(pdfs);
    print_row("PDF, extract_document_content", pdfs.size(), pdf);
    print_row("PDF, pdftotext per file", pdfs.size(), pdf_peer);
    // The ratio is the peer's time over ours, so 6 s against 2 s prints 3.00x. It needs both runs
    // to have a time.
    if (pdf.seconds > 0 && pdf_peer.seconds > 0) {
        fmt::print("PDF: {:.2f}x pdftotext (goal 3x)\n", pdf_peer.seconds / pdf.seconds);
    }

    const Run docx = ours(docxs, "docx");
    const Run docx_peer = python_docx(argv[2], corpus / "docx");
    print_row("DOCX, extract_document_content", docxs.size(), docx);
    print_row("DOCX, Python zipfile + iterparse", docxs.size(), docx_peer);
    // Our own rate is printed even when the Python peer failed; only the comparison is left out.
    if (docx.seconds > 0) {
        fmt::print("DOCX: {:.0f} files/s (goal 3000)", docxs.size() / docx.seconds);
        if (docx_peer.seconds > 0) {
            fmt::print(", {:.2f}x the Python extractor (goal 4x)",
                       docx_peer.seconds / docx.seconds);
        }
        fmt::print("\n");
    }
    return 0;
}
