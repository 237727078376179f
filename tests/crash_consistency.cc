// Kills a writer at random moments and checks what it leaves: each round re-executes this
// program as a child that adds, deletes and commits on one index until it is killed with
// SIGKILL, then reopens the index here. It must always open, hold exactly the documents of the
// last commit the child reported as done (or of the one it was in, which may have reached the
// disk unreported), and the next writer to open it must leave no file that meta.json does not
// list; the next child must commit again.
//
//   crash_consistency [ROUNDS [SEED]]             the check (200 rounds by default)
//   crash_consistency --child FOLDER FD BASE SEED one writer, reporting through FD
//
// The child writes one line to the pipe before each commit, "P <stamp> a <ids> d <ids>" (the
// stamp prepare_commit gave and the ids the commit adds and deletes), and "C <stamp>" when the
// commit returned success. Each line fits one pipe write, so a kill never leaves half of one.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/collector/top_score_collector.h"
#include "engine/common/panic.h"
#include "engine/core/index.h"
#include "engine/core/index_meta.h"
#include "engine/core/index_reader_builder.h"
#include "engine/indexer/index_writer.h"
#include "engine/query/term_query.h"
#include "engine/reader/index_reader.h"

namespace quarrix::crash {
namespace {

constexpr Field ID{0};
constexpr Field BODY{1};
// Half the rounds kill the child at any moment up to this many milliseconds after its start,
// within which it opens the index and commits a dozen times; the other half kill it at most
// MAX_IN_COMMIT_DELAY_MS after a commit began, where the files that matter are written.
constexpr int MAX_KILL_DELAY_MS = 1000;
constexpr int MAX_IN_COMMIT_DELAY_MS = 40;
constexpr int MAX_PREPARES_BEFORE_KILL = 4;
// A child that has not prepared a commit by then is stuck.
constexpr auto STUCK_AFTER = std::chrono::seconds(60);
// Ids of round r start here, so that no id is ever added twice.
constexpr uint64_t IDS_PER_ROUND = 1'000'000;
constexpr size_t WRITER_HEAP = 2 * MEMORY_BUDGET_NUM_BYTES_MIN * 5;

Schema crash_schema() {
    SchemaBuilder builder;
    builder.add_field(FieldEntry::new_u64(
        "id", NumericOptions{.indexed = true, .fast = Cardinality::SingleValue, .stored = true}));
    builder.add_text_field(
        "body", TextOptions{TextFieldIndexing{IndexRecordOption::Position, true, "default"}, true});
    return std::move(builder).build();
}

Document crash_document(uint64_t id) {
    static const char* const words[] = {"kept", "gone", "file", "note", "draft", "final", "copy"};
    std::string body;
    for (uint64_t w = 0; w < 2 + id % 9; ++w) {
        body += std::string(words[(id * 3 + w * 5) % 7]) + " ";
    }
    Document document;
    document.add_field_value(ID, Value::u64(id));
    document.add_field_value(BODY, Value::str(body + std::to_string(id)));
    return document;
}

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "crash_consistency: %s\n", message.c_str());
    std::exit(1);
}

template <class T>
T or_die(Result<T> result, std::string_view what) {
    if (!result) {
        die(fmt::format("{}: {}", what, result.error().display()));
    }
    return *std::move(result);
}

// The live ids of the last commit, read through a searcher: from the id column, checked
// against the stored documents.
Result<std::set<uint64_t>> live_ids(const Index& index, uint64_t* num_docs) {
    const IndexReader reader =
        QX_TRY(index.reader_builder().with_reload_mode(ReaderReloadMode::ManualReload).try_into());
    const LeasedItem<Searcher> searcher = reader.searcher();
    std::set<uint64_t> ids;
    for (uint32_t ord = 0; ord < searcher->segment_readers().size(); ++ord) {
        const SegmentReader& segment = searcher->segment_reader(ord);
        const auto column = QX_TRY(segment.fast_fields().single_reader<uint64_t>(ID));
        DocIdsAlive alive = segment.doc_ids_alive();
        while (const std::optional<DocId> doc = alive.next()) {
            const uint64_t id = column.get(*doc);
            const Document stored = QX_TRY(searcher->doc(DocAddress{ord, *doc}));
            const Value* stored_id = stored.get_first(ID);
            if (stored_id == nullptr || stored_id->as_u64() != id) {
                return Err{QuarrixError::data_corruption(
                    fmt::format("document {} of segment {} stores another id than its column's {}",
                                *doc, ord, id))};
            }
            if (!ids.insert(id).second) {
                return Err{QuarrixError::data_corruption(fmt::format("id {} is live twice", id))};
            }
        }
    }
    *num_docs = searcher->num_docs();
    return ids;
}

