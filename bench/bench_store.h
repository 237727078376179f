// What the index store's benches share: a store in a throwaway HOME, paced as during a walk.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "src/idx_store/idx_store.h"
#include "src/utils.h"

namespace bench {

struct BenchStore {
    std::string home;
    std::unique_ptr<vorlix::idx_store::IdxStore> store;
};

// A new HOME under /tmp named after `name`, its data folder, and the store in it; nothing
// when either cannot be made (the reason is printed).
inline std::optional<BenchStore> open_bench_store(const std::string& name) {
    std::string home_template = "/tmp/" + name + ".XXXXXX";
    const char* home = mkdtemp(home_template.data());
    if (home == nullptr || setenv("HOME", home, 1) != 0) {
        std::perror("home");
        return std::nullopt;
    }
    std::filesystem::create_directories(vorlix::utils::data_dir());
    // As during the walk: the commit loop pauses 10 s.
    vorlix::idx_store::indexing::IS_FULL_INDEXING.store(true);
    auto created =
        vorlix::idx_store::IdxStore::create(vorlix::utils::data_dir() + "/vorlixcachedata/idx");
    if (!created) {
        std::fprintf(stderr, "%s\n", created.error().text.c_str());
        return std::nullopt;
    }
    return BenchStore{home, std::move(*created)};
}

}  // namespace bench
