// Tests and benches only: an in-memory file that a writer fills and the caller keeps after the
// writer is gone, with failures that can be switched on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/common/io.h"

namespace quarrix {

// What the writer left behind. With `fail_writes_after`, writes fail once that many bytes are
// in; with `fail_terminate`, terminating fails.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    bool terminated = false;
    std::optional<size_t> fail_writes_after;
    bool fail_terminate = false;
};

// The file must outlive the writer.
class MemoryFileWriter final : public TerminatingWrite {
  public:
    explicit MemoryFileWriter(MemoryFile& file) : file_(file) {}

    Result<size_t, IoError> write(Bytes bytes) override {
        if (file_.fail_writes_after &&
            file_.bytes.size() + bytes.size() > *file_.fail_writes_after) {
            return Err{IoError(IoErrorKind::Other, "disk full")};
        }
        file_.bytes.insert(file_.bytes.end(), bytes.begin(), bytes.end());
        return bytes.size();
    }
    Result<void, IoError> flush() override { return {}; }
    Result<void, IoError> terminate_ref() override {
        if (file_.fail_terminate) {
            return Err{IoError(IoErrorKind::Other, "sync failed")};
        }
        file_.terminated = true;
        return {};
    }

  private:
    MemoryFile& file_;
};

}  // namespace quarrix
