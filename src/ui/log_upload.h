// `upload_logs`: the day's log packed into a ZIP archive in temp_logs and posted as a
// multipart form to the vendor's log server, answered with a Chinese text for the page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/result.h"

#include "src/ui/command_table.h"
#include "src/ui/form_post.h"

namespace vorlix::ui::log_upload {

// Where logs go when the page names no server.
inline constexpr std::string_view DEFAULT_SERVER = "https://log.vorlix.com";
inline constexpr std::string_view UPLOADED = "日志上传成功";
inline constexpr std::string_view NO_LOG_FILE = "当前日志文件不存在";
// The log holds the user's paths and errors: it goes to no address that would carry it in
// clear text across the network.
inline constexpr std::string_view NOT_HTTPS = "上传请求失败: only https addresses are accepted";

struct UploadConfig {
    std::string default_server = std::string(DEFAULT_SERVER);
    form_post::Timeouts timeouts;
    // The file the logger writes. After local midnight the day's file does not exist yet
    // while the process still writes its start-up day's.
    std::function<std::optional<std::string>()> opened_log_file;
};

// The logger's own file, as the program has it.
UploadConfig default_config();

struct UploadArgs {
    std::string username;
    std::optional<std::string> email;
    std::optional<std::string> server_url;
    std::string app_version;
};

// The whole upload on the calling thread, the wait for the server included: the success text,
// or the error text for the page. The archive is gone when it returns.
quarrix::Result<std::string, std::string> upload_logs(const UploadArgs& args,
                                                      const UploadConfig& config);

// The command: its arguments are taken on a runtime worker, the upload runs on a thread of
// its own, which sends the reply.
CommandEntry upload_logs_command(UploadConfig config = default_config());

// The user name as one path component: every "/" and control character becomes "_".
std::string reduced_user_name(std::string_view username);

// https:// to any host; http:// only to this machine (127.0.0.1 or localhost), for tests.
bool accepted_server(std::string_view url);

}  // namespace vorlix::ui::log_upload
