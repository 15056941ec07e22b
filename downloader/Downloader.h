#pragma once

#include "DownloaderExport.h"
#include "DownloaderTypes.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace DOWNLOADER {

class ConnectionPool;
class Event;
struct DownloadContext;

// Downloads one remote file into a local path in resumable byte-range slices.
class DOWNLOADER_API Downloader {
public:
    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // libcurl's global set-up: once per process, before the first download.
    static void GlobalInit();
    // libcurl's global clean-up, after the last download.
    static void GlobalUnInit();

    // Runs one job on a thread of its own. The future becomes ready with the
    // job's result after onFinish has run; a refused start (already running,
    // empty URL or path) reports its code the same way and changes nothing.
    std::shared_future<Result> start(const std::string& url, const std::string& targetFilePath,
                                     std::function<void(Result)> onFinish,
                                     std::function<void(int64_t total, int64_t downloaded)> onProgress,
                                     std::function<void(int64_t bytesPerSecond)> onSpeed);
    // With it set, start prepares the job (pause and stop reach it from then
    // on) and runPendingJob runs it on the calling thread: for a caller that
    // would only wait for the job's own thread, under Wine two thread
    // hand-overs per file.
    Result setJobOnCallersThread(bool enabled);
    // Runs the job that start left for the caller; returns once it ended and
    // its finish callback ran. Nothing when there is none.
    void runPendingJob();
    void pause(const bool& arg);
    void resume();
    void stop();

    DownloadState state() const;
    std::string url() const;
    std::string targetFilePath() const;
    int64_t originFileSize() const;
    int32_t currentDownloadSpeed() const;

    Result setThreadNum(int threadNum);
    int threadNum() const;
    Result setDiskCacheSize(int bytes);
    int diskCacheSize() const;
    Result setMaxDownloadSpeed(int bytesPerSecond);
    int maxDownloadSpeed() const;
    Result setNetworkConnectionTimeout(int ms);
    int networkConnectionTimeout() const;
    Result setFetchFileInfoRetryTimes(int times);
    int fetchFileInfoRetryTimes() const;
    Result setTmpFileExpiredTime(int seconds);
    int tmpFileExpiredTime() const;
    Result setSlicePolicy(SlicePolicy policy, int64_t value);
    void slicePolicy(SlicePolicy& policy, int64_t& value) const;
    Result setHashVerifyPolicy(HashVerifyPolicy policy, HashType type, const std::string& hash);
    void hashVerifyPolicy(HashVerifyPolicy& policy, HashType& type, std::string& hash) const;
    Result setCAPath(const std::string& caPath);
    // Connections for the next jobs to reuse, lent by a caller that runs
    // file after file; the pool must serve no other job at the same time.
    // Null: each job keeps its own.
    Result setConnectionPool(std::shared_ptr<ConnectionPool> pool);
    Result setDohUrlList(std::vector<std::string> urls);
    Result setStopEvent(Event* stopEvent);
    Event* stopEvent() const;
    Result setRedirectedUrlCheckEnabled(bool enabled);
    bool redirectedUrlCheckEnabled() const;
    Result setContentMd5Enabled(bool enabled);
    bool contentMd5Enabled() const;
    // The size the caller knows the file to have; -1 = unknown. With a size
    // the job asks for the file at once and takes its size from the
    // download's own answer instead of a file-information request first; an
    // answer that does not describe a file of that size sends the job back
    // to the request, so results stay those of the usual way.
    Result setExpectedFileSize(int64_t bytes);
    int64_t expectedFileSize() const;
    void setVerboseOutput(std::function<void(const std::string&)> sink);
    void setErrorOutput(std::function<void(const std::string&)> sink);

private:
    bool jobIdle() const;

    DownloadContext* context_;
};

} // namespace DOWNLOADER
