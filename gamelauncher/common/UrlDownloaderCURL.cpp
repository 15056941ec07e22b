/*
 * Downloads one file into a target path with libcurl, resuming from the bytes already on disk.
 * DownloadFileResumable first sends a body-less request to learn the remote length and compares it
 * with the local size. It then makes a fresh easy handle, opens the file and runs the real
 * transfer, asking for a range when resuming. During the transfer, OnHeader records where
 * Content-Range starts, OnWrite judges the response once and paces the bytes it writes, and
 * OnProgress updates speed and percent. Abort and SetSpeedLimit only set atomics and wake the
 * multi poll; the transfer thread applies them itself.
 */
#include "UrlDownloaderCURL.h"

#include "CLogger.h"
#include "CurlTls.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "UrlEncode.h"

#include <sys/timeb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Error format for an HTTP failure of the size query, taking the status code; the next format also
// takes the offset the failed transfer asked for.
const wchar_t kServerErrorText[] = L"下载服务器出错.(%d)";
const wchar_t kServerErrorRangeText[] = L"下载服务器出错.(%d) Range: %lf- ";
const wchar_t kCancelText[] = L"User cancel current download thread! (%s)";

// Pacing forgives a lag up to this long before it stops counting.
const double kPaceSlackMs = 1000;

// Monotonic milliseconds, used for pacing so that a wall-clock change cannot stretch or skip a
// wait.
double SteadyMilliseconds() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wall-clock milliseconds since 1970 (seconds times 1000 plus the millisecond part), used by the
// speed sampler, which copes with this clock moving back.
double NowMilliseconds() {
    __timeb64 now = {};
    _ftime64(&now);
    return static_cast<double>(now.time) * 1000.0 + now.millitm;
}

