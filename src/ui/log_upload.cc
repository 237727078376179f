/*
 * Packs one log file into a zip under the data directory and posts it with the user's details. The
 * steps run in order: check the server address, choose the log, claim the archive path, write the
 * zip, send it. A failing step ends the call with an error text for the page, and the claim and
 * the clean-up object undo their part on the way out. The command entry runs all this on a thread
 * of its own; concurrent uploads share the set of claimed paths.
 */
#include "src/ui/log_upload.h"

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/common/io_error.h"
#include "engine/common/sync.h"
#include "engine/common/thread.h"

#include "src/logging.h"
#include "src/ui/app_handle.h"
#include "src/utils.h"

namespace vorlix::ui::log_upload {

namespace {

using quarrix::Err;
using Failure = quarrix::Err<std::string>;

#if defined(__APPLE__)
constexpr std::string_view PLATFORM = "macos";
#else
constexpr std::string_view PLATFORM = "linux";
#endif

std::string os_error_text(int error_number) {
    return quarrix::IoError::from_errno(error_number).display();
}

// The log to send: its path and the date it is named after.
struct LogFile {
    std::string path;
    std::string date;
};

bool is_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The log file at `path` with the date its name carries; nothing when no file is there.
std::optional<LogFile> existing_log(const std::string& path) {
    if (!is_file(path)) {
        return std::nullopt;
    }
    const std::string name = utils::path2name(path);
    const std::string_view ext = utils::file_ext(name);
    // Cuts the extension and its dot: for "day.log", 7 - 3 - 1 leaves "day". A name without an
    // extension is kept whole.
    return LogFile{path, name.substr(0, name.size() - ext.size() - (ext.empty() ? 0 : 1))};
}

// Today's file comes first. The log the callback names is used only when no regular file exists
// under today's path, and the callback itself may be unset.
quarrix::Result<LogFile, std::string> choose_log_file(const UploadConfig& config) {
    if (auto today = existing_log(utils::current_log_file_path())) {
        return *today;
    }
    if (config.opened_log_file) {
        if (const std::optional<std::string> opened = config.opened_log_file()) {
            if (auto log = existing_log(*opened)) {
                return *log;
            }
        }
    }
    return Failure{std::string(NO_LOG_FILE)};
}

// Two uploads of one user on one day share the archive's path: the second would truncate the
// file the first is reading back, and the first's clean-up would delete the second's. An
// upload waits until no other one holds its path.
class ArchiveClaim {
  public:
    explicit ArchiveClaim(std::string path) : path_(std::move(path)) {
        auto held = HELD.lock_ignoring_poison();
        // wait gives up the lock while it sleeps and tests the path again on each wake, so the
        // last test and the insert happen under one hold of the lock.
        held.wait(RELEASED, [&] { return !held->contains(path_); });
        held->insert(path_);
    }
    ArchiveClaim(const ArchiveClaim&) = delete;
    ArchiveClaim& operator=(const ArchiveClaim&) = delete;
    ~ArchiveClaim() {
        // The temporary guard unlocks at the end of this statement, before the wake-up. All
        // waiters are woken because they share one condition while waiting for different paths;
        // waking one could pick a thread whose path is still held.
        HELD.lock_ignoring_poison()->erase(path_);
        RELEASED.notify_all();
    }

  private:
    static inline quarrix::Mutex<std::set<std::string>> HELD;
    static inline std::condition_variable RELEASED;
    std::string path_;
};

// The archive is a copy of the user's log: it does not outlive the call, whatever step ends it.
class RemoveOnExit {
  public:
    explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    // The result is ignored: the file may not exist if the archive could not be opened.
    ~RemoveOnExit() { ::unlink(path_.c_str()); }

