// Where the bytes of an index go: for every indexed field, summed over the segments, the
// parts of its postings (skip entries, packed document and frequency blocks, VInt tails),
// of its positions (block counts and widths, packed blocks, VInt tails) and of its term
// dictionary (FST, term-info store), with its terms counted by document frequency; then the
// document store's blocks. Beside some parts, what the same values would take in encodings
// other engines use (patched frame of reference, frequencies folded into document deltas,
// a slower LZ4 encoder), to tell what the file formats cost from what the data costs.
//   index_anatomy INDEX_DIR
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include <lz4.h>
#include <lz4hc.h>

#include "engine/common/block_bitpacker4x.h"
#include "engine/core/index.h"
#include "engine/core/segment_reader.h"
#include "engine/directory/composite_file.h"
#include "engine/postings/skip.h"
#include "engine/store/compressors.h"
#include "engine/store/reader.h"

namespace {

using namespace quarrix;

// Reads one VInt at `at` and moves past it; the bytes come from a sound index.
uint64_t read_vint(Bytes bytes, size_t& at) {
    // Seven payload bits per byte, lowest group first; a set high bit marks the last byte of a
    // value, not a continuation. The bytes 0x2C 0x82 give 44 + (2 << 7) = 300. Callers depend on
    // `at` ending just past the value, because the next part of the layout starts there.
    uint64_t value = 0;
    int shift = 0;
    while (at < bytes.size()) {
        const uint8_t byte = bytes[at++];
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) != 0) {
            break;
        }
        shift += 7;
    }
    return value;
}

// Sums for one field over the segments. The term and position counts are counts, the other members
// are bytes. The single_doc members are no further part of a file: their bytes are counted again
// in the totals and in the parts.
struct FieldAnatomy {
    uint64_t terms = 0;
    // Terms of document frequency 1, 2 to 127, 128 and more.
    std::array<uint64_t, 3> terms_by_doc_freq{};
    // Length of the keys written out in full, to set against the FST that holds them; it is no
    // part of the .term size.
    uint64_t key_bytes = 0;
    uint64_t fst_bytes = 0;
    uint64_t term_info_bytes = 0;
    uint64_t postings = 0;
    uint64_t skip = 0;
    uint64_t doc_blocks = 0;
    uint64_t freq_blocks = 0;
    uint64_t tail_docs = 0;
    uint64_t tail_freqs = 0;
    uint64_t single_doc_postings = 0;
    uint64_t positions = 0;
    // The VInt with the number of blocks plus one width byte per block.
    uint64_t position_headers = 0;
    uint64_t position_blocks = 0;
    uint64_t position_tails = 0;
    uint64_t position_count = 0;
    uint64_t positions_in_blocks = 0;
    uint64_t single_doc_positions = 0;
    // What the same blocks and tails would take in the encodings of other engines.
    uint64_t freq_blocks_patched = 0;
    // Includes a header byte per block, while the width bytes of the present format are counted in
    // position_headers. Compare it with the blocks and their width bytes together.
    uint64_t position_blocks_patched = 0;
    uint64_t tail_folded = 0;
};

// Seven bits fit a byte, so 127 takes one byte, 128 two and 16384 three. Zero still takes one
// byte, hence the start at 1.
size_t vint_len(uint64_t value) {
    size_t len = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++len;
    }
    return len;
}

// Bytes of a 128-value block under patched frame of reference: one header byte, the values
// at a width w that all but at most 7 of them fit, and two bytes (slot, high bits) for each
// that does not; the high bits must fit a byte.
uint64_t patched_block_len(std::span<const uint32_t> values) {
    // Takes at most 128 values; sorting a copy leaves the decoder's output as it was. With the e
    // largest values made exceptions, sorted[127 - e] is the largest one that must fit the width.
    std::array<uint32_t, 128> sorted{};
    std::copy(values.begin(), values.end(), sorted.begin());
    std::sort(sorted.begin(), sorted.end());
    uint64_t best = UINT64_MAX;
    // The pass with no exceptions takes its width from the largest value and skips the check
    // below, so `best` is set from the start.
    for (size_t exceptions = 0; exceptions <= 7; ++exceptions) {
        const size_t width = std::bit_width(sorted[127 - exceptions]);
        // The largest value has the largest high bits, so testing it alone covers the other
        // exceptions.
        if (exceptions > 0 && (sorted[127] >> width) > 0xFF) {
            continue;
        }
        // 128 values of w bits take 16 × w bytes. If 127 values fit 3 bits and one is 200, no
        // exception costs 1 + 16 × 8 = 129 bytes, but one exception costs 1 + 16 × 3 + 2 = 51, as
        // 200 >> 3 = 25 fits a byte.
        best = std::min<uint64_t>(best, 1 + 16 * width + 2 * exceptions);
    }
    return best;
}

