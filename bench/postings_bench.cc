// Postings throughput on one term of 10 million documents: writing it, walking every document
// with its frequency (and with frequencies stepped over), and seeking through it with random
// targets, few or many documents apart. Prints one line per figure.
#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "engine/postings/postings_serializer.h"
#include "engine/postings/segment_postings.h"

namespace {

using namespace quarrix;
using Clock = std::chrono::steady_clock;

constexpr size_t NUM_DOCS = 10'000'000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ids with gaps of 1 to 8 and mostly small frequencies, as a frequent word has them.
std::vector<std::pair<DocId, uint32_t>> make_postings() {
    // The fixed seed gives the same postings on every run, which keeps the checksums comparable.
    std::mt19937 random(3);
    std::vector<std::pair<DocId, uint32_t>> postings;
    postings.reserve(NUM_DOCS);
    DocId doc = 0;
    for (size_t i = 0; i < NUM_DOCS; ++i) {
        // The remainder is 0 to 7, so ids rise strictly, by 4.5 on average, and the last is near
        // 45 million.
        doc += 1 + random() % 8;
        // About one document in 16 draws a frequency of 1 to 40, the others 1 to 3.
        postings.emplace_back(doc, random() % 16 == 0 ? 1 + random() % 40 : 1 + random() % 3);
    }
    return postings;
}

// The first option is how the bytes were written and must match the one main gives the serializer;
// `requested` may ask for less, as the Basic walk does.
SegmentPostings open(const std::vector<uint8_t>& bytes, IndexRecordOption requested) {
    auto block = BlockSegmentPostings::open(NUM_DOCS, FileSlice::from_vec(bytes),
                                            IndexRecordOption::Freq, requested);
    return SegmentPostings(std::move(block).value());
}

void walk(const std::vector<uint8_t>& bytes, IndexRecordOption requested, const char* label) {
    SegmentPostings postings = open(bytes, requested);
    const Clock::time_point start = Clock::now();
    // Summing and printing what is read keeps the loop from being optimized away.
    uint64_t checksum = 0;
    size_t count = 0;
    for (DocId doc = postings.doc(); doc != TERMINATED_DOC; doc = postings.advance()) {
        checksum += doc + postings.term_freq();
        ++count;
    }
    const double seconds = seconds_since(start);
    fmt::print("{:30} {:8.1f} M documents/s  ({} documents, checksum {})\n", label,
               count / seconds / 1e6, count, checksum);
}

void seek(const std::vector<uint8_t>& bytes, DocId last_doc, uint32_t mean_gap) {
    std::mt19937 random(5);
    std::vector<DocId> targets;
    // The bound is tested before the step, so the last target lies just past last_doc and the
    // seeks cover the whole list.
    for (DocId target = 0; target <= last_doc;) {
        // Steps run from 1 to twice the mean: for a mean of 10 they are 1 to 20, 10.5 on average.
        // Targets therefore only move forward.
        target += 1 + random() % (2 * mean_gap);
        targets.push_back(target);
    }
    SegmentPostings postings = open(bytes, IndexRecordOption::Freq);
    const Clock::time_point start = Clock::now();
    uint64_t checksum = 0;
    for (const DocId target : targets) {
        checksum += postings.seek(target);
    }
    const double seconds = seconds_since(start);
    // Documents passed over: the whole term, since the targets run to its end.
    fmt::print(
        "seek, targets ~{:<7} ids apart {:8.1f} M documents/s  {:8.2f} M seeks/s  "
        "(checksum {})\n",
        mean_gap, NUM_DOCS / seconds / 1e6, targets.size() / seconds / 1e6, checksum);
}

}  // namespace

int main() {
    const auto postings = make_postings();
    VecWriter out;
    const Clock::time_point start = Clock::now();
    PostingsSerializer serializer(out, IndexRecordOption::Freq, std::nullopt, 0);
    // The document count is declared before any document is written, so it has to equal the number
    // of postings in the loop below.
    serializer.new_term(NUM_DOCS);
    for (const auto& [doc, term_freq] : postings) {
        serializer.write_doc(doc, term_freq);
    }
    // The term has to be closed before out.bytes() is read, and its cost belongs to the write
    // time.
    if (!serializer.close_term()) {
        fmt::print("write failed\n");
        return 1;
    }
    const double seconds = seconds_since(start);
    fmt::print("{:30} {:8.1f} M documents/s  ({:.1f} MB)\n", "write", NUM_DOCS / seconds / 1e6,
               out.bytes().size() / 1e6);

    walk(out.bytes(), IndexRecordOption::Freq, "decode, documents and freqs");
    walk(out.bytes(), IndexRecordOption::Basic, "decode, freqs stepped over");
    // Over some 45 million ids these gaps make about 4.3 million, 45 000 and 450 seeks.
    for (const uint32_t gap : {10u, 1'000u, 100'000u}) {
        seek(out.bytes(), postings.back().first, gap);
    }
    return 0;
}