  private:
    std::string path_;
};

quarrix::Result<std::string, std::string> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Failure{os_error_text(errno)};
    }
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // close may overwrite errno, so it is saved first.
            const int error_number = errno;
            ::close(fd);
            return Failure{os_error_text(error_number)};
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::string archive_error(archive* a) {
    const char* text = archive_error_string(a);
    std::string message =
        text != nullptr ? std::string(text) : std::string("unknown archive error");
    // libarchive's own error codes can be negative; only positive ones are errno values with a
    // system text.
    if (archive_errno(a) > 0) {
        message += ": " + os_error_text(archive_errno(a));
    }
    return message;
}

// One deflated entry `entry_name` holding the log, a regular file of mode 0755 stamped now.
// The entry's size is left open: the logger may append between the header and the read.
quarrix::Result<void, std::string> write_archive(const std::string& archive_path,
                                                 const std::string& entry_name,
                                                 const std::string& log_path) {
    std::unique_ptr<archive, decltype(&archive_write_free)> zip(archive_write_new(),
                                                                &archive_write_free);
    if (!zip) {
        return Failure{"创建 zip 文件失败: " + os_error_text(ENOMEM)};
    }
    archive* a = zip.get();
    // The order matters: options apply to the format chosen before them, and both must be set
    // before the file is opened.
    if (archive_write_set_format_zip(a) != ARCHIVE_OK ||
        // A day's log is far below 4 GiB; without Zip64 records, any unzip tool reads it.
        archive_write_set_options(a, "zip:compression=deflate,zip:!zip64") != ARCHIVE_OK ||
        archive_write_open_filename(a, archive_path.c_str()) != ARCHIVE_OK) {
        return Failure{"创建 zip 文件失败: " + archive_error(a)};
    }
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), entry_name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0755);
    archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
        return Failure{"添加文件到 zip 失败: " + archive_error(a)};
    }
    // The whole log is held in memory, and the entry gets what this read returned, whatever the
    // logger appends later.
    auto bytes = read_file(log_path);
    if (!bytes) {
        return Failure{"读取日志文件失败: " + bytes.error()};
    }
    if (!bytes->empty() && archive_write_data(a, bytes->data(), bytes->size()) < 0) {
        return Failure{"写入 zip 内容失败: " + archive_error(a)};
    }
    // Closing writes the zip's central directory, so its failure has to be checked here; leaving
    // it to archive_write_free would lose the error. The archive is read back for sending only
    // after this.
    if (archive_write_finish_entry(a) != ARCHIVE_OK || archive_write_close(a) != ARCHIVE_OK) {
        return Failure{"完成 zip 打包失败: " + archive_error(a)};
    }
    return {};
}

quarrix::Result<std::string, std::string> send_archive(const UploadArgs& args,
                                                       const UploadConfig& config,
                                                       const std::string& server,
                                                       const std::string& archive_path,
                                                       const std::string& archive_name) {
    const bool plain_http = utils::ascii_lowercase(server.substr(0, 5)) == "http:";
    auto post = form_post::FormPost::create(server + "/logs/upload", plain_http);
    if (!post) {
        return Failure{"上传请求失败: " + post.error()};
    }
    // QX_TRY returns from the enclosing function, so the lambda gathers the failures of all text
    // parts and the prefix is added once, below.
    auto text_parts = [&]() -> quarrix::Result<void, std::string> {
        QX_TRY(post->add_text("username", args.username));
        QX_TRY(post->add_text("appVersion", args.app_version));
        QX_TRY(post->add_text("platform", PLATFORM));
        if (args.email) {
            QX_TRY(post->add_text("email", *args.email));
        }
        return {};
    }();
    if (!text_parts) {
        return Failure{"上传请求失败: " + text_parts.error()};
    }
    auto bytes = read_file(archive_path);
    if (!bytes) {
        return Failure{"读取 zip 文件失败: " + bytes.error()};
    }
    if (auto added = post->add_file("logFile", archive_name, *bytes); !added) {
        return Failure{"上传请求失败: " + added.error()};
    }
    // Applies to the part added last, so it has to follow add_file directly.
    if (auto typed = post->set_last_type("application/zip"); !typed) {
        return Failure{"设置文件 MIME 类型失败: " + typed.error()};
    }
    auto response = post->send(config.timeouts);
    if (!response) {
        return Failure{"上传请求失败: " + response.error()};
    }
    if (response->status >= 200 && response->status <= 299) {
        return std::string(UPLOADED);
    }
    const std::string text = response->body
                                 ? form_post::body_text(*response->body, response->content_type)
                                 : std::string("未知错误");
    return Failure{
        fmt::format("上传失败 ({}): {}", form_post::status_text(response->status), text)};
}

}  // namespace

