/*
 * Opening a store splits off the footer, cuts the body into data region and skip index, and
 * decodes just the latter. A lookup asks the skip index for the checkpoint covering the document,
 * gets that block from the shared cache or decompresses it, and walks the length prefixes to the
 * document. The raw iterator instead collects the checkpoints up front and moves through ids and
 * blocks in step, keeping its position between calls. Document bytes are handed out as slices of
 * the decompressed block.
 */
#include "engine/store/reader.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <unordered_map>

#include <fmt/format.h>

#include "engine/common/sync.h"
#include "engine/common/vint.h"
#include "engine/store/footer.h"

namespace quarrix {

namespace {

constexpr std::string_view CACHE_POISONED = "the doc store block cache lock is poisoned";

// Least recently used blocks by their start offset in the data region.
class BlockCache {
  public:
    // The capacity must be at least 1, because put evicts the last entry whenever the size equals
    // it.
    explicit BlockCache(size_t capacity) : capacity_(capacity) {}

    // A hit moves the entry to the front. Splicing relinks the list node without moving it, so the
    // iterator held in index_ stays valid.
    std::optional<OwnedBytes> get(uint64_t offset) {
        const auto found = index_.find(offset);
        if (found == index_.end()) {
            return std::nullopt;
        }
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
    }

    void put(uint64_t offset, OwnedBytes block) {
        const auto found = index_.find(offset);
        // A second thread that missed the same block arrives here after the first has inserted it.
        if (found != index_.end()) {
            found->second->second = std::move(block);
            entries_.splice(entries_.begin(), entries_, found->second);
            return;
        }
        if (entries_.size() == capacity_) {
            // The index entry goes first, because its key is read from the list node that pop_back
            // destroys.
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
        entries_.emplace_front(offset, std::move(block));
        index_.emplace(offset, entries_.begin());
    }

  private:
    using Entries = std::list<std::pair<uint64_t, OwnedBytes>>;

    size_t capacity_;
    // Most recently used first.
    Entries entries_;
    std::unordered_map<uint64_t, Entries::iterator> index_;
};

IoError document_past_block() {
    return IoError(IoErrorKind::InvalidData,
                   "doc store document runs past the end of its block, data corruption");
}

// Reads the length prefix at `position`; the document's bytes are [first, second).
Result<std::pair<size_t, size_t>, IoError> document_at(Bytes block, size_t position) {
    // The prefix read consumes bytes from rest, so the document starts where rest now begins. For
    // a 13-byte block of "first" and "second", position 0 leaves 12 bytes and gives [1, 6), and 6
    // is the next prefix. The position must not exceed the block size; at the end itself, the
    // prefix read fails. Comparing the length with what is left, before adding, rules out
    // overflow.
    Bytes rest = block.subspan(position);
    const uint64_t len = QX_TRY(read_vint(rest));
    if (len > rest.size()) {
        return Err{document_past_block()};
    }
    const size_t from = block.size() - rest.size();
    return std::pair{from, from + static_cast<size_t>(len)};
}

// The position after `count` documents from `position`.
Result<size_t, IoError> skip_documents(Bytes block, size_t position, uint64_t count) {
    // Skipped documents cost a prefix read each. A count of zero returns the position unchanged.
    for (uint64_t i = 0; i < count; ++i) {
        position = QX_TRY(document_at(block, position)).second;
    }
    return position;
}

}  // namespace

// The miss counter is raised without the cache lock held, so the counters have to be atomic.
struct StoreReader::Shared {
    Mutex<BlockCache> cache{BlockCache(STORE_CACHE_BLOCKS)};
    std::atomic<uint64_t> cache_hit_count{0};
    std::atomic<uint64_t> cache_miss_count{0};
};

Result<StoreReader, IoError> StoreReader::open(const FileSlice& store_file) {
    auto [footer, body] = QX_TRY(DocStoreFooter::extract_footer(store_file));
    // Split needs an offset within the body. An offset equal to the body's length passes and
    // leaves no skip index bytes.
    if (footer.skip_index_offset > body.len()) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("doc store skip index offset {} lies past the end of the "
                                       "store's {} bytes",
                                       footer.skip_index_offset, body.len()))};
    }
    auto [data, skip_index_slice] = body.split(footer.skip_index_offset);
    const OwnedBytes skip_index_bytes = QX_TRY(skip_index_slice.read_bytes());
    SkipIndex skip_index = QX_TRY(SkipIndex::open(skip_index_bytes, data.len()));
    return StoreReader(footer.compressor, std::move(data),
                       std::make_shared<const SkipIndex>(std::move(skip_index)),
                       std::make_shared<Shared>());
}

