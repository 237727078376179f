/*
 * Checks the walker against real folder trees built in temporary folders. touch and make_tree lay
 * out the files, walk_all drains a Walker into a vector, and paths reduces the items to what most
 * comparisons need. The expected order comes from expected_order, a plain recursion over
 * list_folder on one thread, so reading ahead in parallel must not show in the result. Some tests
 * also use the prune callback as a probe, recording or counting the folders read apart from the
 * items yielded.
 */
#include "src/walker.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "engine/directory/test_temp_folder.h"

namespace vorlix::walker {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
    // An ofstream creates the file but not its folders, so the parents must exist first.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::vector<Item> walk_all(const std::string& root, Options options = {}) {
    Walker walker(root, std::move(options));
    std::vector<Item> items;
    Item item;
    while (walker.next(item)) {
        items.push_back(item);
    }
    return items;
}

std::vector<std::string> paths(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items) {
        out.push_back(item.path);
    }
    return out;
}

// The order the walk must give: each folder, then everything beneath it, children in
// listing order.
void expected_order(const std::string& folder, std::vector<std::string>& out) {
    // The system picks the listing order, so the expectation is taken from list_folder itself and
    // holds only while the tree stays unchanged between this listing and the walk.
    for (const Child& child : list_folder(folder).children) {
        const std::string path = folder + "/" + child.name;
        out.push_back(path);
        if (child.kind == Kind::Folder) {
            expected_order(path, out);
        }
    }
}

// Folders 3 wide and 4 deep, two files in each.
void make_tree(const fs::path& folder, int depth) {
    for (int f = 0; f < 2; ++f) {
        touch(folder / ("f" + std::to_string(f) + ".txt"));
    }
    if (depth == 0) {
        return;
    }
    // Called with depth 4 this gives 1 + 3 + 9 + 27 + 81 = 121 folders and, at two each, 242
    // files.
    for (int d = 0; d < 3; ++d) {
        const fs::path sub = folder / ("d" + std::to_string(d));
        fs::create_directories(sub);
        make_tree(sub, depth - 1);
    }
}

TEST(Walker, YieldsTheRootThenEachFolderBeforeEverythingBeneathItInListingOrder) {
    quarrix::TestTempFolder temp;
    const std::string root = temp.path().string();
    make_tree(root, 4);
    std::vector<std::string> expected{root};
    expected_order(root, expected);
    // With 1 the readers can barely get ahead; 512 is more than the 121 folders of the tree, so
    // the bound never holds them back.
    for (size_t read_ahead : {size_t{1}, size_t{3}, size_t{512}}) {
        SCOPED_TRACE(read_ahead);
        Options options;
        options.read_ahead = read_ahead;
        const std::vector<Item> items = walk_all(root, options);
        EXPECT_EQ(paths(items), expected);
        EXPECT_EQ(items[0].depth, 0u);
        EXPECT_EQ(items[0].kind, Kind::Folder);
        EXPECT_EQ(items[1].depth, 1u);
    }
}

TEST(Walker, HiddenNamesAreNeitherYieldedNorRead) {
    quarrix::TestTempFolder temp;
    const fs::path root = temp.path();
    touch(root / ".hidden.txt");
    touch(root / ".git" / "config");
    touch(root / "a" / ".cache" / "deep" / "x.txt");
    touch(root / "a" / "b" / ".env");
    touch(root / "a" / "b" / "kept.txt");
    std::mutex mutex;
    std::set<std::string> read;
    Options options;
    options.prune = [&](std::string_view folder, std::vector<Child>&) {
        // Reader threads share the set. It is compared below without the lock because walk_all has
        // destroyed its Walker by then, and that destructor waits for the readers.
        std::lock_guard lock(mutex);
        read.insert(std::string(folder));
    };
    const std::vector<std::string> yielded = paths(walk_all(root.string(), options));
    const std::string r = root.string();
    // Each folder has a single visible child, so this exact sequence does not depend on listing
    // order.
    EXPECT_EQ(yielded, (std::vector<std::string>{r, r + "/a", r + "/a/b", r + "/a/b/kept.txt"}));
    EXPECT_EQ(read, (std::set<std::string>{r, r + "/a", r + "/a/b"}));
}

