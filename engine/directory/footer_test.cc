/*
 * Drives the footer code both ways through memory. Bytes go through a FooterProxy into a vector,
 * the vector is wrapped as a file slice, and extract_footer splits it again, so the tests can
 * compare exact bytes, CRC values and error texts. Intact files come from footered, which has to
 * terminate the proxy before the vector holds a footer. Odd or damaged tails are framed by hand
 * with with_footer_text or made by changing bytes of a finished file.
 */
#include "engine/directory/footer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/common/binary_serializable.h"
#include "engine/common/panic.h"

namespace quarrix {
namespace {

// Collects what it accepts into a vector the test keeps; accepts at most `max_per_write`
// bytes a call, and can fail the next write, so that the proxy's CRC must follow what was
// really accepted.
class TrickleWriter final : public TerminatingWrite {
  public:
    // The vector is held by reference, so it must outlive this writer and the proxy that comes to
    // own it.
    TrickleWriter(std::vector<uint8_t>& out, size_t max_per_write)
        : out_(out), max_per_write_(max_per_write) {}

    Result<size_t, IoError> write(Bytes bytes) override {
        // The failure comes before anything is stored and the flag clears itself, so a retry of
        // the same bytes goes through.
        if (fail_next) {
            fail_next = false;
            return Err{IoError(IoErrorKind::Other, "disk full")};
        }
        // The short count is returned to the caller, which has to offer the rest again. With a
        // limit of 2, nine bytes arrive as 2, 2, 2, 2 and 1.
        const size_t n = std::min(bytes.size(), max_per_write_);
        out_.insert(out_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        return n;
    }
    Result<void, IoError> flush() override { return {}; }
    Result<void, IoError> terminate_ref() override {
        *terminated = true;
        return {};
    }

    bool fail_next = false;
    // Points at the writer's own storage by default, so terminate_ref can store through it without
    // a null check. A test that reads the flag after termination points it at a local instead,
    // which does not depend on the writer still existing.
    bool* terminated = &terminated_storage_;

  private:
    std::vector<uint8_t>& out_;
    size_t max_per_write_;
    bool terminated_storage_ = false;
};

// The SIZE_MAX limit lets the writer take whatever it is offered in one call, so the result
// depends on the proxy alone.
std::vector<uint8_t> footered(std::string_view body) {
    std::vector<uint8_t> file;
    FooterProxy proxy(std::make_unique<TrickleWriter>(file, SIZE_MAX));
    EXPECT_TRUE(proxy.write_all(as_bytes(body)).has_value());
    EXPECT_TRUE(proxy.terminate_ref().has_value());
    return file;
}

// `body`, then `text` framed as a footer: its length and the magic number.
std::vector<uint8_t> with_footer_text(std::string_view body,
                                      std::string_view text,
                                      uint32_t magic = FOOTER_MAGIC_NUMBER) {
    // No proxy is involved, so the text can be anything and no CRC is computed for the body. With
    // an empty body and text the result is just the eight-byte tail, whose bytes 0 to 3 are the
    // length field.
    VecWriter out;
    EXPECT_TRUE(out.write_all(as_bytes(body)).has_value());
    EXPECT_TRUE(out.write_all(as_bytes(text)).has_value());
    EXPECT_TRUE(serialize(static_cast<uint32_t>(text.size()), out).has_value());
    EXPECT_TRUE(serialize(magic, out).has_value());
    return out.take();
}

std::string as_text(const FileSlice& slice) {
    const OwnedBytes bytes = slice.read_bytes().value();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.len());
}

TEST(Footer, EmptyBodyMakesTheEightyFiveByteFile) {
    const std::vector<uint8_t> file = footered("");

    // 0 body bytes, 77 bytes of text and 8 bytes of tail make 85.
    ASSERT_EQ(file.size(), 85u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 77),
              R"({"version":{"major":0,"minor":17,"patch":0,"index_format_version":4},"crc":0})");
    // Both numbers are little-endian: 0x4D is 77, the text's length, and 39 05 is 0x0539, which is
    // 1337.
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 8, file.end()),
              (std::vector<uint8_t>{0x4D, 0x00, 0x00, 0x00, 0x39, 0x05, 0x00, 0x00}));
    // The file slice is a temporary that ends with this statement. The body stays usable because
    // it shares the bytes.
    const auto [footer, body] = Footer::extract_footer(FileSlice::from_vec(file)).value();
    EXPECT_EQ(footer, Footer::for_crc(0));
    EXPECT_EQ(body.len(), 0u);
}

