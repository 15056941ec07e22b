#pragma once

// Before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>
#include <windows.h>

#include "CurlHandle.h"
#include "UniqueHandle.h"
#include "UrlRequestCURL.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Downloads one large file into a target path, resuming from the bytes
// already on disk. Runs on its owner's worker thread; Abort and
// SetSpeedLimit may come from any thread while a download runs.
class UrlDownloaderCURL {
public:
    UrlDownloaderCURL();
    virtual ~UrlDownloaderCURL();
    UrlDownloaderCURL(const UrlDownloaderCURL&) = delete;
    UrlDownloaderCURL& operator=(const UrlDownloaderCURL&) = delete;

    // True when the file on disk is complete. speedKB is the receive limit in
    // kilobytes a second, 0 for none. Blocks until the transfer ends.
    bool DownloadFileResumable(const std::wstring& url, const std::wstring& path, int64_t speedKB);

    // Releases the handle a finished download keeps and closes the file.
    void CloseTransfer();
    // Resets the error, closes what a previous download left and makes a new
    // handle; false when none could be made.
    bool BeginTransfer();
    // Ends the running transfer at once with code 42; the bytes on disk stay.
    void Abort();
    // A running transfer takes the new limit at once; without one, the next
    // download takes its own argument.
    void SetSpeedLimit(int64_t speedKB);

    // One progress sample: what the libcurl progress callback does with the
    // announced total and received count, at wall-clock time nowMs
    // (milliseconds since 1970) and tick count tick.
    void UpdateProgress(double announcedTotal, double received, double nowMs, DWORD tick);
    void NotifyPercent(double doneBytes, double totalBytes, bool forced);

    static int OnProgress(void* self, curl_off_t announcedTotal, curl_off_t received, curl_off_t, curl_off_t);
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);

    // Owner writes: progress over several files of one update.
    bool batchMode = false;
    double batchTotal = 0;
    double batchDoneBefore = 0;

    double total = 0;
    double done = 0;
    double percentTotal = 0;
    // Owner reads.
    double speed = 0;
    double remainingSeconds = 0;
    int lastPercent = 0;
    DWORD lastNotifyTick = 0;
    double resumeOffset = 0;
    std::wstring url;
    std::wstring path;
    // 0, a libcurl code, an HTTP status (httpError) or a Win32 error.
    int errorCode = 0;
    std::wstring errorText;
    bool httpError = false;

    // Owner writes: the percent 0..100, and a cancel test whose non-zero
    // result ends the transfer with code 42, keeping the bytes on disk.
    std::function<void(int)> percentCallback;
    std::function<int()> cancelCallback;

    // Seconds without data after which a transfer gives up.
    long stallSeconds = kDefaultStallSeconds;

private:
    enum class BodyCheck { Pending, Accepted, Rejected, Failed };

    bool QueryRemoteSize(const std::string& requestUrl, double& remoteSize);
    bool OpenTarget();
    bool TruncateTarget();
    void SetTransferOptions(const std::string& requestUrl, int64_t speedKB);
    CURLcode Perform();
    CURLcode RunTransfer();
    BodyCheck CheckResponse();
    bool FinishTransfer(CURLcode code);
    bool FailCancelled();
    bool StopRequested();
    bool ApplyPendingSpeedLimit();
    bool PaceReceive(size_t bytes);
    void RestartPacing();

    // Runs the transfers, so that another thread can wake it (Abort,
    // SetSpeedLimit) without touching the easy handle.
    UniqueCurlMulti multi_;
    UniqueCurlEasy handle_;
    UniqueFile file_;
    std::string range_;

    // Speed sampler of the running download.
    double sampleStart_ = 0;
    double lastSampleTime_ = 0;
    double lastSampleBytes_ = 0;

    // Response of the current attempt, filled by the header callback.
    long long contentRangeStart_ = -1;
    BodyCheck bodyCheck_ = BodyCheck::Pending;
    bool rangeMismatch_ = false;

    // Receive limit in bytes a second (0: none) and the pacing of the bytes
    // handed to the file against it.
    int64_t limitBytesPerSecond_ = 0;
    double paceStartMs_ = 0;
    double pacedBytes_ = 0;

    bool cancelled_ = false;
    // Set once the download's own options are in place; a new limit waits
    // until then so that the size query cannot swallow it.
    bool transferring_ = false;
    std::atomic<bool> abortRequested_{false};
    std::atomic<int64_t> pendingSpeedKB_{-1};
};