// Walks one term's postings in the order they are laid out: skip length and entries, then per
// block the documents and their frequencies, then the tail's document deltas and last its
// frequencies. A document frequency of 300 means two blocks of 128 and a tail of 44. `bytes` must
// hold exactly one term, since what is left at the end is counted as tail frequencies.
void add_postings(FieldAnatomy& out, Bytes bytes, uint32_t doc_freq, IndexRecordOption option) {
    out.postings += bytes.size();
    if (doc_freq == 1) {
        out.single_doc_postings += bytes.size();
    }
    const bool freqs = option != IndexRecordOption::Basic;
    size_t at = 0;
    std::vector<std::pair<uint8_t, uint8_t>> widths;
    // A term with fewer than 128 documents has no full block and no skip length either: its bytes
    // start with the tail.
    if (doc_freq >= 128) {
        const uint64_t skip_len = read_vint(bytes, at);
        const size_t entry_len = skip_entry_len(option);
        // The widths of the packed blocks are kept in the skip entries, bytes 4 and 5, so they are
        // collected before the blocks can be walked. Byte 5 is read just for fields with
        // frequencies, and the entry length depends on the option too.
        for (uint64_t entry = 0; entry < skip_len / entry_len; ++entry) {
            const size_t base = at + entry * entry_len;
            widths.emplace_back(bytes[base + 4], freqs ? bytes[base + 5] : 0);
        }
        at += skip_len;
        // At this point `at` covers the VInt with the length as well as the entries.
        out.skip += at;
    }
    BlockDecoder decoder;
    for (const auto& [doc_width, freq_width] : widths) {
        // A block of 128 values at width w fills 16 × w bytes, 80 bytes at width 5. Document
        // blocks are stepped over without decoding, as no other encoding is priced for them.
        out.doc_blocks += 16u * doc_width;
        at += 16u * doc_width;
        if (freqs) {
            // The block is unpacked just to price its values under patching; its present size
            // follows from the width.
            out.freq_blocks += 16u * freq_width;
            (void)decoder.uncompress_block_unsorted(bytes.subspan(at), freq_width);
            out.freq_blocks_patched += patched_block_len(decoder.output());
            at += 16u * freq_width;
        }
    }
    const size_t tail_start = at;
    // The frequencies come after the whole run of deltas, so the deltas are kept to pair them up
    // again below.
    std::vector<uint64_t> deltas;
    // The remainder that fills no block: 44 for 300 documents, none for 256.
    for (uint32_t i = 0; i < doc_freq % 128; ++i) {
        deltas.push_back(read_vint(bytes, at));
    }
    out.tail_docs += at - tail_start;
    // Taken before the loop below reads the frequencies and moves `at` on.
    out.tail_freqs += bytes.size() - at;
    // Folding a frequency of 1 into the low bit of the document delta.
    for (const uint64_t delta : deltas) {
        // A delta of 5 with frequency 1 becomes 11, one byte; with frequency 3 it becomes 10
        // followed by 3, two bytes. The shift costs a bit: a delta of 64 with frequency 1 becomes
        // 129 and needs two bytes. Without frequencies the delta stays as it is.
        const uint64_t freq = freqs ? read_vint(bytes, at) : 0;
        out.tail_folded += !freqs      ? vint_len(delta)
                           : freq == 1 ? vint_len(delta << 1 | 1)
                                       : vint_len(delta << 1) + vint_len(freq);
    }
}