UploadConfig default_config() {
    UploadConfig config;
    config.opened_log_file = &utils::opened_log_file_path;
    return config;
}

// Makes the name usable inside a file name: "a/b" becomes "a_b", so it cannot point into another
// folder. Other characters keep their bytes, and an empty name stays empty, giving an archive
// named like "_day.zip".
std::string reduced_user_name(std::string_view username) {
    std::string out;
    out.reserve(username.size());
    size_t at = 0;
    while (at < username.size()) {
        const size_t start = at;
        const uint32_t code_point = utils::next_code_point(username, at);
        const bool control = code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
        if (code_point == '/' || control) {
            out += '_';
        } else {
            out.append(username.substr(start, at - start));
        }
    }
    return out;
}

bool accepted_server(std::string_view url) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return false;
    }
    for (const char c : url) {
        // The cast keeps UTF-8 bytes from reading as negative, which would refuse them along with
        // spaces and controls.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    const std::string scheme = utils::ascii_lowercase(url.substr(0, scheme_end));
    const std::string_view rest = url.substr(scheme_end + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (scheme == "https") {
        // User info ends at the last @. With none, npos + 1 wraps to 0 and the whole authority is
        // the host.
        const std::string_view host = authority.substr(authority.rfind('@') + 1);
        return !host.empty() && host[0] != ':';
    }
    if (scheme != "http" || authority.find('@') != std::string_view::npos) {
        return false;
    }
    const size_t colon = authority.find(':');
    const std::string host = utils::ascii_lowercase(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
    }
    // An IPv6 loopback such as [::1] does not get this far: the first colon leaves ":1]" as the
    // port, which is not all digits.
    return host == "127.0.0.1" || host == "localhost";
}

quarrix::Result<std::string, std::string> upload_logs(const UploadArgs& args,
                                                      const UploadConfig& config) {
    // An address given but empty does not fall back to the default; it fails the check below.
    const std::string server = args.server_url.value_or(config.default_server);
    if (!accepted_server(server)) {
        return Failure{std::string(NOT_HTTPS)};
    }
    const LogFile log = QX_TRY(choose_log_file(config));
    const std::string folder = utils::data_dir() + "/temp_logs";
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            return Failure{"创建临时目录失败: " + os_error_text(error.value())};
        }
    }
    // "a/b" and "a_b" with the same date give the same name, a clash that the claim on the path
    // also covers.
    const std::string archive_name = reduced_user_name(args.username) + "_" + log.date + ".zip";
    const std::string archive_path = folder + "/" + archive_name;
    // Destroyed in reverse order: the file is deleted first, then the path is released. Swapped, a
    // waiting upload could create its archive and have it deleted here.
    const ArchiveClaim claim(archive_path);
    const RemoveOnExit remove(archive_path);
    QX_TRY(write_archive(archive_path, log.date + ".log", log.path));
    return send_archive(args, config, server, archive_path, archive_name);
}

CommandEntry upload_logs_command(UploadConfig config) {
    auto start = [config = std::move(config)](std::vector<ArgValue>& values, PendingReply& reply) {
        // The indexes follow the .args list below; changing one means changing the other.
        UploadArgs args{
            .username = command_detail::take<std::string>(values[1]),
            .email = command_detail::take<std::optional<std::string>>(values[2]),
            .server_url = command_detail::take<std::optional<std::string>>(values[3]),
            .app_version = command_detail::take<AppHandle>(values[0]).package_version(),
        };
        // Reading, packing and sending all block, so they run on a separate thread. config is
        // copied, which leaves start able to run again; reply moves in, and the thread sends it on
        // success and failure alike.
        quarrix::spawn_thread(
            "upload_logs", [config, args = std::move(args), reply = std::move(reply)]() mutable {
                auto result = upload_logs(args, config);
                reply.send(result ? value_reply(*result) : error_reply(result.error()));
            });
    };
    return CommandEntry{
        .name = "upload_logs",
        .args = {{"", ArgKind::App},
                 {"username", ArgKind::Text},
                 {"email", ArgKind::OptionalText},
                 {"serverUrl", ArgKind::OptionalText}},
        .invoke = {},
        .start = std::move(start),
    };
}

}  // namespace vorlix::ui::log_upload
