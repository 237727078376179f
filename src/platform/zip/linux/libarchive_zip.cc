// The ZIP archive reader over libarchive's seekable ZIP format, which reads the central
// directory and seeks to each entry in memory. libarchive walks entries only forward, so a
// read behind the current entry starts the walk again.
#include <algorithm>
#include <string_view>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "src/platform/zip/zip_archive.h"

namespace vorlix::platform::zip {
namespace {

// Lets the unique_ptr free the reader on every return path. The bytes it reads from are not freed
// with it.
struct ArchiveCloser {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<struct archive, ArchiveCloser>;

// Copies the message, because libarchive keeps it inside the handle. Call this before the handle
// is reset, as the error paths below do.
std::string error_text(struct archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? std::string(text) : std::string("unknown archive error");
}

// The handle reads straight from `bytes` without copying them, so the string must outlive it and
// stay unchanged.
quarrix::Result<ArchiveHandle, ZipError> open_handle(const std::string& bytes) {
    ArchiveHandle a(archive_read_new());
    if (!a) {
        return quarrix::Err{ZipError{ZipErrorKind::Damaged, "cannot allocate an archive reader"}};
    }
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return quarrix::Err{ZipError{ZipErrorKind::Damaged, error_text(a.get())}};
    }
    return a;
}

// libarchive can return null when a name does not convert to the current locale, hence the second
// attempt in UTF-8. If that fails too, the entry is kept under an empty name, so that indexes
// still match the archive's order.
std::string entry_name(struct archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) {
        name = archive_entry_pathname_utf8(entry);
    }
    return name != nullptr ? std::string(name) : std::string();
}

// Joins a fixed list of entries, taken when the archive was opened, to a forward walk that is
// opened on the first read and again when needed. An index in `entries_` is also the entry's
// position in the walk.
class LibarchiveZip final : public ZipArchive {
  public:
    struct Entry {
        std::string name;
        bool encrypted = false;
        uint64_t declared_size = 0;
    };

    LibarchiveZip(std::shared_ptr<const std::string> bytes,
                  std::vector<Entry> entries,
                  uint64_t decompression_cap)
        : bytes_(std::move(bytes)),
          entries_(std::move(entries)),
          cap_(decompression_cap),
          budget_(decompression_cap) {}

    size_t size() const override { return entries_.size(); }
    std::string_view name(size_t index) const override { return entries_.at(index).name; }

    quarrix::Result<std::string, ZipError> read(size_t index) override {
        if (index >= entries_.size()) {
            return quarrix::Err{ZipError{ZipErrorKind::Damaged, "no such entry"}};
        }
        // Refused from the stored flag before any seek, so the walk stays where it was and no
        // budget is spent.
        if (entries_[index].encrypted) {
            return quarrix::Err{ZipError{ZipErrorKind::Unsupported, "the entry is encrypted"}};
        }
        QX_TRY(seek(index));
        return read_current(entries_[index].declared_size);
    }

  private:
    // Leaves the walk on the header of entry `index`.
    quarrix::Result<void, ZipError> seek(size_t index) {
        // `next_` is one past the entry last reached. After read(0) it is 1, so read(2) moves on
        // over headers 1 and 2; a following read(2) finds 3 > 2 and starts again, because the data
        // has already been consumed.
        if (!walk_ || next_ > index) {
            walk_ = QX_TRY(open_handle(*bytes_));
            next_ = 0;
        }
        while (next_ <= index) {
            struct archive_entry* entry = nullptr;
            const int status = archive_read_next_header(walk_.get(), &entry);
            // A warning still leaves a usable header. End of archive counts as a failure here,
            // since the opening pass listed an entry at this index.
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
                ZipError error{ZipErrorKind::Damaged, error_text(walk_.get())};
                // Dropping the handle makes the next read open a new one and set `next_` back to
                // 0, so one failure does not carry over to later entries.
                walk_.reset();
                return quarrix::Err{std::move(error)};
            }
            ++next_;
        }
        return {};
    }

    quarrix::Result<std::string, ZipError> read_current(uint64_t declared_size) {
        std::string out;
        // The declared size only sizes the first allocation, within the budget: an honest
        // entry is read without a copy, and memory the data never fills is never touched.
        out.reserve(static_cast<size_t>(std::min(declared_size, budget_)));
        while (true) {
            const la_ssize_t n = archive_read_data(walk_.get(), chunk_.data(), chunk_.size());
            if (n < 0) {
                // Cannot wrap below zero: the check further down keeps `out` within the budget
                // before anything is appended.
                budget_ -= out.size();  // Produced, if not used: it counts all the same.
                const std::string text = error_text(walk_.get());
                walk_.reset();
                // libarchive's only sign of a method it lacks is its message.
                const ZipErrorKind kind = text.starts_with("Unsupported ZIP compression method")
                                              ? ZipErrorKind::Unsupported
                                              : ZipErrorKind::Damaged;
                return quarrix::Err{ZipError{kind, text}};
            }
            if (n == 0) {
                break;
            }
            const size_t length = static_cast<size_t>(n);
            // Tested before the append, so output that exactly fills the budget passes and one
            // byte more fails.
            if (out.size() + length > budget_) {
                walk_.reset();
                return quarrix::Err{
                    ZipError{ZipErrorKind::TooLarge,
                             fmt::format("the archive decompresses to more than {} bytes", cap_)}};
            }
            // Doubles the capacity but stops at the budget. With a budget of 150,000 and 131,072
            // bytes held at full capacity, a chunk of 10,000 asks for max(262,144, 141,072) and
            // gets 150,000. The minimum still fits the chunk, because the check above has passed.
            if (out.size() + length > out.capacity()) {
                out.reserve(static_cast<size_t>(std::min<uint64_t>(
                    std::max(out.capacity() * 2, out.size() + length), budget_)));
            }
            out.append(chunk_.data(), length);
        }
        // Charged for each read, so reading the same entry twice costs its size twice.
        budget_ -= out.size();
        return out;
    }

    // Declared before `walk_` and therefore destroyed after it, which keeps the bytes alive as
    // long as the handle that points into them.
    std::shared_ptr<const std::string> bytes_;
    std::vector<Entry> entries_;
    uint64_t cap_;
    uint64_t budget_;  // What the cap leaves.
    std::vector<char> chunk_ = std::vector<char>(64 << 10);
    ArchiveHandle walk_;
    size_t next_ = 0;  // The index of the entry whose header the walk reads next.
};

}  // namespace

// Walks every header once to build the list, without reading entry data. A header that fails makes
// the whole open fail, whereas damaged data shows up later, in read().
quarrix::Result<std::unique_ptr<ZipArchive>, ZipError> open_archive(
    std::shared_ptr<const std::string> bytes, uint64_t decompression_cap) {
    ArchiveHandle a = QX_TRY(open_handle(*bytes));
    std::vector<LibarchiveZip::Entry> entries;
    while (true) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            return quarrix::Err{ZipError{ZipErrorKind::Damaged, error_text(a.get())}};
        }
        // An unset or negative size becomes 0 before the cast; -1 would otherwise turn into a huge
        // unsigned number. The value serves as an allocation hint, so 0 merely means growing
        // later.
        const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        entries.push_back({entry_name(entry), archive_entry_is_encrypted(entry) != 0,
                           static_cast<uint64_t>(std::max<la_int64_t>(size, 0))});
    }
    return std::make_unique<LibarchiveZip>(std::move(bytes), std::move(entries), decompression_cap);
}

}  // namespace vorlix::platform::zip
