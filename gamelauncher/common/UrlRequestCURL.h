#pragma once

#include <curl/curl.h>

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
    // status is not examined.
    int GetToString(const std::string& url, std::string& body);

    // GET into a new file at path (UTF-16). -1 when the file cannot be
    // created, the HTTP status when it is 400 or more (no body is written
    // then), else the libcurl result. Only a transfer that succeeded leaves
    // a file: a refused or failed one removes what it created.
    int DownloadToFile(const std::string& url, const std::wstring& path);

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
    // Asked about once a second during GetRemoteFileSize; true ends the
    // request with libcurl's abort code. Empty: never.
    std::function<bool()> stopRequested;
};
