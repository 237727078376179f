#include "src/file_view.h"

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

#include "src/utils.h"

namespace vorlix::file_view {

namespace {

uint64_t whole_seconds(int64_t seconds) {
    // Before 1970 cannot be told in unsigned seconds: shown as the epoch itself.
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

uint64_t now_seconds() {
    return whole_seconds(static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace

std::string abs_path_of(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::optional<FileView> build_row(const std::string& path, std::optional<std::string> snippet) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        return std::nullopt;
    }
    FileView view;
    view.abs_path = abs_path_of(path);
    view.name = utils::path2name(path);
    // tv_sec is the floor of the instant, so 12.9 s is 12 and -0.5 s is -1.
    view.created_at =
        (st.stx_mask & STATX_BTIME) ? whole_seconds(st.stx_btime.tv_sec) : now_seconds();
    view.mod_at = (st.stx_mask & STATX_MTIME) ? whole_seconds(st.stx_mtime.tv_sec) : now_seconds();
    view.size = st.stx_size;
    view.is_dir = S_ISDIR(st.stx_mode);
    view.content_snippet = std::move(snippet);
    return view;
}

}  // namespace vorlix::file_view