TEST(FooterProxy, CrcCoversExactlyTheBytesTheInnerWriterAccepted) {
    // The inner writer takes two bytes a call and refuses one write outright: the refused
    // bytes must not count, the retried ones count once.
    std::vector<uint8_t> file;
    bool terminated = false;
    auto inner = std::make_unique<TrickleWriter>(file, 2);
    inner->terminated = &terminated;
    // Taken before the move, because the unique_ptr is empty afterwards. The object itself does
    // not move, so the reference holds for as long as the proxy keeps the writer.
    TrickleWriter& trickle = *inner;
    FooterProxy proxy(std::move(inner));

    trickle.fail_next = true;
    // If these five refused bytes were counted, the final CRC would be that of "12345123456789".
    EXPECT_FALSE(proxy.write(as_bytes("12345")).has_value());
    ASSERT_TRUE(proxy.write_all(as_bytes("123456789")).has_value());
    ASSERT_TRUE(proxy.terminate_ref().has_value());

    EXPECT_TRUE(terminated);
    // CRC-32 of "123456789" is CBF43926, ten decimal digits: the text grows to 86 bytes, and
    // the length field says so.
    ASSERT_EQ(file.size(), 9u + 86u + 8u);
    // The CRC is 3421780262 in decimal. It replaces the single "0" of the empty body's text: 77 -
    // 1 + 10 = 86.
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 8, file.end() - 4),
              (std::vector<uint8_t>{86, 0, 0, 0}));
    const auto [footer, body] = Footer::extract_footer(FileSlice::from_vec(file)).value();
    EXPECT_EQ(footer.crc, 0xCBF43926u);
    // One zlib call over the whole text must agree with the CRC the proxy built up from pieces of
    // at most two bytes.
    EXPECT_EQ(footer.crc, ::crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9));
    EXPECT_EQ(as_text(body), "123456789");
    // Writing after termination is a programming error, so it throws Panic instead of returning an
    // IoError.
    EXPECT_THROW((void)proxy.write(as_bytes("late")), Panic);
}

TEST(Footer, ExtractionReturnsTheBodyBeforeTheFooter) {
    const std::vector<uint8_t> file = footered("some body bytes");
    const auto [footer, body] = Footer::extract_footer(FileSlice::from_vec(file)).value();
    EXPECT_EQ(as_text(body), "some body bytes");
    EXPECT_EQ(footer.version, VERSION);
}

TEST(Footer, FooterTextOfExactlyTheLimitIsRead) {
    // Members other than "version" and "crc" are ignored, so padding reaches the limit.
    const std::string head =
        R"({"version":{"major":0,"minor":17,"patch":0,"index_format_version":4},"crc":7,"pad":")";
    // The 2 stands for the closing quote and brace appended after the padding.
    std::string text = head + std::string(FOOTER_MAX_LEN - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(text.size(), FOOTER_MAX_LEN);

    // The text claims CRC 7, which is not computed from "abc". Extraction still succeeds, because
    // it reports the CRC without comparing it.
    const auto [footer, body] =
        Footer::extract_footer(FileSlice::from_vec(with_footer_text("abc", text))).value();
    EXPECT_EQ(footer.crc, 7u);
    EXPECT_EQ(as_text(body), "abc");
}

