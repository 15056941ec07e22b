#pragma once

#include "CurlHandle.h"
#include "DownloaderTypes.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace DOWNLOADER {

class ConnectionPool;
struct DownloadContext;
class ProgressHandler;
class Slice;
class SliceManager;
class SpeedHandler;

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
    // Runs, on the calling thread, the job that start left for the caller
    // (the context's jobOnCallersThread); nothing when there is none.
    void runPendingJob();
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
    UniqueCurlMulti multiHandle;
    // The file-information request's handle, made on first use and reused by every attempt.
    UniqueCurlEasy infoRequest;
    std::atomic<bool> userStop;
    std::atomic<bool> paused;
    std::atomic<bool> pauseArgument;
    std::atomic<int32_t> state;

private:
    struct FinishedTransfer {
        std::shared_ptr<Slice> slice; // null when no slice holds the handle
        CURLcode code;
    };
    // Where the file-information attempts of a job stand.
    struct InfoAttempts {
        int attempt = 0;
        int dohPosition = -1;
    };

    // Detaches and cleans up every libcurl handle of the job and lets go of
    // its connection pool: on the job's thread, before the job is reported
    // ended, since the pool may serve another job on another thread next.
    void releaseTransfers();
    // The pool's idle multi handle, or a new one; false when there is none.
    bool makeMultiHandle();
    bool stopRequested() const;
    bool stopEventSet() const;
    Result fetchWithRetries(FileInfo& info, InfoAttempts& tries);
    // Logs a failed attempt and moves to the next DoH server after a resolve
    // failure; true when another attempt follows.
    bool noteFailedInfoAttempt(CURLcode code, InfoAttempts& tries);
    Result createEmptyTarget();
    void publishSliceManager(const std::shared_ptr<SliceManager>& manager);
    void releaseSliceManager();
    // The monitors' first round comes kMonitorDelayMs after the transfers
    // start; a job that ends sooner needs no monitor threads at all, so
    // they are started only when that time has come.
    void scheduleMonitors();
    void startMonitorsWhenDue();
    void startMonitors(int firstWaitMs);
    void waitWhilePaused();
    void driveMulti(int& running);
    // One turn of libcurl: perform, then wait for activity while transfers
    // run. False on a libcurl error, which ends the transfer loop.
    bool performAndPoll(const SliceManager& manager, int& running);
    // Lets paced transfers whose time has come go on.
    void resumePacedTransfers(SliceManager& manager);
    // How long the next poll may wait: a second, or less when a paced
    // transfer or the monitors' start is due sooner.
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

    // The steps of the sized flow, in order.
    // The file-information request, and what ends the job before any
    // slicing: no answer, a zero-length file, a stop.
    std::optional<Result> endBeforeSlicing(FileInfo& info, InfoAttempts& tries);
    // A file of a size the caller knows is asked for at once, and the
    // download's own answer stands for the file-information request. No
    // result when the answer did not describe that file: the job goes on
    // the usual way, a failed answer counted as its first attempt.
    std::optional<Result> downloadAtOnce(InfoAttempts& tries);
    // Until a transfer's answer is accepted the job is still learning about
    // the file: pause waits, as it does for the request, and no monitor starts.
    void noteAnswer(const SliceManager& manager);
    std::optional<Result> endWithoutAnswer(const std::shared_ptr<SliceManager>& manager, InfoAttempts& tries);
    // Undoes what the attempt without a file-information request left: its
    // transfers, and the temporary file it cut unless an index describes it.
    void abandonAttemptAtOnce(const std::shared_ptr<SliceManager>& manager);
    void logSizedJob(const FileInfo& info);
    // Makes the slice manager from the resume index or a fresh cut, and
    // shows it to the facade.
    Result resumeOrCut(const FileInfo& info, std::shared_ptr<SliceManager>& manager);
    // A file already whole on disk needs no transfer.
    std::optional<Result> endIfAlreadyOnDisk(SliceManager& manager);
    // Up to threadNum transfers, sharing the cache and the cap.
    Result startFirstTransfers(SliceManager& manager);
    // Turns until no transfer runs and no pause holds; true when a stop or a
    // libcurl error ended it first.
    bool runTransferLoop(SliceManager& manager);
    void updateIndexWhenDue(SliceManager& manager, uint64_t& lastUpdate);
    // A free place takes the next idle slice, with its share of the cache
    // and the cap.
    void startNextTransfer(SliceManager& manager, int& running);
    // The final flush, verification and rename, or the reason there is none.
    Result endSizedJob(const std::shared_ptr<SliceManager>& manager, bool interrupted);
    static int infoProgress(void* handler, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    // Guards sliceManager for the facade's readers: the table is published
    // once it is cut and released only after the monitors have ended.
    std::mutex tableMutex_;
    // A transfer of this job ended with a libcurl error and was not started again.
    bool transferFailed_;
    // The server ignored ranges and the job went over to one connection.
    bool fellBack_;
    bool monitorsStarted_;
    // The job asked for the file without a file-information request and no
    // answer has been accepted yet.
    bool awaitingAnswer_;
    // The temporary file was reopened from the resume index, not cut anew.
    bool resumedFromIndex_;
    // libcurl's code of the last transfer that failed.
    CURLcode lastFailure_;
    std::chrono::steady_clock::time_point monitorsDue_;
    std::vector<std::shared_ptr<Slice>> heldByPause_;
    // The caller's pool, or one of this job's own.
    std::shared_ptr<ConnectionPool> pool_;
    // The thread that runs the job, once it has begun.
    std::atomic<std::thread::id> jobThread_;
    // A started job that waits for its caller's thread.
    std::function<void()> pendingJob_;
};

} // namespace DOWNLOADER
