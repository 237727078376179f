// Chooses the cheapest codec for a u64 column by the codecs' own size estimates and writes
// the column as its id byte followed by that codec's bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/common/io.h"
#include "engine/fastfield/column.h"
#include "engine/schema/field.h"

namespace quarrix {

enum class FastFieldCodecId : uint8_t {
    Bitpacked = 1,
    LinearInterpol = 2,
    MultiLinearInterpol = 3,
};

// "Bitpacked", "LinearInterpol", "MultiLinearInterpol".
std::string_view codec_name(FastFieldCodecId id);

// The codec with the smallest estimate among those that apply to the column; equal estimates
// go to the lower id.
FastFieldCodecId choose_codec(const FastFieldDataAccess& access, const FastFieldValueStats& stats);

// Writes the chosen id byte and the codec's bytes, then flushes; returns the choice. The field
// is named in the debug log line.
Result<FastFieldCodecId, IoError> write_column_with_best_codec(Write& writer,
                                                               Field field,
                                                               const FastFieldValueStats& stats,
                                                               const FastFieldDataAccess& access,
                                                               ColumnValues& values,
                                                               ColumnValues& values_again);

}  // namespace quarrix
