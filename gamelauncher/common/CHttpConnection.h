#pragma once

#include "CurlHandle.h"
#include "CurlTransferLimits.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

// The answer of one request. code is the HTTP status when the transfer
// completed (any status, 3xx to 5xx included), else the libcurl error code
// (-1 for codes above 99) with libcurl's error text as the body.
struct HttpResponse {
    int code = 0;
    std::string body;
    // Response headers by name; a later header of the same name wins. A line
    // without a colon (the status line) is stored with the value "present".
    std::map<std::string, std::string> headers;
};

// One blocking request over an easy handle of its own. Requests go out with
// TLS peer and host verification on; redirects are not followed unless asked.
class CHttpConnection {
public:
    using WriteCallback = size_t (*)(char* data, size_t size, size_t count, void* response);

    // Throws std::runtime_error "Couldn't initialize curl handle" when libcurl
    // cannot make a handle.
    explicit CHttpConnection(const std::string& baseUrl);
    ~CHttpConnection();
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // Whole-request time-out in seconds; 0 means none.
    void SetTimeout(int seconds) { timeout_ = seconds; }
    // One value per name; headers go out in byte order of their names.
    void SetHeader(const std::string& name, const std::string& value) { headers_[name] = value; }
    void SetFollowRedirects(bool follow, int maxRedirects) {
        followRedirects_ = follow;
        maxRedirects_ = maxRedirects;
    }
    // Asked about once a second while a request runs; true ends it with
    // CURLE_ABORTED_BY_CALLBACK. Empty: never.
    void SetStopRequest(CurlStopRequest stopRequested) { stopRequested_ = std::move(stopRequested); }
    // An answer whose body passes this many bytes fails with
    // CURLE_FILESIZE_EXCEEDED; 0 means no limit.
    void SetMaxBodyBytes(int64_t bytes) { maxBodyBytes_ = bytes; }

    // POSTs body (not copied: it must outlive the call) to baseUrl + url.
    // Throws std::runtime_error "Connection terminated" without a handle.
    HttpResponse Post(const std::string& url, const std::string& body);
    HttpResponse PerformCurlRequest(const std::string& url);

    // libcurl's write and header callbacks; response is the HttpResponse
    // being filled. Each returns size x count, or 0 (which makes libcurl
    // abort) when the data cannot be stored.
    static size_t OnWrite(char* data, size_t size, size_t count, void* response);
    static size_t OnHeader(char* data, size_t size, size_t count, void* response);

    static constexpr const char* kUserAgent = "Quenlora/1.0.0 (Windows; PC)";
    // A transfer slower than this many bytes per second for this many
    // seconds is abandoned.
    static constexpr long kLowSpeedLimit = 30;
    static constexpr long kLowSpeedTime = 15;

private:
    void RequireHandle() const;

    UniqueCurlEasy handle_;
    std::string baseUrl_;
    std::map<std::string, std::string> headers_;
    int timeout_ = 0;
    bool followRedirects_ = false;
    int maxRedirects_ = -1;
    WriteCallback writeCallback_ = &CHttpConnection::OnWrite;
    CurlStopRequest stopRequested_;
    int64_t maxBodyBytes_ = kMaxAnswerBytes;
};
