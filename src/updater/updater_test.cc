/*
 * These tests drive the updater from outside: signature checks run on text built in memory, and
 * the rest run against a real HTTPS server on the loopback address. A key pair made for each test
 * writes key and signature text, the fixture puts that signature into a manifest, and check() and
 * download_and_install() fetch from the server over TLS. The fixture owns the server, its thread,
 * a scratch folder and a fake installed program. Its setup runs in a fixed order: certificates
 * before the server that loads them, and the port before the URLs that contain it.
 */
#include "src/updater/updater.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "engine/common/base64.h"

#include "src/updater/minisign.h"

namespace vorlix::updater {
namespace {

std::string b64(std::string_view bytes) {
    return quarrix::encode_base64(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// A minisign key pair made for one test, writing files in minisign's own layout.
struct SigningKey {
    std::array<uint8_t, 8> id{};
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> sk{};

    // sodium_init returns 0 the first time and 1 when the library is already set up, so both count
    // as success; only -1 is a failure. The id is drawn separately from the key pair, which lets a
    // test give two different keys the same id.
    SigningKey() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk.data(), sk.data());
        randombytes_buf(id.data(), id.size());
    }

    // The inner line is the two letters "Ed", the 8-byte id and the 32-byte key, 42 bytes in all,
    // encoded under a comment line. The whole text is then encoded a second time, because
    // UpdaterConfig::public_key holds the base64 of the file and not the file itself.
    std::string public_key() const {
        std::string line = "Ed";
        line.append(reinterpret_cast<const char*>(id.data()), id.size());
        line.append(reinterpret_cast<const char*>(pk.data()), pk.size());
        return b64("untrusted comment: minisign public key\n" + b64(line) + "\n");
    }

    // Makes a signature file over `data` with two separate signatures, one for the data and one
    // for the trusted comment. The result is base64 of the whole file, the form the manifest
    // carries.
    std::string sign(std::string_view data,
                     bool prehashed = true,
                     std::string comment = "timestamp:1766800000\tfile:vorlix") const {
        std::array<uint8_t, crypto_sign_BYTES> sig{};
        // The prehashed form signs a 64-byte BLAKE2b digest of the data and is marked "ED"; the
        // other form signs the data directly and is marked "Ed". The mark has to agree with what
        // was signed, since a verifier reads from it which of the two to recompute.
        if (prehashed) {
            std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
            crypto_generichash(digest.data(), digest.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), data.size(), nullptr,
                               0);
            crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), sk.data());
        } else {
            crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                 data.size(), sk.data());
        }
        std::string line = prehashed ? "ED" : "Ed";
        line.append(reinterpret_cast<const char*>(id.data()), id.size());
        line.append(reinterpret_cast<const char*>(sig.data()), sig.size());
        // The second signature covers the 64 raw bytes of the first followed by the comment text,
        // without the "trusted comment: " prefix. This ties the comment to this one signature, so
        // neither can be exchanged alone.
        std::string global_input(reinterpret_cast<const char*>(sig.data()), sig.size());
        global_input += comment;
        std::array<uint8_t, crypto_sign_BYTES> global{};
        crypto_sign_detached(global.data(), nullptr,
                             reinterpret_cast<const uint8_t*>(global_input.data()),
                             global_input.size(), sk.data());
        return b64(
            "untrusted comment: signature from minisign secret key\n" + b64(line) +
            "\ntrusted comment: " + comment + "\n" +
            b64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) +
            "\n");
    }
};

// Meant for text that sign() has produced; there is no handling here for input that does not
// decode.
std::string decode(std::string_view base64) {
    const std::vector<uint8_t> bytes = quarrix::decode_base64(base64).value();
    return std::string(bytes.begin(), bytes.end());
}

// Changes the first occurrence only. The expectation guards against a case that silently alters
// nothing and so tests nothing.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    return text.replace(at, from.size(), to);
}

