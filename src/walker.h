// A depth-first walk of one folder tree whose folders are read ahead in parallel: items come
// out one by one on the calling thread, each folder followed by everything beneath it before
// its next sibling, while other threads list the folders the walk is about to reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::walker {

enum class Kind : uint8_t { Folder, File, Link, Other };

// One child of a folder as its listing gives it, before it is yielded.
struct Child {
    std::string name;
    Kind kind = Kind::Other;
    // Cleared by the prune callback to keep the walk out of this folder; the child itself is
    // still yielded.
    bool descend = true;
    // The errno when the entry could not be examined (it vanished while being read): the
    // child is then yielded as an error.
    int error = 0;
};

// One yielded item: an entry, or an error (a folder that cannot be read, an entry that
// cannot be examined, a root that is not there).
struct Item {
    std::string path;
    std::string name;
    Kind kind = Kind::Other;
    size_t depth = 0;
    // 0 for an entry, else the errno of the failure.
    int error = 0;
};

// Sees the children of every folder that is read, on the thread that read it; it may be
// called from several threads at once.
using Prune = std::function<void(std::string_view folder, std::vector<Child>& children)>;

struct Options {
    Prune prune;
    // Folders listed and not yet reached by the walk, at most: memory stays flat however
    // large the tree is.
    size_t read_ahead = 512;
};

// Names beginning with "." are neither yielded nor read; links are yielded as links and
// never followed, the root included.
class Walker {
  public:
    Walker(std::string root, Options options);
    Walker(Walker&&) noexcept;
    Walker& operator=(Walker&&) noexcept;
    // Waits for the folders still being read.
    ~Walker();

    // The next item, false once the walk is over.
    bool next(Item& item);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The listing of one folder, hidden names left out, in the order the system gives; `error`
// is the errno when the folder cannot be read. Kinds come from the listing, with an lstat
// where it does not say.
struct Listing {
    std::vector<Child> children;
    int error = 0;
};
Listing list_folder(const std::string& folder);

}  // namespace vorlix::walker
