#pragma once

#include "DownloaderTypes.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DOWNLOADER {

struct DownloadContext;
class ProgressHandler;
class Slice;
class SliceManager;
class SpeedHandler;

// Owns one easy handle; curl_easy_cleanup on destruction.
class ScopedCurl {
public:
    ScopedCurl() : handle(curl_easy_init()) {}
    ~ScopedCurl() {
        if (handle != nullptr)
            curl_easy_cleanup(handle);
    }
    ScopedCurl(const ScopedCurl&) = delete;
    ScopedCurl& operator=(const ScopedCurl&) = delete;

    CURL* const handle;
};

// What the file-information request learnt about the remote file.
struct FileInfo {
    bool acceptRanges = true;
    int64_t fileSize = -1;
    std::string contentMd5;
    std::string redirectUrl;
};

// The DNS-over-HTTPS server to try after a failed name resolution: position
// moves one on and goes round the list (the first call gives the first entry).
std::string nextDohUrl(const std::vector<std::string>& list, int& position);

// Runs one download job of a Downloader on a thread of its own: file
// information, resume or fresh slicing, the transfers in one multi handle,
// pause and stop, the periodic index rewrite and the final verification.
class EntryHandler {
public:
    EntryHandler();
    // Waits for a running job to end; the job never outlives what it uses.
    // Released from its own finish callback, it lets the job's thread end on
    // its own instead: that thread touches nothing of it any more.
    virtual ~EntryHandler();
    EntryHandler(const EntryHandler&) = delete;
    EntryHandler& operator=(const EntryHandler&) = delete;

    // Marks the job running (state, flags, doneEvent) before it returns, so a
    // pause or stop right after start is not lost, then runs the job.
    std::shared_future<Result> start(DownloadContext* context);
    Result run();
    Result downloadSlices();
    Result downloadUnsized();
    // One attempt; libcurl's code, 0 for an answer of 200.
    CURLcode fetchFileInfo(const std::string& url, FileInfo& info);

    // Facade side, from the caller's thread.
    void requestStop();
    void requestPause(bool argument);
    void requestResume();
    // Divides speed among the transfers that run now.
    void applySpeedCap(int32_t speed);
    int64_t originFileSize();

    static size_t headerCallback(char* data, size_t size, size_t count, void* info);
    static size_t discardBody(char* data, size_t size, size_t count, void* user);

    std::shared_future<Result> result;
    DownloadContext* context;
    std::shared_ptr<SliceManager> sliceManager;
    std::shared_ptr<ProgressHandler> progressHandler;
    std::shared_ptr<SpeedHandler> speedHandler;
    CURLM* multiHandle;
    std::shared_ptr<ScopedCurl> infoRequest;
    std::atomic<bool> userStop;
    std::atomic<bool> paused;
    std::atomic<bool> pauseArgument;
    std::atomic<int32_t> state;

private:
    struct FinishedTransfer {
        std::shared_ptr<Slice> slice; // null when no slice holds the handle
        CURLcode code;
    };

    bool stopRequested() const;
    bool stopEventSet() const;
    Result fetchWithRetries(FileInfo& info);
    Result createEmptyTarget();
    void publishSliceManager(const std::shared_ptr<SliceManager>& manager);
    void releaseSliceManager();
    void startMonitors();
    void waitWhilePaused();
    void driveMulti(int& running);
    // One turn of libcurl: perform, then wait for activity while transfers
    // run. False on a libcurl error, which ends the transfer loop.
    bool performAndPoll(const SliceManager& manager, int& running);
    // Lets paced transfers whose time has come go on.
    void resumePacedTransfers(SliceManager& manager);
    // How long the next poll may wait: a second, or less when a paced
    // transfer is due sooner.
    int pollWaitMs(const SliceManager& manager) const;
    // Reads libcurl's messages: the transfers that ended, in order.
    std::vector<FinishedTransfer> readFinishedTransfers(const SliceManager& manager);
    // Sized flow: restarts what a pause dropped, falls back to one
    // connection when the server ignores ranges, and notes failures.
    void handleFinishedTransfers(SliceManager& manager, int& running);
    // Remembers the transfers running when a pause begins: the server may
    // drop them while they are not read.
    void noteTransfersHeldByPause(const SliceManager& manager);
    // True when slice was running at a pause; it is forgotten either way.
    bool forgetHeldByPause(const std::shared_ptr<Slice>& slice);
    // Starts a transfer that a pause dropped again from the bytes on disk.
    bool restartDroppedTransfer(Slice& slice, int& running);
    void fallBackToOneConnection(SliceManager& manager, int& running);
    // Removes the temporary file and the index of a job of unknown size
    // that did not succeed: without a size they can never be resumed.
    void discardUnresumable(SliceManager& manager, Result code);
    Result checkEmptyAgainstHash();
    Result finishDownload(const std::shared_ptr<SliceManager>& manager);
    static int infoProgress(void* handler, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    // Guards sliceManager for the facade's readers: the table is published
    // once it is cut and released only after the monitors have ended.
    std::mutex tableMutex_;
    // A transfer of this job ended with a libcurl error and was not started again.
    bool transferFailed_;
    // The server ignored ranges and the job went over to one connection.
    bool fellBack_;
    std::vector<std::shared_ptr<Slice>> heldByPause_;
    std::thread job_;
};

} // namespace DOWNLOADER
