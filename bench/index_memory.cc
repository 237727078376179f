// Resident memory of a bulk build against the writer's budget: four worker threads and a
// 256 MB budget, as the application runs them, fed by four producers that generate their
// documents on the fly (so that the corpus itself holds no memory). Two corpora: the names
// index of generated desktop paths, and text documents of Zipf-distributed words. Each build
// runs in a child process of its own, so that its peak is its own. Besides the peak resident
// set (getrusage), a sampler prints the peaks of the anonymous and the file-backed resident
// pages and of the heap in use, which tell where the memory goes.
//   index_memory [--names N, default 1000000] [--texts N, default 200000]
//                [--threads N, default 4] [--budget BYTES, default 256000000]
//                [--trace 1: the figures every 250 ms]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/indexer/index_writer.h"

#include "bench/child_process.h"
#include "bench/generated_names.h"
#include "bench/index_folder.h"
#include "bench/options.h"
#include "bench/zipf_words.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t PRODUCERS = 4;
constexpr size_t TEXT_VOCABULARY = 200'000;
constexpr size_t WORDS_PER_TEXT = 300;

struct Sample {
    double resident_mb = 0;
    double anonymous_mb = 0;
    double file_backed_mb = 0;
    double heap_mb = 0;
};

Sample sample_now() {
    static const double page_mb = static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
    Sample sample;
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    uint64_t shared = 0;
    statm >> size >> resident >> shared;
    sample.resident_mb = static_cast<double>(resident) * page_mb;
    sample.file_backed_mb = static_cast<double>(shared) * page_mb;
    sample.anonymous_mb = static_cast<double>(resident - std::min(resident, shared)) * page_mb;
    const struct mallinfo2 heap = ::mallinfo2();
    sample.heap_mb = static_cast<double>(heap.uordblks + heap.hblkhd) / 1e6;
    return sample;
}