TEST(Minisign, AcceptsBothFormsAndRefusesAnyChange) {
    const SigningKey key;
    const SigningKey other;
    const std::string data = "the new program";
    EXPECT_TRUE(verify_signature(key.public_key(), key.sign(data, true), data).has_value());
    EXPECT_TRUE(verify_signature(key.public_key(), key.sign(data, false), data).has_value());
    // Another key's signature carrying this key's id: the id check alone must not pass it.
    SigningKey impostor;
    // With the id copied, the key lookup by id succeeds and only the signature arithmetic can tell
    // the two keys apart.
    impostor.id = key.id;
    const std::string signature = key.sign(data);
    // The data signature in this text is still valid for `data`; just the comment differs from
    // what was signed, so the refusal has to come from the second signature.
    const std::string swapped_comment =
        b64(replaced(decode(signature), "file:vorlix", "file:evil"));
    struct Case {
        const char* name;
        std::string public_key;
        std::string signature;
        std::string data;
    };
    // Each row is refused for its own reason, while the two accepting checks above show that the
    // unchanged parts do pass.
    const Case cases[] = {
        {"other bytes", key.public_key(), signature, data + "!"},
        {"another key", key.public_key(), other.sign(data), data},
        {"another key under this id", key.public_key(), impostor.sign(data), data},
        {"changed trusted comment", key.public_key(), swapped_comment, data},
        {"not base64", key.public_key(), "%%%", data},
        {"empty signature", key.public_key(), "", data},
        {"garbled key", b64("untrusted comment: x\nRWQ=\n"), signature, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(verify_signature(c.public_key, c.signature, c.data).has_value());
    }
}

// A file that cannot be opened reads as an empty string, which differs from both program texts
// used below.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A loopback HTTPS update server whose certificate comes from a CA made for this test.
class UpdateServer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // folders. A process id can come round again, so leftovers under the same name are removed
        // first.
        dir_ = std::filesystem::temp_directory_path() /
               ("vorlix-updater-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // A fatal assertion inside this helper returns from the helper only; the is_valid() check
        // below is what ends the setup when the certificate or key could not be loaded.
        make_certificates();
        server_ = std::make_unique<httplib::SSLServer>((dir_ / "server.pem").c_str(),
                                                       (dir_ / "server.key").c_str());
        ASSERT_TRUE(server_->is_valid());
        server_->Get("/latest.json",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         ++manifest_requests_;
                         accept_ = request.get_header_value("Accept");
                         response.status = manifest_status_;
                         if (manifest_status_ != 204) {
                             response.set_content(manifest_, "application/json");
                         }
                     });
        server_->Get("/vorlix.bin", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(mutex_);
            response.set_content(archive_, "application/octet-stream");
        });
        // The socket listens once bound: requests queue until the thread accepts them.
        port_ = server_->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::jthread([this] { server_->listen_after_bind(); });
        // stop() does nothing to a server whose loop has not started yet, so the teardown
        // would wait for a loop nobody ends: start it for sure first. The server gives no
        // signal for it; the flag is bounded by a deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(server_->is_running());

        target_ = dir_ / "install" / "vorlix";
        std::filesystem::create_directories(target_.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on file before
        // the mode is changed. The mode 0750 is an unusual one, which lets a test see whether an
        // install carried it over.
        std::ofstream(target_) << "old program";
        std::filesystem::permissions(target_, std::filesystem::perms(0750));
        config_.endpoints = {base() + "/latest.json"};
        config_.public_key = key_.public_key();
        config_.current = *app_context::Version::parse("0.2.8");
        // The server's certificate chains to this CA alone, so without this setting the connection
        // is refused.
        config_.ca_file = (dir_ / "ca.pem").string();
        config_.install_target = target_;
        config_.timeout_seconds = 10;
    }

    // GoogleTest runs this even after a fatal failure in SetUp, so the server may not exist yet.
    void TearDown() override {
        if (server_) {
            server_->stop();
        }
        // Assigning an empty jthread joins the old one. The loop ignores the thread's stop token,
        // so stop() must come first or the join would wait forever; the folder goes last, once the
        // server has finished.
        thread_ = {};
        std::filesystem::remove_all(dir_);
    }

    void make_certificates() {
        const std::string d = dir_.string();
        // The client connects by IP address, so the certificate has to name that address as a
        // subject alternative name.
        std::ofstream(dir_ / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
        // Three steps: a self-signed CA, a key and request for the server, and the request signed
        // by the CA. They are joined by && so the first failure gives the exit status, and -nodes
        // leaves the keys unencrypted so that they load without a password.
        const std::string commands =
            "cd '" + d +
            "' && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout ca.key -out ca.pem -days 1 -subj /CN=vorlix-test-ca && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout server.key -out server.csr -subj /CN=127.0.0.1 && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
            "-out server.pem -days 1 -extfile san.ext";
        ASSERT_EQ(std::system(("(" + commands + ") >/dev/null 2>&1").c_str()), 0);
    }

    // Usable only after the server is bound, since port_ is 0 until then.
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

    // `platform` becomes the single key under "platforms", so a test can offer a release that has
    // no entry for this build. The signature is inserted as given, valid or not.
    std::string manifest(std::string_view version,
                         std::string_view platform,
                         const std::string& signature) const {
        nlohmann::json entry = {{"url", base() + "/vorlix.bin"}, {"signature", signature}};
        return nlohmann::json{{"version", version},
                              {"notes", "fixes"},
                              {"pub_date", "2026-12-27T06:00:00Z"},
                              {"platforms", {{platform, entry}}}}
            .dump();
    }

    void serve(int status, std::string manifest) {
        const std::lock_guard lock(mutex_);
        manifest_status_ = status;
        manifest_ = std::move(manifest);
    }

    void serve_archive(std::string archive) {
        const std::lock_guard lock(mutex_);
        archive_ = std::move(archive);
    }

    std::string accept() {
        const std::lock_guard lock(mutex_);
        return accept_;
    }

    // Only the target itself: no temporary file stays behind.
    std::vector<std::string> install_folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(target_.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::filesystem::path dir_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::jthread thread_;
    int port_ = 0;
    // What the handlers read and write on the server's threads; the test sets it between
    // requests.
    std::mutex mutex_;
    // Counts requests that reached the manifest handler. A refused TLS handshake or an endpoint
    // rejected beforehand leaves it at zero.
    std::atomic<int> manifest_requests_{0};
    std::string accept_;
    int manifest_status_ = 200;
    std::string manifest_;
    // The text is 300,011 bytes long and its distinct part stands at the end, so a download or
    // write cut short cannot compare equal.
    std::string archive_ = std::string(300'000, 'n') + "new program";
    SigningKey key_;
    std::filesystem::path target_;
    UpdaterConfig config_;
};

TEST_F(UpdateServer, OffersOnlyNewerVersionsForThisPlatform) {
    const std::string signature = key_.sign(archive_);
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool ok;
        std::optional<std::string> offered;
    };
    const Case cases[] = {
        {"no content", 204, "", true, std::nullopt},
        {"same version", 200, manifest("0.2.8", "linux-x86_64", signature), true, std::nullopt},
        {"older", 200, manifest("0.2.7", "linux-x86_64", signature), true, std::nullopt},
        {"its pre-release", 200, manifest("0.2.8-rc.1", "linux-x86_64", signature), true,
         std::nullopt},
        {"newer", 200, manifest("0.2.9", "linux-x86_64", signature), true, "0.2.9"},
        {"newer pre-release", 200, manifest("0.2.9-beta.1", "linux-x86_64", signature), true,
         "0.2.9-beta.1"},
        {"no entry here", 200, manifest("0.2.9", "darwin-aarch64", signature), false, std::nullopt},
        {"server error", 500, "{}", false, std::nullopt},
        {"not json", 200, "<html>", false, std::nullopt},
        {"bad version", 200, manifest("0.2", "linux-x86_64", signature), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.status, c.body);
        const auto result = check(config_);
        ASSERT_EQ(result.has_value(), c.ok) << (result ? "" : result.error());
        if (result) {
            EXPECT_EQ(result->has_value(), c.offered.has_value());
            // A mismatch in the expectation above does not stop the test, so both sides are tested
            // before either is dereferenced.
            if (*result && c.offered) {
                EXPECT_EQ((*result)->version, *c.offered);
                EXPECT_EQ((*result)->signature, signature);
            }
        }
        // The handler records the header before it looks at the status, so this holds for the 204
        // and 500 rows too.
        EXPECT_EQ(accept(), "application/json");
    }
}

TEST_F(UpdateServer, InstallsASignedUpdateInPlace) {
    for (const bool prehashed : {true, false}) {
        SCOPED_TRACE(prehashed);
        // The previous round left the new program here. Truncating restores the old text but keeps
        // the file's mode, so the permission check below still means something.
        std::ofstream(target_, std::ios::trunc) << "old program";
        serve(200, manifest("0.2.9", "linux-x86_64", key_.sign(archive_, prehashed)));
        const auto update = check(config_);
        ASSERT_TRUE(update.has_value() && update->has_value()) << update.error();
        const auto installed = download_and_install(config_, **update);
        ASSERT_TRUE(installed.has_value()) << installed.error();
        EXPECT_EQ(read_file(target_), archive_);
        EXPECT_EQ(std::filesystem::status(target_).permissions(), std::filesystem::perms(0750));
        EXPECT_EQ(install_folder(), std::vector<std::string>{"vorlix"});
    }
}

// check() succeeds in every row, even with an empty signature, because it only reads the manifest;
// the refusal belongs to download_and_install(). The target is not rewritten between rows, so
// damage done by one row would show in the next.
TEST_F(UpdateServer, InstallsNothingWithoutAValidSignature) {
    const SigningKey other;
    struct Case {
        const char* name;
        std::string signature;
        std::string served;
    };
    // The signatures and served bytes are fixed while the table is built, before serve_archive()
    // changes archive_, so a later row is not affected by an earlier one.
    const Case cases[] = {
        {"another key", other.sign(archive_), archive_},
        {"archive changed after signing", key_.sign(archive_), archive_ + "x"},
        {"no signature", "", archive_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve_archive(c.served);
        serve(200, manifest("0.2.9", "linux-x86_64", c.signature));
        const auto update = check(config_);
        ASSERT_TRUE(update.has_value() && update->has_value());
        EXPECT_FALSE(download_and_install(config_, **update).has_value());
        EXPECT_EQ(read_file(target_), "old program");
        EXPECT_EQ(install_folder(), std::vector<std::string>{"vorlix"});
    }
}

TEST_F(UpdateServer, RefusesPlainHttpBeforeAnyRequest) {
    // The expected message is spelled out for this case, so a change to the wording of
    // INSECURE_ENDPOINT fails the test.
    config_.endpoints = {"http://127.0.0.1:" + std::to_string(port_) + "/latest.json"};
    auto result = check(config_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "The configured updater endpoint must use a secure protocol like `https`.");
    // A later HTTPS endpoint does not excuse an earlier plain one.
    config_.endpoints = {base() + "/latest.json", "http://127.0.0.1/latest.json"};
    result = check(config_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::string(INSECURE_ENDPOINT));
    // The first endpoint in the second list is reachable and would have been counted, so zero
    // shows that the whole list is examined before anything is contacted.
    EXPECT_EQ(manifest_requests_.load(), 0);
}

TEST_F(UpdateServer, RefusesAServerItCannotVerify) {
    config_.ca_file.clear();  // the system's roots, which do not hold the test CA
    // The manifest is valid and newer, which leaves the unknown CA as the reason for the failure.
    // The zero count shows that the connection ended before any HTTP request was handled.
    serve(200, manifest("0.2.9", "linux-x86_64", key_.sign(archive_)));
    EXPECT_FALSE(check(config_).has_value());
    EXPECT_EQ(manifest_requests_.load(), 0);
}

}  // namespace
}  // namespace vorlix::updater