TEST(Footer, ExtractionRejectsDamagedFooters) {
    const std::string version =
        R"("version":{"major":0,"minor":17,"patch":0,"index_format_version":4})";
    std::vector<uint8_t> wrong_magic = footered("body");
    // The last byte is the high byte of the little-endian magic number, so 0x00000539 becomes
    // 0x01000539.
    wrong_magic.back() = 0x01;
    // This file has just eight bytes, yet the expected error is about the limit, not about the
    // file's size. That pins the order: the limit is checked before the length is compared with
    // the file.
    std::vector<uint8_t> too_long = with_footer_text("", "");
    too_long[0] = 0x51;  // 50001 = 0xC351.
    too_long[1] = 0xC3;
    std::vector<uint8_t> longer_than_file = with_footer_text("", "");
    // 100 is within the limit but longer than the file. The message counts the tail too: 100 + 8 =
    // 108.
    longer_than_file[0] = 100;

    struct Case {
        std::string name;
        std::vector<uint8_t> file;
        IoErrorKind kind;
        std::string message;  // Exact, or a part of it when `partial`.
        bool partial = false;
    };
    // Cases that leave out the last member get partial = false and must match the whole message. A
    // JSON text that ends too early counts as an unexpected end of file, while other bad text is
    // invalid data. 4294967296 is 2^32, one more than a u32 can hold.
    const Case cases[] = {
        {"shorter than the tail",
         {0x39, 0x05, 0, 0, 0, 0, 0},
         IoErrorKind::UnexpectedEof,
         "(len=7)",
         true},
        {"other magic number", wrong_magic, IoErrorKind::InvalidData,
         "Footer magic byte mismatch. File corrupted or index was created using old an quarrix "
         "version which is not supported anymore. Please use quarrix 0.15 or above to recreate "
         "the index."},
        {"length over the limit", too_long, IoErrorKind::InvalidData,
         "Footer seems invalid as it suggests a footer len of 50001. File is corrupted, or the "
         "index was created with a different & old version of quarrix."},
        {"length beyond the file", longer_than_file, IoErrorKind::UnexpectedEof,
         "File corrupted. The file is smaller than it's footer bytes (len=108)."},
        {"missing crc", with_footer_text("", "{" + version + "}"), IoErrorKind::InvalidData,
         "missing field `crc`", true},
        {"crc twice", with_footer_text("", "{" + version + R"(,"crc":1,"crc":2})"),
         IoErrorKind::InvalidData, "duplicate field `crc`", true},
        {"version without its format",
         with_footer_text("", R"({"version":{"major":0,"minor":17,"patch":0},"crc":1})"),
         IoErrorKind::InvalidData, "missing field `index_format_version`", true},
        {"crc beyond 32 bits", with_footer_text("", "{" + version + R"(,"crc":4294967296})"),
         IoErrorKind::InvalidData, "expected u32", true},
        {"text cut short", with_footer_text("", R"({"version":{"major":0)"),
         IoErrorKind::UnexpectedEof, "", true},
        {"not JSON", with_footer_text("", "footer"), IoErrorKind::InvalidData, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto extracted = Footer::extract_footer(FileSlice::from_vec(c.file));
        // Stops the test at a case that was wrongly accepted, since the lines below read an error
        // that would not be there.
        ASSERT_FALSE(extracted.has_value());
        EXPECT_EQ(extracted.error().kind(), c.kind);
        if (c.partial) {
            EXPECT_NE(extracted.error().message().find(c.message), std::string::npos)
                << extracted.error().message();
        } else {
            EXPECT_EQ(extracted.error().message(), c.message);
        }
    }
}

TEST(Footer, OnlyTheIndexFormatDecidesCompatibility) {
    EXPECT_FALSE(Footer::for_crc(1).incompatibility().has_value());
    // The inner parentheses keep the macro from splitting its argument at the commas inside the
    // braces. Version 9.9.9 passes because its index format is 4, like this build's.
    EXPECT_FALSE((Footer{Version{9, 9, 9, 4}, 1}.incompatibility().has_value()));

    const std::optional<Incompatibility> older = Footer{Version{0, 16, 2, 3}, 1}.incompatibility();
    ASSERT_TRUE(older.has_value());
    // "Library version" here is the index format this build reads, 4, and not its release number.
    EXPECT_EQ(older->debug(),
              "Library version: 4, index version: 3. Change quarrix to a version compatible with "
              "index format 3 (e.g. 0.16.x) and rebuild your project.");
}

}  // namespace
}  // namespace quarrix
