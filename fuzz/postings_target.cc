// The postings and positions readers over arbitrary bytes: one term's `.idx` range, and its
// `.pos` range when the field keeps positions, walked as scorers walk them.
//
// Input: one byte of record options (the field's, then the one asked for, base 3), the
// document frequency (u32, little-endian), the length of the postings bytes (u32), the
// postings bytes, and the positions bytes.
#include <string>

#include "engine/common/guard_page_testing.h"
#include "engine/positions/position_reader.h"
#include "engine/positions/position_serializer.h"
#include "engine/postings/postings_serializer.h"
#include "engine/postings/segment_postings.h"

#include "fuzz/fuzz_targets.h"
#include "fuzz/target_list.h"
#include "tests/support/damage.h"

namespace quarrix::fuzz {
namespace {

constexpr size_t HEADER_LEN = 9;
// The segment the postings are opened for. Below 2^24 documents apart no block of 128 deltas
// can pass 2^32, so every document the readers give is in order and in the segment.
constexpr DocId MAX_DOC = DocId{1} << 24;
// A damaged document frequency can claim billions of documents.
constexpr size_t MAX_DOCS_WALKED = 20'000;
constexpr IndexRecordOption OPTIONS[] = {IndexRecordOption::Basic, IndexRecordOption::Freq,
                                         IndexRecordOption::Position};

uint32_t read_u32(Bytes bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void push_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

struct Input {
    IndexRecordOption field_option;
    IndexRecordOption requested;
    uint32_t doc_freq;
    std::vector<uint8_t> postings;
    std::vector<uint8_t> positions;
};

std::optional<Input> split(Bytes input) {
    if (input.size() < HEADER_LEN) {
        return std::nullopt;
    }
    const size_t postings_len = std::min<size_t>(read_u32(input.subspan(5)), input.size() - 9);
    const Bytes rest = input.subspan(HEADER_LEN);
    return Input{OPTIONS[input[0] % 3], OPTIONS[input[0] / 3 % 3], read_u32(input.subspan(1)),
                 std::vector<uint8_t>(rest.begin(), rest.begin() + postings_len),
                 std::vector<uint8_t>(rest.begin() + postings_len, rest.end())};
}

std::vector<uint8_t> join(const Input& input) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(static_cast<int>(input.field_option) +
                                       3 * static_cast<int>(input.requested)));
    push_u32(out, input.doc_freq);
    push_u32(out, static_cast<uint32_t>(input.postings.size()));
    out.insert(out.end(), input.postings.begin(), input.postings.end());
    out.insert(out.end(), input.positions.begin(), input.positions.end());
    return out;
}

std::optional<SegmentPostings> open_postings(const Input& input) {
    const FileSlice postings = FileSlice::from_bytes(guarded_bytes(input.postings, true));
    auto block = BlockSegmentPostings::open(input.doc_freq, postings, input.field_option,
                                            input.requested, MAX_DOC);
    if (!block) {
        if (!robustness::is_damage_error(block.error())) {
            fault("opening postings failed with " + block.error().display());
        }
        return std::nullopt;
    }
    std::optional<PositionReader> positions;
    if (has_positions(input.field_option) && has_positions(input.requested)) {
        auto opened = PositionReader::open(guarded_bytes(input.positions, true));
        if (!opened) {
            if (!robustness::is_damage_error(opened.error())) {
                fault("opening positions failed with " + opened.error().display());
            }
            return std::nullopt;
        }
        positions = *std::move(opened);
    }
    return SegmentPostings(*std::move(block), std::move(positions));
}

// Every document with its frequency and positions. Damaged bytes that the open did not refuse
// may give wrong documents (a block's deltas are not checked one by one, as scoring cannot
// afford it), but in order, in the segment, and never more positions than the term holds.
std::vector<DocId> walk(SegmentPostings& postings) {
    std::vector<DocId> docs;
    std::vector<uint32_t> positions;
    for (DocId doc = postings.doc(); doc != TERMINATED_DOC && docs.size() < MAX_DOCS_WALKED;
         doc = postings.advance()) {
        if (doc >= MAX_DOC || (!docs.empty() && doc < docs.back())) {
            fault("postings gave document " + std::to_string(doc) + " after " +
                  (docs.empty() ? std::string("none") : std::to_string(docs.back())));
        }
        docs.push_back(doc);
        postings.positions(positions);
    }
    return docs;
}

// Seeks to every third document walked, and past the last.
void seek_through(SegmentPostings postings, const std::vector<DocId>& docs) {
    for (size_t i = 0; i < docs.size(); i += 3) {
        if (postings.seek(docs[i]) < docs[i]) {
            fault("a seek to " + std::to_string(docs[i]) + " stopped before it");
        }
    }
    if (!docs.empty() && docs.back() < TERMINATED_DOC - 1) {
        (void)postings.seek(docs.back() + 1);
    }
}

Input written_term(IndexRecordOption option, size_t num_docs, uint32_t seed) {
    VecWriter postings_out;
    VecWriter positions_out;
    PostingsSerializer postings(postings_out, option, std::nullopt, 0);
    PositionSerializer positions(positions_out);
    postings.new_term(static_cast<uint32_t>(num_docs));
    DocId doc = seed % 7;
    for (size_t i = 0; i < num_docs; ++i) {
        const uint32_t freq = has_freq(option) ? 1 + (i * seed) % 5 + (i % 97 == 0 ? 300 : 0) : 1;
        postings.write_doc(doc, freq);
        if (has_positions(option)) {
            std::vector<uint32_t> deltas(freq);
            for (uint32_t k = 0; k < freq; ++k) {
                deltas[k] = 1 + (k * seed + static_cast<uint32_t>(i)) % (i % 50 == 0 ? 90000 : 9);
            }
            positions.write_positions_delta(deltas);
        }
        doc += 1 + static_cast<DocId>((i * 13 + seed) % (i % 40 == 0 ? 100000 : 30));
    }
    if (!postings.close_term() || (has_positions(option) && !positions.close_term())) {
        fault("writing a term failed");
    }
    return Input{option, option, static_cast<uint32_t>(num_docs), postings_out.take(),
                 positions_out.take()};
}

}  // namespace

bool run_postings(Bytes bytes) {
    const std::optional<Input> input = split(bytes);
    if (!input) {
        return false;
    }
    // What the open does not refuse must read without stopping the thread: advance and seek
    // have no error to return.
    std::optional<SegmentPostings> postings = open_postings(*input);
    if (!postings) {
        return false;
    }
    SegmentPostings walker = open_postings(*input).value();
    const std::vector<DocId> docs = walk(walker);
    seek_through(std::move(*postings), docs);
    return true;
}

Seeds postings_seeds() {
    Seeds seeds;
    uint32_t seed = 1;
    for (const IndexRecordOption option : OPTIONS) {
        for (const size_t num_docs :
             {size_t{1}, size_t{127}, size_t{128}, size_t{129}, size_t{300}}) {
            seeds.push_back(join(written_term(option, num_docs, seed++)));
        }
    }
    // Positions kept by the field but not asked for, and frequencies stepped over.
    Input skipped = written_term(IndexRecordOption::Position, 200, 9);
    skipped.requested = IndexRecordOption::Basic;
    seeds.push_back(join(skipped));
    return seeds;
}

}  // namespace quarrix::fuzz