Result<StoreReader> StoreReader::open_for_segment(const FileSlice& store_file, DocId max_doc) {
    StoreReader reader = QX_TRY(open(store_file));
    const DocId num_docs = QX_TRY(reader.num_docs());
    if (num_docs != max_doc) {
        return Err{IoError(
            IoErrorKind::InvalidData,
            fmt::format("the doc store holds {} documents of a segment of {}", num_docs, max_doc))};
    }
    // Stacking copies the data region whole and shifts the checkpoints by its length, so data
    // past the last block (or a last block that stops short of it) would misplace every block
    // stacked after it.
    uint64_t blocks_end = 0;
    // An empty store has no last id to look up. The end then stays 0, so its data region must be
    // empty too.
    if (num_docs > 0) {
        const std::optional<DocStoreCheckpoint> last =
            QX_TRY(reader.skip_index_->seek(num_docs - 1));
        blocks_end = last ? last->byte_end : 0;
    }
    if (blocks_end != reader.data_.len()) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("the doc store's blocks end at byte {} of its {} data bytes",
                                       blocks_end, reader.data_.len()))};
    }
    return reader;
}

uint64_t StoreReader::cache_hit_count() const {
    return shared_->cache_hit_count.load();
}

uint64_t StoreReader::cache_miss_count() const {
    return shared_->cache_miss_count.load();
}

Result<OwnedBytes, IoError> StoreReader::read_block(const DocStoreCheckpoint& checkpoint) const {
    {
        // The inner scope releases the lock before the file is read and the block decompressed.
        auto cache = shared_->cache.lock(CACHE_POISONED);
        if (std::optional<OwnedBytes> block = cache->get(checkpoint.byte_start)) {
            shared_->cache_hit_count.fetch_add(1);
            return *std::move(block);
        }
    }
    // Counted before the checks and the read, so a failed attempt is a miss as well.
    shared_->cache_miss_count.fetch_add(1);
    // Checkpoints come from the file, so their range is checked before it is used to slice the
    // data.
    if (checkpoint.byte_start > checkpoint.byte_end || checkpoint.byte_end > data_.len()) {
        return Err{IoError(IoErrorKind::InvalidData,
                           fmt::format("doc store block {}..{} lies past the data region of {} "
                                       "bytes, data corruption",
                                       checkpoint.byte_start, checkpoint.byte_end, data_.len()))};
    }
    const OwnedBytes compressed =
        QX_TRY(data_.slice(checkpoint.byte_start, checkpoint.byte_end).read_bytes());
    OwnedBytes block = QX_TRY(decompress_block(compressor_, compressed));
    shared_->cache.lock(CACHE_POISONED)->put(checkpoint.byte_start, block);
    return block;
}

Result<OwnedBytes> StoreReader::get_document_bytes(DocId doc) const {
    const std::optional<DocStoreCheckpoint> checkpoint = QX_TRY(skip_index_->seek(doc));
    if (!checkpoint) {
        return Err{QuarrixError::invalid_argument(fmt::format("Failed to lookup Doc #{}.", doc))};
    }
    // Keeps the subtraction below from going under zero. Within a block that starts at doc 6, doc
    // 8 is found by skipping 8 - 6 = 2 documents.
    if (doc < checkpoint->doc_start) {
        return Err{QuarrixError::data_corruption(
            fmt::format("the doc store skip index maps doc {} to the block of docs {}", doc,
                        checkpoint->debug()))};
    }
    const OwnedBytes block = QX_TRY(read_block(*checkpoint));
    const size_t position =
        QX_TRY(skip_documents(block.as_slice(), 0, doc - checkpoint->doc_start));
    const auto [from, to] = QX_TRY(document_at(block.as_slice(), position));
    return block.slice(from, to);
}

Result<Document> StoreReader::get(DocId doc) const {
    const OwnedBytes bytes = QX_TRY(get_document_bytes(doc));
    Bytes data = bytes.as_slice();
    return QX_TRY(deserialize<Document>(data));
}

DocIter StoreReader::iter(std::optional<ReadOnlyBitSet> alive) const {
    return DocIter(iter_raw(std::move(alive)));
}

// An item that fails to decode does not end the iteration: the raw iterator has already moved past
// it, so the next call goes on with the following document.
std::optional<Result<Document>> DocIter::next() {
    std::optional<Result<OwnedBytes>> item = raw_.next();
    if (!item) {
        return std::nullopt;
    }
    if (!item->has_value()) {
        return Err{std::move(*item).error()};
    }
    Bytes data = (*item)->as_slice();
    Result<Document, IoError> document = deserialize<Document>(data);
    if (!document) {
        return Err{QuarrixError(std::move(document).error())};
    }
    return *std::move(document);
}

