/*
 * Builds small archives in memory with a writer helper, opens them through the public interface
 * and checks what reading gives back. The first tests cover sound archives in each listed method,
 * single bad entries and bytes that are no archive. The later ones set the decompression cap close
 * to the data's size, to show that the bytes produced decide the outcome and not the sizes in the
 * headers. Reads on one archive share its budget and its position, so the order of the read calls
 * within a test matters.
 */
#include "src/platform/zip/zip_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/platform/zip/zip_writer_testing.h"

namespace vorlix::platform::zip {
namespace {

using testing::Method;
using testing::ZipWriter;

// Uses EXPECT because ASSERT cannot return from a function that yields a value. A failed open
// gives null, so callers assert on the pointer before using it.
std::unique_ptr<ZipArchive> open(std::string bytes, uint64_t cap = DEFAULT_DECOMPRESSION_CAP) {
    auto archive = open_archive(std::make_shared<const std::string>(std::move(bytes)), cap);
    EXPECT_TRUE(archive.has_value()) << archive.error().message;
    return archive ? std::move(*archive) : nullptr;
}

TEST(ZipArchive, ReadsEveryMethodInArchiveOrderAndInAnyOrder) {
    // Longer than the reader's 65,536-byte chunk, so this entry takes at least two passes of the
    // read loop.
    const std::string long_text(100000, 'q');
    for (Method method : testing::ALL_METHODS) {
        SCOPED_TRACE(testing::method_name(method));
        // The names are deliberately out of alphabetical order, so a sorted listing would fail the
        // checks on name(0) and name(1).
        auto archive = open(ZipWriter()
                                .add("b/second.xml", "<b>two</b>", method)
                                .add("a/first.xml", "", method)
                                .add("long", long_text, method)
                                .finish());
        ASSERT_NE(archive, nullptr);
        ASSERT_EQ(archive->size(), 3u);
        EXPECT_EQ(archive->name(0), "b/second.xml");
        EXPECT_EQ(archive->name(1), "a/first.xml");
        EXPECT_EQ(find_entry(*archive, "long"), 2u);
        EXPECT_EQ(find_entry(*archive, "LONG"), std::nullopt);
        // Backwards, and the same entry twice.
        EXPECT_EQ(archive->read(2).value(), long_text);
        // Reading entry 0 after entry 2 makes the reader start its walk again; entry 1 then
        // follows on without a restart.
        EXPECT_EQ(archive->read(0).value(), "<b>two</b>");
        EXPECT_EQ(archive->read(1).value(), "");
        EXPECT_EQ(archive->read(0).value(), "<b>two</b>");
    }
}

TEST(ZipArchive, EntriesThatCannotBeOpenedFailAloneAndSayWhy) {
    const std::string hello = testing::compress(Method::Deflate, "hello");
    // The failures take different paths: the first is refused by its encryption flag before any
    // data is read, the second is recognised by libarchive's message about the method, and the
    // third fails while its bytes are being decompressed.
    auto archive = open(ZipWriter()
                            .add_raw("encrypted", 8, hello, testing::crc_repeated("hello", 5), 5,
                                     /*flags=*/1)
                            .add_raw("implode", 6, "\x01\x02\x03", 0, 3)
                            .add_raw("damaged", 8, "\xFF\xFF\xFF\xFF", 0, 100)
                            .add("fine", "text")
                            .finish());
    ASSERT_NE(archive, nullptr);
    const std::pair<size_t, ZipErrorKind> failures[] = {
        {0, ZipErrorKind::Unsupported},
        {1, ZipErrorKind::Unsupported},
        {2, ZipErrorKind::Damaged},
    };
    for (const auto& [index, kind] : failures) {
        SCOPED_TRACE(archive->name(index));
        auto read = archive->read(index);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, kind) << read.error().message;
        EXPECT_FALSE(read.error().message.empty());
    }
    // Reaching this entry after three failures shows that they leave the archive usable. Index 4
    // equals size() and must give an error result, not an exception.
    EXPECT_EQ(archive->read(3).value(), "text");
    EXPECT_FALSE(archive->read(4).has_value());
}

TEST(ZipArchive, RefusesBytesThatAreNoArchive) {
    // The 40-byte prefix keeps the front of a sound archive but loses its end, where ZIP stores
    // the central directory.
    const std::string cases[] = {"", "not a zip at all",
                                 ZipWriter().add("a", "b").finish().substr(0, 40)};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        auto archive = open_archive(std::make_shared<const std::string>(bytes));
        ASSERT_FALSE(archive.has_value());
        EXPECT_EQ(archive.error().kind, ZipErrorKind::Damaged);
    }
}

