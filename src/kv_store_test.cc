/*
 * Checks the key-value store against real LMDB environments in temporary homes, and the stop flag
 * with its log line. Durability is tested across processes: forked children write and exit, then
 * the parent opens the same folder and reads. The other store tests open, write and read within
 * this process.
 */
#include "src/kv_store.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/common/log.h"

#include "src/stop_flag.h"
#include "src/test_home.h"

namespace vorlix::kv_store {
namespace {

// Runs `body` in a child process that ends without closing anything, as a killed program
// would; an LMDB environment must not cross a fork, so the parent opens its own afterwards.
void in_child(const std::function<void()>& body) {
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        body();
        // Returning from here would let the child run the remaining tests as a second copy of the
        // program, and exit would run the handlers inherited from the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Only the exit status comes back, so a failed EXPECT inside body would not be seen by the
    // parent.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(KvStore, FreshStoreUnderTheDataFolderIsEmpty) {
    // The home comes first: CONF_STORE works out its folder at its first use, in the loop below,
    // and the last check expects it under this home.
    testing::TempHome home;
    for (const char* key : {"version", "last_index_ts", "reindex"}) {
        EXPECT_EQ(CONF_STORE->get_str(key), std::nullopt) << key;
    }
    EXPECT_TRUE(std::filesystem::is_directory(home.data_dir() + "/vorlixcachedata/conf"));
}

TEST(KvStore, ReplacedValueSurvivesTheEndOfTheProcess) {
    testing::TempHome home;
    const std::string folder = home.data_dir() + "/vorlixcachedata/conf";
    in_child([&] { KvStore::open(folder).put_str("version", "0.6.0"); });
    in_child([&] {
        // Opens what the first child left, so the put replaces a stored key instead of adding one.
        KvStore store = KvStore::open(folder);
        store.put_str("version", "0.6.1");
        // Ends without closing the environment: only the commit's sync keeps the value.
        std::quick_exit(0);
    });
    KvStore store = KvStore::open(folder);
    EXPECT_EQ(store.get_str("version"), "0.6.1");
}

TEST(KvStore, ClearAllRemovesEveryKindOfKey) {
    testing::TempHome home;
    KvStore store = KvStore::open(home.data_dir() + "/vorlixcachedata/conf");
    store.put_str("version", "0.6.1");
    store.put_str("last_index_ts", "1700000000");
    store.put_str("walk:stat:/Applications", "1");
    // An empty value is still a stored key: it would read as "" and not as nullopt if clear_all
    // missed it.
    store.put_str("reindex", "");
    store.clear_all();
    for (const char* key : {"version", "last_index_ts", "walk:stat:/Applications", "reindex"}) {
        EXPECT_EQ(store.get_str(key), std::nullopt) << key;
    }
    // clear_all empties the tree without deleting it, so the same open store must go on taking
    // writes.
    store.put_str("version", "0.6.1");
    EXPECT_EQ(store.get_str("version"), "0.6.1");
}

TEST(KvStore, RootPathsStandUnchangedInTheirKeys) {
    testing::TempHome home;
    KvStore store = KvStore::open(home.data_dir() + "/vorlixcachedata/conf");
    // Spaces and multi-byte characters go into the key as plain bytes.
    const std::string roots[] = {"/Users/a b/My Files", "/Volumes/资料 备份", "/Applications"};
    for (const std::string& root : roots) {
        store.put_str("walk:stat:" + root, "1");
    }
    for (const std::string& root : roots) {
        SCOPED_TRACE(root);
        EXPECT_EQ(store.get_str("walk:stat:" + root), "1");
    }
    // No normalisation: a near spelling is another key.
    EXPECT_EQ(store.get_str("walk:stat:/Volumes/资料备份"), std::nullopt);
    EXPECT_EQ(store.get_str("walk:stat:/applications"), std::nullopt);
}

TEST(KvStore, UnopenableFolderStopsTheCaller) {
    testing::TempHome home;
    // A file where the store's folder should be.
    const std::string folder = home.data_dir() + "/conf";
    // open drops the error of creating a folder over this file; mdb_env_open then fails, which
    // leads to the panic.
    std::fclose(std::fopen(folder.c_str(), "w"));
    EXPECT_THROW(KvStore::open(folder), quarrix::Panic);
}

TEST(StopFlag, RequestSetsTheFlagAndLogsEachTime) {
    quarrix::ScopedLogCapture capture;
    walk_exec::StopFlag flag = *walk_exec::SHOULD_STOP_INDEXING;
    EXPECT_FALSE(flag->load());
    walk_exec::request_stop_indexing();
    walk_exec::request_stop_indexing();
    EXPECT_TRUE(flag->load());
    int lines = 0;
    for (const auto& line : capture.sink().lines()) {
        // The condition adds 1 or 0. Two requests must give two lines, although the flag is
        // already set at the second.
        lines += line.level == quarrix::Level::Info && line.target == "vorlix::walk_exec" &&
                 line.message == "请求停止所有索引任务...";
    }
    EXPECT_EQ(lines, 2);
    // The flag is shared by the whole process, so it is put back for later tests. Reading it
    // through SHOULD_STOP_INDEXING shows that the reset reached the shared state.
    flag->store(false);
    EXPECT_FALSE((*walk_exec::SHOULD_STOP_INDEXING)->load());
}

}  // namespace
}  // namespace vorlix::kv_store
