// Prints how long the packed pages take to answer what the search page loads at start: its
// document and every script and style sheet the document names, each resolved and decoded.
#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/assets/asset_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Collects the quoted src and href values that begin with "/", in document order and with
// duplicates kept. From src="/a.js" the capture group yields /a.js, while a relative href="b.css"
// does not match.
std::vector<std::string> referenced_files(const std::string& document) {
    std::vector<std::string> paths;
    const std::regex reference(R"re((?:src|href)="(/[^"]+)")re");
    // The iterator keeps a pointer to the regex and iterators into the document, so both must
    // outlive the loop.
    for (auto it = std::sregex_iterator(document.begin(), document.end(), reference);
         it != std::sregex_iterator(); ++it) {
        paths.push_back((*it)[1]);
    }
    return paths;
}

}  // namespace

int main() {
    using namespace vorlix::assets;
    const AssetTable& table = embedded_assets();
    // Resolved ahead of the timed rounds because its body supplies the other paths, so /search has
    // already been resolved once when round 0 starts.
    const auto document = resolve(table, "/search");
    if (!document) {
        fmt::print("no /search document\n");
        return 1;
    }
    std::vector<std::string> paths = {"/search"};
    for (const std::string& path : referenced_files(document->body)) {
        paths.push_back(path);
    }
    constexpr int ROUNDS = 50;
    std::vector<double> totals;
    size_t stored = 0;
    size_t decoded = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const auto start = Clock::now();
        size_t bytes = 0;
        for (const std::string& path : paths) {
            const auto asset = resolve(table, path);
            // A path that does not resolve adds 0 bytes and the round goes on, so its failed
            // lookup is still timed.
            bytes += asset ? asset->body.size() : 0;
        }
        totals.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        decoded = bytes;
    }
    for (const std::string& path : paths) {
        const auto asset = resolve(table, path);
        // The table is searched by the key that resolve settled on, not by the requested path.
        const AssetEntry* entry = asset ? table.find(asset->key) : nullptr;
        stored += entry ? entry->stored_size : 0;
        fmt::print("{:<40} {:>9} bytes decoded from {:>8}\n", path, asset ? asset->body.size() : 0,
                   entry ? entry->stored_size : 0);
    }
    // Has to be read before the sort, which moves round 0 away from the front.
    const double first = totals.front();
    std::sort(totals.begin(), totals.end());
    fmt::print("/search and its {} files: {} bytes from {} stored\n", paths.size() - 1, decoded,
               stored);
    // With 50 sorted rounds the median is element 25, the upper of the two middle values.
    fmt::print(
        "decode time over {} rounds: first {:.3f} ms, median {:.3f} ms, worst {:.3f} ms "
        "(goal 20 ms)\n",
        ROUNDS, first, totals[ROUNDS / 2], totals.back());
    return 0;
}