TEST(Walker, LinksAreYieldedOnceAndNeverFollowed) {
    quarrix::TestTempFolder temp;
    const fs::path root = temp.path() / "root";
    touch(root / "target" / "inside.txt");
    fs::create_directory_symlink(root / "target", root / "folder_link");
    fs::create_symlink(root / "target" / "inside.txt", root / "file_link");
    fs::create_symlink(root / "nowhere", root / "dangling");
    std::vector<Item> items = walk_all(root.string());
    size_t links = 0;
    for (const Item& item : items) {
        // A path below the link's own name would mean that the link was followed.
        EXPECT_EQ(item.path.find("folder_link/"), std::string::npos) << item.path;
        if (item.kind == Kind::Link) {
            ++links;
        }
    }
    EXPECT_EQ(links, 3u);
    EXPECT_EQ(items.size(), 6u);  // root, target, inside.txt and the three links

    // A root that is itself a link or a file is one item.
    for (const fs::path& single : {root / "folder_link", root / "file_link", root / "dangling",
                                   root / "target" / "inside.txt"}) {
        SCOPED_TRACE(single);
        items = walk_all(single.string());
        ASSERT_EQ(items.size(), 1u);
        // Even the dangling link is no error: the link itself exists, only its target does not.
        EXPECT_EQ(items[0].error, 0);
        EXPECT_NE(items[0].kind, Kind::Folder);
        EXPECT_EQ(items[0].name, single.filename().string());
    }
}

TEST(Walker, AMissingRootIsOneErrorItem) {
    quarrix::TestTempFolder temp;
    const std::vector<Item> items = walk_all((temp.path() / "gone").string());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].error, ENOENT);
}

TEST(Walker, PrunedFoldersAreYieldedButNotRead) {
    quarrix::TestTempFolder temp;
    const fs::path root = temp.path();
    touch(root / "skip" / "below.txt");
    // A second "skip" one level down shows that pruning applies below the root too.
    touch(root / "keep" / "skip" / "below.txt");
    touch(root / "keep" / "file.txt");
    Options options;
    options.prune = [](std::string_view, std::vector<Child>& children) {
        for (Child& child : children) {
            if (child.name == "skip") {
                child.descend = false;
            }
        }
    };
    std::set<std::string> yielded;
    for (const std::string& path : paths(walk_all(root.string(), options))) {
        // Cutting off the root's path leaves the root itself as "". A set is compared because
        // sibling order is up to the system.
        yielded.insert(path.substr(root.string().size()));
    }
    EXPECT_EQ(yielded,
              (std::set<std::string>{"", "/skip", "/keep", "/keep/skip", "/keep/file.txt"}));
}

// The walk reaches folders in its own order however far ahead the readers are; folders read
// and not yet reached never exceed the bound.
TEST(Walker, ReadAheadStaysWithinItsBound) {
    quarrix::TestTempFolder temp;
    const std::string root = temp.path().string();
    make_tree(root, 4);
    // Declared before the walker, so it is still alive while the walker's destructor waits for
    // readers that may increment it.
    std::atomic<size_t> listed{0};
    Options options;
    options.read_ahead = 4;
    options.prune = [&](std::string_view, std::vector<Child>&) { ++listed; };
    Walker walker(root, options);
    Item item;
    size_t entered = 0;
    size_t worst = 0;
    bool pending = false;
    while (walker.next(item)) {
        if (pending) {
            // Every folder here holds files, so the item after a folder lies beneath it. The root
            // is counted when the second item arrives.
            ++entered;  // the previous folder item was entered to give this one
        }
        pending = item.kind == Kind::Folder;
        worst = std::max(worst, listed.load() - std::min(listed.load(), entered));
    }
    // The extra one allows for the folder just yielded, which `entered` counts only at the next
    // item.
    EXPECT_LE(worst, 4u + 1u);
    // Each folder is read exactly once, the 81 leaves included.
    EXPECT_EQ(listed.load(), 1u + 3u + 9u + 27u + 81u);
}

}  // namespace
}  // namespace vorlix::walker
