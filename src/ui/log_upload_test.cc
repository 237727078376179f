/*
 * Runs real uploads against an HTTP server on the loopback address and checks the answer text, the
 * form that arrived, the ZIP inside it and what is left on disk. The fixture writes a day's log
 * into a temporary home and points the config at it; a test then calls `upload_logs`, which
 * returns once the exchange is over. Meanwhile the receiver's server threads record the request
 * under a mutex, and the test reads copies of those records. Settings of the receiver therefore
 * have to be made before the upload they are meant for. The last test goes through the command
 * handler instead, to see the threading as well.
 */
#include "src/ui/log_upload.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "src/test_home.h"
#include "src/ui/command_handler.h"
#include "src/ui/command_runtime.h"
#include "src/ui/test_app_handle.h"

namespace vorlix::ui::log_upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One part of the form as it came over the wire; `content` starts empty and grows with each chunk
// of data.
struct FormPart {
    std::string name;
    std::string file_name;
    std::string content_type;
    std::string content;
};

struct Received {
    std::string path;
    std::vector<FormPart> parts;
    // Whether the archive stood where it belongs while the request was being answered.
    bool archive_present = false;
};

// A loopback HTTP server standing in for the log server: it records each request's form parts
// in the order they came and answers as told, or keeps silent until released.
class Receiver {
  public:
    Receiver() {
        server_.Get("/ready", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ready", "text/plain");
        });
        // The overload with a content reader is used because the library's ready-made collection
        // of form parts is keyed by name and would lose the order across names, which the tests
        // compare.
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& content) {
            Received got;
            got.path = request.path;
            if (request.is_multipart_form_data()) {
                // The first callback opens a part, the second may run several times for it. A
                // part's header comes before its data, so `back()` is the part the bytes belong
                // to.
                content(
                    [&](const httplib::MultipartFormData& part) {
                        got.parts.push_back({part.name, part.filename, part.content_type, ""});
                        return true;
                    },
                    [&](const char* data, size_t size) {
                        got.parts.back().content.append(data, size);
                        return true;
                    });
            }
            std::unique_lock lock(mutex_);
            // Looked up before the reply goes out, while the client is still waiting for it. With
            // no path watched the flag stays false.
            if (!watched_path_.empty()) {
                got.archive_present = fs::exists(watched_path_);
            }
            // Recorded before the silent wait below, so `wait_for_requests` also sees a request
            // that has not been answered yet.
            received_.push_back(std::move(got));
            // Both the tests' wait for requests and the handlers' wait for release use this one
            // condition variable, so every waiter is woken to test its own predicate.
            changed_.notify_all();
            // Bounded, so that a failing test cannot hang the server's stop.
            changed_.wait_for(lock, 20s, [&] { return !silent_; });
            // Read after the wait and with the lock held again, so an `answer()` made during the
            // silence still applies to this request.
            response.status = status_;
            response.set_content(body_, content_type_);
        });
        // Bound on this thread, so that `port_` is set before the server thread starts and before
        // any test asks for `url()`.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Answered only once the server runs, after which stop() can end it.
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        const auto ready = client.Get("/ready");
        EXPECT_TRUE(ready && ready->status == 200);
    }
    ~Receiver() {
        // The order matters: a handler may still be waiting in silence, and the server cannot
        // finish until it returns. Releasing first spares up to 20 s; the join then ensures that
        // no handler touches the members once they are destroyed.
        release();
        server_.stop();
        thread_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Holds for every later request until it is called again.
    void answer(int status, std::string body, std::string content_type = "text/plain") {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
        content_type_ = std::move(content_type);
    }
    // Needs no notification: it turns the handlers' predicate false, and nothing waits for that.
    void keep_silent() {
        std::lock_guard lock(mutex_);
        silent_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        silent_ = false;
        changed_.notify_all();
    }
    void watch(std::string path) {
        std::lock_guard lock(mutex_);
        watched_path_ = std::move(path);
    }
    // True once `count` requests have come in, within the bound.
    bool wait_for_requests(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return received_.size() >= count; });
    }
    // A copy, since a server thread may append to the list as soon as the lock is gone.
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Guards the records and the settings below. The server, the port and the thread are set up in
    // the constructor and need no lock.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    int status_ = 200;
    std::string body_ = "ok";
    std::string content_type_ = "text/plain";
    bool silent_ = false;
    std::string watched_path_;
};

struct ZipEntry {
    std::string name;
    std::string content;
    // The file type bits and the permissions together, as libarchive reports them.
    mode_t mode = 0;
    std::time_t mtime = 0;
};

