/*
 * Fits two guards onto a curl handle. ApplyStopRequest routes libcurl's progress callback to a
 * caller's stop predicate. CurlReceiveLimit stands between libcurl and the caller's write
 * callback, counting bytes and cutting the body at maxBytes. After the transfer, Outcome turns
 * either kind of cut into CURLE_FILESIZE_EXCEEDED.
 */
#include "CurlTransferLimits.h"

#include "CLogger.h"
#include "TextUtils.h"

namespace {

int AskStop(void* stopRequested, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // No exception may cross libcurl's frames; one ends the transfer.
    try {
        // The pointer is the CurlStopRequest given to ApplyStopRequest; a nonzero return makes
        // libcurl abort the transfer.
        return (*static_cast<const CurlStopRequest*>(stopRequested))() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

} // namespace

void ApplyStopRequest(CURL* curl, const CurlStopRequest& stopRequested) {
    if (!stopRequested)
        return;
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AskStop);
    // Only the address is stored, so the function object must stay alive and in place for the
    // whole transfer.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<CurlStopRequest*>(&stopRequested));
    // libcurl calls the transfer-info callback only while progress reporting is switched on.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

CurlReceiveLimit::CurlReceiveLimit(curl_write_callback write, void* target, int64_t maxBytes)
    : write_(write), target_(target), maxBytes_(maxBytes) {}

void CurlReceiveLimit::Apply(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlReceiveLimit::OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // MAXFILESIZE lets libcurl refuse an announced length before the body arrives. OnWrite catches
    // bodies that announce no length or a false one.
    if (maxBytes_ > 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes_));
}

CURLcode CurlReceiveLimit::Outcome(CURLcode code, const std::string& url) const {
    if (!exceeded_ && code != CURLE_FILESIZE_EXCEEDED)
        return code;
    LOG_INFO(FormatWide(L"%s: the answer passes the limit of %lld bytes; refused", Utf8ToWide(url).c_str(),
                        static_cast<long long>(maxBytes_)));
    // Both causes map to one code, so callers see the same outcome whether libcurl or OnWrite
    // stopped the body.
    return CURLE_FILESIZE_EXCEEDED;
}

size_t CurlReceiveLimit::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* limit = static_cast<CurlReceiveLimit*>(self);
    size_t bytes = size * count;
    // Comparing against the bytes still allowed avoids adding to received_, so the sum cannot
    // overflow. Example: limit 100 with 90 received refuses a 20-byte block whole. Returning 0,
    // fewer bytes than given, makes libcurl end the transfer with a write error.
    if (limit->maxBytes_ > 0 && static_cast<int64_t>(bytes) > limit->maxBytes_ - limit->received_) {
        limit->exceeded_ = true;
        return 0;
    }
    limit->received_ += static_cast<int64_t>(bytes);
    return limit->write_(data, size, count, limit->target_);
}
