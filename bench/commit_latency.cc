// Latency of small durable commits on a large names index, as the application's walk makes
// them: a names index of generated paths (a path text field and two keyword fields) is built
// once, then each round adds a batch of names in a new folder, commits, reloads the reader and
// counts the batch by its folder. Quarrix, SQLite FTS5 (WAL, synchronous=FULL) and Lucene 8
// (IndexWriter.commit, DirectoryReader.openIfChanged; built when a JDK and liblucene8-java are
// there) run side by side on the same rows (SQLite and Lucene differ only in the folder tag),
// with the fsync floor of the disk under them: write, fsync, rename and fsync the folder of one
// small file.
//   commit_latency [--docs N] [--rounds N] [--folder DIR] [--engines quarrix,sqlite,lucene]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include "engine/collector/count_collector.h"
#include "engine/indexer/index_writer.h"
#include "engine/query/term_query.h"
#include "engine/reader/index_reader.h"

#include "bench/child_process.h"
#include "bench/generated_names.h"
#include "bench/options.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::Name;
using bench::NAME_PARENT;
using bench::NameSource;
// Shared by the engines that take a memory budget: Quarrix gets it as it is, and Lucene gets it
// divided by 1,000,000, which is 256.
constexpr uint64_t WRITER_BUDGET = 256'000'000;
constexpr std::array<size_t, 2> BATCHES = {100, 500};
// Only Quarrix varies its threads, which with the two batch sizes gives four runs. The SQLite
// report passes a fixed 1.
constexpr std::array<size_t, 2> WORKER_THREADS = {1, 4};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

// Takes a copy because it sorts, so the caller's values keep the order of their rounds. No values
// give zeros.
Percentiles percentiles(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    // The index is q times the count, cut down: 200 values give 100 for p50 and 198 for p99, and a
    // single value gives 0 for both. The min would hold the index at the last value if q reached
    // 1.
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
    };
    return {at(0.5), at(0.99)};
}

// Every round's batch lives in a folder of its own, which counts it.
std::vector<Name> batch_names(NameSource& source, size_t size, const std::string& tag) {
    // The tag must be new for each round within one index. The rounds check that a folder counts
    // exactly one batch, and a second batch in the same folder would double the count.
    const std::string parent = source.folder() + "/" + tag;
    std::vector<Name> names;
    names.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        names.push_back(source.name_in(parent));
    }
    return names;
}

// One value per round in each list. An engine leaves a list empty, or segments at 0, when it has
// no such figure, and print_rounds then leaves out that line.
struct Rounds {
    std::vector<double> commit;
    std::vector<double> reload;
    std::vector<double> both;
    std::vector<double> unchanged_reload;
    size_t segments = 0;
};

void print_rounds(std::string_view engine, size_t threads, size_t batch, const Rounds& rounds) {
    const auto line = [&](std::string_view what, const std::vector<double>& values) {
        if (values.empty()) {
            return;
        }
        const Percentiles p = percentiles(values);
        fmt::print("{:8} threads {} batch {:3}  {:22} p50 {:8.3f} ms  p99 {:8.3f} ms\n", engine,
                   threads, batch, what, p.p50, p.p99);
    };
    line("commit", rounds.commit);
    line("reload", rounds.reload);
    line("commit + reload", rounds.both);
    line("reload, nothing new", rounds.unchanged_reload);
    if (rounds.segments > 0) {
        fmt::print("{:8} threads {} batch {:3}  segments at the end: {}\n", engine, threads, batch,
                   rounds.segments);
    }
}

// --- Quarrix ---------------------------------------------------------------------------------

