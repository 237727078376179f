// PDF text through poppler-cpp. Poppler's global state (fonts, its error callback) is not
// safe for several documents at once, so one mutex runs them one at a time; its diagnostics
// go to the log at Debug instead of standard error.
#include <climits>
#include <memory>
#include <mutex>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "engine/common/log.h"

#include "src/platform/pdf/pdf_text.h"

namespace vorlix::platform::pdf {
namespace {

constexpr std::string_view LOG_TARGET = "vorlix::platform::pdf";

void log_poppler(const std::string& message, void*) {
    QX_LOG(quarrix::Level::Debug, LOG_TARGET, "poppler: {}", message);
}

std::mutex& poppler_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

quarrix::Result<std::string, PdfError> extract_text(std::string_view bytes) {
    const std::lock_guard lock(poppler_mutex());
    static const bool routed = [] {
        poppler::set_debug_error_function(&log_poppler, nullptr);
        return true;
    }();
    (void)routed;
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        return quarrix::Err{PdfError{"the document is too large"}};
    }
    // Poppler reads the bytes in place for the life of the document.
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document) {
        return quarrix::Err{PdfError{"the bytes are not a PDF document poppler can load"}};
    }
    if (document->is_locked()) {
        return quarrix::Err{PdfError{"the document is locked by a password"}};
    }
    std::string text;
    const int pages = document->pages();
    for (int i = 0; i < pages; ++i) {
        const std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page) {
            continue;
        }
        if (i > 0) {
            text.push_back('\n');
        }
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        text.append(utf8.data(), utf8.size());
    }
    return text;
}

}  // namespace vorlix::platform::pdf
