// Time from a command call to its reply through the command handler: a settings getter, and a
// search reply of 300 rows in the shape of a paginated search result. Prints p50 and p99 of
// each. HOME is a new temporary folder, so the settings are the defaults.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/ui/command_handler.h"
#include "src/ui/command_runtime.h"
#include "src/ui/command_table.h"

#include "bench/bench_app.h"

namespace {

using namespace vorlix::ui;
using Clock = std::chrono::steady_clock;

// The reply shape of a keyword search: rows of file metadata and the query's tokens.
struct Row {
    std::string abs_path;
    std::string name;
    uint64_t created_at;
    uint64_t mod_at;
    uint64_t size;
    bool is_dir;
    std::optional<std::string> content_snippet;
};

struct Page {
    uint64_t page_no;
    uint64_t page_size;
    uint64_t total;
    std::vector<Row> rows;
    std::string tokenized;
};

void write_json(JsonWriter& writer, const Row& row) {
    writer.begin_object();
    writer.field("abs_path", row.abs_path);
    writer.field("name", row.name);
    writer.field("created_at", row.created_at);
    writer.field("mod_at", row.mod_at);
    writer.field("size", row.size);
    writer.field("is_dir", row.is_dir);
    writer.field("content_snippet", row.content_snippet);
    writer.end_object();
}

void write_json(JsonWriter& writer, const Page& page) {
    writer.begin_object();
    writer.field("page_no", page.page_no);
    writer.field("page_size", page.page_size);
    writer.field("total", page.total);
    writer.field("rows", page.rows);
    writer.field("tokenized", page.tokenized);
    writer.end_object();
}

Page make_page() {
    Page page{1, 300, 300, {}, "report 报告 報告"};
    for (uint64_t i = 0; i < 300; ++i) {
        std::string name = fmt::format("quarterly report {} 季度报告.pdf", i);
        page.rows.push_back(Row{
            .abs_path = fmt::format("/Users/ann/Documents/projects/finance/2025/{}", name),
            .name = name,
            .created_at = 1735689600 + i,
            .mod_at = 1740000000 + i,
            .size = 18000 + 97 * i,
            .is_dir = false,
            .content_snippet = i % 3 == 0 ? std::optional<std::string>(
                                                "…the quarterly report shows revenue of 报告…")
                                          : std::nullopt,
        });
    }
    return page;
}

const Page PAGE = make_page();

Page search_page() {
    return PAGE;
}

// One call at a time, as a page waiting on its reply makes them; microseconds per call.
std::vector<double> measure(CommandHandler& handler, const std::string& name, int calls) {
    std::vector<double> micros;
    micros.reserve(calls);
    std::mutex mutex;
    std::condition_variable replied;
    for (int i = 0; i < calls; ++i) {
        bool done = false;
        size_t bytes = 0;
        const Clock::time_point start = Clock::now();
        handler.handle(
            CommandCall{name, CallArgs(nlohmann::json::object()), [&](CommandReply reply) {
                            std::lock_guard lock(mutex);
                            bytes = reply.json.size();
                            done = true;
                            replied.notify_one();
                        }});
        {
            std::unique_lock lock(mutex);
            replied.wait(lock, [&] { return done; });
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (bytes == 0) {
            fmt::print("empty reply\n");
        }
    }
    return micros;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// The data folder below a new temporary HOME, so that the settings file can be written.
void use_temporary_home() {
    std::string home = std::filesystem::temp_directory_path() / "vorlix-bench-XXXXXX";
    if (mkdtemp(home.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    setenv("HOME", home.c_str(), 1);
    std::filesystem::create_directories(home + "/Library/Application Support/com.vorlix");
}

}  // namespace

int main() {
    use_temporary_home();
    std::vector<CommandEntry> table(command_table().begin(), command_table().end());
    std::erase_if(table,
                  [](const CommandEntry& entry) { return entry.name == "search_local_paginated"; });
    // The search body is not the point here: a fixed page of rows stands in for the store.
    table.push_back(command("search_local_paginated", &search_page, {}));
    bench::BenchApp app;
    CommandRuntime runtime;
    CommandHandler handler(table, runtime, app);

    fmt::print("command_bench: call to reply, {} runtime workers\n", runtime.num_threads());
    fmt::print("{:<36} {:>8} {:>10} {:>10}\n", "command", "calls", "p50 us", "p99 us");
    const std::pair<std::string, int> cases[] = {{"get_theme", 20000},
                                                 {"search_local_paginated", 3000}};
    for (const auto& [name, calls] : cases) {
        measure(handler, name, calls / 10);  // warm-up
        std::vector<double> micros = measure(handler, name, calls);
        fmt::print("{:<36} {:>8} {:>10.1f} {:>10.1f}\n",
                   name == "get_theme" ? name : name + " (300 rows)", calls,
                   percentile(micros, 0.50), percentile(micros, 0.99));
    }
}