// Every entry of the archive, read back with libarchive.
std::vector<ZipEntry> read_zip(const std::string& bytes) {
    // The reader is freed on leaving the function. It reads straight from `bytes`, which has to
    // stay alive until then.
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(),
                                                             &archive_read_free);
    archive_read_support_format_zip(a.get());
    EXPECT_EQ(archive_read_open_memory(a.get(), bytes.data(), bytes.size()), ARCHIVE_OK);
    std::vector<ZipEntry> entries;
    archive_entry* entry = nullptr;
    // Ends at any result other than ARCHIVE_OK, the end of the archive or an error alike. Callers
    // check the number of entries before they look at one.
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        ZipEntry e{archive_entry_pathname(entry), "", archive_entry_mode(entry),
                   archive_entry_mtime(entry)};
        char buffer[4096];
        la_ssize_t n = 0;
        while ((n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0) {
            e.content.append(buffer, static_cast<size_t>(n));
        }
        // Zero is the end of the entry's data; a negative count is a read error, which is why `n`
        // is signed.
        EXPECT_EQ(n, 0) << archive_error_string(a.get());
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<std::string> names_of(const std::vector<FormPart>& parts) {
    std::vector<std::string> names;
    for (const FormPart& part : parts) {
        names.push_back(part.name);
    }
    return names;
}

std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    // With the error code a folder that does not exist gives an empty list instead of an
    // exception. Tests that need the folder to be absent ask `fs::exists` instead.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorted, two listings can be compared.
    std::sort(names.begin(), names.end());
    return names;
}

// A failed upload as its text; a success shows as such.
std::string failure(const quarrix::Result<std::string, std::string>& result) {
    return result ? "succeeded: " + *result : result.error();
}

constexpr std::string_view LOG_TEXT = "2025-03-07T09:15:02.123456+08:00 - WARN - x - 日志\n";

class LogUploadTest : public ::testing::Test {
  protected:
    // `log_folder()` reads `home_`, so `home_` must stay declared before `log_path_`. The date is
    // taken once, and all expected names are built from it, even if midnight passes during the
    // test.
    LogUploadTest() : date_(utils::today()), log_path_(log_folder() + "/" + date_ + ".log") {
        fs::create_directories(log_folder());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before an upload reads it.
        std::ofstream(log_path_, std::ios::binary) << LOG_TEXT;
        // The logger's file: the fixture's, so that a run across midnight sends it all the same.
        config_.opened_log_file = [path = log_path_] { return std::optional<std::string>(path); };
        config_.timeouts.connect = 5s;
        config_.timeouts.total = 20s;
    }

    std::string log_folder() const { return home_.data_dir() + "/log"; }
    std::string temp_folder() const { return home_.data_dir() + "/temp_logs"; }

    UploadArgs args(std::string username,
                    std::optional<std::string> server,
                    std::optional<std::string> email = std::nullopt) const {
        return UploadArgs{std::move(username), std::move(email), std::move(server), "1.2.3"};
    }

    vorlix::testing::TempHome home_;
    std::string date_;
    std::string log_path_;
    UploadConfig config_;
    Receiver receiver_;
};

TEST_F(LogUploadTest, PostsTheFormInOrderWithTheLogZippedAndRemovesTheArchive) {
    const std::time_t started = std::time(nullptr);
    const std::tuple<const char*, std::optional<std::string>, std::string, std::string,
                     std::vector<std::string>>
        cases[] = {
            {"no e-mail",
             std::nullopt,
             "",
             "/logs/upload",
             {"username", "appVersion", "platform", "logFile"}},
            {"e-mail, server with a slash",
             "ann@example.com",
             "/",
             "//logs/upload",
             {"username", "appVersion", "platform", "email", "logFile"}},
        };
    // The receiver is shared by the cases and keeps its records, so the second case waits for two
    // requests and takes the last.
    size_t count = 0;
    for (const auto& [name, email, suffix, path, part_names] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failure(upload_logs(args("ann", receiver_.url() + suffix, email), config_)),
                  "succeeded: 日志上传成功");
        ASSERT_TRUE(receiver_.wait_for_requests(++count));
        const Received got = receiver_.received().back();
        EXPECT_EQ(got.path, path);
        // Fatal on a mismatch, because the indexes below rely on it: part 3 is the e-mail when
        // there is one and the log file otherwise.
        ASSERT_EQ(names_of(got.parts), part_names);
        EXPECT_EQ(got.parts[0].content, "ann");
        EXPECT_EQ(got.parts[1].content, "1.2.3");
        EXPECT_EQ(got.parts[2].content, "linux");
        if (email) {
            EXPECT_EQ(got.parts[3].content, *email);
        }
        const FormPart& file = got.parts.back();
        EXPECT_EQ(file.file_name, "ann_" + date_ + ".zip");
        EXPECT_EQ(file.content_type, "application/zip");
        // The local header: version needed 2.0 (no Zip64), method 8 (deflate).
        ASSERT_GT(file.content.size(), 10u);
        EXPECT_EQ(file.content.substr(0, 4), "PK\x03\x04");
        // Built with an explicit length, since the zero byte would end a plain literal. The two
        // bytes are little-endian: 0x14 is 20, read as version 2.0.
        EXPECT_EQ(file.content.substr(4, 2), std::string("\x14\x00", 2));
        EXPECT_EQ(file.content.substr(8, 2), std::string("\x08\x00", 2));
        const std::vector<ZipEntry> entries = read_zip(file.content);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, date_ + ".log");
        EXPECT_EQ(entries[0].content, LOG_TEXT);
        EXPECT_EQ(entries[0].mode, S_IFREG | 0755);
        // The margin allows for the two-second steps of ZIP's basic time stamps.
        EXPECT_GE(entries[0].mtime, started - 5);
        EXPECT_LE(entries[0].mtime, std::time(nullptr) + 5);
        EXPECT_EQ(listing(temp_folder()), std::vector<std::string>{});
    }
}