// HTTP status of the last response on the handle, 0 when none was received.
long ResponseCode(CURL* curl) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// Only the data is lower-cased, so prefix must be written in lower case; e.g. "Content-Range:"
// matches "content-range:". A line shorter than prefix never matches.
bool StartsWithNoCase(const char* data, size_t length, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (length < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = data[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// "Content-Range: bytes FIRST-LAST/TOTAL"; total may be "*".
bool ParseContentRange(const std::string& value, long long& first, long long& last, long long& size) {
    char totalText[32] = {};
    // The leading space in the format skips the blanks left after the header name; e.g. " bytes
    // 100-999/1000" gives first 100, last 999 and total text "1000". Fewer than three fields
    // fails.
    if (std::sscanf(value.c_str(), " bytes %lld-%lld/%31s", &first, &last, totalText) != 3)
        return false;
    // A total of "*" (unknown) becomes -1.
    size = totalText[0] == '*' ? -1 : std::atoll(totalText);
    return first >= 0 && last >= first;
}

// The folder part of a target path: up to its last backslash, or its last
// slash when it has no backslash.
std::wstring FolderOf(const std::wstring& path) {
    // e.g. "C:\games\data.pak" gives "C:\games\", keeping the separator; a bare file name gives an
    // empty folder, which OpenTarget leaves alone.
    size_t at = path.rfind(L'\\');
    if (at == std::wstring::npos)
        at = path.rfind(L'/');
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at + 1);
}

} // namespace

UrlDownloaderCURL::UrlDownloaderCURL() {
    EnsureCurlGlobalInit();
    // multi_ may stay empty on failure, which BeginTransfer then reports as false.
    multi_.reset(curl_multi_init());
}

UrlDownloaderCURL::~UrlDownloaderCURL() {
    CloseTransfer();
}

void UrlDownloaderCURL::CloseTransfer() {
    if (handle_) {
        curl_easy_setopt(handle_.get(), CURLOPT_NOPROGRESS, 1L);
        handle_.reset();
    }
    file_.reset();
}

// Clears the previous error first so that what is reported belongs to this attempt. A download
// calls this twice, once for the size query and once for the transfer, each time getting a new
// easy handle.
bool UrlDownloaderCURL::BeginTransfer() {
    errorCode = 0;
    httpError = false;
    CloseTransfer();
    // Without the multi handle no request can run, since RunTransfer drives every request through
    // it.
    if (!multi_)
        return false;
    handle_.reset(curl_easy_init());
    return static_cast<bool>(handle_);
}

bool UrlDownloaderCURL::DownloadFileResumable(const std::wstring& fileUrl, const std::wstring& targetPath,
                                              int64_t speedKB) {
    // pendingSpeedKB_ = -1 drops any limit requested before this call, so speedKB rules until
    // SetSpeedLimit is called again; with transferring_ false, a limit set during the size query
    // waits for the download.
    abortRequested_ = false;
    cancelled_ = false;
    transferring_ = false;
    pendingSpeedKB_ = -1;
    errorText.clear();
    url = fileUrl;
    path = targetPath;
    if (!BeginTransfer()) {
        errorText = L"get size failure!";
        return false;
    }

    bool targetExists = false;
    resumeOffset = 0;
    {
        // The handle closes at the end of this block, so OpenTarget can open the file exclusively
        // later. A file that cannot be opened counts as absent, and resumeOffset stays 0.
        UniqueFile existing(CreateFileW(targetPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size = {};
        if (existing && GetFileSizeEx(existing.get(), &size)) {
            targetExists = true;
            resumeOffset = static_cast<double>(size.QuadPart);
        }
    }

    // The wide URL goes through the ANSI code page, then UTF-8, then percent-encoding of bytes
    // outside 0x21-0x7E.
    std::string requestUrl = UrlEncodeAnsi(WideToAnsi(fileUrl).c_str());
    double remoteSize = 0;
    // On failure the query has already set the error and closed the handle.
    if (!QueryRemoteSize(requestUrl, remoteSize))
        return false;

    if (remoteSize < 0) {
        // Without an announced length nothing on disk can be trusted.
        resumeOffset = 0;
    } else if (targetExists && resumeOffset == remoteSize) {
        // A local file exactly as long as announced counts as complete, e.g. 1000 bytes on disk
        // against a length of 1000. A missing file never takes this path, even when the remote
        // length is 0.
        return true;
    } else if (resumeOffset > remoteSize) {
        // A local file longer than the remote one cannot be its prefix, e.g. 1200 bytes against
        // 1000, so it is deleted and the download starts at byte 0.
        DeleteFileW(targetPath.c_str());
        resumeOffset = 0;
    }

    // A new handle keeps the size query's body-less mode and 3-second connect timeout out of the
    // real download.
    if (!BeginTransfer()) {
        errorCode = CURLE_FAILED_INIT;
        errorText = FormatWide(L"%S", curl_easy_strerror(CURLE_FAILED_INIT));
        return false;
    }
    // OpenTarget may still drop resumeOffset to 0 if the file changed since it was measured.
    if (!OpenTarget())
        return false;

    SetTransferOptions(requestUrl, speedKB);
    CURLcode code = Perform();
    // OnWrite refused a 206 whose range did not start at resumeOffset. The same handle then runs
    // once more with no Range header, on an emptied file.
    if (code == CURLE_WRITE_ERROR && rangeMismatch_) {
        LOG_INFO(FormatWide(L"%s answered another range than %.0lf-; downloading it again from byte 0",
                            url.c_str(), resumeOffset));
        resumeOffset = 0;
        if (!TruncateTarget()) {
            errorCode = static_cast<int>(GetLastError());
            CloseTransfer();
            return false;
        }
        code = Perform();
    }
    return FinishTransfer(code);
}

// Runs the body-less request through the multi handle, so Abort and the cancel callback can stop
// it too. Sets remoteSize to the announced length, or to -1 when the response carried none.
bool UrlDownloaderCURL::QueryRemoteSize(const std::string& requestUrl, double& remoteSize) {
    ApplyTlsVerification(handle_.get());
    curl_easy_setopt(handle_.get(), CURLOPT_URL, requestUrl.c_str());
    curl_easy_setopt(handle_.get(), CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_CONNECTTIMEOUT, 3L);
    curl_easy_setopt(handle_.get(), CURLOPT_USERAGENT, kContentUserAgent);
    // The size must be that of the file the download will fetch.
    curl_easy_setopt(handle_.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_MAXREDIRS, 9L);
    curl_easy_setopt(handle_.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_LOW_SPEED_TIME, stallSeconds);

    CURLcode code = RunTransfer();
    // A stop during the query wins over whatever code the transfer returned.
    if (abortRequested_ || cancelled_)
        return FailCancelled();
    if (code != CURLE_OK) {
        errorText = L"get size failure!";
        CloseTransfer();
        return false;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        errorText = L"get size info failure!";
        CloseTransfer();
        return false;
    }
    long status = ResponseCode(handle_.get());
    // A status of 400 or more is an HTTP error, and errorCode holds the status.
    if (status >= 400) {
        errorCode = static_cast<int>(status);
        httpError = true;
        errorText = FormatWide(kServerErrorText, errorCode);
        CloseTransfer();
        return false;
    }
    remoteSize = static_cast<double>(length);
    return true;
}

// Creates missing folders and opens the target for exclusive writing, creating it if absent.
// Resumes at resumeOffset when the file still has exactly that size; otherwise truncates and
// starts at 0.
bool UrlDownloaderCURL::OpenTarget() {
    std::wstring folder = FolderOf(path);
    // A failed folder creation shows up as CreateFileW failing below, with its Win32 error.
    if (!folder.empty() && !DirectoryExists(folder))
        CreateDirectoryTree(folder);

    file_.reset(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
        errorCode = static_cast<int>(GetLastError());
        return false;
    }
    LARGE_INTEGER size = {};
    // The size is checked again because the file may have changed between the earlier measurement
    // and this exclusive open.
    if (resumeOffset > 0 && GetFileSizeEx(file_.get(), &size) &&
        static_cast<double>(size.QuadPart) == resumeOffset) {
        LARGE_INTEGER offset = {};
        offset.QuadPart = static_cast<LONGLONG>(resumeOffset);
        if (!SetFilePointerEx(file_.get(), offset, nullptr, FILE_BEGIN)) {
            errorCode = static_cast<int>(GetLastError());
            file_.reset();
            return false;
        }
        return true;
    }
    // Starting over: a tail of an older, longer file must not survive.
    resumeOffset = 0;
    if (!TruncateTarget()) {
        errorCode = static_cast<int>(GetLastError());
        file_.reset();
        return false;
    }
    return true;
}

bool UrlDownloaderCURL::TruncateTarget() {
    LARGE_INTEGER start = {};
    return SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get());
}

// All three callbacks receive this object. The receive limit is set in libcurl here and is also
// enforced by PaceReceive.
void UrlDownloaderCURL::SetTransferOptions(const std::string& requestUrl, int64_t speedKB) {
    curl_easy_setopt(handle_.get(), CURLOPT_VERBOSE, 1L);
    ApplyTlsVerification(handle_.get());
    curl_easy_setopt(handle_.get(), CURLOPT_URL, requestUrl.c_str());
    curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_MAXREDIRS, 9L);
    curl_easy_setopt(handle_.get(), CURLOPT_AUTOREFERER, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_XFERINFOFUNCTION, &UrlDownloaderCURL::OnProgress);
    curl_easy_setopt(handle_.get(), CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, &UrlDownloaderCURL::OnWrite);
    curl_easy_setopt(handle_.get(), CURLOPT_HEADERFUNCTION, &UrlDownloaderCURL::OnHeader);
    curl_easy_setopt(handle_.get(), CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle_.get(), CURLOPT_USERAGENT, kContentUserAgent);
    // A negative speed counts as no limit; kilobytes become bytes by shifting 10, e.g. 512 gives
    // 524288 bytes a second.
    limitBytesPerSecond_ = std::max<int64_t>(speedKB, 0) << 10;
    curl_easy_setopt(handle_.get(), CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(limitBytesPerSecond_));
    // A limit changed during the size query belongs to this transfer.
    transferring_ = true;
    ApplyPendingSpeedLimit();
    // Each write callback receives at most this many bytes at once.
    curl_easy_setopt(handle_.get(), CURLOPT_BUFFERSIZE, 16384L);
    // An error page must never be appended to the partial file.
    curl_easy_setopt(handle_.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_NOSIGNAL, 1L);
    // Less than 1 byte a second over stallSeconds ends the transfer.
    curl_easy_setopt(handle_.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle_.get(), CURLOPT_LOW_SPEED_TIME, stallSeconds);
}

// Runs one attempt of the download, from resumeOffset when it is above 0. Resets the response
// state that the header and write callbacks fill, and restarts speed sampling and pacing, so that
// a retry from byte 0 starts clean.
CURLcode UrlDownloaderCURL::Perform() {
    if (resumeOffset > 0) {
        char range[64] = {};
        // e.g. a resumeOffset of 1048576 gives "1048576-", an open range to the end of the file;
        // the text is kept in range_ for the whole attempt.
        std::snprintf(range, sizeof(range), "%.0f-", resumeOffset);
        range_ = range;
        curl_easy_setopt(handle_.get(), CURLOPT_RANGE, range_.c_str());
    } else {
        range_.clear();
        // A null range clears one that an earlier attempt set on this handle.
        curl_easy_setopt(handle_.get(), CURLOPT_RANGE, static_cast<const char*>(nullptr));
    }
    contentRangeStart_ = -1;
    bodyCheck_ = BodyCheck::Pending;
    rangeMismatch_ = false;
    sampleStart_ = NowMilliseconds();
    // A lastSampleTime_ of 0 tells UpdateProgress it has no sample yet, so it measures from
    // sampleStart_.
    lastSampleTime_ = 0;
    lastSampleBytes_ = 0;
    RestartPacing();
    return RunTransfer();
}

// Drives the easy handle until libcurl reports it done, nothing is running, the multi call fails
// or a stop is requested. Each wait in curl_multi_poll lasts up to a second, and another thread
// can end it early with curl_multi_wakeup. Between waits this thread applies any pending speed
// limit.
CURLcode UrlDownloaderCURL::RunTransfer() {
    CURLMcode added = curl_multi_add_handle(multi_.get(), handle_.get());
    if (added != CURLM_OK)
        return added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        bool finished = false;
        int left = 0;
        // All queued messages are drained, but only a DONE message for this handle sets the
        // result.
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle_.get()) {
                result = message->data.result;
                finished = true;
            }
        }
        if (finished || running == 0)
            break;
        if (StopRequested()) {
            // A stop seen between waits ends with the same code a callback abort gives.
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        ApplyPendingSpeedLimit();
        // Abort and SetSpeedLimit end this wait early through curl_multi_wakeup.
        curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
    }
    // The handle is detached so that a retry can add it again.
    curl_multi_remove_handle(multi_.get(), handle_.get());
    return result;
}

