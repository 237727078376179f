// Damaged segment files, read through the managed directory as a segment reader reads them:
// every flipped byte, cut and extension must either read or fail with an error that says the
// file is damaged; never a panic, a hang or a read outside the file (the memory directory
// serves every file against a guard page).
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/directory/composite_file.h"
#include "engine/directory/managed_directory.h"
#include "engine/fieldnorm/fieldnorm_reader.h"
#include "engine/schema/document.h"
#include "engine/store/reader.h"
#include "engine/store/writer.h"
#include "engine/termdict/term_dictionary.h"
#include "engine/termdict/term_dictionary_builder.h"

#include "tests/support/damage.h"
#include "tests/support/memory_directory.h"

namespace quarrix::robustness {
namespace {

using Reader = std::function<Result<void>(const ManagedDirectory&)>;

constexpr uint32_t FIELDS = 3;
constexpr uint32_t MAX_DOC = 40;

class CorruptSegmentFileTest : public ::testing::Test {
  protected:
    CorruptSegmentFileTest() : managed_(ManagedDirectory::wrap(memory_.box_clone()).value()) {}

    std::unique_ptr<TerminatingWrite> open_write(const std::string& path) {
        return std::make_unique<WriteHandle>(managed_.open_write(path).value());
    }

    // Every damaged copy of the file must read or fail as damage. A footered file that lost
    // its end, or gained one, fails at the footer already.
    void expect_damage_reported(const std::string& path,
                                const Reader& read,
                                size_t max_positions = 4096) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(read(managed_).has_value()) << "the undamaged file must read";
        const DamageTally tally = check_damaged_copies(
            memory_.bytes(path).value(),
            [&](const std::vector<uint8_t>& bytes) { memory_.put(path, bytes); },
            [&] { return read(managed_); },
            [](const DamagedCopy& copy, const Result<void>& outcome) {
                if (outcome) {
                    return copy.kind != DamageKind::Truncation &&
                           copy.kind != DamageKind::Extension;
                }
                return is_damage_error(outcome.error());
            },
            {.max_positions = max_positions});
        // Most damage must be seen; a reader that reports none is not looking.
        EXPECT_GT(tally.detected, tally.copies / 4);
    }

