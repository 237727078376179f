#include "src/user_setting.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/common/json.h"
#include "engine/common/log.h"

#include "src/utils.h"

namespace vorlix::user_setting {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::user_setting";

using Json = nlohmann::ordered_json;
using quarrix::Err;
using quarrix::Level;

constexpr std::string_view FALLBACK_LINE = "load user setting failed, use default setting\n";

// Closes a descriptor on every path out of a save.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close_now(); }
    int get() const { return fd_; }
    // The error of close itself counts for the data just written (NFS reports late).
    int close_now() {
        int result = 0;
        if (fd_ >= 0) {
            result = ::close(fd_);
            fd_ = -1;
        }
        return result;
    }

  private:
    int fd_;
};

IoError os_error(std::string_view what, const std::string& path) {
    const int error_number = errno;
    IoError cause = IoError::from_errno(error_number);
    return IoError(cause.kind(), fmt::format("{} {}: {}", what, path, cause.display()));
}

Result<void, IoError> write_all(int fd, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Err{os_error("write", path)};
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// The temporary file sits beside the target so that the rename stays within one file system
// and replaces the old file in one step: a reader sees the old record or the new, never a
// part of one.
Result<void, IoError> replace_file(const std::string& path, std::string_view text) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string temp = path + ".XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) {
        return Err{os_error("create", temp)};
    }
    auto fail = [&](IoError error) -> Result<void, IoError> {
        ::unlink(temp.c_str());
        return Err{std::move(error)};
    };
    // mkstemp makes the file private (0600); a file that was already there keeps its mode.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        ::fchmod(fd.get(), old.st_mode & 07777);
    }
    if (auto written = write_all(fd.get(), text, temp); !written) {
        return fail(std::move(written).error());
    }
    if (::fsync(fd.get()) != 0) {
        return fail(os_error("sync", temp));
    }
    if (fd.close_now() != 0) {
        return fail(os_error("close", temp));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail(os_error("rename to", path));
    }
    // Without this the rename itself may be lost in a crash, bringing back the old file.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
        return Err{os_error("sync", folder)};
    }
    return {};
}

Json to_json(const UserSetting& setting) {
    Json ext = Json::object();
    for (const auto& [key, value] : setting.ext) {
        ext[key] = value;
    }
    Json json = Json::object();
    json["theme"] = setting.theme;
    json["lang"] = setting.lang;
    json["exclude_index_path"] = setting.exclude_index_path;
    json["ext"] = std::move(ext);
    json["max_search_results"] = setting.max_search_results;
    json["max_read_content_file_size"] = setting.max_read_content_file_size;
    json["index_file_content"] = setting.index_file_content;
    json["server_url"] = setting.server_url;
    return json;
}

std::string describe(const Json& value) {
    return quarrix::json_value_description(value);
}

// An integer written without fraction or exponent, from 0 to `max`. nlohmann keeps "-0" as a
// signed zero, which is not negative.
Result<uint64_t, std::string> read_unsigned(const Json& value, std::string_view key, uint64_t max) {
    uint64_t number = 0;
    if (value.is_number_unsigned()) {
        number = value.get<uint64_t>();
    } else if (value.is_number_integer() && value.get<int64_t>() == 0) {
        number = 0;
    } else {
        return Err{fmt::format("`{}`: expected an integer from 0 to {}, found {}", key, max,
                               describe(value))};
    }
    if (number > max) {
        return Err{fmt::format("`{}`: {} is above {}", key, number, max)};
    }
    return number;
}

Result<std::string, std::string> read_string(const Json& value, std::string_view key) {
    if (!value.is_string()) {
        return Err{fmt::format("`{}`: expected a string, found {}", key, describe(value))};
    }
    return value.get<std::string>();
}

Result<std::vector<std::string>, std::string> read_string_list(const Json& value,
                                                               std::string_view key) {
    if (!value.is_array()) {
        return Err{
            fmt::format("`{}`: expected an array of strings, found {}", key, describe(value))};
    }
    std::vector<std::string> list;
    for (const Json& item : value) {
        list.push_back(QX_TRY(read_string(item, key)));
    }
    return list;
}

Result<std::map<std::string, std::string>, std::string> read_string_map(const Json& value,
                                                                        std::string_view key) {
    if (!value.is_object()) {
        return Err{
            fmt::format("`{}`: expected an object of strings, found {}", key, describe(value))};
    }
    std::map<std::string, std::string> map;
    for (const auto& [name, item] : value.items()) {
        map.emplace(name, QX_TRY(read_string(item, key)));
    }
    return map;
}

// The whole file, or why it could not be read; `missing` tells a file that is not there.
Result<std::string, std::string> read_file(const std::string& path, bool& missing) {
    missing = false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        missing = errno == ENOENT;
        return Err{IoError::last_os_error().display()};
    }
    std::string text;
    char buffer[8192];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return Err{std::string("the file could not be read")};
    }
    return text;
}

}  // namespace