// ---------------------------------------------------------------------------------------
// The child.

void report(int fd, const std::string& line) {
    // Under PIPE_BUF bytes: written whole or not at all.
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        die("cannot write to the pipe");
    }
}

std::string id_list(char tag, const std::vector<uint64_t>& ids) {
    std::string text(1, tag);
    for (const uint64_t id : ids) {
        text += " " + std::to_string(id);
    }
    return text;
}

[[noreturn]] void run_child(const std::filesystem::path& folder,
                            int fd,
                            uint64_t base,
                            uint64_t seed) {
    const Index index = or_die(Index::open_in_dir(folder), "the child cannot open the index");
    uint64_t ignored = 0;
    const std::set<uint64_t> found = or_die(live_ids(index, &ignored), "the child cannot read");
    std::vector<uint64_t> live(found.begin(), found.end());
    IndexWriter writer =
        or_die(writer_with_num_threads(index, 2, WRITER_HEAP), "the child cannot take the writer");
    std::mt19937_64 random(seed);
    uint64_t next_id = base;
    for (;;) {
        std::vector<uint64_t> added;
        std::vector<uint64_t> deleted;
        const size_t ops = std::uniform_int_distribution<size_t>(0, 40)(random);
        // Deletes grow likelier with the index, so that it stays small.
        const double delete_share = 0.2 + std::min(0.6, static_cast<double>(live.size()) / 3000);
        for (size_t op = 0; op < ops; ++op) {
            if (!live.empty() && std::bernoulli_distribution(delete_share)(random)) {
                const size_t at = std::uniform_int_distribution<size_t>(0, live.size() - 1)(random);
                deleted.push_back(live[at]);
                live[at] = live.back();
                live.pop_back();
                writer.delete_term(Term::from_field_u64(ID, deleted.back()));
            } else {
                added.push_back(next_id++);
                live.push_back(added.back());
                (void)or_die(writer.add_document(crash_document(added.back())), "add");
            }
        }
        PreparedCommit prepared = or_die(writer.prepare_commit(), "prepare_commit");
        const Opstamp stamp = prepared.opstamp();
        report(fd, fmt::format("P {} {} {}\n", stamp, id_list('a', added), id_list('d', deleted)));
        prepared.set_payload(fmt::format("round base {}", base));
        (void)or_die(std::move(prepared).commit(), "commit");
        report(fd, fmt::format("C {}\n", stamp));
    }
}

// ---------------------------------------------------------------------------------------
// The parent.

struct Commit {
    Opstamp stamp = 0;
    std::vector<uint64_t> added;
    std::vector<uint64_t> deleted;
};

// What the parent knows of the index: the state of the last reported commit, and the commit
// that was prepared but not reported when the child died.
struct Model {
    Opstamp stamp = 0;
    std::set<uint64_t> ids;
    std::optional<Commit> in_flight;
    // "P" reports read, over every round.
    size_t prepares = 0;

    std::set<uint64_t> with_in_flight() const {
        std::set<uint64_t> result = ids;
        for (const uint64_t id : in_flight->added) {
            result.insert(id);
        }
        for (const uint64_t id : in_flight->deleted) {
            result.erase(id);
        }
        return result;
    }
};

std::vector<uint64_t> parse_ids(std::istringstream& in, char tag) {
    std::string word;
    in >> word;
    if (word != std::string(1, tag)) {
        die(fmt::format("expected '{}' in a report, got '{}'", tag, word));
    }
    std::vector<uint64_t> ids;
    while (in >> std::ws && in.peek() != EOF && std::isdigit(in.peek())) {
        uint64_t id = 0;
        in >> id;
        ids.push_back(id);
    }
    return ids;
}

struct Tally {
    size_t rounds = 0;
    size_t commits_reported = 0;
    size_t killed_in_commit = 0;
    size_t in_flight_on_disk = 0;
    size_t killed_before_first_commit = 0;
    size_t files_collected = 0;
    size_t temporaries_left = 0;
};

// Applies every whole line of `text` to the model; returns what is left of a line cut short.
std::string apply_reports(std::string text, Model& model, size_t& commits) {
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::istringstream line(text.substr(start, end - start));
        char kind = 0;
        Opstamp stamp = 0;
        line >> kind >> stamp;
        if (kind == 'P') {
            Commit commit{stamp, parse_ids(line, 'a'), {}};
            commit.deleted = parse_ids(line, 'd');
            model.in_flight = std::move(commit);
            ++model.prepares;
        } else if (kind == 'C' && model.in_flight && model.in_flight->stamp == stamp) {
            model.ids = model.with_in_flight();
            model.stamp = stamp;
            model.in_flight.reset();
            ++commits;
        } else {
            die("unexpected report: " + text.substr(start, end - start));
        }
    }
    return text.substr(start);
}

