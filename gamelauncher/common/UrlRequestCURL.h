#pragma once

#include "CurlTransferLimits.h"

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <string>

// The user agent of every request to the content network.
extern const char kContentUserAgent[];

// A transfer that receives less than one byte a second for this long ends
// with libcurl's time-out code instead of holding its thread for ever.
constexpr long kDefaultStallSeconds = 30;

// Makes sure libcurl's global state exists; safe from any thread.
void EnsureCurlGlobalInit();

// One-off requests to the content network. Each operation makes, uses and
// cleans up its own easy handle; the object carries only the last status
// and the extra request headers.
class UrlRequestCURL {
public:
    UrlRequestCURL() = default;
    ~UrlRequestCURL();
    UrlRequestCURL(const UrlRequestCURL&) = delete;
    UrlRequestCURL& operator=(const UrlRequestCURL&) = delete;

    // HEAD request following redirects. 0 with the announced length (-1 when
    // the server gives none); an HTTP status of 400 or more with size
    // untouched; a libcurl code with size -1 (also when the transfer was
    // refused); 2 when no handle could be made.
    int GetRemoteFileSize(const std::string& url, double& size);

    // GET of a small document appended to body; the libcurl result. The HTTP
    // status is not examined. An answer of more than maxBytes ends with
    // CURLE_FILESIZE_EXCEEDED (body then holds no more than maxBytes of it).
    int GetToString(const std::string& url, std::string& body, int64_t maxBytes = kMaxAnswerBytes);

    // GET into a new file at path (UTF-16). -1 when the file cannot be
    // created, the HTTP status when it is 400 or more (no body is written
    // then), else the libcurl result: CURLE_FILESIZE_EXCEEDED for a file
    // longer than maxBytes (0: no limit), CURLE_ABORTED_BY_CALLBACK when
    // stopped. Only a transfer that succeeded leaves a file: a refused,
    // failed or stopped one removes what it created.
    int DownloadToFile(const std::string& url, const std::wstring& path, int64_t maxBytes = 0);

    static size_t OnWriteString(char* data, size_t size, size_t count, void* body);
    static size_t OnWriteFile(char* data, size_t size, size_t count, void* file);

    // Last HTTP status of DownloadToFile, after redirects.
    int status = 0;
    // Extra headers for GetToString; callers append with curl_slist_append.
    curl_slist* requestHeaders = nullptr;
    // Seconds without data after which a transfer gives up.
    long stallSeconds = kDefaultStallSeconds;
    // Connect and whole-transfer time-out of GetToString.
    long timeoutSeconds = 2;
    // Asked about once a second during each operation (more often while
    // data arrives); true ends it with libcurl's abort code. Empty: never.
    CurlStopRequest stopRequested;
};
