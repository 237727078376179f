/*
 * Builds a multipart form on a curl easy handle, sends it with a blocking call, and turns the
 * answer's status and body into text. A form is created first, then given its parts, then sent;
 * the type of a part is set right after that part is added, because only the latest one is
 * remembered. Each curl failure while building comes back as curl's own text. Sending separates a
 * whole answer, an answer whose body broke off, and no answer at all. The text helpers need no
 * form and keep no state.
 */
#include "src/ui/form_post.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>
#include <unicode/ucnv.h>

#include "src/utils.h"

namespace vorlix::ui::form_post {

namespace {

using quarrix::Err;

// call_once makes threads that arrive together wait until the one global initialisation is
// finished, so none of them opens a handle too early.
void start_curl() {
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What is kept of an answer's body: it becomes a message for the page, and a server must not
// be able to fill the memory with it. The rest is read and dropped.
constexpr size_t MAX_BODY = size_t{1} << 20;

// Returns the full count even when bytes are dropped, because curl takes a smaller number as a
// write error and aborts the transfer. With 1048570 bytes kept and 10 arriving, 6 are appended and
// 10 are reported.
size_t append_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    // The inner min keeps the unsigned subtraction from wrapping below zero.
    body->append(data, std::min(n, MAX_BODY - std::min(MAX_BODY, body->size())));
    return n;
}

struct Phrase {
    long status;
    std::string_view text;
};

// Sorted by status.
constexpr Phrase PHRASES[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The `charset` parameter of a content type ("text/plain; charset=\"GBK\""), "" when none.
std::string charset_of(std::string_view content_type) {
    // `at` is the offset of a semicolon in the whole string, while `next` counts from the
    // character after it. In text/plain;Charset="latin1"; format=flowed the first is at 10, `next`
    // is 16, and the following one is at 10 + 1 + 16 = 27.
    size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = content_type.substr(at + 1);
        const size_t next = rest.find(';');
        const std::string_view param = trim(rest.substr(0, next));
        const size_t equals = param.find('=');
        if (equals != std::string_view::npos &&
            utils::ascii_lowercase(trim(param.substr(0, equals))) == "charset") {
            std::string_view value = trim(param.substr(equals + 1));
            // The size test stops a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return "";
}

// ICU replaces malformed bytes with U+FFFD by default, so bad input still converts; an unknown
// charset name is what typically gives nullopt.
std::optional<std::string> convert(std::string_view bytes, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    // Four output bytes for each input byte leave room for growth, and the extra 4 keep the buffer
    // non-empty for an empty body. "a\xff" followed by "b" gets 16 bytes and uses 5, since U+FFFD
    // takes 3. A body from send() is at most 1 MiB, so both sizes fit in int32_t.
    std::string out(bytes.size() * 4 + 4, '\0');
    const int32_t written =
        ucnv_convert("UTF-8", charset, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                     static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(written));
    return out;
}

}  // namespace

// Owns the curl objects of one form. Members are destroyed in reverse order: the header list, then
// the form, then the easy handle.
struct FormPost::Handles {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{nullptr, &curl_easy_cleanup};
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime{nullptr, &curl_mime_free};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr,
                                                                        &curl_slist_free_all};
    // Not owned: it points into `mime` and is null until a part has been added whole.
    curl_mimepart* last = nullptr;
    std::string url;
    bool allow_plain_http = false;
};

FormPost::FormPost(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Handles type
// to delete it. A moved-from form holds a null pointer, so it may only be destroyed or assigned
// to.
FormPost::FormPost(FormPost&&) noexcept = default;
FormPost& FormPost::operator=(FormPost&&) noexcept = default;
FormPost::~FormPost() = default;

quarrix::Result<FormPost, std::string> FormPost::create(std::string url, bool allow_plain_http) {
    start_curl();
    auto handles = std::make_unique<Handles>();
    // The easy handle comes first because the mime form is made for it. An early return frees
    // whatever was already acquired.
    handles->easy.reset(curl_easy_init());
    if (!handles->easy) {
        return Err{std::string("cannot start an HTTP request")};
    }
    handles->mime.reset(curl_mime_init(handles->easy.get()));
    if (!handles->mime) {
        return Err{std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY))};
    }
    handles->url = std::move(url);
    handles->allow_plain_http = allow_plain_http;
    return FormPost(std::move(handles));
}

quarrix::Result<void, std::string> FormPost::add_text(std::string_view name,
                                                      std::string_view value) {
    curl_mimepart* part = curl_mime_addpart(handles_->mime.get());
    if (part == nullptr) {
        return Err{std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY))};
    }
    // curl wants a NUL-terminated name, which a string_view does not promise. The value goes with
    // its length, so it may hold zero bytes. curl copies both, so neither has to outlive this
    // call.
    const std::string name_text(name);
    CURLcode code = curl_mime_name(part, name_text.c_str());
    if (code == CURLE_OK) {
        code = curl_mime_data(part, value.data(), value.size());
    }
    if (code != CURLE_OK) {
        return Err{std::string(curl_easy_strerror(code))};
    }
    // Reached only when name and data were both accepted; after an error `last` still names the
    // previous part.
    handles_->last = part;
    return {};
}