Rounds quarrix_rounds(const quarrix::Index& index,
                      const quarrix::IndexReader& reader,
                      size_t threads,
                      size_t batch,
                      size_t count) {
    // The writer is made once per combination of threads and batch, outside the timed part. The
    // index is shared, so later combinations start on a larger one: 200 rounds of the four add
    // 240,000 names in total.
    quarrix::IndexWriter writer =
        quarrix::writer_with_num_threads(index, threads, WRITER_BUDGET).value();
    // The four combinations give four different numbers, 1100, 1500, 4100 and 4500, so none of
    // them starts its source like another.
    NameSource source(1000 * threads + batch);
    Rounds rounds;
    for (size_t round = 0; round < count; ++round) {
        // For example q3t4b100 for round 3, four threads and batches of 100. Threads and batch are
        // part of the tag because the four combinations write to one index.
        const std::string tag = fmt::format("q{}t{}b{}", round, threads, batch);
        const std::vector<Name> names = batch_names(source, batch, tag);
        // The names are made before the clock starts. The commit figure then covers turning them
        // into documents, adding them and committing.
        const Clock::time_point start = Clock::now();
        for (const Name& name : names) {
            (void)writer.add_document(bench::to_document(name)).value();
        }
        (void)writer.commit().value();
        rounds.commit.push_back(ms_since(start));
        // The reader is set to manual reload, so this call is what brings the new commit into
        // view. It is timed on its own, while the sum below runs from the first add.
        const Clock::time_point reload_start = Clock::now();
        reader.reload().value();
        rounds.reload.push_back(ms_since(reload_start));
        rounds.both.push_back(ms_since(start));
        // This loop commits nothing between the two reloads, so the second one measures the cost
        // of finding that there is nothing new.
        const Clock::time_point unchanged_start = Clock::now();
        reader.reload().value();
        rounds.unchanged_reload.push_back(ms_since(unchanged_start));

        // The count runs outside the timed parts. It proves that the reload really showed the
        // batch, since the folder is new in this round and must hold exactly batch names.
        const quarrix::TermQuery query(quarrix::Term::from_field_text(NAME_PARENT, names[0].parent),
                                       quarrix::IndexRecordOption::Basic);
        const uint64_t found = reader.searcher()->search(query, quarrix::Count()).value();
        // A wrong count ends the whole run, because a latency for a commit that cannot be read
        // back would mean nothing.
        if (found != batch) {
            fmt::print(stderr, "quarrix: round {} counted {} of {}\n", round, found, batch);
            std::exit(1);
        }
    }
    rounds.segments = reader.searcher()->segment_readers().size();
    return rounds;
}

void run_quarrix(const std::filesystem::path& folder,
                 const std::vector<Name>& names,
                 size_t rounds) {
    std::filesystem::create_directories(folder);
    const quarrix::Index index =
        quarrix::Index::create_in_dir(folder, bench::names_schema()).value();
    {
        // The block ends the bulk writer before quarrix_rounds makes its own writers on the same
        // index. The load time is printed inside it, so it includes making the writer but not
        // destroying it.
        const Clock::time_point start = Clock::now();
        quarrix::IndexWriter writer =
            quarrix::writer_with_num_threads(index, 4, WRITER_BUDGET).value();
        for (const Name& name : names) {
            (void)writer.add_document(bench::to_document(name)).value();
        }
        (void)writer.commit().value();
        fmt::print("quarrix  bulk load of {} names: {:.2f} s\n", names.size(),
                   ms_since(start) / 1000);
    }
    // One reader serves the four combinations. With manual reload it is not refreshed behind the
    // timed calls, which would make the measured reload look cheaper than it is.
    const quarrix::IndexReader reader =
        index.reader_builder()
            .with_reload_mode(quarrix::ReaderReloadMode::ManualReload)
            .try_into()
            .value();
    for (const size_t threads : WORKER_THREADS) {
        for (const size_t batch : BATCHES) {
            print_rounds("quarrix", threads, batch,
                         quarrix_rounds(index, reader, threads, batch, rounds));
        }
    }
}

// --- SQLite FTS5 -----------------------------------------------------------------------------