TEST_F(LogUploadTest, AnErrorStatusIsAnsweredWithItsReasonAndBodyAndTheArchiveIsRemoved) {
    const std::tuple<int, std::string, std::string, std::string> cases[] = {
        {500, "disk full", "text/plain", "上传失败 (500 Internal Server Error): disk full"},
        {404, "\xce\xde\xb4\xcb\xd2\xb3", "text/html; charset=GBK",
         "上传失败 (404 Not Found): 无此页"},
        {599, "odd", "text/plain", "上传失败 (599): odd"},
        // A server's page is not kept whole: its first MiB is enough for a message.
        {502, std::string(3 << 20, 'x'), "text/plain",
         "上传失败 (502 Bad Gateway): " + std::string(1 << 20, 'x')},
    };
    // The GBK case sends six bytes and expects three characters, so the body is decoded by the
    // charset of its content type. 599 has no standard reason phrase, so the number stands alone.
    for (const auto& [status, body, type, expected] : cases) {
        SCOPED_TRACE(status);
        receiver_.answer(status, body, type);
        EXPECT_EQ(failure(upload_logs(args("ann", receiver_.url()), config_)), expected);
        EXPECT_EQ(listing(temp_folder()), std::vector<std::string>{});
    }
}

TEST_F(LogUploadTest, AUserNameWithSlashesStaysOneFileInsideTheTemporaryFolder) {
    const std::string archive = temp_folder() + "/.._x_" + date_ + ".zip";
    receiver_.watch(archive);
    // Taken before the upload, so that anything it leaves in the data folder besides `temp_logs`
    // shows up in the comparison below.
    const std::vector<std::string> before = listing(home_.data_dir());
    EXPECT_EQ(failure(upload_logs(args("../x", receiver_.url()), config_)),
              "succeeded: 日志上传成功");
    ASSERT_TRUE(receiver_.wait_for_requests(1));
    const Received got = receiver_.received()[0];
    EXPECT_TRUE(got.archive_present);
    // The form field carries the name as typed; only the file name is reduced, from "../x" to
    // ".._x".
    EXPECT_EQ(got.parts[0].content, "../x");
    EXPECT_EQ(got.parts.back().file_name, ".._x_" + date_ + ".zip");
    std::vector<std::string> after = before;
    after.push_back("temp_logs");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(listing(home_.data_dir()), after);
    // The slash gives one "_"; 0x01, 0x7f and the two-byte U+0085 give one each, hence three
    // before "c". The literal is split because "c" would otherwise be read as part of the hex
    // escape.
    EXPECT_EQ(reduced_user_name("a/b\x01\x7f\xc2\x85"
                                "c\xe4\xb8\xad"),
              "a_b___c\xe4\xb8\xad");
}

TEST_F(LogUploadTest, WithoutADayLogItFailsAndMakesNothing) {
    fs::remove(log_path_);
    config_.opened_log_file = [] { return std::optional<std::string>(); };
    EXPECT_EQ(failure(upload_logs(args("ann", receiver_.url()), config_)), "当前日志文件不存在");
    // The missing log is noticed before the temporary folder is made.
    EXPECT_FALSE(fs::exists(temp_folder()));
    EXPECT_EQ(receiver_.received().size(), 0u);
}

