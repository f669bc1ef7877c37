#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace kv::board {

// libcurl's global state, made once on the program's first thread before any other uses it.
void prepareHttp();

// What a board answered, or why nothing came.
struct HttpAnswer {
    long status = 0;  // 0: no answer; see `failure`
    std::string body;
    std::string failure;         // what kept the request from an answer, for the user
    long retryAfterSeconds = 0;  // the answer's Retry-After, in seconds
    bool aborted = false;        // `stop` was set meanwhile
};

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;   // "Name: value"
    const std::string* body = nullptr;  // a POST of it when set, else a GET
    long timeoutSeconds = 30;
    long timeoutMs = 0;  // set: the whole request's limit, in place of timeoutSeconds
    const std::atomic<bool>* stop = nullptr;  // set: the request ends at once
    std::size_t answerLimit = std::size_t{2} << 20;
};

// One request, on the calling thread.
HttpAnswer httpRequest(const HttpRequest& request);

}  // namespace kv::board