    MemoryDirectory memory_;
    ManagedDirectory managed_;
};

std::string term_key(uint32_t field, size_t i) {
    return "f" + std::to_string(field) + "/term" + std::to_string(1000 + i * 7);
}

// Field f holds 150 × f terms (field 0 none), their postings ranges back to back.
void write_term_dictionaries(std::unique_ptr<TerminatingWrite> file) {
    CompositeWrite composite(std::move(file));
    for (uint32_t field = 0; field < FIELDS; ++field) {
        auto builder = TermDictionaryBuilder<CompositeWriter*>::create(&composite.for_field(field));
        ASSERT_TRUE(builder.has_value());
        uint64_t offset = 0;
        for (size_t i = 0; i < 150 * field; ++i) {
            ASSERT_TRUE(builder->add_key(as_bytes(term_key(field, i))).has_value());
            const TermInfo info{static_cast<uint32_t>(i % 9 + 1),
                                {offset, offset + i % 17 + 1},
                                {2 * offset, 2 * (offset + i % 17 + 1)}};
            offset = info.postings_range.end;
            ASSERT_TRUE(builder->add_info(info).has_value());
        }
        ASSERT_TRUE(std::move(*builder).finish().has_value());
    }
    ASSERT_TRUE(std::move(composite).close().has_value());
}

// Everything a search and a merge read of the dictionaries.
Result<void> read_term_dictionaries(const ManagedDirectory& directory) {
    const FileSlice body = QX_TRY(directory.open_read("seg.term"));
    const CompositeFile composite = QX_TRY(CompositeFile::open(body));
    for (uint32_t field = 0; field < FIELDS; ++field) {
        const std::optional<FileSlice> file = composite.open_read(field);
        if (!file) {
            return Err{QuarrixError::data_corruption("no term dictionary for a field")};
        }
        const TermDictionary dictionary = QX_TRY(TermDictionary::open(*file));
        TermStreamer<> terms = dictionary.stream_terms();
        std::vector<uint8_t> key;
        while (terms.step()) {
            if (terms.current_ordinal() % 7 == 0) {
                (void)dictionary.find(terms.current_key());
                (void)dictionary.ord_to_term(terms.current_ordinal(), key);
            }
        }
        for (size_t i = 0; i < 150 * field; i += 13) {
            (void)dictionary.find(as_bytes(term_key(field, i)));
        }
    }
    return {};
}

TEST_F(CorruptSegmentFileTest, DamagedTermDictionariesAreReported) {
    write_term_dictionaries(open_write("seg.term"));
    expect_damage_reported("seg.term", &read_term_dictionaries, 1024);
}

void write_fieldnorms(std::unique_ptr<TerminatingWrite> file) {
    CompositeWrite composite(std::move(file));
    for (uint32_t field = 0; field < FIELDS; ++field) {
        std::vector<uint8_t> norms(MAX_DOC);
        for (uint32_t doc = 0; doc < MAX_DOC; ++doc) {
            norms[doc] = static_cast<uint8_t>(doc * (field + 3));
        }
        ASSERT_TRUE(composite.for_field(field).write_all(Bytes(norms)).has_value());
    }
    ASSERT_TRUE(std::move(composite).close().has_value());
}

Result<void> read_fieldnorms(const ManagedDirectory& directory) {
    const FileSlice body = QX_TRY(directory.open_read("seg.fieldnorm"));
    const CompositeFile composite = QX_TRY(CompositeFile::open(body));
    for (uint32_t field = 0; field < FIELDS; ++field) {
        const std::optional<FileSlice> file = composite.open_read(field);
        if (!file) {
            return Err{QuarrixError::data_corruption("no field norms for a field")};
        }
        const FieldNormReader reader = FieldNormReader::from_bytes(QX_TRY(file->read_bytes()));
        for (DocId doc = 0; doc < reader.num_docs(); ++doc) {
            (void)reader.fieldnorm(doc);
        }
    }
    return {};
}

TEST_F(CorruptSegmentFileTest, DamagedFieldNormsAreReported) {
    write_fieldnorms(open_write("seg.fieldnorm"));
    expect_damage_reported("seg.fieldnorm", &read_fieldnorms);
}

Document stored_record(size_t i) {
    Document document;
    document.add_field_value(Field(0), Value::str("/home/someone/notes" + std::to_string(i)));
    document.add_field_value(Field(1), Value::u64(4096 + i));
    std::string text;
    while (text.size() < 600) {
        text += "line " + std::to_string(text.size() % 89) + " of note " + std::to_string(i) + "\n";
    }
    document.add_field_value(Field(2), Value::str(text));
    return document;
}

// Every document by id and in order, decoded, as searches and merges read them.
Result<void> read_store(const ManagedDirectory& directory, const std::string& path) {
    const FileSlice body = QX_TRY(directory.open_read(path));
    const StoreReader reader = QX_TRY(StoreReader::open(body));
    // A skip index that lost a document can still agree with itself; only the segment's
    // document count shows it, so the segment reader must compare the two when it opens the
    // store.
    DocId num_docs = 0;
    LayerCursor checkpoints = reader.block_checkpoints();
    while (std::optional<Result<DocStoreCheckpoint>> checkpoint = checkpoints.next()) {
        num_docs = QX_TRY(std::move(*checkpoint)).doc_end;
    }
    if (num_docs != MAX_DOC) {
        return Err{QuarrixError::data_corruption(
            fmt::format("the store holds {} documents, the segment {}", num_docs, MAX_DOC))};
    }
    for (DocId doc = 0; doc < MAX_DOC; ++doc) {
        QX_TRY(reader.get(doc));
    }
    DocIter documents = reader.iter(std::nullopt);
    while (std::optional<Result<Document>> document = documents.next()) {
        QX_TRY(std::move(*document));
    }
    return {};
}

TEST_F(CorruptSegmentFileTest, DamagedDocumentStoresAreReported) {
    for (const Compressor compressor : {Compressor::None, Compressor::Lz4}) {
        const std::string path = fmt::format("seg{}.store", compressor_id(compressor));
        SCOPED_TRACE(path);
        StoreWriter writer(open_write(path), compressor);
        for (size_t i = 0; i < MAX_DOC; ++i) {
            ASSERT_TRUE(writer.store(stored_record(i)).has_value());
        }
        ASSERT_TRUE(std::move(writer).close().has_value());
        expect_damage_reported(
            path, [&](const ManagedDirectory& directory) { return read_store(directory, path); },
            1024);
    }
}

// Any footered file: the footer alone must catch cuts, extensions and damage to itself.
TEST_F(CorruptSegmentFileTest, DamagedFootersAreReported) {
    std::unique_ptr<TerminatingWrite> file = open_write("seg.plain");
    ASSERT_TRUE(file->write_all(as_bytes("a body that only the footer guards")).has_value());
    ASSERT_TRUE(terminate(std::move(file)).has_value());
    expect_damage_reported("seg.plain", [](const ManagedDirectory& directory) -> Result<void> {
        const FileSlice body = QX_TRY(directory.open_read("seg.plain"));
        QX_TRY(body.read_bytes());
        return {};
    });
}

}  // namespace
}  // namespace quarrix::robustness
