/*
 * Keeps string keys and values in one named LMDB tree, with a separate transaction for each call.
 * open configures the environment, opens it and creates the tree, then hands the environment
 * pointer to a KvStore, whose destructor closes it. Writes are committed before put_str returns,
 * and reads copy the value out before their transaction ends. LMDB errors end in fail, which
 * panics, except in clear_all, which returns quietly.
 */
#include "src/kv_store.h"

#include <filesystem>
#include <system_error>

#include <lmdb.h>

#include "engine/common/panic.h"

#include "src/utils.h"

namespace vorlix::kv_store {

namespace {

// Address space only: the file grows with the data, which is a few hundred bytes.
constexpr size_t MAP_SIZE = size_t{256} << 20;

[[noreturn]] void fail(std::string_view what, int rc) {
    quarrix::panic(std::string(what) + ": " + mdb_strerror(rc));
}

// MDB_val has a non-const pointer for input and output alike, hence the cast. The result borrows
// the bytes of text, which must outlive the LMDB call.
MDB_val as_val(std::string_view text) {
    return MDB_val{text.size(), const_cast<char*>(text.data())};
}

}  // namespace

KvStore KvStore::open(const std::string& folder) {
    // An error here is dropped because mdb_env_open fails on a missing folder and reports it.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    MDB_env* env = nullptr;
    int rc = mdb_env_create(&env);
    if (rc != 0) {
        fail("failed to create the key-value store", rc);
    }
    // fail does not return, so the environment has to be closed first.
    auto close_and_fail = [&](std::string_view what, int code) {
        mdb_env_close(env);
        fail(what, code);
    };
    // The tree limit must be set before mdb_env_open; with LMDB's default of zero, a named tree
    // cannot be opened.
    if ((rc = mdb_env_set_maxdbs(env, 1)) != 0 || (rc = mdb_env_set_mapsize(env, MAP_SIZE)) != 0) {
        close_and_fail("failed to configure the key-value store", rc);
    }
    // Any thread may use the store, also from thread pools: read transactions are not tied to
    // a thread.
    if ((rc = mdb_env_open(env, folder.c_str(), MDB_NOTLS, 0644)) != 0) {
        close_and_fail("failed to open the key-value store at " + folder, rc);
    }
    // A write transaction, since MDB_CREATE may add the tree. Its commit also makes dbi usable by
    // later transactions.
    MDB_txn* txn = nullptr;
    if ((rc = mdb_txn_begin(env, nullptr, 0, &txn)) != 0) {
        close_and_fail("failed to open the tree aaa", rc);
    }
    MDB_dbi dbi = 0;
    if ((rc = mdb_dbi_open(txn, "aaa", MDB_CREATE, &dbi)) != 0) {
        mdb_txn_abort(txn);
        close_and_fail("failed to open the tree aaa", rc);
    }
    // The commit frees the transaction even when it fails, so no abort follows.
    if ((rc = mdb_txn_commit(txn)) != 0) {
        close_and_fail("failed to open the tree aaa", rc);
    }
    return KvStore(env, dbi);
}

KvStore KvStore::open_default() {
    return open(utils::data_dir() + "/vorlixcachedata/conf");
}

KvStore::KvStore(KvStore&& other) noexcept : env_(other.env_), dbi_(other.dbi_) {
    // A null env_ makes the moved-from destructor skip the close, so the environment is closed
    // once.
    other.env_ = nullptr;
}

KvStore::~KvStore() {
    if (env_ != nullptr) {
        mdb_env_close(env_);
    }
}

void KvStore::put_str(std::string_view key, std::string_view value) {
    MDB_txn* txn = nullptr;
    int rc = mdb_txn_begin(env_, nullptr, 0, &txn);
    if (rc != 0) {
        fail("failed to store a value", rc);
    }
    MDB_val k = as_val(key);
    MDB_val v = as_val(value);
    if ((rc = mdb_put(txn, dbi_, &k, &v, 0)) != 0) {
        mdb_txn_abort(txn);
        fail("failed to store a value", rc);
    }
    // The commit syncs the environment: the value is on disk once it returns.
    if ((rc = mdb_txn_commit(txn)) != 0) {
        fail("failed to store a value", rc);
    }
}

std::optional<std::string> KvStore::get_str(std::string_view key) {
    MDB_txn* txn = nullptr;
    int rc = mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn);
    if (rc != 0) {
        fail("failed to read a value", rc);
    }
    MDB_val k = as_val(key);
    MDB_val v{};
    rc = mdb_get(txn, dbi_, &k, &v);
    std::optional<std::string> found;
    // v points into the memory map and is valid only until the transaction ends, so the bytes are
    // copied before the abort. A stored empty value gives an empty string, not nullopt.
    if (rc == 0) {
        found.emplace(static_cast<const char*>(v.mv_data), v.mv_size);
    }
    // A read has nothing to commit. Ending it before fail leaves no reader slot taken.
    mdb_txn_abort(txn);
    if (rc != 0 && rc != MDB_NOTFOUND) {
        fail("failed to read a value", rc);
    }
    return found;
}

void KvStore::clear_all() {
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(env_, nullptr, 0, &txn) != 0) {
        return;
    }
    // The 0 empties the tree but keeps it, so dbi_ stays valid for later puts; 1 would delete the
    // tree.
    if (mdb_drop(txn, dbi_, 0) != 0) {
        mdb_txn_abort(txn);
        return;
    }
    mdb_txn_commit(txn);
}

}  // namespace vorlix::kv_store