// Keeps the largest of each figure, sampled every 2 ms until stopped; with `trace`, prints
// the figures every 250 ms as well.
class Sampler {
  public:
    explicit Sampler(bool trace)
        : thread_([this, trace](std::stop_token stop) {
              const Clock::time_point start = Clock::now();
              for (size_t n = 0; !stop.stop_requested(); ++n) {
                  const Sample now = sample_now();
                  if (trace && n % 125 == 0) {
                      fmt::print(
                          "  {:6.2f} s  resident {:4.0f}  anonymous {:4.0f}  file {:4.0f}  "
                          "heap {:4.0f} MB\n",
                          std::chrono::duration<double>(Clock::now() - start).count(),
                          now.resident_mb, now.anonymous_mb, now.file_backed_mb, now.heap_mb);
                  }
                  peak_.resident_mb = std::max(peak_.resident_mb, now.resident_mb);
                  peak_.anonymous_mb = std::max(peak_.anonymous_mb, now.anonymous_mb);
                  peak_.file_backed_mb = std::max(peak_.file_backed_mb, now.file_backed_mb);
                  peak_.heap_mb = std::max(peak_.heap_mb, now.heap_mb);
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}

    Sample stop() {
        thread_.request_stop();
        thread_.join();
        return peak_;
    }

  private:
    Sample peak_;
    std::jthread thread_;
};

double peak_rss_mb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
}

// Documents p, p + PRODUCERS, p + 2 × PRODUCERS, … of a corpus, made one at a time.
using MakeDocument = std::function<quarrix::Document()>;
using Producer = std::function<MakeDocument(size_t p)>;

Producer names_producer() {
    return [](size_t p) {
        auto source = std::make_shared<bench::NameSource>(p + 1);
        auto parent = std::make_shared<std::string>(source->folder());
        auto left = std::make_shared<size_t>(0);
        auto made = std::make_shared<size_t>(0);
        // About 20 names per folder, as in the names the commit bench loads.
        return [=]() {
            if (*left == 0) {
                *parent = source->folder();
                *left = 1 + (*made * 7919) % 40;
            }
            --*left;
            ++*made;
            return bench::to_document(source->name_in(*parent));
        };
    };
}

Producer text_producer() {
    auto zipf = std::make_shared<bench::Zipf>(TEXT_VOCABULARY);
    return [zipf](size_t p) {
        auto rng = std::make_shared<std::mt19937_64>(p + 1);
        auto number = std::make_shared<uint64_t>(p);
        return [=]() {
            std::string body;
            for (size_t i = 0; i < WORDS_PER_TEXT; ++i) {
                if (i > 0) {
                    body.push_back(' ');
                }
                body += bench::word(zipf->draw(*rng));
            }
            quarrix::Document doc;
            doc.add_field_value(quarrix::Field(0), quarrix::Value::str(std::move(body)));
            doc.add_field_value(quarrix::Field(1), quarrix::Value::str(fmt::format(
                                                       "/Users/alex/Documents/{}.txt", *number)));
            *number += PRODUCERS;
            return doc;
        };
    };
}

void build(std::string_view corpus,
           const quarrix::Schema& schema,
           const Producer& producer,
           size_t docs,
           size_t threads,
           size_t budget,
           bool trace) {
    std::string pattern = (std::filesystem::temp_directory_path() / "index-memory-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        fmt::print(stderr, "cannot create a temporary folder\n");
        std::exit(1);
    }
    const std::filesystem::path folder(pattern);
    const double before_mb = sample_now().resident_mb;
    Sampler sampler(trace);
    const Clock::time_point start = Clock::now();
    {
        const quarrix::Index index = quarrix::Index::create_in_dir(folder, schema).value();
        quarrix::IndexWriter writer =
            quarrix::writer_with_num_threads(index, threads, budget).value();
        std::vector<std::jthread> producers;
        for (size_t p = 0; p < PRODUCERS; ++p) {
            producers.emplace_back([&, p] {
                MakeDocument make = producer(p);
                for (size_t i = p; i < docs; i += PRODUCERS) {
                    (void)writer.add_document(make()).value();
                }
            });
        }
        producers.clear();
        (void)writer.commit().value();
        std::move(writer).wait_merging_threads().value();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Sample peak = sampler.stop();
    const double peak_mb = peak_rss_mb();
    const double budget_mb = static_cast<double>(budget) / 1e6;
    fmt::print(
        "{:6} {} documents, {} threads, budget {:.0f} MB: {:.1f} s, {} segments, {:.0f} MB\n",
        corpus, docs, threads, budget_mb, seconds, bench::count_segments(folder),
        static_cast<double>(bench::folder_size(folder)) / 1e6);
    fmt::print("{:6} peak resident {:.0f} MB = {:.2f} x budget (before the build {:.0f} MB)\n",
               corpus, peak_mb, peak_mb / budget_mb, before_mb);
    fmt::print(
        "{:6} sampled peaks: anonymous {:.0f} MB, file-backed {:.0f} MB, heap in use {:.0f} MB\n",
        corpus, peak.anonymous_mb, peak.file_backed_mb, peak.heap_mb);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A child per build keeps one build's peak out of the next one's figures.
void in_child(const std::function<void()>& run) {
    if (!bench::run_in_child(run)) {
        fmt::print(stderr, "the build failed\n");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using bench::number_option;
    using bench::option;
    const size_t names = number_option(argc, argv, "--names", 1'000'000);
    const size_t texts = number_option(argc, argv, "--texts", 200'000);
    const size_t threads = number_option(argc, argv, "--threads", 4);
    const size_t budget = number_option(argc, argv, "--budget", 256'000'000);
    const bool trace = option(argc, argv, "--trace").value_or("0") == "1";
    if (names > 0) {
        in_child([&] {
            build("names", bench::names_schema(), names_producer(), names, threads, budget, trace);
        });
    }
    if (texts > 0) {
        in_child([&] {
            build("text", bench::body_and_path_schema(), text_producer(), texts, threads, budget,
                  trace);
        });
    }
    return 0;
}