RawDocIter StoreReader::iter_raw(std::optional<ReadOnlyBitSet> alive) const {
    return RawDocIter(*this, std::move(alive));
}

RawDocIter::RawDocIter(StoreReader reader, std::optional<ReadOnlyBitSet> alive)
    : reader_(std::move(reader)), alive_(std::move(alive)) {
    LayerCursor cursor = reader_.block_checkpoints();
    while (std::optional<Result<DocStoreCheckpoint>> item = cursor.next()) {
        if (!item->has_value()) {
            // Leaving here keeps end_doc_ at 0, so once the error is reported the iterator is at
            // its end, whatever checkpoints were collected before.
            checkpoint_error_ = std::move(*item).error();
            return;
        }
        checkpoints_.push_back(**item);
    }
    if (checkpoints_.empty()) {
        return;
    }
    end_doc_ = checkpoints_.back().doc_end;
    if (alive_) {
        // No document at or past the set's bound is alive. A damaged skip index can claim
        // billions of documents, and walking them one by one would stall a merge for seconds.
        const uint64_t bound =
            std::min<uint64_t>(alive_->max_value(), uint64_t{alive_->num_words()} * 64);
        end_doc_ = static_cast<DocId>(std::min<uint64_t>(end_doc_, bound));
    }
    advance_checkpoint();
}

void RawDocIter::advance_checkpoint() {
    if (next_checkpoint_ == checkpoints_.size()) {
        current_.reset();
        return;
    }
    current_ = checkpoints_[next_checkpoint_++];
    Result<OwnedBytes, IoError> block = reader_.read_block(*current_);
    if (block) {
        block_ = *std::move(block);
    } else {
        // The failure is stored instead of returned, so a block whose documents are all deleted
        // causes no error, and the walk can go on to the next block.
        block_ = Err{block.error().kind()};
    }
}

// The two bound tests come first because they keep contains from being asked about an id outside
// the set's words.
bool RawDocIter::is_alive(DocId doc) const {
    if (!alive_) {
        return true;
    }
    // A document beyond the set's bound is not in the set.
    return doc < alive_->max_value() && doc / 64 < alive_->num_words() && alive_->contains(doc);
}

std::optional<Result<OwnedBytes>> RawDocIter::next() {
    if (checkpoint_error_) {
        QuarrixError error = std::move(*checkpoint_error_);
        checkpoint_error_.reset();
        return Err{std::move(error)};
    }
    while (doc_ < end_doc_) {
        // The id moves on before anything can fail, so an unreadable document is reported once and
        // not tried again.
        const DocId doc = doc_++;
        bool entered_block = false;
        // A loop, so that a checkpoint ending at or before this id is passed over too.
        while (current_ && doc >= current_->doc_end) {
            advance_checkpoint();
            entered_block = true;
        }
        if (entered_block) {
            // The flag stays set across deleted documents until the first read in the block. With
            // docs 12 and 13 deleted in a block starting at 12, doc 14 is read from position 0
            // with two documents to skip.
            new_block_ = true;
            skipped_ = 0;
        }
        if (!is_alive(doc)) {
            ++skipped_;
            continue;
        }
        Result<OwnedBytes> item = read_current();
        skipped_ = 0;
        new_block_ = false;
        return item;
    }
    return std::nullopt;
}

Result<OwnedBytes> RawDocIter::read_current() {
    if (!current_) {
        return Err{QuarrixError::data_corruption(
            "the current checkpoint in the doc store iterator is none, this should never "
            "happen")};
    }
    if (!block_) {
        return Err{IoError(block_.error(), "error when reading block in doc store")};
    }
    if (new_block_) {
        position_ = 0;
    }
    const Bytes block = block_->as_slice();
    using Document = Result<std::pair<size_t, size_t>, IoError>;
    // QX_TRY returns from the function around it. The lambda catches that return, so the failure
    // can be recorded in block_ below.
    const Document document = [&]() -> Document {
        const size_t position = QX_TRY(skip_documents(block, position_, skipped_));
        return document_at(block, position);
    }();
    if (!document) {
        // Later documents of this block have no known start: they report the failure too,
        // instead of reading from a wrong position.
        block_ = Err{document.error().kind()};
        return Err{document.error()};
    }
    // The end of this document is the prefix of the next, so a later read in the block continues
    // from here.
    position_ = document->second;
    return block_->slice(document->first, document->second);
}

}  // namespace quarrix
