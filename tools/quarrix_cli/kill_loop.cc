// Kills quarrix-cli at random moments and checks that what it leaves never blocks the next
// run: each round starts `index`, `delete` or `merge` on one index folder and, most rounds,
// kills it with SIGKILL at a random moment within the time it takes; every fourth round lets it run
// to the end, and it must then succeed and leave no file that meta.json does not list. After every
// round the index must open and count its documents. Nothing here deletes a file of the index
// itself: what is left is what a user would find.
//
//   quarrix_cli_kill_loop [ROUNDS [SEED]]   (200 rounds by default)
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Kills fall anywhere within the time the same command took when it last ran to its end (the
// first guess until then), so that they land inside its writes on any machine and build.
constexpr std::chrono::milliseconds FIRST_GUESS{70};
// A command let run to its end that takes longer is stuck.
constexpr auto STUCK_AFTER = std::chrono::seconds(120);
constexpr int DOCS_PER_INDEX_RUN = 60;
constexpr int TITLE_WORDS = 12;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "quarrix_cli_kill_loop: %s\n", message.c_str());
    std::exit(1);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Ran {
    // Set when the program ended by itself.
    std::optional<int> exit_code;
    std::string out;
    std::string err;
};

// Runs the program with `args`; with `kill_after`, kills it then unless it ended before. The
// child holds the write end of a pipe, so the read end sees the end of file when it exits.
Ran run(const std::filesystem::path& scratch,
        const std::vector<std::string>& args,
        std::optional<std::chrono::milliseconds> kill_after) {
    const std::filesystem::path out = scratch / "out";
    const std::filesystem::path err = scratch / "err";
    int ends[2];
    if (::pipe(ends) != 0) {
        die("pipe failed");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        die("fork failed");
    }
    if (child == 0) {
        ::close(ends[0]);
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (out_fd < 0 || err_fd < 0 || null_fd < 0) {
            ::_exit(126);
        }
        ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        std::string program = QUARRIX_CLI_PATH;
        std::vector<std::string> copies = args;
        std::vector<char*> argv = {program.data()};
        for (std::string& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    const auto limit =
        kill_after.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(STUCK_AFTER));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd end{ends[0], POLLIN, 0};
        if (::poll(&end, 1, static_cast<int>(left.count())) > 0) {
            char byte;
            if (::read(ends[0], &byte, 1) <= 0) {
                ended = true;
                break;
            }
        }
    }
    ::close(ends[0]);
    if (!ended) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ended && !kill_after) {
        die("quarrix-cli " + args.front() + " ran past the time limit");
    }
    Ran ran;
    if (WIFEXITED(status)) {
        ran.exit_code = WEXITSTATUS(status);
    } else if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
        die("quarrix-cli " + args.front() + " ended with status " + std::to_string(status));
    }
    ran.out = read_file(out);
    ran.err = read_file(err);
    return ran;
}

std::string title_word(int k) {
    return "w" + std::to_string(k);
}

// The next `DOCS_PER_INDEX_RUN` documents as JSON lines; titles draw from a few words, so
// that deletes by title find something.
void write_documents(const std::filesystem::path& path, uint64_t first, std::mt19937_64& random) {
    std::ofstream out(path, std::ios::trunc);
    for (uint64_t id = first; id < first + DOCS_PER_INDEX_RUN; ++id) {
        out << R"({"path": "f)" << id << R"(", "title": ")"
            << title_word(static_cast<int>(random() % TITLE_WORDS)) << R"(", "body": ")";
        for (int w = 0; w < 40; ++w) {
            out << "b" << (id * 7 + w * 13) % 997 << ' ';
        }
        out << R"(", "lines": )" << id << "}\n";
    }
}

std::set<std::string> folder_files(const std::filesystem::path& folder) {
    std::set<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        files.insert(entry.path().filename().string());
    }
    return files;
}

struct Tally {
    std::map<std::string, int> killed;
    std::map<std::string, int> ended_before_kill;
    std::map<std::string, int> completed;
    int files_left_by_kills = 0;
};