TEST_F(LogUploadTest, AfterMidnightTheFileTheLoggerWritesIsSentUnderItsOwnDate) {
    fs::remove(log_path_);
    const std::string opened = log_folder() + "/2020-01-02.log";
    std::ofstream(opened, std::ios::binary) << LOG_TEXT;
    config_.opened_log_file = [opened] { return std::optional<std::string>(opened); };
    EXPECT_EQ(failure(upload_logs(args("ann", receiver_.url()), config_)),
              "succeeded: 日志上传成功");
    ASSERT_TRUE(receiver_.wait_for_requests(1));
    // Copied out, because the list returned by `received()` is gone at the end of the statement.
    const FormPart file = receiver_.received()[0].parts.back();
    EXPECT_EQ(file.file_name, "ann_2020-01-02.zip");
    const std::vector<ZipEntry> entries = read_zip(file.content);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "2020-01-02.log");
    EXPECT_EQ(entries[0].content, LOG_TEXT);
}

TEST_F(LogUploadTest, OnlyHttpsOrThisMachineOverHttpIsAServer) {
    const std::pair<std::string_view, bool> cases[] = {
        {"https://log.example.com", true},
        {"HTTPS://log.example.com:8443/base/", true},
        {"https://user@log.example.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost", true},
        {"http://LOCALHOST:1/", true},
        {"http://log.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"http://localhost@example.com", false},
        {"http://127.0.0.1:80@example.com", false},
        {"http://localhost:80x", false},
        {"http://[::1]:80", false},
        {"https://", false},
        {"https://:443", false},
        {"ftp://localhost", false},
        {"file:///etc/passwd", false},
        {"localhost:80", false},
        {"https://log.example.com /x", false},
        {"", false},
    };
    // The host has to match as a whole: a longer name that begins with "localhost" is refused, and
    // so is "localhost" standing before an "@", where it is user information and the host is
    // example.com.
    for (const auto& [url, accepted] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(accepted_server(url), accepted);
    }
    EXPECT_EQ(failure(upload_logs(args("ann", "http://example.com"), config_)),
              "上传请求失败: only https addresses are accepted");
    EXPECT_FALSE(fs::exists(temp_folder()));
}

TEST_F(LogUploadTest, AServerThatCannotBeReachedLeavesNoArchive) {
    // Nothing listens on port 1 of this machine: the connection is refused.
    const auto result = upload_logs(args("ann", "http://127.0.0.1:1"), config_);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("上传请求失败: ")) << result.error();
    EXPECT_EQ(listing(temp_folder()), std::vector<std::string>{});
}

TEST_F(LogUploadTest, AServerThatNeverAnswersRunsIntoTheTimeOut) {
    receiver_.keep_silent();
    // Far below the 20 s the receiver may stay silent, so the client gives up first.
    config_.timeouts.total = 300ms;
    const auto result = upload_logs(args("ann", receiver_.url()), config_);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("上传请求失败: ")) << result.error();
    EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
    EXPECT_EQ(listing(temp_folder()), std::vector<std::string>{});
}

std::string answer() {
    return "still here";
}

TEST_F(LogUploadTest, OtherCommandsAreAnsweredWhileAnUploadWaitsOnTheServer) {
    std::vector<CommandEntry> table;
    table.push_back(upload_logs_command(config_));
    table.push_back(command("get_lang", &answer, {}));
    vorlix::testing::StubApp app;
    // One worker: a call that held it while waiting would keep every other call out.
    CommandRuntime runtime(1);
    CommandHandler handler(table, runtime, app);
    auto send = [&](std::string name, nlohmann::json args) {
        // Shared, because the callback outlives this call and a lambda that owned the promise
        // itself could not be copied.
        auto promise = std::make_shared<std::promise<CommandReply>>();
        std::future<CommandReply> reply = promise->get_future();
        EXPECT_EQ(handler.handle(CommandCall{std::move(name), CallArgs(std::move(args)),
                                             [promise](CommandReply r) { promise->set_value(r); }}),
                  Dispatch::Taken);
        return reply;
    };

    receiver_.keep_silent();
    std::future<CommandReply> upload =
        send("upload_logs", {{"username", "ann"}, {"serverUrl", receiver_.url()}});
    // Makes sure the upload is already waiting on the server before the second command is sent;
    // otherwise the test could pass without any overlap.
    ASSERT_TRUE(receiver_.wait_for_requests(1));
    std::future<CommandReply> other = send("get_lang", nlohmann::json::object());
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(other.get(), (CommandReply{true, "\"still here\""}));
    // Still pending after the other reply has come, so the single worker was free in the meantime.
    EXPECT_EQ(upload.wait_for(0s), std::future_status::timeout);

    receiver_.release();
    ASSERT_EQ(upload.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(upload.get(), (CommandReply{true, "\"日志上传成功\""}));
    // The call carried no version: the command fills it in itself.
    EXPECT_EQ(receiver_.received()[0].parts[1].content, "0.2.8");
    std::future<CommandReply> no_name = send("upload_logs", {{"serverUrl", receiver_.url()}});
    ASSERT_EQ(no_name.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(no_name.get().ok);
}

}  // namespace
}  // namespace vorlix::ui::log_upload