// The cap counts what comes out of the decompressor over the whole archive, whatever the
// headers declare.
TEST(ZipArchive, DecompressionCapCoversAllEntriesOfAnArchive) {
    for (Method method : testing::ALL_METHODS) {
        SCOPED_TRACE(testing::method_name(method));
        const std::string six(6, 'x');
        auto archive = open(ZipWriter().add("a", six, method).add("b", six, method).finish(), 10);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(archive->read(0).value(), six);
        // The first read leaves 10 - 6 = 4 bytes of budget, and this entry needs 6. In the case
        // below the second entry needs exactly 4, and 6 + 4 is not more than 10.
        auto second = archive->read(1);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().kind, ZipErrorKind::TooLarge);
        EXPECT_EQ(second.error().message, "the archive decompresses to more than 10 bytes");

        // Exactly the cap passes.
        auto exact = open(ZipWriter().add("a", six, method).add("b", "abcd", method).finish(), 10);
        ASSERT_NE(exact, nullptr);
        EXPECT_EQ(exact->read(0).value(), six);
        EXPECT_EQ(exact->read(1).value(), "abcd");
    }
}

// A header that lies about the size makes a damaged entry; the cap holds before the lie shows.
TEST(ZipArchive, DeclaredSizesAreCheckedNotTrusted) {
    const std::string big(5000, 'z');
    for (Method method : {Method::Deflate, Method::Bzip2, Method::Zstd}) {
        SCOPED_TRACE(testing::method_name(method));
        const std::string compressed = testing::compress(method, big);
        const uint32_t crc = testing::crc_repeated(big, big.size());
        const std::string bytes =
            ZipWriter()
                .add_raw("claims ten bytes", static_cast<uint16_t>(method), compressed, crc, 10)
                .add_raw("claims four gigabytes", static_cast<uint16_t>(method), compressed, crc,
                         UINT32_MAX)
                .finish();
        // The claim of four gigabytes reserves at most min(4294967295, 6000) bytes. The cap holds
        // one expansion of 5000 bytes but not two, so the second read can end as Damaged only if
        // the first has not used up most of the budget.
        auto archive = open(bytes, 6000);
        ASSERT_NE(archive, nullptr);
        for (size_t i : {0, 1}) {
            auto read = archive->read(i);
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().kind, ZipErrorKind::Damaged);
            // The leading :: is needed because plain `testing` names this project's own nested
            // namespace here.
            EXPECT_THAT(read.error().message, ::testing::HasSubstr("wrong size"));
        }
        // Larger than libarchive's own buffer, so the data comes out before the end shows
        // the lie.
        const std::string larger(4 << 20, 'z');
        auto capped = open(ZipWriter()
                               .add_raw("claims ten bytes", static_cast<uint16_t>(method),
                                        testing::compress(method, larger),
                                        testing::crc_repeated(larger, larger.size()), 10)
                               .finish(),
                           1 << 20);
        ASSERT_NE(capped, nullptr);
        auto read = capped->read(0);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, ZipErrorKind::TooLarge) << read.error().message;
    }
}

}  // namespace
}  // namespace vorlix::platform::zip