// Decides once per attempt whether the body may go to the file. A 206 passes only if its range
// started at resumeOffset, and any status outside 2xx is refused. A plain 2xx while resuming means
// the whole file is coming, so the file is truncated and resumeOffset drops to 0.
UrlDownloaderCURL::BodyCheck UrlDownloaderCURL::CheckResponse() {
    long status = ResponseCode(handle_.get());
    if (status == 206) {
        // e.g. resuming at 1048576 needs a range starting at 1048576; OnHeader leaves -1 when the
        // range is absent or ends short of the total, and -1 never matches.
        if (contentRangeStart_ == static_cast<long long>(resumeOffset))
            return BodyCheck::Accepted;
        // At offset 0 there is nothing to retry, so the 206 is just refused.
        rangeMismatch_ = resumeOffset > 0;
        return BodyCheck::Rejected;
    }
    if (status < 200 || status > 299)
        return BodyCheck::Rejected;
    if (resumeOffset > 0) {
        // The server sends the whole file: it replaces the partial one.
        LOG_INFO(FormatWide(L"%s ignored the range %.0lf-; downloading it again from byte 0", url.c_str(),
                            resumeOffset));
        if (!TruncateTarget()) {
            errorCode = static_cast<int>(GetLastError());
            return BodyCheck::Failed;
        }
        resumeOffset = 0;
    }
    return BodyCheck::Accepted;
}

