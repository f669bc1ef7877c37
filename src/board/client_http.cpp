/*
 * Makes one blocking HTTP request through libcurl and reports failure in the returned HttpAnswer.
 * During the transfer libcurl calls three small functions, which share a Transfer on the stack: it
 * gathers the body and the Retry-After value and carries the stop flag. The status leaves 0 only
 * after a whole answer has come, so callers can test that alone.
 */
#include "board/client_http.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace kv::board {

namespace {

struct Transfer {
    std::string body;
    std::size_t limit = 0;
    bool tooLong = false;
    long retryAfter = 0;
    const std::atomic<bool>* stop = nullptr;
};

// Returning less than n makes libcurl end with CURLE_WRITE_ERROR, and `tooLong` lets httpRequest
// tell this case from others. The check comes before the append, so the body never grows past the
// limit.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->limit) {
        t->tooLong = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

// Gets one header line at a time, without a closing NUL. Header names ignore case, so the part
// before the colon is lowered. For "Retry-After: 120" the sum runs 1, 12, 120.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string line(data, n);
    for (std::size_t i = 0; i < line.size() && line[i] != ':'; ++i)
        line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    const std::string name = "retry-after:";
    if (line.rfind(name, 0) == 0) {
        long seconds = 0;
        for (std::size_t i = name.size(); i < line.size(); ++i) {
            if (line[i] >= '0' && line[i] <= '9') {
                seconds = seconds * 10 + (line[i] - '0');
                // Stopping here keeps a long row of digits from overflowing; the value is not cut
                // down to 86400.
                if (seconds > 86400) break;
            } else if (line[i] != ' ' && line[i] != '\r' && line[i] != '\n') {
                seconds = 0;  // a date, which the board never sends
                break;
            }
        }
        t->retryAfter = seconds;
    }
    return n;
}

// A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    return t->stop != nullptr && t->stop->load() ? 1 : 0;
}

}  // namespace

void prepareHttp() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpAnswer httpRequest(const HttpRequest& request) {
    prepareHttp();
    HttpAnswer answer;
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        answer.failure = "the HTTP library could not start a request";
        return answer;
    }
    CURL* c = curl.get();
    Transfer t;
    t.limit = request.answerLimit;
    t.stop = request.stop;
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    // Without it libcurl sends "Expect: 100-continue" and waits a second for its answer.
    headers = curl_slist_append(headers, "Expect:");
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> heldHeaders(headers,
                                                                         curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // Signals are the program's; a thread of its own must not get libcurl's alarms.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A URL of another scheme, such as file, makes the transfer fail.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    if (request.timeoutMs > 0) {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.timeoutMs);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    } else {
        curl_easy_setopt(c, CURLOPT_TIMEOUT, request.timeoutSeconds);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Unless this is 0, libcurl does not call onProgress and the stop flag would go unseen.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "kelvotrane");
    if (request.body != nullptr) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps only the pointer, so the body must live until perform returns. The
        // explicit size lets it hold NUL bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
    }
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode done = curl_easy_perform(c);
    if (done == CURLE_ABORTED_BY_CALLBACK) {
        answer.aborted = true;
        answer.failure = "the program ended meanwhile";
        return answer;
    }
    // A body over the limit passes on to its own message below. libcurl may leave the buffer
    // empty, so the code's general text stands in.
    if (done != CURLE_OK && !(done == CURLE_WRITE_ERROR && t.tooLong)) {
        answer.failure = error[0] != '\0' ? error : curl_easy_strerror(done);
        return answer;
    }
    if (t.tooLong) {
        answer.failure = "its answer is larger than a board's";
        return answer;
    }
    // HTTP errors such as 404 get here too, with an empty `failure`.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(t.body);
    answer.retryAfterSeconds = t.retryAfter;
    return answer;
}

}  // namespace kv::board
