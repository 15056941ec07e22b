#pragma once

#include "DownloaderExport.h"
#include "DownloaderTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace DOWNLOADER {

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

    DownloadState state() const;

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
    Result setDohUrlList(std::vector<std::string> urls);
    Result setStopEvent(Event* stopEvent);
    Event* stopEvent() const;
    Result setRedirectedUrlCheckEnabled(bool enabled);
    bool redirectedUrlCheckEnabled() const;
    Result setContentMd5Enabled(bool enabled);
    bool contentMd5Enabled() const;
    void setVerboseOutput(std::function<void(const std::string&)> sink);
    void setErrorOutput(std::function<void(const std::string&)> sink);

private:
    bool jobIdle() const;

    DownloadContext* context_;
};

} // namespace DOWNLOADER
