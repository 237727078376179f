// The pipeline's few facts kept between runs (cache version, last pass time, walked roots, a
// rebuild request): text keys and values in one named tree of an LMDB environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/common/lazy.h"

struct MDB_env;

namespace vorlix::kv_store {

class KvStore {
  public:
    // Opens (or creates) the environment in `folder`, creating the folder, and its tree "aaa".
    // Stops the thread when either cannot be opened.
    static KvStore open(const std::string& folder);
    // data_dir()/vorlixcachedata/conf.
    static KvStore open_default();

    KvStore(KvStore&& other) noexcept;
    KvStore& operator=(KvStore&&) = delete;
    KvStore(const KvStore&) = delete;
    ~KvStore();

    // Durable once it returns: each put is its own synced write transaction. Stops the thread
    // when the value cannot be stored.
    void put_str(std::string_view key, std::string_view value);
    // Nothing for an absent key; stops the thread when the store cannot be read.
    std::optional<std::string> get_str(std::string_view key);
    // Removes every key; a failure leaves the tree as it was, silently.
    void clear_all();

  private:
    KvStore(MDB_env* env, unsigned int dbi) : env_(env), dbi_(dbi) {}

    MDB_env* env_;
    unsigned int dbi_;
};

// The process-wide store, opened on first use and never closed.
inline constinit quarrix::Lazy<KvStore> CONF_STORE{&KvStore::open_default};

}  // namespace vorlix::kv_store
