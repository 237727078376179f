// Tests only: a list of queued text files named <prefix><i>.txt.
#pragma once

#include <string>
#include <vector>

#include "src/content_queue.h"

namespace vorlix::testing {

inline std::vector<content_queue::QueuedFile> queued_files(size_t count,
                                                           const std::string& prefix = "f") {
    std::vector<content_queue::QueuedFile> out;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i) + ".txt";
        out.push_back(content_queue::QueuedFile{"/Users/u/" + name, "txt", name});
    }
    return out;
}

}  // namespace vorlix::testing