// One term's positions are a block count, a width byte per block, the packed blocks, and VInts up
// to the end of the bytes.
void add_positions(FieldAnatomy& out, Bytes bytes, uint32_t doc_freq) {
    out.positions += bytes.size();
    if (doc_freq == 1) {
        out.single_doc_positions += bytes.size();
    }
    size_t at = 0;
    const uint64_t num_blocks = read_vint(bytes, at);
    // The width bytes stand together ahead of the blocks, so their start is remembered while `at`
    // moves on to the first block.
    const size_t widths = at;
    at += num_blocks;
    out.position_headers += at;
    BlockDecoder decoder;
    for (uint64_t block = 0; block < num_blocks; ++block) {
        const uint8_t width = bytes[widths + block];
        (void)decoder.uncompress_block_unsorted(bytes.subspan(at), width);
        out.position_blocks_patched += patched_block_len(decoder.output());
        out.position_blocks += 16u * width;
        at += 16u * width;
    }
    const size_t tail_start = at;
    // The number of tail positions is not stored with them; it is found by reading to the end.
    // Each read moves at least one byte, so the loop ends.
    uint64_t tail_count = 0;
    while (at < bytes.size()) {
        (void)read_vint(bytes, at);
        ++tail_count;
    }
    out.position_tails += bytes.size() - tail_start;
    // Blocks are full: two blocks and 10 tail values make 266 positions, 256 of them in blocks.
    out.positions_in_blocks += 128 * num_blocks;
    out.position_count += 128 * num_blocks + tail_count;
}

struct StoreAnatomy {
    uint64_t file = 0;
    uint64_t blocks = 0;
    uint64_t docs = 0;
    uint64_t raw = 0;
    uint64_t compressed = 0;
    uint64_t high_compression = 0;
};

// LZ4's high-compression encoder writes the same block format, more slowly.
constexpr int HIGH_COMPRESSION_LEVEL = 3;

// Adds one segment's store. The checkpoints give the byte and document range of each block, and
// each block is decompressed so that its raw bytes can go through the slower encoder.
void add_store(StoreAnatomy& out, const FileSlice& file) {
    out.file += file.len();
    const StoreReader store = StoreReader::open(file).value();
    const OwnedBytes data = store.block_data().value();
    std::vector<char> scratch;
    LayerCursor cursor = store.block_checkpoints();
    while (std::optional<Result<DocStoreCheckpoint>> next = cursor.next()) {
        const DocStoreCheckpoint checkpoint = next->value();
        const OwnedBytes block = data.slice(checkpoint.byte_start, checkpoint.byte_end);
        ++out.blocks;
        // doc_end is exclusive, so the difference is the number of documents.
        out.docs += checkpoint.doc_end - checkpoint.doc_start;
        out.compressed += block.len();
        const OwnedBytes raw = decompress_block(store.compressor(), block).value();
        out.raw += raw.len();
        const int raw_len = static_cast<int>(raw.len());
        // Room for LZ4's worst case, where the output is larger than the input, so the encoder
        // cannot run out of space. The buffer is reused, as just the length of the output matters.
        scratch.resize(static_cast<size_t>(LZ4_compressBound(raw_len)));
        out.high_compression +=
            4 + static_cast<uint64_t>(LZ4_compress_HC(
                    reinterpret_cast<const char*>(raw.data()), scratch.data(), raw_len,
                    static_cast<int>(scratch.size()), HIGH_COMPRESSION_LEVEL));
    }
}

// Decimal megabytes, 1,000,000 bytes and not 2^20.
double mb(uint64_t bytes) {
    return static_cast<double>(bytes) / 1e6;
}

void print_store(const StoreAnatomy& a) {
    std::printf("store: %llu documents in %llu blocks\n", static_cast<unsigned long long>(a.docs),
                static_cast<unsigned long long>(a.blocks));
    // The skip index and footer are not measured: they are what remains of the file after the
    // compressed blocks.
    std::printf("  .store %7.2f MB: blocks %.2f (%.2f MB raw), skip index and footer %.2f\n",
                mb(a.file), mb(a.compressed), mb(a.raw), mb(a.file - a.compressed));
    std::printf("        the same blocks through LZ4 HC level %d would take %.2f MB\n",
                HIGH_COMPRESSION_LEVEL, mb(a.high_compression));
}

