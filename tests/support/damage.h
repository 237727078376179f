// Tests and fuzz targets only: what reading damaged bytes may answer, and the damaged copies
// of a file that the corrupt-file tests feed to the readers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/io_error.h"
#include "engine/core/error.h"

namespace quarrix::robustness {

// The answers that say "these bytes are damaged": an I/O error of kind invalid data or
// unexpected end of file, bare or inside an OpenReadError, DataCorruption, and an
// incompatible index (a damaged footer can name another index format).
bool is_damage_error(const IoError& error);
bool is_damage_error(const QuarrixError& error);

enum class DamageKind { Flip, Truncation, Extension, Insertion };

struct DamagedCopy {
    DamageKind kind;
    // "byte 17 ^ 0xff", "cut to 30 bytes", "8 zero bytes appended", "7 bytes inserted at 40".
    std::string description;
    std::vector<uint8_t> bytes;
};

// Calls `visit` with copies of `bytes` damaged one way each: every byte flipped with three
// masks (all bits, the lowest, the highest), cut to every shorter length, extended by a few
// zero bytes, and grown by bytes inserted inside (which shifts whatever a footer points at).
// Past `max_positions` bytes, every position of the last `max_positions` / 2 (where footers
// and tables sit) and evenly spaced ones before them are damaged instead of all; insertions
// use an eighth as many positions.
void for_each_damaged_copy(const std::vector<uint8_t>& bytes,
                           const std::function<void(const DamagedCopy&)>& visit,
                           size_t max_positions = 4096);

struct DamageCheckOptions {
    size_t max_positions = 4096;
    // A reader that stops the thread (a Panic) counts as having seen the damage, instead of
    // as a fault.
    bool panics_tolerated = false;
};

struct DamageTally {
    size_t copies = 0;
    // Copies that failed to read: with an error, or with a tolerated panic.
    size_t detected = 0;
    // Copies whose outcome was refused.
    size_t faults = 0;
};

// For every damaged copy of `original`: `install` puts it in place of the file, `read` reads
// it back, and `acceptable` judges the outcome (the copy, and the read's result). A refused
// outcome or a panic fails the running test, naming the damage (the first five are shown).
// Only the tally tells a reader that ignores all damage from one that sees it: the judgement
// alone passes both.
[[nodiscard]] DamageTally check_damaged_copies(
    const std::vector<uint8_t>& original,
    const std::function<void(const std::vector<uint8_t>&)>& install,
    const std::function<Result<void>()>& read,
    const std::function<bool(const DamagedCopy&, const Result<void>&)>& acceptable,
    const DamageCheckOptions& options = {});

}  // namespace quarrix::robustness
