#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>

// Answers read into memory stop at this size: no answer of the web API and no
// small document of the content network comes near it.
constexpr int64_t kMaxAnswerBytes = 4LL << 20;

// Asked about once a second while a transfer waits and after each block that
// arrives; true ends the transfer with CURLE_ABORTED_BY_CALLBACK. Empty:
// never.
using CurlStopRequest = std::function<bool()>;

// Makes stopRequested the transfer's progress callback; nothing when it is
// empty. It must outlive the transfer.
void ApplyStopRequest(CURL* curl, const CurlStopRequest& stopRequested);

// A write callback behind a limit on the body's size: libcurl refuses an
// announced length above it before the body comes, and a body that grows
// past it while it arrives is cut before the block that passes it reaches
// the target.
class CurlReceiveLimit {
public:
    // maxBytes 0 or less: no limit.
    CurlReceiveLimit(curl_write_callback write, void* target, int64_t maxBytes);
    CurlReceiveLimit(const CurlReceiveLimit&) = delete;
    CurlReceiveLimit& operator=(const CurlReceiveLimit&) = delete;

    // Makes this object, which must outlive the transfer, its write callback.
    void Apply(CURL* curl);
    // The transfer's result: CURLE_FILESIZE_EXCEEDED, logged with url, when
    // the body passed the limit; else code.
    CURLcode Outcome(CURLcode code, const std::string& url) const;

private:
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);

    curl_write_callback write_;
    void* target_;
    int64_t maxBytes_;
    int64_t received_ = 0;
    bool exceeded_ = false;
};
