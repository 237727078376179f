/*
 * Picks a codec for a column and writes the column with it. Codecs are types with static members,
 * called through the two templates here. choose_codec gathers estimates from the codecs that
 * accept the statistics and takes the smallest; write_column_with_best_codec turns the resulting
 * id back into a type and hands over to that codec. The choice uses only access and the
 * statistics, so both passes reach the codec unread.
 */
#include "engine/fastfield/codec_choice.h"

#include <algorithm>
#include <vector>

#include "engine/common/log.h"
#include "engine/common/panic.h"
#include "engine/fastfield/bitpacked_codec.h"
#include "engine/fastfield/linear_codec.h"
#include "engine/fastfield/multilinear_codec.h"

namespace quarrix {

namespace {

constexpr std::string_view LOG_TARGET = "quarrix::fastfield::serializer";

struct Candidate {
    FastFieldCodecId id;
    float estimate;
};

// Asks applies_to first, so a codec is not made to estimate a column it has turned down.
template <class Codec>
void consider(const FastFieldDataAccess& access,
              const FastFieldValueStats& stats,
              std::vector<Candidate>& candidates) {
    if (Codec::applies_to(stats)) {
        candidates.push_back({FastFieldCodecId{Codec::ID}, Codec::estimate(access, stats)});
    }
}

// The id byte goes to the writer ahead of the codec's own bytes; if that write fails, the codec is
// not run.
template <class Codec>
Result<void, IoError> write_with(Write& writer,
                                 const FastFieldValueStats& stats,
                                 const FastFieldDataAccess& access,
                                 ColumnValues& values,
                                 ColumnValues& values_again) {
    const uint8_t id = Codec::ID;
    QX_TRY(writer.write_all(Bytes(&id, 1)));
    return Codec::serialize(writer, access, stats, values, values_again);
}

}  // namespace

std::string_view codec_name(FastFieldCodecId id) {
    switch (id) {
        case FastFieldCodecId::Bitpacked:
            return BitpackedFastFieldSerializer::NAME;
        case FastFieldCodecId::LinearInterpol:
            return LinearInterpolFastFieldSerializer::NAME;
        case FastFieldCodecId::MultiLinearInterpol:
            return MultiLinearInterpolFastFieldSerializer::NAME;
    }
    // Reached only by an id that is none of the three enumerators, such as one cast from a stray
    // byte.
    panic("unknown fast field codec");
}

FastFieldCodecId choose_codec(const FastFieldDataAccess& access, const FastFieldValueStats& stats) {
    std::vector<Candidate> candidates;
    consider<BitpackedFastFieldSerializer>(access, stats, candidates);
    consider<LinearInterpolFastFieldSerializer>(access, stats, candidates);
    consider<MultiLinearInterpolFastFieldSerializer>(access, stats, candidates);
    // Stable: among equal estimates the earlier, simpler codec wins.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.estimate < b.estimate; });
    // The bit-packed codec applies to every column, so there is a first element. With estimates of
    // 10 / 64 = 0.156 bit-packed and 72 / 512 = 0.141 linear, the linear codec comes first.
    return candidates.front().id;
}

Result<FastFieldCodecId, IoError> write_column_with_best_codec(Write& writer,
                                                               Field field,
                                                               const FastFieldValueStats& stats,
                                                               const FastFieldDataAccess& access,
                                                               ColumnValues& values,
                                                               ColumnValues& values_again) {
    const FastFieldCodecId id = choose_codec(access, stats);
    // Logged before any byte is written, so the choice shows even when the write then fails.
    QX_LOG(Level::Debug, LOG_TARGET, "choosing fast field codec {} for field_id {}", codec_name(id),
           field.debug());
    // The id is known only at run time but write_with needs a type, hence one case per codec. A
    // new codec needs a case here and in codec_name, and a consider call in choose_codec.
    switch (id) {
        case FastFieldCodecId::Bitpacked:
            QX_TRY((write_with<BitpackedFastFieldSerializer>(writer, stats, access, values,
                                                             values_again)));
            break;
        case FastFieldCodecId::LinearInterpol:
            QX_TRY((write_with<LinearInterpolFastFieldSerializer>(writer, stats, access, values,
                                                                  values_again)));
            break;
        case FastFieldCodecId::MultiLinearInterpol:
            QX_TRY((write_with<MultiLinearInterpolFastFieldSerializer>(writer, stats, access,
                                                                       values, values_again)));
            break;
    }
    // A failed write returns before this line and may leave the id byte or part of the column in
    // the writer.
    QX_TRY(writer.flush());
    return id;
}

}  // namespace quarrix