// Starts the child, reads its reports until the kill moment, kills it and reads the rest.
void run_round(const std::filesystem::path& self,
               const std::filesystem::path& folder,
               size_t round,
               std::mt19937_64& random,
               Model& model,
               Tally& tally) {
    int fds[2];
    if (::pipe(fds) != 0) {
        die("pipe failed");
    }
    const std::string fd_text = std::to_string(fds[1]);
    const std::string base_text = std::to_string((round + 1) * IDS_PER_ROUND);
    const std::string seed_text = std::to_string(random());
    const pid_t child = ::fork();
    if (child < 0) {
        die("fork failed");
    }
    if (child == 0) {
        ::close(fds[0]);
        ::execl(self.c_str(), self.c_str(), "--child", folder.c_str(), fd_text.c_str(),
                base_text.c_str(), seed_text.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The kill moment is what the round varies: the child's reports are read while waiting
    // for it, so that the pipe never fills and blocks the child.
    const auto start = std::chrono::steady_clock::now();
    const auto pick = [&random](int max) {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(0, max)(random));
    };
    std::optional<std::chrono::steady_clock::time_point> deadline;
    size_t kill_at_prepare = 0;
    if (std::bernoulli_distribution(0.5)(random)) {
        deadline = start + pick(MAX_KILL_DELAY_MS);
    } else {
        kill_at_prepare =
            model.prepares + 1 +
            std::uniform_int_distribution<size_t>(0, MAX_PREPARES_BEFORE_KILL - 1)(random);
    }
    std::string pending;
    char buffer[4096];
    bool child_ended = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!deadline && model.prepares >= kill_at_prepare) {
            deadline = now + pick(MAX_IN_COMMIT_DELAY_MS);
        }
        if (!deadline && now - start > STUCK_AFTER) {
            ::kill(child, SIGKILL);
            die(fmt::format("round {}: the child prepared no commit in {}s", round,
                            STUCK_AFTER.count()));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline.value_or(now + std::chrono::seconds(1)) - now);
        if (deadline && left.count() <= 0) {
            break;
        }
        pollfd poll_fd{fds[0], POLLIN, 0};
        if (::poll(&poll_fd, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) {
            continue;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            child_ended = true;
            break;
        }
        pending = apply_reports(pending + std::string(buffer, n), model, tally.commits_reported);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        pending = apply_reports(pending + std::string(buffer, n), model, tally.commits_reported);
    }
    ::close(fds[0]);
    if (child_ended || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
        die(fmt::format("round {}: the child ended by itself (status {})", round, status));
    }
}

std::set<std::filesystem::path> folder_files(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        files.insert(entry.path().filename());
    }
    if (error) {
        die("cannot list " + folder.string() + ": " + error.message());
    }
    return files;
}