void check(sqlite3* db, int rc, std::string_view what) {
    // Three codes count as success because the callers differ: exec and prepare answer SQLITE_OK,
    // while a step answers SQLITE_ROW with a row and SQLITE_DONE at its end.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fmt::print(stderr, "sqlite: {}: {}\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void exec(sqlite3* db, const char* sql) {
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

// Owns one prepared statement and borrows its connection. It must be destroyed before the
// connection is closed, since sqlite3_close refuses while statements are open. Copying is deleted
// because two owners would finalize the same statement.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        check(db, sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr), sql);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(statement_); }

    // SQLITE_STATIC makes SQLite keep the pointers and copy nothing, so the name must live until
    // the step is done. The pointers stay bound after the call, but the next insert binds new ones
    // before it steps.
    void insert(const Name& name) {
        sqlite3_bind_text(statement_, 1, name.path.data(), static_cast<int>(name.path.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(statement_, 2, name.ext.data(), static_cast<int>(name.ext.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(statement_, 3, name.parent.data(), static_cast<int>(name.parent.size()),
                          SQLITE_STATIC);
        check(db_, sqlite3_step(statement_), "insert");
        // A statement that has been stepped must be reset before it can be bound again, so without
        // this the next insert could not set its values.
        sqlite3_reset(statement_);
    }

    // The statement must be a count(*) query with one parameter. Such a query gives one row even
    // when nothing matches, so the column can be read without looking at the step's code.
    int64_t count(const std::string& match) {
        sqlite3_bind_text(statement_, 1, match.data(), static_cast<int>(match.size()),
                          SQLITE_STATIC);
        check(db_, sqlite3_step(statement_), "count");
        const int64_t n = sqlite3_column_int64(statement_, 0);
        // The reset also ends the read transaction on this connection. In WAL mode an open one
        // would stay on its old snapshot, and the next count would miss the newer commit.
        sqlite3_reset(statement_);
        return n;
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

sqlite3* open_database(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        fmt::print(stderr, "sqlite: cannot open {}\n", file.string());
        std::exit(1);
    }
    // WAL lets the second connection read while the first one writes. The mode is stored in the
    // database file.
    exec(db, "PRAGMA journal_mode=WAL");
    // With FULL the log is synced at each commit, which makes the commit durable and comparable
    // with the other engines. The setting belongs to the connection, not the file, so it is made
    // on each open.
    exec(db, "PRAGMA synchronous=FULL");
    return db;
}

// The keyword columns hold the value as one token (the FTS5 query quotes it), as the raw
// tokenizer does; the batch is counted by a match on its folder's own last component.
void run_sqlite(const std::filesystem::path& folder,
                const std::vector<Name>& names,
                size_t rounds) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "names.db";
    sqlite3* db = open_database(file);
    exec(db, "CREATE VIRTUAL TABLE names USING fts5(path, ext, parent)");
    {
        const Clock::time_point start = Clock::now();
        Statement insert(db, "INSERT INTO names(path, ext, parent) VALUES (?, ?, ?)");
        // One transaction around the load means one commit for all the names instead of one for
        // each row.
        exec(db, "BEGIN");
        for (const Name& name : names) {
            insert.insert(name);
        }
        exec(db, "COMMIT");
        fmt::print("sqlite   bulk load of {} names: {:.2f} s\n", names.size(),
                   ms_since(start) / 1000);
    }
    sqlite3* reader = open_database(file);
    for (const size_t batch : BATCHES) {
        NameSource source(batch);
        // The two statements live for one batch size and are finalized at the end of the loop
        // body, so none is open when the connections are closed below.
        Statement insert(db, "INSERT INTO names(path, ext, parent) VALUES (?, ?, ?)");
        Statement count(reader, "SELECT count(*) FROM names WHERE names MATCH ?");
        Rounds result;
        for (size_t round = 0; round < rounds; ++round) {
            const std::string tag = fmt::format("s{}b{}", round, batch);
            const std::vector<Name> batch_rows = batch_names(source, batch, tag);
            const Clock::time_point start = Clock::now();
            // The explicit transaction makes the batch one durable commit. Without it each insert
            // would commit and sync by itself, and the figure would be that of batch commits.
            exec(db, "BEGIN");
            for (const Name& name : batch_rows) {
                insert.insert(name);
            }
            exec(db, "COMMIT");
            result.commit.push_back(ms_since(start));
            const Clock::time_point read_start = Clock::now();
            // For round 3 of size 100 this asks for parent: "s3b100". The default FTS5 tokenizer
            // splits a path at its slashes, and a tag of only letters and digits stays one token,
            // so it matches just the rows of that folder.
            const int64_t found = count.count(fmt::format("parent: \"{}\"", tag));
            // This list holds the time of the count itself, where Quarrix has its reload time, so
            // the two reload lines measure different steps.
            result.reload.push_back(ms_since(read_start));
            result.both.push_back(ms_since(start));
            if (found != static_cast<int64_t>(batch)) {
                fmt::print(stderr, "sqlite: round {} counted {} of {}\n", round, found, batch);
                std::exit(1);
            }
        }
        fmt::print(
            "sqlite   (reload below: the count on a second connection, which sees the "
            "commit with no reload)\n");
        print_rounds("sqlite", 1, batch, result);
    }
    sqlite3_close(reader);
    sqlite3_close(db);
}

// --- Lucene 8 ------------------------------------------------------------------------------

#ifdef LUCENE_CLASSPATH
void write_names(const std::filesystem::path& file, const std::vector<Name>& names) {
    // One row per line with tabs between path, ext and parent. The format has no escaping, so a
    // name must hold no tab or line break.
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) {
        fmt::print(stderr, "lucene: cannot write {}\n", file.string());
        std::exit(1);
    }
    for (const Name& name : names) {
        fmt::print(out, "{}\t{}\t{}\n", name.path, name.ext, name.parent);
    }
    std::fclose(out);
}

// The rows go to the Java program through files; it prints its own report lines.
void run_lucene(const std::filesystem::path& folder,
                const std::vector<Name>& names,
                size_t rounds) {
    std::filesystem::create_directories(folder / "index");
    write_names(folder / "bulk.tsv", names);
    // The batches are laid end to end in one file, by size and then by round. With 200 rounds that
    // is 20,000 rows in batches of 100, then 100,000 in batches of 500. The sizes and rounds
    // passed below are what marks where a batch ends.
    std::vector<Name> batches;
    std::string sizes;
    for (const size_t batch : BATCHES) {
        NameSource source(batch);
        for (size_t round = 0; round < rounds; ++round) {
            const std::vector<Name> rows =
                batch_names(source, batch, fmt::format("l{}b{}", round, batch));
            batches.insert(batches.end(), rows.begin(), rows.end());
        }
        // Joins the sizes with commas and none in front, which gives "100,500".
        sizes += (sizes.empty() ? "" : ",") + std::to_string(batch);
    }
    write_names(folder / "batches.tsv", batches);
    // Equal -Xms and -Xmx give the heap its full size from the start, so it does not grow during
    // the timed commits.
    const std::vector<std::string> arguments = {
        LUCENE_JAVA,      "-Xms2g",
        "-Xmx2g",         "-cp",
        LUCENE_CLASSPATH, "CommitLatencyLucene",
        "--bulk",         folder / "bulk.tsv",
        "--batches",      folder / "batches.tsv",
        "--batch-sizes",  sizes,
        "--rounds",       std::to_string(rounds),
        "--index",        folder / "index",
        "--ram-mb",       std::to_string(WRITER_BUDGET / 1'000'000)};
    // The pointers lead into the strings of arguments, which therefore must stay alive and
    // unchanged until the child has started. execv does not write to them, so casting away const
    // is allowed.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    const bool done = bench::run_in_child([&] {
        ::execv(argv[0], argv.data());
        // Reached only when execv fails, since on success it does not return. _Exit ends the child
        // without flushing output buffers inherited from the parent, which could otherwise print
        // the same lines twice.
        std::_Exit(127);
    });
    if (!done) {
        fmt::print(stderr, "lucene: the Java side failed\n");
        std::exit(1);
    }
}
#else
// Has the same parameters as the built form, so main calls it without a condition of its own.
void run_lucene(const std::filesystem::path&, const std::vector<Name>&, size_t) {
    fmt::print("lucene   not built: no JDK or liblucene8-java here (bench/peers/setup)\n");
}
#endif

// --- The disk --------------------------------------------------------------------------------

void run_fsync_floor(const std::filesystem::path& folder, size_t rounds) {
    std::filesystem::create_directories(folder);
    // Kept open for all rounds. Syncing this descriptor is what makes a rename in the folder
    // durable, because syncing the file covers its contents and not its name.
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string bytes(200, 'x');
    std::vector<double> file_sync;
    std::vector<double> replace;
    for (size_t round = 0; round < rounds; ++round) {
        // A new name each round makes the open create a file instead of reusing one. The rename
        // then puts it over target, so the temporary files do not pile up.
        const std::filesystem::path temporary = folder / fmt::format(".tmp{}", round);
        const Clock::time_point start = Clock::now();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) < 0 || ::fsync(fd) != 0) {
            fmt::print(stderr, "fsync floor: cannot write {}\n", temporary.string());
            std::exit(1);
        }
        // Covers creating, writing and syncing the file. The second figure runs from the same
        // start, so it includes this one and adds the close, the rename and the folder's sync.
        file_sync.push_back(ms_since(start));
        ::close(fd);
        (void)std::rename(temporary.c_str(), (folder / "target").c_str());
        (void)::fsync(folder_fd);
        replace.push_back(ms_since(start));
    }
    ::close(folder_fd);
    const Percentiles file = percentiles(file_sync);
    const Percentiles whole = percentiles(replace);
    fmt::print("disk     fsync of a small new file          p50 {:8.3f} ms  p99 {:8.3f} ms\n",
               file.p50, file.p99);
    fmt::print("disk     write, fsync, rename, fsync folder p50 {:8.3f} ms  p99 {:8.3f} ms\n",
               whole.p50, whole.p99);
}

}  // namespace

