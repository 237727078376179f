// What the index writer shares with its indexing workers: the batches of added documents,
// the channel they travel through, and whether the writer is still alive.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "engine/common/channel.h"
#include "engine/common/sync.h"
#include "engine/indexer/operation.h"

namespace quarrix {

// Added documents sent to the workers as one message.
using AddBatch = std::vector<AddOperation>;
using AddBatchSender = Sender<AddBatch>;
using AddBatchReceiver = Receiver<AddBatch>;

// Room of the operation channel, in batches: producers wait rather than let it grow.
inline constexpr size_t OPERATION_CHANNEL_BOUND = 10'000;

// The batches of one receiver, empty ones skipped, with a look at the next one.
class AddBatchIterator {
  public:
    explicit AddBatchIterator(AddBatchReceiver receiver) : receiver_(std::move(receiver)) {}

    // The next batch without taking it, waiting while the channel is empty; nullptr once the
    // channel has ended and is drained.
    const AddBatch* peek();
    std::optional<AddBatch> next();

  private:
    AddBatchReceiver receiver_;
    std::optional<AddBatch> peeked_;
};

// Shared by the writer and the workers started with it. Copies share the state.
class IndexWriterStatus {
  public:
    explicit IndexWriterStatus(AddBatchReceiver receiver);

    bool is_alive() const { return inner_->alive.load(std::memory_order_acquire); }
    // A receiver of the current channel; nothing once the writer was killed.
    std::optional<AddBatchReceiver> operation_receiver() const;

  private:
    friend class IndexWriterBomb;
    struct Inner {
        explicit Inner(AddBatchReceiver receiver) : receiver(std::move(receiver)) {}
        std::atomic<bool> alive{true};
        RwLock<std::optional<AddBatchReceiver>> receiver;
    };

    void kill() const;

    std::shared_ptr<Inner> inner_;
};

// Held by a worker for its whole run: a worker that ends without defusing it (an error, or a
// failure that stops its thread) kills the writer, whose adds are then refused.
class IndexWriterBomb {
  public:
    explicit IndexWriterBomb(IndexWriterStatus status) : status_(std::move(status)) {}
    IndexWriterBomb(IndexWriterBomb&& other) noexcept : status_(std::move(other.status_)) {
        other.status_.reset();
    }
    IndexWriterBomb& operator=(IndexWriterBomb&&) = delete;
    ~IndexWriterBomb();

    void defuse() { status_.reset(); }

  private:
    std::optional<IndexWriterStatus> status_;
};

}  // namespace quarrix
