/*
 * Makes blocking one-shot libcurl requests: a body-less size probe, a fetch into a string and a
 * fetch into a file. Each uses its own easy handle, released when the call returns, and applies
 * the stall limit, stop request and TLS check before performing. Results are a libcurl code, an
 * HTTP status of 400 or more, or -1 when the target file cannot be created. EnsureCurlGlobalInit
 * sets up OpenSSL and libcurl once per process, before any handle is made.
 */
#include "UrlRequestCURL.h"

#include "CurlHandle.h"
#include "CurlTls.h"
#include "UniqueHandle.h"

#include <windows.h>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <mutex>

// User agent for content requests, also sent by the resumable downloader.
const char kContentUserAgent[] = "Quenlora/1.0.0 (Windows; PC)";

namespace {

// An empty wrapper means curl_easy_init failed.
UniqueCurlEasy NewEasyHandle() {
    EnsureCurlGlobalInit();
    return UniqueCurlEasy(curl_easy_init());
}

// Below one byte a second for the whole window counts as a stall.
void ApplyStallLimit(CURL* curl, long seconds) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
}

long ResponseCode(CURL* curl) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

} // namespace

void EnsureCurlGlobalInit() {
    // libcurl's own init is not safe against a second thread doing the same.
    static std::once_flag once;
    // call_once makes concurrent first callers wait until one has finished, so no handle is made
    // before init completes.
    std::call_once(once, [] {
        // OpenSSL would free its locks from an exit handler while detached
        // telemetry threads may still be in a TLS exchange, which then
        // crashes the ending process; the system reclaims its state instead.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_ALL);
    });
}

UrlRequestCURL::~UrlRequestCURL() {
    // requestHeaders may be null, which curl_slist_free_all accepts.
    curl_slist_free_all(requestHeaders);
}

// On a transport failure, returns a libcurl code and sets size to -1. For a status of 400 or more,
// returns that status and leaves size unchanged. Otherwise returns CURLE_OK with the announced
// length, which is -1 when there was none.
int UrlRequestCURL::GetRemoteFileSize(const std::string& url, double& size) {
    UniqueCurlEasy curl = NewEasyHandle();
    if (!curl)
        return CURLE_FAILED_INIT;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_POST, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 3L);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, kContentUserAgent);
    ApplyStallLimit(curl.get(), stallSeconds);
    ApplyStopRequest(curl.get(), stopRequested);
    // The TLS setup may refuse the URL before anything is sent; its code is returned as is.
    CURLcode code = ApplyTlsVerification(curl.get(), url);
    if (code == CURLE_OK)
        code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        size = -1.0;
        return code;
    }
    long httpStatus = ResponseCode(curl.get());
    if (httpStatus > 399)
        return static_cast<int>(httpStatus);
    curl_off_t length = -1;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    size = static_cast<double>(length);
    return CURLE_OK;
}

// Appends to body without clearing it first, up to maxBytes as CurlReceiveLimit applies it;
// timeoutSeconds bounds both the connect and the whole request.
int UrlRequestCURL::GetToString(const std::string& url, std::string& body, int64_t maxBytes) {
    UniqueCurlEasy curl = NewEasyHandle();
    if (!curl)
        return CURLE_FAILED_INIT;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    CurlReceiveLimit limit(&UrlRequestCURL::OnWriteString, &body, maxBytes);
    limit.Apply(curl.get());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, requestHeaders);
    ApplyStopRequest(curl.get(), stopRequested);
    CURLcode code = ApplyTlsVerification(curl.get(), url);
    if (code != CURLE_OK)
        return code;
    return limit.Outcome(curl_easy_perform(curl.get()), url);
}

// Replaces any existing file at path. status receives the HTTP status, or 0 when the TLS setup
// refused the URL.
int UrlRequestCURL::DownloadToFile(const std::string& url, const std::wstring& path, int64_t maxBytes) {
    UniqueCurlEasy curl = NewEasyHandle();
    if (!curl)
        return CURLE_FAILED_INIT;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_POST, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    // An error page must never end up as the file's content.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, kContentUserAgent);
    ApplyStallLimit(curl.get(), stallSeconds);
    ApplyStopRequest(curl.get(), stopRequested);
    // A refused transfer must not even create the file.
    CURLcode code = ApplyTlsVerification(curl.get(), url);
    if (code != CURLE_OK) {
        status = 0;
        return code;
    }

    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // -1 lies outside libcurl's codes, so callers can tell a file error apart.
    if (!file)
        return -1;
    CurlReceiveLimit limit(&UrlRequestCURL::OnWriteFile, file.get(), maxBytes);
    limit.Apply(curl.get());
    code = limit.Outcome(curl_easy_perform(curl.get()), url);
    status = static_cast<int>(ResponseCode(curl.get()));
    // The file is closed before any delete, since it was opened without delete sharing.
    file.reset();
    // A status of 400 or more takes precedence over the libcurl code.
    int result = status >= 400 ? status : static_cast<int>(code);
    // A cut or empty file must not pass for the download.
    if (result != CURLE_OK)
        DeleteFileW(path.c_str());
    return result;
}

size_t UrlRequestCURL::OnWriteString(char* data, size_t size, size_t count, void* body) {
    try {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
    } catch (...) {
        // No exception may cross libcurl's frames; 0 ends the transfer.
        return 0;
    }
}

// Refuses an invalid handle or a chunk larger than a DWORD; a short write returns fewer bytes,
// which libcurl treats as a write error.
size_t UrlRequestCURL::OnWriteFile(char* data, size_t size, size_t count, void* file) {
    HANDLE handle = static_cast<HANDLE>(file);
    size_t bytes = size * count;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || bytes > MAXDWORD)
        return 0;
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(bytes), &written, nullptr))
        return 0;
    return written;
}