quarrix::Result<void, std::string> FormPost::add_file(std::string_view name,
                                                      std::string_view file_name,
                                                      std::string_view bytes) {
    // On success `last` is the part just added, and giving it a file name is what makes it a file
    // part.
    QX_TRY(add_text(name, bytes));
    const std::string file_name_text(file_name);
    const CURLcode code = curl_mime_filename(handles_->last, file_name_text.c_str());
    if (code != CURLE_OK) {
        return Err{std::string(curl_easy_strerror(code))};
    }
    return {};
}

quarrix::Result<void, std::string> FormPost::set_last_type(std::string_view content_type) {
    const std::string type(content_type);
    // Calling this before any part was added is answered with an error and does not reach curl.
    const CURLcode code = handles_->last == nullptr ? CURLE_BAD_FUNCTION_ARGUMENT
                                                    : curl_mime_type(handles_->last, type.c_str());
    if (code != CURLE_OK) {
        return Err{std::string(curl_easy_strerror(code))};
    }
    return {};
}

quarrix::Result<Response, std::string> FormPost::send(const Timeouts& timeouts) {
    CURL* c = handles_->easy.get();
    // Without this, curl holds a large body back for a second waiting on "100 Continue".
    handles_->headers.reset(curl_slist_append(nullptr, "Expect:"));
    std::string body;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, handles_->url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, handles_->allow_plain_http ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, handles_->mime.get());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, handles_->headers.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
    // Time-outs by signal would reach whichever thread the process picks.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "vorlix");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    const CURLcode code = curl_easy_perform(c);
    // The buffer is a local array, so curl must let go of it before this function returns; the
    // text already written stays readable below.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

    // Status stays 0 when no status line arrived. A time-out halfway through a 200 answer's body
    // gives a Response with status 200 and no body; a refused connection gives status 0 and ends
    // in the error.
    Response response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    const char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
        // Copied, because curl owns the string and may free it with the handle or at the next
        // transfer.
        response.content_type = type;
    }
    if (code == CURLE_OK) {
        response.body = std::move(body);
        return response;
    }
    // A final status line came in before the transfer broke: the server did answer.
    if (response.status >= 200) {
        return response;
    }
    // curl does not fill the buffer for every failure, so the general text for the code stands in.
    return Err{error_text[0] != '\0' ? std::string(error_text)
                                     : std::string(curl_easy_strerror(code))};
}

std::string_view reason_phrase(long status) {
    // The search gives the first entry not below `status`, which may be a different one: 306 lands
    // on 307, so the equality test turns it into "". The returned view points at a literal and
    // stays valid.
    const auto it = std::lower_bound(std::begin(PHRASES), std::end(PHRASES), status,
                                     [](const Phrase& p, long s) { return p.status < s; });
    return it != std::end(PHRASES) && it->status == status ? it->text : std::string_view();
}

std::string status_text(long status) {
    const std::string_view phrase = reason_phrase(status);
    return phrase.empty() ? fmt::format("{}", status) : fmt::format("{} {}", status, phrase);
}

std::string body_text(std::string_view body, std::string_view content_type) {
    const std::string charset = charset_of(content_type);
    // A charset that cannot be used falls through to UTF-8 instead of losing the body; the result
    // is empty only if that conversion fails too.
    if (!charset.empty()) {
        if (auto text = convert(body, charset.c_str())) {
            return *text;
        }
    }
    return convert(body, "UTF-8").value_or(std::string());
}

}  // namespace vorlix::ui::form_post