std::vector<std::string> UserSetting::default_exclude_index_path() {
    return {"node_modules/",        "**/.DS_Store",        "**/.git/**",
            "go/pkg/mod/",          "**/$RECYCLE.BIN/**",  "**/Library/Caches/**",
            "**/.pnpm-store/**",    "**/AppData/Local/**", "**/AppData/LocalLow/**",
            "**/AppData/Roaming/**"};
}

std::string UserSetting::build_conf_path() {
    return utils::data_dir() + "/preference.json";
}

Result<void, IoError> UserSetting::store() const {
    const std::string path = build_conf_path();
    auto saved = replace_file(path, to_file_text(*this));
    if (!saved) {
        QX_LOG(Level::Error, LOG_TARGET, "保存用户设置失败 {}: {}", path, saved.error().display());
    }
    return saved;
}

Result<void, IoError> UserSetting::remove_exclude_index_path(std::string_view pattern) {
    std::erase(exclude_index_path, pattern);
    return store();
}

std::string to_file_text(const UserSetting& setting) {
    // Replacing bytes that are not UTF-8 keeps a save from failing on one odd pattern; texts
    // that came through the pages' JSON are always UTF-8.
    return to_json(setting).dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<UserSetting, std::string> from_file_text(std::string_view text) {
    if (!utils::is_utf8(text)) {
        return Err{std::string("the file is not UTF-8 text")};
    }
    // nlohmann skips a byte order mark, which is not white space.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return Err{std::string("the file starts with a byte order mark")};
    }
    auto parsed = quarrix::parse_json_unique_keys(text);
    if (!parsed) {
        return Err{std::move(parsed).error().message};
    }
    const Json& json = *parsed;
    if (!json.is_object()) {
        return Err{fmt::format("expected an object, found {}", describe(json))};
    }
    auto field = [&](std::string_view key) -> Result<const Json*, std::string> {
        const auto found = json.find(key);
        if (found == json.end()) {
            return Err{fmt::format("missing field `{}`", key)};
        }
        if (found->is_null()) {
            return Err{fmt::format("`{}`: null", key)};
        }
        return &*found;
    };
    UserSetting setting;
    setting.theme =
        static_cast<uint8_t>(QX_TRY(read_unsigned(*QX_TRY(field("theme")), "theme", 255)));
    setting.lang = QX_TRY(read_string(*QX_TRY(field("lang")), "lang"));
    setting.exclude_index_path =
        QX_TRY(read_string_list(*QX_TRY(field("exclude_index_path")), "exclude_index_path"));
    setting.ext = QX_TRY(read_string_map(*QX_TRY(field("ext")), "ext"));
    setting.max_search_results = QX_TRY(
        read_unsigned(*QX_TRY(field("max_search_results")), "max_search_results", UINT64_MAX));
    setting.max_read_content_file_size = QX_TRY(read_unsigned(
        *QX_TRY(field("max_read_content_file_size")), "max_read_content_file_size", UINT64_MAX));
    const Json& index_file_content = *QX_TRY(field("index_file_content"));
    if (!index_file_content.is_boolean()) {
        return Err{fmt::format("`index_file_content`: expected a boolean, found {}",
                               describe(index_file_content))};
    }
    setting.index_file_content = index_file_content.get<bool>();
    setting.server_url = QX_TRY(read_string(*QX_TRY(field("server_url")), "server_url"));
    return setting;
}

UserSetting load_or_default() {
    const std::string path = UserSetting::build_conf_path();
    bool missing = false;
    auto loaded = [&]() -> Result<UserSetting, std::string> {
        const std::string text = QX_TRY(read_file(path, missing));
        return from_file_text(text);
    }();
    if (loaded) {
        return *std::move(loaded);
    }
    std::fwrite(FALLBACK_LINE.data(), 1, FALLBACK_LINE.size(), stdout);
    std::fflush(stdout);
    // The defaults are about to replace the file: keep the user's values where they can be
    // brought back, such as a file of an older release that lacks a newer key.
    if (!missing) {
        const std::string backup = path + ".bak";
        if (::rename(path.c_str(), backup.c_str()) == 0) {
            QX_LOG(Level::Warn, LOG_TARGET, "读取用户设置失败（{}），原文件已保存为 {}",
                   loaded.error(), backup);
        } else {
            const std::string cause = IoError::last_os_error().display();
            QX_LOG(Level::Warn, LOG_TARGET, "读取用户设置失败（{}），原文件无法保存为 {}: {}",
                   loaded.error(), backup, cause);
        }
    }
    UserSetting defaults;
    // A failed save is logged inside; the defaults hold in memory all the same.
    (void)defaults.store();
    return defaults;
}

quarrix::RwLock<UserSetting> open_user_setting() {
    return quarrix::RwLock<UserSetting>(load_or_default());
}

}  // namespace vorlix::user_setting
