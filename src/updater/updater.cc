/*
 * Finds, fetches and installs a newer version of the program. The configuration supplies the
 * endpoints, public key and running version; a check turns the first usable server answer into an
 * update, or into none when nothing newer is offered. A download hands out the archive only after
 * its minisign signature has been verified, and installation writes it beside the program and
 * renames it into place. Installation does no signature check of its own, so it must be given
 * bytes that came from a download. Failures travel back as error texts.
 */
#include "src/updater/updater.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "src/app_context/app_context.h"
#include "src/updater/minisign.h"

namespace vorlix::updater {
namespace {

using Error = quarrix::Err<std::string>;

struct Reply {
    long status = 0;
    std::string body;
};

// libcurl calls this once per received piece, so the body grows across calls. Returning anything
// other than the number of bytes offered would make libcurl abort the transfer.
size_t append_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

bool is_https(std::string_view url) {
    return url.size() > 8 && (url.substr(0, 8) == "https://" || url.substr(0, 8) == "HTTPS://");
}

// One GET over HTTPS only: redirects may not leave it either.
quarrix::Result<Reply, std::string> get(const UpdaterConfig& config,
                                        const std::string& url,
                                        const char* accept) {
    static std::once_flag curl_started;
    // Global set-up must happen once before any handle is used, even when several threads make
    // their first request together.
    std::call_once(curl_started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return Error{"cannot start an HTTP request"};
    }
    Reply reply;
    // curl_slist_append copies the string, so the temporary may go; the list itself must live
    // until the request is done.
    curl_slist* headers = curl_slist_append(nullptr, fmt::format("Accept: {}", accept).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers,
                                                                            &curl_slist_free_all);
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, config.timeout_seconds);
    // Keeps libcurl from using signals for its timeouts, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "vorlix-updater");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    // Without a configured file, libcurl keeps its default certificate authorities.
    if (!config.ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, config.ca_file.c_str());
    }
    const CURLcode code = curl_easy_perform(c);
    // Only transport failures end here. A 404 is still a completed request and comes back as a
    // Reply, so callers must test the status themselves.
    if (code != CURLE_OK) {
        return Error{fmt::format("request to {} failed: {}", url, curl_easy_strerror(code))};
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

quarrix::Result<std::string, std::string> text_field(const nlohmann::json& object,
                                                     const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return Error{fmt::format("the update manifest has no text `{}`", key)};
    }
    return it->get<std::string>();
}

// Three outcomes: an error for an unusable manifest, an empty optional when there is nothing
// newer, or a filled Update.
quarrix::Result<std::optional<Update>, std::string> read_manifest(const UpdaterConfig& config,
                                                                  const std::string& body) {
    // With exceptions switched off, bad JSON yields a discarded value, which the object test then
    // rejects.
    const nlohmann::json manifest = nlohmann::json::parse(body, nullptr, false);
    if (!manifest.is_object()) {
        return Error{"the update manifest is not a JSON object"};
    }
    Update update;
    update.version = QX_TRY(text_field(manifest, "version"));
    const auto version = app_context::Version::parse(update.version);
    if (!version) {
        return Error{fmt::format("the update manifest's version \"{}\" is not a semantic version",
                                 update.version)};
    }
    // Only a strictly greater version counts: when running 1.2.0, a manifest with 1.2.0 or 1.1.9
    // gives no update. This comes before the platform lookup, so an old manifest without this
    // platform is not an error.
    if (!(*version > config.current)) {
        return std::optional<Update>{};
    }
    if (manifest.contains("notes") && manifest["notes"].is_string()) {
        update.notes = manifest["notes"].get<std::string>();
    }
    if (manifest.contains("pub_date") && manifest["pub_date"].is_string()) {
        update.pub_date = manifest["pub_date"].get<std::string>();
    }
    const auto platforms = manifest.find("platforms");
    // The order matters: on a const JSON object, operator[] with a missing key is undefined, so
    // `contains` must come first.
    if (platforms == manifest.end() || !platforms->is_object() ||
        !platforms->contains(config.platform) || !(*platforms)[config.platform].is_object()) {
        return Error{
            fmt::format("the update manifest has no entry for the platform {}", config.platform)};
    }
    const nlohmann::json& entry = (*platforms)[config.platform];
    update.url = QX_TRY(text_field(entry, "url"));
    update.signature = QX_TRY(text_field(entry, "signature"));
    return std::optional<Update>{std::move(update)};
}

std::filesystem::path install_target(const UpdaterConfig& config) {
    if (!config.install_target.empty()) {
        return config.install_target;
    }
    std::error_code error;
    // On failure this overload returns an empty path instead of throwing, and install reports that
    // as an error.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace

UpdaterConfig config_from_context() {
    return config_from_context(app_context::create_app_context());
}

// Endpoints keep their configured order, which is the order check tries them in. Fields not set
// here keep the defaults of UpdaterConfig.
UpdaterConfig config_from_context(const app_context::AppContext& context) {
    UpdaterConfig config;
    const auto& updater = context.plugins.at("updater");
    for (const auto& endpoint : updater.at("endpoints")) {
        config.endpoints.push_back(endpoint.get<std::string>());
    }
    config.public_key = updater.at("pubkey").get<std::string>();
    config.current = context.version;
    return config;
}

quarrix::Result<std::optional<Update>, std::string> check(const UpdaterConfig& config) {
    // Every endpoint is checked before the first request: none is ever sent in the clear.
    if (config.endpoints.empty()) {
        return Error{"no updater endpoint is configured"};
    }
    for (const std::string& endpoint : config.endpoints) {
        if (!is_https(endpoint)) {
            return Error{std::string(INSECURE_ENDPOINT)};
        }
    }
    std::string last_error;
    // A failed request or a status outside 200 to 299 moves on to the next endpoint. The first 204
    // or other 2xx answer settles the result, even if its manifest turns out to be unreadable.
    for (const std::string& endpoint : config.endpoints) {
        auto reply = get(config, endpoint, "application/json");
        if (!reply) {
            last_error = std::move(reply.error());
            continue;
        }
        // 204 lies inside the accepted range, so it must be caught first; its empty body would
        // otherwise fail as JSON.
        if (reply->status == 204) {
            return std::optional<Update>{};
        }
        if (reply->status < 200 || reply->status > 299) {
            last_error = fmt::format("the update server answered status {}", reply->status);
            continue;
        }
        return read_manifest(config, reply->body);
    }
    // Reached only when every endpoint failed; the list is not empty, so this holds the last one's
    // reason.
    return Error{std::move(last_error)};
}

quarrix::Result<std::string, std::string> download(const UpdaterConfig& config,
                                                   const Update& update) {
    if (!is_https(update.url)) {
        return Error{fmt::format("the update archive's address is not HTTPS: {}", update.url)};
    }
    // The manifest reader requires the field to be text but lets an empty one through; stopping
    // here saves a pointless download.
    if (update.signature.empty()) {
        return Error{"the update has no signature"};
    }
    Reply reply = QX_TRY(get(config, update.url, "application/octet-stream"));
    if (reply.status < 200 || reply.status > 299) {
        return Error{fmt::format("the update download answered status {}", reply.status)};
    }
    // The body leaves this function only past this line; a mismatch returns the error and drops
    // the archive.
    QX_TRY(verify_signature(config.public_key, update.signature, reply.body));
    return std::move(reply.body);
}

quarrix::Result<void, std::string> install(const UpdaterConfig& config, std::string_view bytes) {
    const std::filesystem::path target = install_target(config);
    if (target.empty()) {
        return Error{"cannot find the program to replace"};
    }
    // For a bare file name the folder is empty, and the temporary name is then relative to the
    // working directory.
    const std::filesystem::path folder = target.parent_path();
    // The file sits in the target's own folder because rename cannot cross file systems. For
    // /opt/app/tool the pattern is /opt/app/.tool.update-XXXXXX, and mkstemp writes the real name
    // over the X's in `temporary`.
    std::string temporary = (folder / ("." + target.filename().string() + ".update-XXXXXX"));
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return Error{fmt::format("cannot create a file beside {}: {}", target.string(),
                                 std::strerror(errno))};
    }
    const auto fail = [&](std::string_view what) -> quarrix::Result<void, std::string> {
        // Built before the clean-up, since close and unlink may change errno.
        const std::string message = fmt::format("{} {}: {}", what, temporary, std::strerror(errno));
        ::close(fd);
        ::unlink(temporary.c_str());
        return Error{message};
    };
    size_t written = 0;
    // write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts at offset
    // 4 with 6 left. An interrupted call is simply repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("cannot write");
        }
        written += static_cast<size_t>(n);
    }
    struct stat old_mode {};
    // mkstemp creates the file with mode 0600, so the old program's permissions are carried over.
    // The mask drops the file-type bits: 0100755 becomes 0755, which is also the fallback when
    // there is no old file.
    const mode_t mode = ::stat(target.c_str(), &old_mode) == 0 ? (old_mode.st_mode & 07777) : 0755;
    // The contents must reach the disk before the rename, or a crash could leave the program's
    // name on an incomplete file.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        return fail("cannot sync");
    }
    // `fail` is not used from here on, because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return Error{fmt::format("cannot close {}: {}", temporary, std::strerror(errno))};
    }
    // The rename swaps the name in one step: until it succeeds the old program stays untouched,
    // and a running process keeps the file it started from.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string message =
            fmt::format("cannot replace {}: {}", target.string(), std::strerror(errno));
        ::unlink(temporary.c_str());
        return Error{message};
    }
    // The rename itself lasts only once the folder is synced.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    // Failing to open or sync the folder is not reported, as the new program is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

quarrix::Result<void, std::string> download_and_install(const UpdaterConfig& config,
                                                        const Update& update) {
    // If the download or its verification fails, this returns before anything on disk is touched.
    const std::string bytes = QX_TRY(download(config, update));
    return install(config, bytes);
}

}  // namespace vorlix::updater