// Opens the index the child left, checks its documents against the model (and settles the
// model on what the index holds), collects garbage and checks the folder's files.
void check_index(const std::filesystem::path& folder, size_t round, Model& model, Tally& tally) {
    const Index index =
        or_die(Index::open_in_dir(folder), fmt::format("round {}: the index does not open", round));
    const IndexMeta meta = or_die(load_metas(index.directory(), SegmentMetaRegistry()),
                                  fmt::format("round {}: meta.json does not load", round));
    uint64_t num_docs = 0;
    const std::set<uint64_t> ids =
        or_die(live_ids(index, &num_docs), fmt::format("round {}: the index does not read", round));
    if (num_docs != ids.size()) {
        die(fmt::format("round {}: {} documents counted, {} found", round, num_docs, ids.size()));
    }
    if (meta.opstamp == model.stamp && ids == model.ids) {
        model.in_flight.reset();
    } else if (model.in_flight && meta.opstamp == model.in_flight->stamp &&
               ids == model.with_in_flight()) {
        ++tally.in_flight_on_disk;
        model.ids = ids;
        model.stamp = meta.opstamp;
        model.in_flight.reset();
    } else {
        die(fmt::format(
            "round {}: the index holds {} documents at stamp {}; the last reported commit had {} "
            "at stamp {}{}",
            round, ids.size(), meta.opstamp, model.ids.size(), model.stamp,
            model.in_flight ? fmt::format(", the one in flight stamp {}", model.in_flight->stamp)
                            : ""));
    }
    // A few ids by term: the postings and the deletes must agree with the columns.
    const IndexReader reader =
        or_die(index.reader_builder().with_reload_mode(ReaderReloadMode::ManualReload).try_into(),
               "reader");
    const LeasedItem<Searcher> searcher = reader.searcher();
    for (const uint64_t id : {ids.empty() ? uint64_t{0} : *ids.begin(),
                              ids.empty() ? uint64_t{0} : *ids.rbegin(), uint64_t{1}}) {
        const TermQuery query(Term::from_field_u64(ID, id), IndexRecordOption::Basic);
        const auto hits = or_die(searcher->search(query, TopDocs::with_limit(2)), "search");
        if (hits.size() != (ids.contains(id) ? 1u : 0u)) {
            die(fmt::format("round {}: id {} found {} times by term", round, id, hits.size()));
        }
    }

    const std::set<std::filesystem::path> left = folder_files(folder);
    for (const std::filesystem::path& file : left) {
        tally.temporaries_left += file.native().starts_with(".tmp") ? 1 : 0;
    }
    {
        // Only what a user's next writer does: taking it removes what the killed one left.
        const IndexWriter writer = or_die(writer_with_num_threads(index, 1, WRITER_HEAP),
                                          fmt::format("round {}: no writer", round));
    }
    const std::set<std::filesystem::path> kept = folder_files(folder);
    for (const std::filesystem::path& file : left) {
        tally.files_collected += !file.native().starts_with(".tmp") && !kept.contains(file) ? 1 : 0;
    }
    std::set<std::filesystem::path> listed = {"meta.json", ".managed.json", ".quarrix-meta.lock",
                                              ".quarrix-writer.lock"};
    for (const SegmentMeta& segment : meta.segments) {
        for (const std::string& file : segment.list_files()) {
            listed.insert(file);
        }
    }
    for (const std::filesystem::path& file : folder_files(folder)) {
        if (!listed.contains(file)) {
            die(fmt::format("round {}: {} is left in the folder, and meta.json does not list it",
                            round, file.string()));
        }
    }
}

int run_parent(const std::filesystem::path& self, size_t rounds, uint64_t seed) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrix-crash-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        die("cannot create a temporary folder");
    }
    const std::filesystem::path folder = pattern;
    (void)or_die(Index::create_in_dir(folder, crash_schema()), "cannot create the index");
    std::mt19937_64 random(seed);
    Model model;
    Tally tally;
    for (size_t round = 0; round < rounds; ++round) {
        const size_t before = tally.commits_reported;
        run_round(self, folder, round, random, model, tally);
        if (before == tally.commits_reported) {
            ++tally.killed_before_first_commit;
        }
        if (model.in_flight) {
            ++tally.killed_in_commit;
        }
        check_index(folder, round, model, tally);
        ++tally.rounds;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::printf(
        "crash_consistency (seed %llu): %zu rounds, %zu commits reported, %zu kills before the "
        "child's first commit, %zu kills inside a commit (%zu of them had reached the disk), "
        "%zu files collected after kills, %zu temporary files removed, %zu documents at the "
        "end\n",
        static_cast<unsigned long long>(seed), tally.rounds, tally.commits_reported,
        tally.killed_before_first_commit, tally.killed_in_commit, tally.in_flight_on_disk,
        tally.files_collected, tally.temporaries_left, model.ids.size());
    return 0;
}

uint64_t parse_number(const char* text) {
    uint64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end) {
        die(fmt::format("not a number: {}", text));
    }
    return value;
}

int run(int argc, char** argv) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    if (argc == 6 && std::string_view(argv[1]) == "--child") {
        run_child(argv[2], static_cast<int>(parse_number(argv[3])), parse_number(argv[4]),
                  parse_number(argv[5]));
    }
    if (argc > 3) {
        die("usage: crash_consistency [ROUNDS [SEED]]");
    }
    const size_t rounds = argc > 1 ? parse_number(argv[1]) : 200;
    const uint64_t seed = argc > 2 ? parse_number(argv[2]) : std::random_device{}();
    return run_parent(self, rounds, seed);
}

}  // namespace
}  // namespace quarrix::crash

int main(int argc, char** argv) {
    try {
        return quarrix::crash::run(argc, argv);
    } catch (...) {
        // A panic, or a filesystem exception of the harness: either fails the run.
        std::fprintf(stderr, "crash_consistency: %s\n",
                     quarrix::describe_current_exception().c_str());
        return 1;
    }
}
