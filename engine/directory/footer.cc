/*
 * Writes and reads the footer that closes an index file. The layout is the body, the footer as
 * JSON text, the text's length as a u32 and a magic number as a u32. FooterProxy passes the body
 * through to an inner writer while summing its CRC, and appends the rest on termination.
 * Footer::extract_footer() works from the end of the file backwards and returns the footer with a
 * slice of the body; body_crc() recomputes the checksum for comparison with the stored one.
 */
#include "engine/directory/footer.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "engine/common/binary_serializable.h"
#include "engine/common/json.h"
#include "engine/common/panic.h"

namespace quarrix {

namespace {

constexpr uint64_t FOOTER_TAIL_LEN = 8;  // The text length and the magic number.

Result<Footer, JsonError> footer_from_json_text(std::string_view text) {
    const nlohmann::ordered_json value = QX_TRY(parse_json_unique_keys(text));
    const JsonObjectReader object = QX_TRY(JsonObjectReader::open(value, "struct Footer"));
    Footer footer;
    footer.version = QX_TRY(version_from_json(*QX_TRY(object.required("version"))));
    footer.crc = QX_TRY(object.required_u32("crc"));
    return footer;
}

// A text that stops before its value is complete is a file cut short, not a wrong one.
IoError footer_text_error(const JsonError& error) {
    // The kind of error hangs on the JSON parser's wording: if that phrase changed, a file cut
    // short would be reported as InvalidData.
    const bool cut_short = error.message.find("unexpected end of input") != std::string::npos;
    return IoError(cut_short ? IoErrorKind::UnexpectedEof : IoErrorKind::InvalidData,
                   error.message);
}

uint32_t crc32_update(uint32_t crc, Bytes bytes) {
    return static_cast<uint32_t>(::crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace

std::string Footer::to_json_text() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["version"] = version_to_json(version);
    json["crc"] = crc;
    return json.dump();
}

// For a 150-byte file whose text length is 42, the tail is bytes 142 to 150, the footer takes 50
// bytes in total, the text is bytes 100 to 142 and the body is the first 100. The body is not read
// here, so checking its CRC is a separate step.
Result<std::pair<Footer, FileSlice>, IoError> Footer::extract_footer(const FileSlice& file) {
    const uint64_t file_len = file.len();
    if (file_len < FOOTER_TAIL_LEN) {
        return Err{IoError(
            IoErrorKind::UnexpectedEof,
            fmt::format("File corrupted. The file is too small to contain a footer (len={}).",
                        file_len))};
    }
    const OwnedBytes tail = QX_TRY(file.read_bytes_slice(file_len - FOOTER_TAIL_LEN, file_len));
    Bytes tail_bytes = tail.as_slice();
    // Each deserialize call consumes its bytes from tail_bytes, so the reads must follow the order
    // in which terminate_ref() writes the two numbers.
    const uint32_t footer_len = QX_TRY(deserialize<uint32_t>(tail_bytes));
    const uint32_t magic = QX_TRY(deserialize<uint32_t>(tail_bytes));
    // Tested before the length, which means nothing in a file without this number.
    if (magic != FOOTER_MAGIC_NUMBER) {
        return Err{IoError(
            IoErrorKind::InvalidData,
            "Footer magic byte mismatch. File corrupted or index was created using old an "
            "quarrix version which is not supported anymore. Please use quarrix 0.15 or above "
            "to recreate the index.")};
    }
    if (footer_len > FOOTER_MAX_LEN) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("Footer seems invalid as it suggests a footer len of {}. "
                                       "File is corrupted, or the index was created with a "
                                       "different & old version of quarrix.",
                                       footer_len))};
    }
    // Widened to 64 bits before the addition so that the sum cannot wrap.
    const uint64_t total_footer_len = uint64_t{footer_len} + FOOTER_TAIL_LEN;
    // Without this check the unsigned subtraction for body_len would wrap to a huge offset.
    if (file_len < total_footer_len) {
        return Err{IoError(
            IoErrorKind::UnexpectedEof,
            fmt::format("File corrupted. The file is smaller than it's footer bytes (len={}).",
                        total_footer_len))};
    }
    const uint64_t body_len = file_len - total_footer_len;
    const OwnedBytes text = QX_TRY(file.read_bytes_slice(body_len, file_len - FOOTER_TAIL_LEN));
    const std::string_view text_view(reinterpret_cast<const char*>(text.data()), text.len());
    Result<Footer, JsonError> footer = footer_from_json_text(text_view);
    if (!footer) {
        return Err{footer_text_error(footer.error())};
    }
    return std::pair<Footer, FileSlice>(*footer, file.slice_to(body_len));
}

Result<uint32_t, IoError> body_crc(const FileSlice& body) {
    // Reads at most 1 MiB at a time to bound memory: a body of 2.5 MiB takes three reads, the last
    // of 0.5 MiB.
    constexpr uint64_t WINDOW = uint64_t{1} << 20;
    uint32_t crc = crc32_update(0, {});
    for (uint64_t from = 0; from < body.len(); from += WINDOW) {
        const OwnedBytes window =
            QX_TRY(body.read_bytes_slice(from, std::min(body.len(), from + WINDOW)));
        crc = crc32_update(crc, window.as_slice());
    }
    return crc;
}

std::optional<Incompatibility> Footer::incompatibility() const {
    // Only the format number decides, so releases that differ elsewhere but share it can read each
    // other's files.
    if (version.index_format_version == VERSION.index_format_version) {
        return std::nullopt;
    }
    return Incompatibility(Incompatibility::VersionMismatch{VERSION, version});
}

FooterProxy::FooterProxy(std::unique_ptr<TerminatingWrite> inner)
    : crc_(crc32_update(0, {})), inner_(std::move(inner)) {}

TerminatingWrite& FooterProxy::live_inner() {
    QX_CHECK(inner_ != nullptr && crc_.has_value(), "FooterProxy used after termination");
    return *inner_;
}

Result<size_t, IoError> FooterProxy::write(Bytes bytes) {
    const size_t written = QX_TRY(live_inner().write(bytes));
    // Counts only what the inner writer accepted. If it takes 30 of 100 bytes, the other 70 enter
    // the CRC when the caller writes them again.
    crc_ = crc32_update(*crc_, bytes.first(written));
    return written;
}

Result<void, IoError> FooterProxy::flush() {
    return live_inner().flush();
}

Result<void, IoError> FooterProxy::terminate_ref() {
    // Checks the state before crc_ is dereferenced, so a second termination stops here.
    live_inner();
    // Both members are emptied before the first write, so the proxy counts as terminated even when
    // a write below fails.
    const uint32_t crc = *std::exchange(crc_, std::nullopt);
    const std::unique_ptr<TerminatingWrite> inner = std::move(inner_);
    const std::string text = Footer::for_crc(crc).to_json_text();
    // Goes straight to the inner writer, past write(), because the CRC covers the body alone.
    QX_TRY(inner->write_all(as_bytes(text)));
    VecWriter tail;
    QX_TRY(serialize(static_cast<uint32_t>(text.size()), tail));
    QX_TRY(serialize(FOOTER_MAGIC_NUMBER, tail));
    QX_TRY(inner->write_all(tail.bytes()));
    // Comes last, since the inner writer must have received the whole footer before it is
    // terminated.
    return inner->terminate_ref();
}

}  // namespace quarrix
