// One multipart form POST over libcurl, built part by part so that the caller can tell which
// step failed, and what the answer of a server means as text.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/result.h"

namespace vorlix::ui::form_post {

// Connect and whole-transfer limits: a server that accepts and then stays silent must not
// hold the call for ever.
struct Timeouts {
    std::chrono::milliseconds connect{15'000};
    std::chrono::milliseconds total{120'000};
};

struct Response {
    long status = 0;
    // The Content-Type header, "" when there is none.
    std::string content_type;
    // Nothing when the body could not be read whole (the connection broke, the time ran out);
    // its first MiB otherwise.
    std::optional<std::string> body;
};

// A form being built, then sent once; used by one thread. Redirects are not followed.
class FormPost {
  public:
    // `allow_plain_http` also lets http:// through; otherwise only https:// is spoken. The
    // error is the HTTP client's text.
    static quarrix::Result<FormPost, std::string> create(std::string url, bool allow_plain_http);
    FormPost(FormPost&&) noexcept;
    FormPost& operator=(FormPost&&) noexcept;
    ~FormPost();

    // Parts go out in the order they are added.
    quarrix::Result<void, std::string> add_text(std::string_view name, std::string_view value);
    // A file part: its name and bytes; then its content type, the step that can be refused.
    quarrix::Result<void, std::string> add_file(std::string_view name,
                                                std::string_view file_name,
                                                std::string_view bytes);
    quarrix::Result<void, std::string> set_last_type(std::string_view content_type);

    // Sends the request and waits for the answer on the calling thread. The error, the HTTP
    // client's text, when no answer arrived; an answer whose body broke off is a Response
    // without a body.
    quarrix::Result<Response, std::string> send(const Timeouts& timeouts);

  private:
    struct Handles;
    explicit FormPost(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
};

// The standard reason phrase of an HTTP status ("Not Found" for 404); "" for a status
// without one.
std::string_view reason_phrase(long status);

// "404 Not Found"; the number alone for a status without a standard phrase.
std::string status_text(long status);

// The body as UTF-8 text, decoded with the charset its content type names (UTF-8 when none is
// named, or when the name is unknown); bytes that do not decode become U+FFFD.
std::string body_text(std::string_view body, std::string_view content_type);

}  // namespace vorlix::ui::form_post
