/*
 * Wraps one libcurl easy handle for blocking requests. PerformCurlRequest sets every option from
 * the fields, runs the transfer and resets the handle so the next request starts clean. The static
 * OnWrite and OnHeader callbacks fill the HttpResponse passed as their user pointer. Post only
 * adds the POST body options before calling PerformCurlRequest.
 */
#include "CHttpConnection.h"

#include "CurlTls.h"

#include <memory>
#include <stdexcept>

namespace {

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

bool IsBlank(char c) {
    // The C locale's white space, whatever locale the process has set.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

void FailResponse(HttpResponse& response, CURLcode code) {
    // HTTP statuses start at 100. Keeping libcurl codes below 100 and mapping the rest to -1 means
    // a failure can never be read as a status.
    response.code = code < 100 ? static_cast<int>(code) : -1;
    response.body = curl_easy_strerror(code);
}

} // namespace

CHttpConnection::CHttpConnection(const std::string& baseUrl) : handle_(curl_easy_init()), baseUrl_(baseUrl) {
    if (!handle_)
        throw std::runtime_error("Couldn't initialize curl handle");
}

CHttpConnection::~CHttpConnection() = default;

void CHttpConnection::RequireHandle() const {
    if (!handle_)
        throw std::runtime_error("Connection terminated");
}

HttpResponse CHttpConnection::Post(const std::string& url, const std::string& body) {
    RequireHandle();
    curl_easy_setopt(handle_.get(), CURLOPT_POST, 1L);
    // CURLOPT_POSTFIELDS keeps the pointer, not a copy, hence the body must outlive the call. The
    // explicit size lets the body contain zero bytes.
    curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle_.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    return PerformCurlRequest(url);
}

HttpResponse CHttpConnection::PerformCurlRequest(const std::string& url) {
    RequireHandle();
    HttpResponse response;

    std::string fullUrl = baseUrl_ + url;
    curl_easy_setopt(handle_.get(), CURLOPT_URL, fullUrl.c_str());
    CurlReceiveLimit limit(writeCallback_, &response, maxBodyBytes_);
    limit.Apply(handle_.get());
    curl_easy_setopt(handle_.get(), CURLOPT_HEADERFUNCTION, &CHttpConnection::OnHeader);
    // The callbacks get response by address, so it must stay in place until curl_easy_perform
    // returns; as a local here, it does.
    curl_easy_setopt(handle_.get(), CURLOPT_HEADERDATA, &response);

    CurlList headerList;
    for (const auto& [name, value] : headers_) {
        // curl_slist_append returns the list head: a new node on the first call, the unchanged
        // head on later calls.
        curl_slist* grown = curl_slist_append(headerList.get(), (name + ": " + value).c_str());
        if (grown == nullptr)
            throw std::bad_alloc();
        // release then reset hands ownership to grown without freeing the head it still points to.
        // If an append fails, headerList still owns the earlier list, which is freed as the
        // exception unwinds.
        headerList.release();
        headerList.reset(grown);
    }
    curl_easy_setopt(handle_.get(), CURLOPT_HTTPHEADER, headerList.get());
    // A "User-Agent" entry of the header list takes this one's place.
    curl_easy_setopt(handle_.get(), CURLOPT_USERAGENT, kUserAgent);

    if (timeout_ != 0) {
        curl_easy_setopt(handle_.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout_));
        // Time-outs without signals: the calls run on worker threads.
        curl_easy_setopt(handle_.get(), CURLOPT_NOSIGNAL, 1L);
    }
    if (followRedirects_) {
        curl_easy_setopt(handle_.get(), CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle_.get(), CURLOPT_MAXREDIRS, static_cast<long>(maxRedirects_));
    }
    curl_easy_setopt(handle_.get(), CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
    curl_easy_setopt(handle_.get(), CURLOPT_LOW_SPEED_TIME, kLowSpeedTime);
    ApplyStopRequest(handle_.get(), stopRequested_);

    CURLcode trust = ApplyTlsVerification(handle_.get(), fullUrl);
    if (trust != CURLE_OK) {
        // Never send without verification: fail the request instead.
        FailResponse(response, trust);
    } else {
        CURLcode result = limit.Outcome(curl_easy_perform(handle_.get()), fullUrl);
        if (result != CURLE_OK) {
            FailResponse(response, result);
        } else {
            long status = 0;
            curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
            response.code = static_cast<int>(status);
        }
    }

    // The list must live through curl_easy_perform and is freed only afterwards. curl_easy_reset
    // then clears every option, so no setting carries into the next request on this handle.
    headerList.reset();
    curl_easy_reset(handle_.get());
    return response;
}

size_t CHttpConnection::OnWrite(char* data, size_t size, size_t count, void* response) {
    // No exception may cross libcurl's frames.
    try {
        // Returning fewer bytes than offered (0 here, when appending fails) makes libcurl end the
        // transfer with a write error.
        static_cast<HttpResponse*>(response)->body.append(data, size * count);
        return size * count;
    } catch (...) {
        return 0;
    }
}

size_t CHttpConnection::OnHeader(char* data, size_t size, size_t count, void* response) {
    try {
        auto& headers = static_cast<HttpResponse*>(response)->headers;
        std::string line(data, size * count);
        // Lines arrive with their CR LF, which Trim removes. The blank line ending the headers
        // trims to empty and is skipped. When redirects are followed, a later response's header
        // overwrites an earlier one of the same name.
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            std::string name = Trim(line);
            if (!name.empty())
                headers[name] = "present";
        } else {
            headers[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
        }
        return size * count;
    } catch (...) {
        return 0;
    }
}
