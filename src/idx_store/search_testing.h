// Tests only: a store over a temporary HOME and a folder of real files whose times are set,
// indexed through the store as the walk and the content pass index them.
#pragma once

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/common/log.h"

#include "src/idx_store/idx_store.h"
#include "src/idx_store/search_support.h"
#include "src/test_home.h"
#include "src/user_setting.h"
#include "src/utils.h"

namespace vorlix::idx_store {

namespace fs = std::filesystem;

namespace testing {

class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        indexing::IS_FULL_INDEXING.store(false);
        search_support::fail_next_searches_for_testing(0);
        search_support::fail_next_parses_for_testing(0);
        {
            auto settings = user_setting::USER_SETTING->write("test");
            settings->index_file_content = true;
            settings->max_search_results = 100;
        }
        files_ = fs::path(home_.home()) / "files";
        fs::create_directories(files_);
        auto store = IdxStore::create(home_.data_dir() + "/vorlixcachedata/idx");
        ASSERT_TRUE(store.has_value()) << store.error().text;
        store_ = std::move(*store);
    }
    void TearDown() override {
        search_support::fail_next_searches_for_testing(0);
        search_support::fail_next_parses_for_testing(0);
    }

    IdxStore& store() { return *store_; }
    std::string path_of(std::string_view name) const { return (files_ / name).string(); }

    // A file of `size` bytes ('x'), modified at `seconds` and `nanos` after the epoch.
    std::string make_file(std::string_view name, size_t size, time_t seconds, long nanos = 0) {
        const std::string path = path_of(name);
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        set_time(path, seconds, nanos);
        return path;
    }
    // A text file whose content the content pass reads.
    std::string make_text(std::string_view name, std::string_view text, time_t seconds = 1000) {
        const std::string path = path_of(name);
        std::ofstream(path, std::ios::binary) << text;
        set_time(path, seconds, 0);
        return path;
    }
    std::string make_dir(std::string_view name, time_t seconds) {
        const std::string path = path_of(name);
        fs::create_directories(path);
        set_time(path, seconds, 0);
        return path;
    }
    static void set_time(const std::string& path, time_t seconds, long nanos) {
        const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    // Name records, as the walk adds them, in this order.
    void index_names(const std::vector<std::string>& paths) {
        std::vector<FileEntry> entries;
        for (const std::string& path : paths) {
            const bool is_dir = fs::is_directory(path);
            const std::string name = utils::path2name(path);
            entries.push_back(
                FileEntry{name, path, is_dir, is_dir ? "" : std::string(utils::file_ext(name))});
        }
        store().add_batch_fast(entries);
        store().commit();
    }
    // Records with content, as the content pass gives them.
    void index_texts(const std::vector<std::string>& paths) {
        std::vector<QueuedFile> items;
        for (const std::string& path : paths) {
            const std::string name = utils::path2name(path);
            items.push_back(QueuedFile{path, std::string(utils::file_ext(name)), name});
        }
        store().update_content_batch(items);
        store().commit();
    }

    static std::vector<std::string> names(const std::vector<file_view::FileView>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) {
            out.push_back(row.name);
        }
        return out;
    }

    // The store's own Error lines: the engine's threads (the commit loop's garbage collection)
    // log beside a search.
    static size_t error_lines(const quarrix::ScopedLogCapture& log) {
        size_t count = 0;
        for (const auto& line : log.sink().lines()) {
            count +=
                line.level == quarrix::Level::Error && line.target.starts_with("vorlix::") ? 1 : 0;
        }
        return count;
    }
    // Any line of the searches' own targets.
    static size_t search_lines(const quarrix::ScopedLogCapture& log) {
        size_t count = 0;
        for (const auto& line : log.sink().lines()) {
            count += line.target.starts_with("vorlix::idx_store::") ? 1 : 0;
        }
        return count;
    }
    static bool logged(const quarrix::ScopedLogCapture& log,
                       std::string_view target,
                       std::string_view part) {
        for (const auto& line : log.sink().lines()) {
            if (line.level == quarrix::Level::Error && line.target == target &&
                line.message.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    vorlix::testing::TempHome home_;
    fs::path files_;
    // Its commit loop keeps the writer alive after it.
    std::unique_ptr<IdxStore> store_;
};

}  // namespace testing
}  // namespace vorlix::idx_store