// Order matters: a stop wins over any error. A check never made, because no body byte arrived, is
// made now; then come HTTP errors, then other libcurl errors. On success the file is closed but
// the handle is kept.
bool UrlDownloaderCURL::FinishTransfer(CURLcode code) {
    if (code != CURLE_OK && (abortRequested_ || cancelled_ || code == CURLE_ABORTED_BY_CALLBACK))
        return FailCancelled();
    if (code == CURLE_OK && bodyCheck_ == BodyCheck::Pending)
        bodyCheck_ = CheckResponse();
    if (bodyCheck_ == BodyCheck::Failed) {
        CloseTransfer();
        return false;
    }
    long status = ResponseCode(handle_.get());
    // CURLE_HTTP_RETURNED_ERROR comes from FAILONERROR. A refused body, e.g. a 206 with the wrong
    // range, is reported the same way, with its status and the requested offset.
    if (code == CURLE_HTTP_RETURNED_ERROR || status >= 400 || bodyCheck_ == BodyCheck::Rejected) {
        errorCode = static_cast<int>(status);
        httpError = true;
        errorText = FormatWide(kServerErrorRangeText, errorCode, resumeOffset);
        CloseTransfer();
        return false;
    }
    if (code != CURLE_OK) {
        errorCode = code;
        errorText = FormatWide(L"%S", curl_easy_strerror(code));
        CloseTransfer();
        return false;
    }
    file_.reset();
    return true;
}

