// Text of PDF documents, handed over as bytes in memory.
#pragma once

#include <string>
#include <string_view>

#include "engine/common/result.h"

namespace vorlix::platform::pdf {

struct PdfError {
    std::string message;
};

// The text of every page in page order, laid out as the extractor reads it (its line and page
// breaks, its spacing); an error when the bytes are no PDF it can read or it is locked by a
// password. Any thread may call it; documents are read one at a time.
quarrix::Result<std::string, PdfError> extract_text(std::string_view bytes);

}  // namespace vorlix::platform::pdf
