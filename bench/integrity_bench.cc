// What the integrity checks cost: reading a schema of many fields from its JSON, opening a
// segment (the CRCs of its `.del` and `.fieldnorm` files are compared on every open), and
// comparing every file's CRC as a merge does before it writes, beside the CRC throughput.
//   integrity_bench [documents, default 200000]
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <stdlib.h>

#include "engine/common/json.h"
#include "engine/core/segment_reader.h"
#include "engine/directory/footer.h"
#include "engine/indexer/index_writer.h"

#include "bench/index_folder.h"
#include "bench/zipf_words.h"

namespace {

using Clock = std::chrono::steady_clock;
using quarrix::Document;
using quarrix::Field;
using quarrix::Value;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds the JSON array by hand. In the format string a doubled brace stands for one literal
// brace, and the two single pairs take the separating comma and the field number. Two fields give
// f0 and f1 with one comma between them, and zero fields give an empty array.
std::string schema_text(size_t fields) {
    std::string text = "[";
    for (size_t i = 0; i < fields; ++i) {
        text += fmt::format(
            R"({}{{"name":"f{}","type":"text","options":{{"indexing":{{"record":"basic",)"
            R"("fieldnorms":false,"tokenizer":"raw"}},"stored":false}}}})",
            i == 0 ? "" : ",", i);
    }
    return text + "]";
}

// Needs no folder, since the text is generated and parsed in memory. The field count doubles from
// step to step, so a time per field that stays level means the cost grows in proportion to the
// schema.
void schema_loads() {
    for (const size_t fields : {12'500, 25'000, 50'000, 100'000}) {
        const std::string text = schema_text(fields);
        // The text already exists at this point, so the time covers both parsing it, with the
        // check for unique keys, and turning the JSON into a schema.
        const auto start = Clock::now();
        const auto json = quarrix::parse_json_unique_keys(text).value();
        const quarrix::Schema schema = quarrix::Schema::from_json(json).value();
        const double seconds = seconds_since(start);
        fmt::print(
            "schema of {:>7} fields ({:>5.1f} MB of JSON): read in {:.3f} s, {:.2f} us a field\n",
            schema.num_fields(), static_cast<double>(text.size()) / 1e6, seconds,
            seconds * 1e6 / static_cast<double>(fields));
    }
}

// segment_checks addresses these fields by number, body as 0 and name as 1, so the order of the
// two calls matters.
quarrix::Schema bench_schema() {
    quarrix::SchemaBuilder builder;
    builder.add_text_field(
        "body", quarrix::TextOptions{
                    quarrix::TextFieldIndexing{quarrix::IndexRecordOption::Position, true}, false});
    builder.add_text_field(
        "name", quarrix::TextOptions{
                    quarrix::TextFieldIndexing{quarrix::IndexRecordOption::Position, true}, true});
    return std::move(builder).build();
}

// Builds an index with one deletion, then times three things on the first segment: opening a
// reader, checking two small files by themselves, and checking all of its files.
void segment_checks(const std::filesystem::path& folder, size_t num_docs) {
    const bench::Zipf zipf(50'000);
    std::mt19937_64 rng(3);
    const quarrix::Index index = quarrix::Index::create_in_dir(folder, bench_schema()).value();
    {
        // The inner scope destroys the writer before any measurement starts. It uses a single
        // indexing thread and a budget of 512,000,000 bytes.
        quarrix::IndexWriter writer =
            quarrix::writer_with_num_threads(index, 1, 512'000'000).value();
        for (size_t i = 0; i < num_docs; ++i) {
            std::string body;
            for (size_t w = 0; w < 60; ++w) {
                body += bench::word(zipf.draw(rng)) + " ";
            }
            Document doc;
            doc.add_field_value(Field(0), Value::str(std::move(body)));
            doc.add_field_value(Field(1), Value::str(fmt::format("file{}.txt", i)));
            (void)writer.add_document(std::move(doc)).value();
        }
        // The deletion gives the segment a .del file, which the verified read of the Delete kind
        // further down expects to find. It has to come before the commit to be part of it.
        writer.delete_term(quarrix::Term::from_field_text(Field(1), "file7"));
        (void)writer.commit().value();
    }
    const std::vector<quarrix::SegmentMeta> metas = index.searchable_segment_metas().value();
    const quarrix::Segment segment(index, metas.front());
    fmt::print("segment of {} documents, {:.1f} MB; its .fieldnorm {:.2f} MB\n",
               metas.front().max_doc(), static_cast<double>(bench::folder_size(folder)) / 1e6,
               static_cast<double>(std::filesystem::file_size(
                   folder / metas.front().relative_path(quarrix::SegmentFileKind::FieldNorms))) /
                   1e6);
    // The two short measurements are repeated and reported as a mean over this many rounds, since
    // a single one would be too brief to be steady.
    constexpr int ROUNDS = 20;
    // Not const, because the same variable is restarted before each of the three measurements.
    auto start = Clock::now();
    for (int i = 0; i < ROUNDS; ++i) {
        (void)quarrix::SegmentReader::open(segment).value();
    }
    const double open_seconds = seconds_since(start) / ROUNDS;
    // Reads the same two files outside the reader. The share printed for them is therefore a
    // separate measurement set beside the open time, not a part timed inside it.
    start = Clock::now();
    for (int i = 0; i < ROUNDS; ++i) {
        (void)segment.open_read_verified(quarrix::SegmentFileKind::FieldNorms).value();
        (void)segment.open_read_verified(quarrix::SegmentFileKind::Delete).value();
    }
    const double small_seconds = seconds_since(start) / ROUNDS;
    fmt::print("segment reader open: {:.3f} ms, of which the .fieldnorm and .del CRCs {:.3f} ms\n",
               open_seconds * 1e3, small_seconds * 1e3);
    // Done once, not averaged: this pass goes over all the segment's files, not just the two small
    // ones.
    start = Clock::now();
    segment.verify_files().value();
    const double verify_seconds = seconds_since(start);
    fmt::print("every file's CRC, as a merge checks its inputs: {:.1f} ms ({:.0f} MB/s)\n",
               verify_seconds * 1e3,
               static_cast<double>(bench::folder_size(folder)) / 1e6 / verify_seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t num_docs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
    // Runs before the temporary folder exists, so the schema figures are printed even if creating
    // the folder fails.
    schema_loads();
    std::string pattern = (std::filesystem::temp_directory_path() / "quarrix-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        fmt::print(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder(pattern);
    segment_checks(folder, num_docs);
    // With an error_code, remove_all reports a failure through it instead of throwing, so leftover
    // files do not turn a finished run into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