// Every kind of stop (Abort, the cancel callback or a callback's refusal) ends with
// CURLE_ABORTED_BY_CALLBACK, and the file keeps what was written.
bool UrlDownloaderCURL::FailCancelled() {
    errorCode = CURLE_ABORTED_BY_CALLBACK;
    errorText = FormatWide(kCancelText, url.c_str());
    CloseTransfer();
    return false;
}

// Touches only the atomic flag and the multi wakeup, so any thread may call it; the transfer
// thread sees the flag in StopRequested.
void UrlDownloaderCURL::Abort() {
    abortRequested_ = true;
    curl_multi_wakeup(multi_.get());
}

void UrlDownloaderCURL::SetSpeedLimit(int64_t speedKB) {
    // A negative value becomes 0, meaning no limit. The value waits for ApplyPendingSpeedLimit on
    // the transfer thread, and a later call before then replaces it.
    pendingSpeedKB_ = std::max<int64_t>(speedKB, 0);
    curl_multi_wakeup(multi_.get());
}

// Once set, cancelled_ stays true whatever the callback returns later.
bool UrlDownloaderCURL::StopRequested() {
    if (abortRequested_)
        return true;
    if (cancelCallback && cancelCallback() != 0)
        cancelled_ = true;
    return cancelled_;
}

