/*
 * Pins the exact texts of QuarrixError and of the errors it wraps, then checks how failures travel
 * through QX_TRY. Errors are made through the converting constructors or the named factories and
 * compared through display(), debug() and cause(). Because whole strings are compared, any change
 * of wording, quoting or punctuation fails here. Two small functions at the end stand in for
 * fallible engine code.
 */
#include "engine/core/error.h"

#include <gtest/gtest.h>

namespace quarrix {
namespace {

TEST(QuarrixErrorTest, DisplayTexts) {
    // The last number is the index format, shown as "index version: 3"; the first two give the
    // "0.15.x" in the advice. The same text expects the library's own format to be 4, so this case
    // must change along with VERSION.
    const Version index_version{0, 15, 2, 3};
    // Entries that start with a directory error, an IoError or a DataCorruption rely on the
    // implicit constructors, so the table covers those conversions as well.
    const std::pair<QuarrixError, std::string> cases[] = {
        {OpenDirectoryError::does_not_exist("/no/such"),
         "Failed to open the directory: 'DoesNotExist(\"/no/such\")'"},
        {OpenReadError::file_does_not_exist("/idx/meta.json"),
         "Failed to open file for read: 'FileDoesNotExist(\"/idx/meta.json\")'"},
        {OpenWriteError::file_already_exists("a.idx"),
         "Failed to open file for write: 'FileAlreadyExists(\"a.idx\")'"},
        {QuarrixError::index_already_exists(), "Index already exists"},
        {QuarrixError::lock_failure(LockError::lock_busy(), "held elsewhere"),
         "Failed to acquire Lockfile: LockBusy. Some(\"held elsewhere\")"},
        {QuarrixError::lock_failure(LockError::lock_busy(), std::nullopt),
         "Failed to acquire Lockfile: LockBusy. None"},
        {IoError(IoErrorKind::Other, "disk full"), "An IO error occurred: 'disk full'"},
        {DataCorruption::comment_only("Meta file cannot be read."),
         "Data corrupted: 'Data corruption: Meta file cannot be read..'"},
        {DataCorruption::in_file("meta.json", "bad"),
         "Data corrupted: 'Data corruption (in file `\"meta.json\"`): bad.'"},
        {QuarrixError::poisoned(), "A thread holding the locked panicked and poisoned the lock"},
        {QuarrixError::field_not_found("title"), "The field does not exist: 'title'"},
        {QuarrixError::invalid_argument("budget too small"),
         "An invalid argument was passed: 'budget too small'"},
        {QuarrixError::error_in_thread("worker died"),
         "An error occurred in a thread: 'worker died'"},
        {QuarrixError::index_builder_missing_argument("schema"),
         "Missing required index builder argument when open/create index: 'schema'"},
        {QuarrixError::schema_error("wrong type"), "Schema error: 'wrong type'"},
        {QuarrixError::system_error("Segment updater killed"),
         "System error.'Segment updater killed'"},
        {QuarrixError::incompatible_index(
             Incompatibility::VersionMismatch{VERSION, index_version}),
         "Library version: 4, index version: 3. Change quarrix to a version compatible with "
         "index format 3 (e.g. 0.15.x) and rebuild your project."},
    };
    for (const auto& [error, text] : cases) {
        // All cases share one assertion, so the trace tells which kind failed.
        SCOPED_TRACE(error.kind_name());
        EXPECT_EQ(error.display(), text);
    }
}

TEST(QuarrixErrorTest, DirectoryErrorsEmbedTheirDebugForms) {
    // The number and the text come from the platform: EACCES is 13 on Linux.
    const IoError denied = IoError::from_errno(EACCES);
    EXPECT_EQ(denied.display(), "Permission denied (os error 13)");
    // The engine error embeds the debug form of the OpenReadError, with its field names. The next
    // check shows that the same error's own display() is a different sentence, so the two forms
    // cannot be swapped.
    EXPECT_EQ(QuarrixError(OpenReadError::io(denied, "/idx/a.store")).display(),
              "Failed to open file for read: 'IoError { io_error: Permission denied (os error "
              "13), filepath: \"/idx/a.store\" }'");
    EXPECT_EQ(OpenReadError::io(denied, "/idx/a.store").display(),
              "IoError: 'Permission denied (os error 13)' happened while opening the following "
              "file for Read: /idx/a.store.");
    EXPECT_EQ(OpenDirectoryError::not_a_directory("/etc/passwd").display(),
              "Path exists but is not a directory: '/etc/passwd'.");
    EXPECT_EQ(OpenWriteError::file_already_exists("x").display(), "File already exists: 'x'");
    EXPECT_EQ(OpenReadError::file_does_not_exist("y").display(), "Files does not exists: \"y\"");
    // The first argument is the library's compression and the second the index's; the advice names
    // the second.
    EXPECT_EQ(
        OpenReadError::incompatible_index(
            Incompatibility::CompressionFormatMismatch{"lz4", "zstd"})
            .display(),
        "Index version unsupported: Library was compiled with \"lz4\" compression, index was "
        "compressed with \"zstd\". Change the feature flag to \"zstd\" and rebuild the library");
    // Even in debug form the lock error carries the I/O error's display text.
    EXPECT_EQ(LockError::io(denied).debug(), "IoError(Permission denied (os error 13))");
    EXPECT_EQ(DeleteError::file_does_not_exist("z").debug(), "FileDoesNotExist(\"z\")");
}

TEST(QuarrixErrorTest, DebugFormsNameTheVariant) {
    EXPECT_EQ(QuarrixError::index_already_exists().debug(), "IndexAlreadyExists");
    EXPECT_EQ(QuarrixError::invalid_argument("x").debug(), "InvalidArgument(\"x\")");
    // The missing explanation still takes its place as None, so the form keeps two fields.
    EXPECT_EQ(QuarrixError::lock_failure(LockError::lock_busy(), std::nullopt).debug(),
              "LockFailure(LockBusy, None)");
}

// cause() is an optional, and an empty one is unequal to any string, so these comparisons also
// fail when the cause is absent.
TEST(QuarrixErrorTest, OnlyWrappedErrorsHaveACause) {
    EXPECT_EQ(QuarrixError(IoError(IoErrorKind::Other, "boom")).cause(), "boom");
    EXPECT_EQ(QuarrixError(OpenWriteError::file_already_exists("f")).cause(),
              "File already exists: 'f'");
    EXPECT_EQ(QuarrixError::schema_error("s").cause(), std::nullopt);
    // A DataCorruption converts implicitly like the wrapped errors above, yet it offers no cause.
    EXPECT_EQ(QuarrixError(DataCorruption::comment_only("c")).cause(), std::nullopt);
}

// Zero is refused along with the negative numbers.
Result<int> parse_positive(int value) {
    if (value <= 0) {
        return Err{QuarrixError::invalid_argument("not positive")};
    }
    return value;
}

Result<int> doubled(int value) {
    // An IoError converts into the engine error on the way out.
    if (value == 99) {
        // The local result has the narrower error type on purpose: QX_TRY has to turn its IoError
        // into a QuarrixError to return it from this function.
        Result<int, IoError> io = Err{IoError(IoErrorKind::Other, "io")};
        return QX_TRY(io);
    }
    // QX_TRY either yields the value or leaves the function with the error, so the product is
    // formed for accepted values alone: 4 gives 8, and -1 returns before the multiplication.
    return 2 * QX_TRY(parse_positive(value));
}

TEST(QuarrixErrorTest, TryPropagatesAndConverts) {
    EXPECT_EQ(doubled(4).value(), 8);
    EXPECT_EQ(doubled(-1).error().kind(), QuarrixError::Kind::InvalidArgument);
    // The kind shows that the conversion went through the IoError constructor and did not flatten
    // the error into a text.
    EXPECT_EQ(doubled(99).error().kind(), QuarrixError::Kind::IoError);
}

}  // namespace
}  // namespace quarrix
