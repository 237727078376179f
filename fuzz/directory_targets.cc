// The file framings over arbitrary bytes: the footer, the composite table and the managed-file
// list. What they accept must also survive being written back.
#include <string>

#include "engine/common/binary_serializable.h"
#include "engine/common/guard_page_testing.h"
#include "engine/directory/composite_file.h"
#include "engine/directory/footer.h"
#include "engine/directory/managed_directory.h"

#include "fuzz/fuzz_targets.h"
#include "fuzz/target_list.h"
#include "tests/support/damage.h"
#include "tests/support/memory_directory.h"

namespace quarrix::fuzz {
namespace {

// The input is copied into a vector of its own, which guarded_bytes takes over.
FileSlice guarded_slice(Bytes input) {
    return FileSlice::from_bytes(
        guarded_bytes(std::vector<uint8_t>(input.begin(), input.end()), true));
}

// Refusing arbitrary bytes is fine as long as the error reports damage; an error of another sort
// is a fault.
void expect_damage(const IoError& error, std::string_view what) {
    if (!robustness::is_damage_error(error)) {
        fault(std::string(what) + " failed with " + error.display());
    }
}

// A body followed by the footer the engine writes for it.
std::vector<uint8_t> with_footer(std::vector<uint8_t> body, const Footer& footer) {
    // The order is body, JSON text, length of that text, magic number. The length has to follow
    // the text, since a reader starts from the end of the file and needs it to find where the text
    // begins.
    const std::string text = footer.to_json_text();
    body.insert(body.end(), text.begin(), text.end());
    VecWriter tail;
    (void)serialize(static_cast<uint32_t>(text.size()), tail);
    (void)serialize(FOOTER_MAGIC_NUMBER, tail);
    body.insert(body.end(), tail.bytes().begin(), tail.bytes().end());
    return body;
}

std::vector<uint8_t> composite(const std::vector<std::pair<SubFileAddress, std::string>>& files) {
    auto out = std::make_unique<VecWriter>();
    // Taken before the writer is moved into `write`, because the finished bytes are read through
    // this pointer at the end.
    VecWriter* bytes = out.get();
    CompositeWrite write(std::move(out));
    for (const auto& [address, content] : files) {
        if (!write.for_field_with_idx(address.field, address.idx).write_all(as_bytes(content))) {
            fault("writing a sub-file failed");
        }
    }
    if (!std::move(write).close()) {
        fault("closing a composite file failed");
    }
    // `write` still owns the writer.
    return bytes->bytes();
}

}  // namespace

// Returns false for an input the reader refuses and true for one it accepts and that passes the
// checks below. The other targets here follow the same convention.
bool run_footer(Bytes input) {
    const auto split = Footer::extract_footer(guarded_slice(input));
    if (!split) {
        expect_damage(split.error(), "extracting a footer");
        return false;
    }
    const auto& [footer, body] = *split;
    (void)footer.incompatibility();
    // At least 8 bytes must lie behind the body, for the length and the magic number that close
    // the file. A file of 20 bytes can thus have a body of 12 at most.
    if (body.len() + 8 > input.size()) {
        fault("a body of " + std::to_string(body.len()) + " bytes in a file of " +
              std::to_string(input.size()));
    }
    // The footer is written again behind an empty body, so the second reading must give an equal
    // footer and a body of length 0.
    const auto again = Footer::extract_footer(FileSlice::from_vec(with_footer({}, footer)));
    if (!again || !(again->first == footer) || again->second.len() != 0) {
        fault("a footer read back from its own text differs: " + footer.to_json_text());
    }
    return true;
}

Seeds footer_seeds() {
    // The checksums are plain constants, not computed from the bodies; the second is the largest
    // 32-bit value.
    return {with_footer({}, Footer::for_crc(0)),
            with_footer(to_vec("xyz"), Footer::for_crc(4294967295u)),
            with_footer(composite({{{0, 0}, "abc"}}), Footer::for_crc(12345))};
}

bool run_composite_file(Bytes input) {
    const auto opened = CompositeFile::open(guarded_slice(input));
    if (!opened) {
        expect_damage(opened.error(), "opening a composite file");
        return false;
    }
    for (const auto& [address, range] : opened->ranges()) {
        // Checked before the length is computed below, since second - first has no meaning as a
        // length for a range that runs backwards.
        if (range.first > range.second) {
            fault("a sub-file range ends before it starts");
        }
        const std::optional<FileSlice> file =
            opened->open_read_with_idx(address.field, address.idx);
        if (!file || file->len() != range.second - range.first) {
            fault("a listed sub-file does not open to its range");
        }
        // Opening only compares lengths; reading makes the bytes of the range be fetched as well.
        if (const auto bytes = file->read_bytes(); !bytes) {
            fault("reading a sub-file failed: " + bytes.error().display());
        }
    }
    return true;
}

Seeds composite_file_seeds() {
    // The last seed covers an empty sub-file, fields added out of order, two indexes under field
    // 1, and an index that is far from its neighbours.
    return {composite({}), composite({{{0, 0}, "xyz"}}),
            composite({{{2, 0}, ""}, {{1, 0}, "one"}, {{1, 3}, "one three"}, {{7, 200}, "x"}})};
}

bool run_managed_json(Bytes input) {
    robustness::MemoryDirectory memory;
    memory.put(std::string(MANAGED_FILEPATH), std::vector<uint8_t>(input.begin(), input.end()));
    auto wrapped = ManagedDirectory::wrap(memory.box_clone());
    if (!wrapped) {
        // Bytes that are no valid list may be refused only as data corruption.
        if (wrapped.error().kind() != QuarrixError::Kind::DataCorruption) {
            fault("wrapping failed with " + wrapped.error().display());
        }
        return false;
    }
    // Whatever was read is written back as text and read again the same.
    std::set<std::filesystem::path> paths = wrapped->managed_paths();
    // Registering a name makes the directory save its list. The second wrap gets another clone of
    // `memory`, so the check relies on the clones sharing their files.
    if (const auto registered = wrapped->register_file_as_managed("fuzz.idx"); !registered) {
        fault("writing back the list failed: " + registered.error().display());
    }
    // The expected set is the one read first plus the new name. If the input already listed that
    // name, the insertion changes nothing and the comparison still holds.
    paths.insert("fuzz.idx");
    const auto again = ManagedDirectory::wrap(memory.box_clone());
    if (!again) {
        fault("the list written back does not read: " + again.error().display());
    }
    if (again->managed_paths() != paths) {
        fault("the list written back reads differently");
    }
    return true;
}

Seeds managed_json_seeds() {
    // The doubled backslashes put JSON escapes into the text, so the last name is non-ASCII only
    // once parsed and must survive being written again.
    return {
        to_vec("[]\n"), to_vec("[\"meta.json\"]\n"),
        to_vec(
            "[\"0123456789abcdef0123456789abcdef.idx\",\"0123456789abcdef0123456789abcdef.store\","
            "\"meta.json\",\"\\u00e9t\\u00e9.pos\"]\n")};
}

}  // namespace quarrix::fuzz