// Takes a pending limit at most once, by exchanging it with -1, and only while a download's handle
// is set up. Returns true when a new limit was applied and restarts pacing, so the new rate is
// measured from now.
bool UrlDownloaderCURL::ApplyPendingSpeedLimit() {
    if (!transferring_ || !handle_)
        return false;
    int64_t speedKB = pendingSpeedKB_.exchange(-1);
    if (speedKB < 0)
        return false;
    limitBytesPerSecond_ = speedKB << 10;
    curl_easy_setopt(handle_.get(), CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(limitBytesPerSecond_));
    RestartPacing();
    return true;
}

void UrlDownloaderCURL::RestartPacing() {
    paceStartMs_ = SteadyMilliseconds();
    pacedBytes_ = 0;
}

// libcurl reads up to a hundred buffers each time it wakes, so its own limit
// alone lets bursts of 1.6 MB through. Holding back here spreads the bytes
// evenly; while this waits, the connection's window fills and the server
// slows down.
bool UrlDownloaderCURL::PaceReceive(size_t bytes) {
    // Counts the bytes written since paceStartMs_ and sleeps until they are due at the limit.
    // Example: at 102400 bytes a second, 51200 bytes are due 500 ms after the start, so a write at
    // 200 ms waits until 500. Returns false only on a stop, which makes OnWrite fail the transfer.
    ApplyPendingSpeedLimit();
    if (limitBytesPerSecond_ <= 0)
        return true;
    pacedBytes_ += static_cast<double>(bytes);
    double due = paceStartMs_ + pacedBytes_ * 1000.0 / static_cast<double>(limitBytesPerSecond_);
    double now = SteadyMilliseconds();
    // e.g. bytes due at 2000 ms but written at 3500: the count restarts, instead of letting the
    // backlog through at full speed.
    if (now > due + kPaceSlackMs) {
        // Slower than the limit: no credit for a burst later.
        RestartPacing();
        return true;
    }
    while (now < due) {
        if (StopRequested())
            return false;
        // Slices of at most 50 ms let a stop or a new limit be noticed promptly.
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::min(due - now, 50.0)));
        // A new limit starts its own pacing.
        if (ApplyPendingSpeedLimit())
            return true;
        now = SteadyMilliseconds();
    }
    return true;
}

// Returning 1 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
int UrlDownloaderCURL::OnProgress(void* self, curl_off_t announcedTotal, curl_off_t received, curl_off_t,
                                  curl_off_t) {
    auto* downloader = static_cast<UrlDownloaderCURL*>(self);
    try {
        if (downloader->StopRequested())
            return 1;
        // Options change only on the transfer's own thread.
        downloader->ApplyPendingSpeedLimit();
        downloader->UpdateProgress(static_cast<double>(announcedTotal), static_cast<double>(received),
                                   NowMilliseconds(), GetTickCount());
        return 0;
    } catch (...) {
        // No exception may cross libcurl's frames.
        return 1;
    }
}

// Recomputes the speed at most every half second, from the bytes since the last sample, and then
// the remaining time, totals and percent. Example: a first sample 600 ms after sampleStart_ with
// 300000 bytes received gives 500000 bytes a second.
void UrlDownloaderCURL::UpdateProgress(double announcedTotal, double received, double nowMs, DWORD tick) {
    if (!(announcedTotal > 0) || !(received > 0))
        return;
    double bytes = 0;
    double elapsed = 0;
    if (lastSampleTime_ == 0) {
        bytes = received;
        elapsed = nowMs - sampleStart_;
    } else {
        bytes = received - lastSampleBytes_;
        elapsed = nowMs - lastSampleTime_;
    }
    if (elapsed < 0) {
        // The wall clock went back: sample afresh from here instead of
        // waiting for it to catch up with the old sample.
        lastSampleTime_ = nowMs;
        lastSampleBytes_ = received;
        return;
    }
    // Under 500 ms nothing changes, so speed is averaged over at least half a second.
    if (elapsed < 500)
        return;
    lastSampleTime_ = nowMs;
    lastSampleBytes_ = received;
    speed = bytes / elapsed * 1000;

    if (std::fabs(speed) > 1e-6) {
        // In batch mode the remaining bytes cover the whole batch: batchTotal minus this file's
        // done part (resumeOffset plus received) and the files done before.
        double remainingBytes =
            batchMode ? batchTotal - received - resumeOffset - batchDoneBefore : announcedTotal - received;
        remainingSeconds = remainingBytes / speed;
    }
    // resumeOffset is added back because libcurl counts only this attempt's bytes.
    total = resumeOffset + announcedTotal;
    percentTotal = total;
    done = resumeOffset + received;
    if (batchMode) {
        done += batchDoneBefore;
        percentTotal = batchTotal;
    }
    // At least once a second the percent is sent even if unchanged; unsigned DWORD subtraction
    // keeps this right when the tick count wraps.
    if (tick - lastNotifyTick >= 1000) {
        lastNotifyTick = tick;
        NotifyPercent(done, percentTotal, true);
    }
    NotifyPercent(done, percentTotal, false);
}

