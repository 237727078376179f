/*
 * Damages a byte buffer in many small ways and checks how a reader answers each one.
 * check_damaged_copies drives the run: for_each_damaged_copy builds a damaged copy, which is
 * installed, read back and judged, and the tally collects the results. The is_damage_error
 * overloads are separate from that loop and sort errors into damage and other failures, going down
 * into nested I/O and open errors.
 */
#include "tests/support/damage.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/common/panic.h"

namespace quarrix::robustness {
namespace {

bool is_damage_open_read_error(const OpenReadError& error) {
    switch (error.kind) {
        case OpenReadError::Kind::IoError:
            // The nested error is tested before it is dereferenced; an I/O failure without one
            // does not count as damage.
            return error.io_error && is_damage_error(*error.io_error);
        case OpenReadError::Kind::IncompatibleIndex:
            return true;
        case OpenReadError::Kind::FileDoesNotExist:
            return false;
    }
    return false;
}

// The positions to damage, ascending.
std::vector<size_t> damage_positions(size_t len, size_t max_positions) {
    // At least 2, so that the tail and the head each get one position or more and the division
    // below never has a zero divisor.
    max_positions = std::max<size_t>(max_positions, 2);
    std::vector<size_t> positions;
    if (len <= max_positions) {
        for (size_t i = 0; i < len; ++i) {
            positions.push_back(i);
        }
        return positions;
    }
    const size_t tail = max_positions / 2;
    const size_t head_len = len - tail;
    // Rounded up so that the head never yields more than its share. For len 100 and max_positions
    // 10, the tail is 5, head_len 95 and step 99 / 5 = 19: positions 0, 19, 38, 57, 76, then 95 to
    // 99.
    const size_t step = (head_len + (max_positions - tail) - 1) / (max_positions - tail);
    for (size_t i = 0; i < head_len; i += step) {
        positions.push_back(i);
    }
    for (size_t i = head_len; i < len; ++i) {
        positions.push_back(i);
    }
    return positions;
}

}  // namespace

bool is_damage_error(const IoError& error) {
    return error.kind() == IoErrorKind::InvalidData || error.kind() == IoErrorKind::UnexpectedEof;
}

bool is_damage_error(const QuarrixError& error) {
    switch (error.kind()) {
        case QuarrixError::Kind::DataCorruption:
        case QuarrixError::Kind::IncompatibleIndex:
            return true;
        case QuarrixError::Kind::IoError:
            return is_damage_error(error.io_error());
        case QuarrixError::Kind::OpenReadError:
            return is_damage_open_read_error(error.open_read_error());
        default:
            return false;
    }
}

void for_each_damaged_copy(const std::vector<uint8_t>& bytes,
                           const std::function<void(const DamagedCopy&)>& visit,
                           size_t max_positions) {
    // One copy is reused for all visits, so a visitor that wants to keep the bytes must copy them.
    DamagedCopy copy{DamageKind::Flip, "", bytes};
    for (const size_t i : damage_positions(bytes.size(), max_positions)) {
        for (const uint8_t mask : {uint8_t{0xFF}, uint8_t{0x01}, uint8_t{0x80}}) {
            copy.bytes[i] ^= mask;
            copy.description = fmt::format("byte {} ^ {:#04x}", i, mask);
            visit(copy);
            // The same XOR again restores the byte, so each visit sees exactly one changed byte.
            copy.bytes[i] ^= mask;
        }
    }
    copy.kind = DamageKind::Truncation;
    // Positions serve as lengths here, from 0 up to at most size - 1, so the full file is never
    // passed as a cut.
    for (const size_t len : damage_positions(bytes.size(), max_positions)) {
        copy.bytes.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(len));
        copy.description = fmt::format("cut to {} bytes", len);
        visit(copy);
    }
    copy.kind = DamageKind::Extension;
    for (const size_t extra : {size_t{1}, size_t{8}, size_t{100}}) {
        copy.bytes = bytes;
        copy.bytes.resize(bytes.size() + extra, 0);
        copy.description = fmt::format("{} zero bytes appended", extra);
        visit(copy);
    }
    copy.kind = DamageKind::Insertion;
    // One more than the size, so that inserting at the very end is included; empty input still
    // gets insertions at 0.
    for (const size_t at : damage_positions(bytes.size() + 1, max_positions / 8)) {
        for (const size_t extra : {size_t{1}, size_t{7}}) {
            copy.bytes = bytes;
            copy.bytes.insert(copy.bytes.begin() + static_cast<ptrdiff_t>(at), extra, 0xAB);
            copy.description = fmt::format("{} bytes inserted at {}", extra, at);
            visit(copy);
        }
    }
}

DamageTally check_damaged_copies(
    const std::vector<uint8_t>& original,
    const std::function<void(const std::vector<uint8_t>&)>& install,
    const std::function<Result<void>()>& read,
    const std::function<bool(const DamagedCopy&, const Result<void>&)>& acceptable,
    const DamageCheckOptions& options) {
    DamageTally tally;
    const auto refuse = [&](const DamagedCopy& copy, const std::string& what) {
        // Every refusal is counted, but only the first five are printed.
        if (++tally.faults <= 5) {
            ADD_FAILURE() << copy.description << ": " << what;
        }
    };
    for_each_damaged_copy(
        original,
        [&](const DamagedCopy& copy) {
            // Outside the try block: an exception from install ends the whole check instead of
            // counting as detected damage.
            install(copy.bytes);
            ++tally.copies;
            std::optional<Result<void>> outcome;
            try {
                outcome = read();
            } catch (...) {
                // Caught only to name the damage that stopped the reader.
                ++tally.detected;
                // Detection is already counted, so a panic that is not tolerated adds to both
                // detected and faults. `acceptable` is not asked, as there is no result to judge.
                if (!options.panics_tolerated) {
                    refuse(copy, "stopped the reader: " + describe_current_exception());
                }
                return;
            }
            tally.detected += *outcome ? 0 : 1;
            if (!acceptable(copy, *outcome)) {
                refuse(copy, *outcome ? "read without an error" : outcome->error().display());
            }
        },
        options.max_positions);
    // Puts the undamaged bytes back, so the caller goes on with an intact file.
    install(original);
    EXPECT_EQ(tally.faults, 0u) << "of " << tally.copies << " damaged copies";
    return tally;
}

}  // namespace quarrix::robustness
