// The fuzz targets: each feeds arbitrary bytes to one reader of untrusted input and checks
// what comes back. libFuzzer drives them in the fuzz build (fuzz_main.cc); the regression
// test replays their seeds and every saved crash in the normal test suite.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/io.h"

namespace quarrix::fuzz {

// A broken promise found by a target: a result that contradicts itself, or an error that does
// not say the bytes are damaged. It is thrown only by target code, never through engine code,
// so being a std::exception lets no engine `catch` swallow it; the drivers report it, and any
// engine Panic, through describe_current_exception.
class FuzzFault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fault(const std::string& message);

struct FuzzTarget {
    std::string_view name;
    // Runs one input; true when the reader accepted it (opened or parsed it).
    bool (*run)(Bytes input);
    // Valid inputs made by the engine's own writers, which every run must accept.
    std::vector<std::vector<uint8_t>> (*seeds)();
};

std::span<const FuzzTarget> fuzz_targets();
// Null for an unknown name.
const FuzzTarget* find_fuzz_target(std::string_view name);

}  // namespace quarrix::fuzz