int main(int argc, char** argv) {
    using bench::option;
    const size_t docs =
        std::strtoull(option(argc, argv, "--docs").value_or("1000000").c_str(), nullptr, 10);
    const size_t rounds =
        std::strtoull(option(argc, argv, "--rounds").value_or("200").c_str(), nullptr, 10);
    // Names are looked for anywhere in the text, so the separator does not matter. The engines run
    // in the fixed order below, whatever order is given.
    const std::string engines = option(argc, argv, "--engines").value_or("quarrix,sqlite,lucene");
    std::filesystem::path folder;
    if (const std::optional<std::string> given = option(argc, argv, "--folder")) {
        folder = *given;
    } else {
        // The default folder lies in the current directory, so that directory's disk is the one
        // measured. mkdtemp fills in the X letters in place.
        std::string pattern = (std::filesystem::current_path() / "commit-latency-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            fmt::print(stderr, "cannot create a folder here\n");
            return 1;
        }
        folder = pattern;
    }
    const std::vector<Name> names = bench::generate_names(docs);
    fmt::print("{} names, {} rounds per figure, in {}\n", names.size(), rounds, folder.string());
    run_fsync_floor(folder / "disk", rounds);
    if (engines.find("quarrix") != std::string::npos) {
        run_quarrix(folder / "quarrix", names, rounds);
    }
    if (engines.find("sqlite") != std::string::npos) {
        run_sqlite(folder / "sqlite", names, rounds);
    }
    if (engines.find("lucene") != std::string::npos) {
        run_lucene(folder / "lucene", names, rounds);
    }
    // The floor is measured again after the engines. Comparing it with the first run shows whether
    // the disk itself became slower or faster in between.
    run_fsync_floor(folder / "disk", rounds);
    std::error_code ignored;
    // A failed check leaves through std::exit and does not get here, so the folder of such a run
    // stays on disk.
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