void print_field(const std::string& name, const FieldAnatomy& a) {
    std::printf(
        "field %s: %llu terms (doc freq 1: %llu, 2-127: %llu, 128+: %llu), "
        "%.1f MB of keys\n",
        name.c_str(), static_cast<unsigned long long>(a.terms),
        static_cast<unsigned long long>(a.terms_by_doc_freq[0]),
        static_cast<unsigned long long>(a.terms_by_doc_freq[1]),
        static_cast<unsigned long long>(a.terms_by_doc_freq[2]), mb(a.key_bytes));
    std::printf("  .term %8.2f MB: FST %.2f, term infos %.2f\n",
                mb(a.fst_bytes + a.term_info_bytes), mb(a.fst_bytes), mb(a.term_info_bytes));
    std::printf(
        "  .idx  %8.2f MB: skip %.2f, doc blocks %.2f, freq blocks %.2f, tail docs %.2f, "
        "tail freqs %.2f (doc freq 1 terms: %.2f)\n",
        mb(a.postings), mb(a.skip), mb(a.doc_blocks), mb(a.freq_blocks), mb(a.tail_docs),
        mb(a.tail_freqs), mb(a.single_doc_postings));
    std::printf(
        "        patched frequency blocks would take %.2f MB, tails with frequency 1 "
        "folded into the document delta %.2f MB\n",
        mb(a.freq_blocks_patched), mb(a.tail_folded));
    // A field indexed without positions has a count of zero; the test keeps its share from being 0
    // / 0.
    std::printf(
        "  .pos  %8.2f MB: headers %.2f, blocks %.2f, VInt tails %.2f (doc freq 1 terms: "
        "%.2f); %llu positions, %.1f%% in blocks\n",
        mb(a.positions), mb(a.position_headers), mb(a.position_blocks), mb(a.position_tails),
        mb(a.single_doc_positions), static_cast<unsigned long long>(a.position_count),
        a.position_count == 0 ? 0.0
                              : 100.0 * static_cast<double>(a.positions_in_blocks) /
                                    static_cast<double>(a.position_count));
    std::printf(
        "        patched position blocks would take %.2f MB (with the header byte they "
        "carry instead of the width bytes)\n",
        mb(a.position_blocks_patched));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s INDEX_DIR\n", argv[0]);
        return 2;
    }
    const Index index = Index::open_in_dir(argv[1]).value();
    const Schema& schema = index.schema();
    // One slot per field, indexed by field id and kept outside the segment loop, so that the
    // segments add up.
    std::vector<FieldAnatomy> fields(schema.num_fields());
    StoreAnatomy store;
    const std::vector<SegmentMeta> metas = index.searchable_segment_metas().value();
    for (const SegmentMeta& meta : metas) {
        const Segment files(index, meta);
        const SegmentReader segment = SegmentReader::open(files).value();
        const CompositeFile term_files =
            CompositeFile::open(files.open_read(SegmentFileKind::Terms).value()).value();
        // The store is shared by the fields of a segment, so it is added once here and not in the
        // field loop.
        add_store(store, files.open_read(SegmentFileKind::Store).value());
        for (uint32_t id = 0; id < schema.num_fields(); ++id) {
            const Field field{id};
            const std::optional<IndexRecordOption> option =
                schema.get_field_entry(field).field_type().get_index_record_option();
            // A field without an index option has no terms; its slot stays at zero and is not
            // printed.
            if (!option) {
                continue;
            }
            const auto inverted = segment.inverted_index(field).value();
            const TermDictionary& dictionary = inverted->term_dictionary();
            FieldAnatomy& out = fields[id];
            out.fst_bytes += dictionary.fst().as_bytes().size();
            auto stream = dictionary.stream_terms();
            while (stream.step()) {
                const TermInfo& info = stream.current_info();
                ++out.terms;
                out.key_bytes += stream.current_key().size();
                // The last group starts at 128, the size of a block, so it holds exactly the terms
                // that have packed blocks.
                ++out.terms_by_doc_freq[info.doc_freq == 1 ? 0 : info.doc_freq < 128 ? 1 : 2];
                const OwnedBytes postings = inverted->postings_bytes(info).value();
                add_postings(out, postings.as_slice(), info.doc_freq, *option);
                // The add_positions layout is read just for fields that record positions.
                if (*option == IndexRecordOption::Position) {
                    const OwnedBytes positions = inverted->positions_bytes(info).value();
                    add_positions(out, positions.as_slice(), info.doc_freq);
                }
            }
            const std::optional<FileSlice> terms = term_files.open_read(field.field_id());
            if (terms) {
                // Worked out as the rest: the field's part of the .term file less its FST.
                out.term_info_bytes += terms->len() - dictionary.fst().as_bytes().size();
            }
        }
    }
    for (uint32_t id = 0; id < schema.num_fields(); ++id) {
        if (fields[id].terms > 0) {
            print_field(schema.get_field_name(Field{id}), fields[id]);
        }
    }
    print_store(store);
    return 0;
}