// The index must open and count; after a command that ran to its end, the folder must hold
// only what meta.json lists. Returns the number of documents.
uint64_t check_index(const std::filesystem::path& scratch,
                     const std::filesystem::path& index,
                     size_t round,
                     bool after_completed) {
    const Ran stats = run(scratch, {"stats", "--index", index.string()}, std::nullopt);
    if (stats.exit_code != 0) {
        die("round " + std::to_string(round) + ": stats failed: " + stats.err);
    }
    const nlohmann::json described = nlohmann::json::parse(stats.out);
    const Ran counted = run(
        scratch, {"search", "--index", index.string(), "--query", "*", "--count"}, std::nullopt);
    if (counted.exit_code != 0) {
        die("round " + std::to_string(round) + ": search failed: " + counted.err);
    }
    const uint64_t num_docs = described["num_docs"].get<uint64_t>();
    if (nlohmann::json::parse(counted.out)["count"].get<uint64_t>() != num_docs) {
        die("round " + std::to_string(round) + ": search counts " + counted.out + ", stats " +
            std::to_string(num_docs));
    }
    if (after_completed) {
        std::set<std::string> listed = {"meta.json", ".managed.json", ".quarrix-meta.lock",
                                        ".quarrix-writer.lock"};
        for (const auto& segment : described["segments"]) {
            for (const auto& [name, size] : segment["files"].items()) {
                listed.insert(name);
            }
        }
        for (const std::string& file : folder_files(index)) {
            if (!listed.contains(file)) {
                die("round " + std::to_string(round) + ": " + file +
                    " is left in the folder after a command that ran to its end");
            }
        }
    }
    return num_docs;
}

uint64_t parse_number(const char* text) {
    uint64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end) {
        die(std::string("not a number: ") + text);
    }
    return value;
}

int run_loop(size_t rounds, uint64_t seed) {
    std::string pattern = std::filesystem::temp_directory_path() / "quarrix-cli-kill-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        die("cannot create a temporary folder");
    }
    const std::filesystem::path scratch = pattern;
    const std::filesystem::path index = scratch / "idx";
    const std::filesystem::path docs = scratch / "docs.jsonl";
    const std::string schema = std::string(QUARRIX_CLI_EXAMPLES) + "/files_schema.json";
    std::mt19937_64 random(seed);
    Tally tally;
    std::map<std::string, std::chrono::milliseconds> durations;
    uint64_t next_id = 0;
    uint64_t num_docs = 0;
    for (size_t round = 0; round < rounds; ++round) {
        // Merges and deletes need something to work on: the first rounds index.
        const int pick = round < 2 ? 0 : static_cast<int>(random() % 3);
        std::vector<std::string> args;
        std::string name;
        if (pick == 0) {
            name = "index";
            write_documents(docs, next_id, random);
            next_id += DOCS_PER_INDEX_RUN;
            args = {"index",       "--index",        index.string(), "--schema",  schema, "--input",
                    docs.string(), "--commit-every", "15",           "--threads", "2"};
        } else if (pick == 1) {
            name = "delete";
            args = {"delete",
                    "--index",
                    index.string(),
                    "--field",
                    "title",
                    "--value",
                    title_word(static_cast<int>(random() % TITLE_WORDS))};
        } else {
            name = "merge";
            args = {"merge", "--index", index.string()};
        }
        const bool to_the_end = round % 4 == 3 || round < 2;
        std::optional<std::chrono::milliseconds> kill_after;
        if (!to_the_end) {
            const auto took = durations.contains(name) ? durations[name] : FIRST_GUESS;
            kill_after =
                std::chrono::milliseconds(1 + random() % std::max<int64_t>(took.count(), 1));
        }
        const std::set<std::string> before = folder_files(index);
        const auto start = std::chrono::steady_clock::now();
        const Ran ran = run(scratch, args, kill_after);
        if (ran.exit_code) {
            durations[name] = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
        }
        if (!ran.exit_code) {
            ++tally.killed[name];
            for (const std::string& file : folder_files(index)) {
                tally.files_left_by_kills += before.contains(file) ? 0 : 1;
            }
        } else if (*ran.exit_code != 0) {
            die("round " + std::to_string(round) + ": quarrix-cli " + name + " failed (exit " +
                std::to_string(*ran.exit_code) + "): " + ran.err);
        } else if (!ran.err.empty()) {
            die("round " + std::to_string(round) + ": quarrix-cli " + name +
                " wrote to standard error: " + ran.err);
        } else {
            ++(to_the_end ? tally.completed : tally.ended_before_kill)[name];
        }
        num_docs = check_index(scratch, index, round, ran.exit_code.has_value());
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    const auto line = [&](const std::string& name) {
        return name + " " + std::to_string(tally.killed[name]) + " killed, " +
               std::to_string(tally.ended_before_kill[name]) + " ended before their kill, " +
               std::to_string(tally.completed[name]) + " run to the end";
    };
    std::printf(
        "quarrix_cli_kill_loop (seed %llu): %zu rounds; %s; %s; %s; %d new files found after "
        "kills, none left after a command that ended; %llu documents at the end\n",
        static_cast<unsigned long long>(seed), rounds, line("index").c_str(),
        line("delete").c_str(), line("merge").c_str(), tally.files_left_by_kills,
        static_cast<unsigned long long>(num_docs));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3) {
        die("usage: quarrix_cli_kill_loop [ROUNDS [SEED]]");
    }
    const size_t rounds = argc > 1 ? parse_number(argv[1]) : 200;
    const uint64_t seed = argc > 2 ? parse_number(argv[2]) : std::random_device{}();
    return run_loop(rounds, seed);
}
