// libcurl's multi interface driven in slices, so a request can be dropped between two slices.
#include "platform/http_client.hpp"

#include <cctype>
#include <expected>

#include <curl/curl.h>

namespace quillmark {
namespace {

struct EasyDelete {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct MultiDelete {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};

bool ensure_curl_global() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct Transfer {
    HttpResponse response;
    std::size_t max_body_bytes = 0;
    bool saw_status = false;
    bool too_large = false;
    CURL *easy = nullptr;
    const BodyChunks *chunks = nullptr; // where a 2xx body goes; null: kept in the response
    bool stopped_by_receiver = false;
};

// The status and announced length of the response being received, read from libcurl.
long current_status(CURL *easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::optional<std::uint64_t> announced_length(CURL *easy) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

std::size_t on_body(char *data, std::size_t size, std::size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    const auto *bytes = reinterpret_cast<const std::byte *>(data);
    const std::size_t length = size * count;
    if (transfer->chunks) {
        const long status = current_status(transfer->easy);
        if (status >= 200 && status < 300) {
            if (!(*transfer->chunks)(std::span(bytes, length), announced_length(transfer->easy))) {
                transfer->stopped_by_receiver = true;
                return CURL_WRITEFUNC_ERROR;
            }
            return length;
        }
    }
    // A kept body is checked as the bytes arrive: one without a length (or with a false one) is
    // dropped as soon as it passes the limit, never held whole. Taking fewer bytes ends the
    // transfer.
    if (length > transfer->max_body_bytes - transfer->response.body.size()) {
        transfer->too_large = true;
        return 0;
    }
    transfer->response.body.insert(transfer->response.body.end(), bytes, bytes + length);
    return length;
}

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Keeps the Retry-After value of the final response only (a new status line clears it).
std::size_t on_header(char *data, std::size_t size, std::size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer->response.retry_after.reset();
        transfer->saw_status = true;
    }
    constexpr std::string_view name = "retry-after:";
    if (line.size() >= name.size()) {
        bool match = true;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) {
                match = false;
                break;
            }
        }
        if (match)
            transfer->response.retry_after = trim(line.substr(name.size()));
    }
    return size * count;
}

} // namespace

struct HttpClient::Handles {
    std::unique_ptr<CURLM, MultiDelete> multi;
    std::unique_ptr<CURL, EasyDelete> easy;
    HttpClientOptions options;
};

HttpClient::HttpClient(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}
HttpClient::~HttpClient() = default;

std::expected<std::unique_ptr<HttpClient>, Error> HttpClient::create(HttpClientOptions options) {
    if (!ensure_curl_global())
        return reject(ErrorCode::Failed, "libcurl could not be initialised");
    auto handles = std::make_unique<Handles>();
    handles->multi.reset(curl_multi_init());
    handles->easy.reset(curl_easy_init());
    if (!handles->multi || !handles->easy) {
        return reject(ErrorCode::Failed, "libcurl could not create a transfer handle");
    }
    handles->options = std::move(options);
    return std::unique_ptr<HttpClient>(new HttpClient(std::move(handles)));
}

HttpOutcome HttpClient::get(const std::string &url, const AbandonCheck &should_abandon,
                            std::chrono::milliseconds poll) {
    return perform(url, nullptr, should_abandon, poll);
}

HttpOutcome HttpClient::get_streamed(const std::string &url, const BodyChunks &chunks,
                                     const AbandonCheck &should_abandon,
                                     std::chrono::milliseconds poll) {
    return perform(url, &chunks, should_abandon, poll);
}

HttpOutcome HttpClient::perform(const std::string &url, const BodyChunks *chunks,
                                const AbandonCheck &should_abandon,
                                std::chrono::milliseconds poll) {
    std::lock_guard lock(m_lock);
    CURLM *multi = m_handles->multi.get();
    CURL *easy = m_handles->easy.get();
    Transfer transfer;
    transfer.max_body_bytes = m_handles->options.max_body_bytes;
    transfer.easy = easy;
    transfer.chunks = chunks;
    // The easy handle is reset and reused: its connection cache lives in the multi handle, so
    // every request of a client goes over the same kept-alive connection when the server allows.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_handles->options.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(m_handles->options.whole_exchange_limit.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A body to be kept that is announced larger than the limit is refused before any of it
    // arrives; a streamed body's receiver sets its own limit.
    if (!chunks)
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(m_handles->options.max_body_bytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    // Plain GET without extra headers: no Accept: */* either.
    curl_slist *headers = curl_slist_append(nullptr, "Accept:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers,
                                                                             curl_slist_free_all);
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        return HttpNoResponse{"libcurl could not start the request"};
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
            curl_multi_remove_handle(multi, easy);
            return HttpNoResponse{curl_multi_strerror(code)};
        }
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (should_abandon && should_abandon()) {
            curl_multi_remove_handle(multi, easy);
            return HttpAbandoned{};
        }
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(poll.count()), nullptr);
    }
    curl_multi_remove_handle(multi, easy);

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    std::string error = error_text[0] ? std::string(error_text) : curl_easy_strerror(result);
    if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED)
        return HttpBodyTooLarge{status, m_handles->options.max_body_bytes};
    if (transfer.stopped_by_receiver)
        return HttpBodyFailed{status, "stopped by the receiver"};
    if (result != CURLE_OK) {
        if (status > 0 && transfer.saw_status)
            return HttpBodyFailed{status, std::move(error)};
        return HttpNoResponse{std::move(error)};
    }
    transfer.response.status = status;
    return std::move(transfer.response);
}

} // namespace quillmark
