// libFuzzer's entry for the one target named at compile time by QX_FUZZ_TARGET. A broken
// promise or an engine panic is printed and aborts, which libFuzzer reports as a crash and
// saves the input of.
#include <cstdio>
#include <cstdlib>

#include "engine/common/log.h"
#include "engine/common/panic.h"

#include "fuzz/fuzz_targets.h"

namespace {

// Formats every message, so that logging runs on damaged input too, and prints none.
class DiscardingSink final : public quarrix::LogSink {
  public:
    bool enabled(quarrix::Level, std::string_view) const override { return true; }
    void write(const quarrix::LogRecord&) override {}
};

const quarrix::fuzz::FuzzTarget& target() {
    static const quarrix::fuzz::FuzzTarget* const found =
        quarrix::fuzz::find_fuzz_target(QX_FUZZ_TARGET);
    if (found == nullptr) {
        std::fprintf(stderr, "no fuzz target named %s\n", QX_FUZZ_TARGET);
        std::abort();
    }
    return *found;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quarrix::set_log_sink(std::make_shared<DiscardingSink>());
    (void)target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)target().run(quarrix::Bytes(data, size));
    } catch (...) {
        const std::string failure = quarrix::describe_current_exception();
        std::fprintf(stderr, "fuzz target %s: %s\n", QX_FUZZ_TARGET, failure.c_str());
        std::abort();
    }
    return 0;
}