// Clamps the percent to 0..100 and rounds down, e.g. 50 of 200 gives 25. An unchanged percent is
// sent only when forced; with no known total the callback gets 0.
void UrlDownloaderCURL::NotifyPercent(double doneBytes, double totalBytes, bool forced) {
    if (!percentCallback)
        return;
    if (!(total > 0)) {
        percentCallback(0);
        return;
    }
    int percent = 0;
    if (totalBytes > 0) {
        double ratio = static_cast<double>(static_cast<float>(doneBytes)) / totalBytes * 100;
        percent = ratio >= 100 ? 100 : (ratio <= 0 ? 0 : static_cast<int>(ratio));
    }
    if (percent != lastPercent || forced)
        percentCallback(percent);
    lastPercent = percent;
}

// Judges the response on the first body chunk, when the headers are in. Any return short of the
// full count makes libcurl stop with a write error. That happens for a refused body, a chunk too
// large for WriteFile, a failed write or a stop during pacing.
size_t UrlDownloaderCURL::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* downloader = static_cast<UrlDownloaderCURL*>(self);
    try {
        if (downloader->bodyCheck_ == BodyCheck::Pending)
            downloader->bodyCheck_ = downloader->CheckResponse();
        size_t bytes = size * count;
        if (downloader->bodyCheck_ != BodyCheck::Accepted || bytes > MAXDWORD)
            return 0;
        DWORD written = 0;
        if (!WriteFile(downloader->file_.get(), data, static_cast<DWORD>(bytes), &written, nullptr))
            return 0;
        if (!downloader->PaceReceive(written))
            return 0;
        return written;
    } catch (...) {
        // No exception may cross libcurl's frames.
        return 0;
    }
}

// Sees every header line, including those of redirect responses. Records where a Content-Range
// starts, but only when it runs to the end of the file; e.g. bytes 100-999/1000 gives 100, while
// bytes 100-499/1000 leaves -1.
size_t UrlDownloaderCURL::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* downloader = static_cast<UrlDownloaderCURL*>(self);
    size_t bytes = size * count;
    static const char kContentRange[] = "content-range:";
    if (StartsWithNoCase(data, bytes, "http/")) {
        // A new response (after a redirect): forget the previous one's range.
        downloader->contentRangeStart_ = -1;
    } else if (StartsWithNoCase(data, bytes, kContentRange)) {
        try {
            // The value starts right after the colon; sizeof counts the terminating zero, hence
            // the - 1.
            std::string value(data + sizeof(kContentRange) - 1, bytes - (sizeof(kContentRange) - 1));
            long long first = 0, last = 0, fileSize = 0;
            // A range that stops short of the end would leave the file incomplete.
            if (ParseContentRange(value, first, last, fileSize) && (fileSize < 0 || last + 1 == fileSize))
                downloader->contentRangeStart_ = first;
        } catch (...) {
            // Returning 0 makes libcurl fail the transfer.
            return 0;
        }
    }
    return bytes;
}
