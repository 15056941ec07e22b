#pragma once

#include "DownloaderTypes.h"
#include "Event.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DOWNLOADER {

class ConnectionPool;
class EntryHandler;

using FinishCallback = std::function<void(Result)>;
using ProgressCallback = std::function<void(int64_t total, int64_t downloaded)>;
using SpeedCallback = std::function<void(int64_t bytesPerSecond)>;
using LogSink = std::function<void(const std::string&)>;

// Sent by every request of the library.
constexpr const char* kUserAgent = "Quenlora/1.0.0 (Windows; PC)";

// The facade's private record. The job, the slice manager, the slices and the
// monitors read it directly; apart from the atomics it may change only while
// no job runs.
struct DownloadContext {
    DownloadContext() = default;
    DownloadContext(const DownloadContext&) = delete;
    DownloadContext& operator=(const DownloadContext&) = delete;

    bool redirectedUrlCheckEnabled = true;
    bool contentMd5Enabled = false;
    int32_t threadNum = 1;
    int32_t diskCacheSize = 20 * 1024 * 1024;
    // Changed by the caller while a job runs; -1 = unlimited.
    std::atomic<int32_t> maxDownloadSpeed{-1};
    // Written by the speed monitor, read by the caller.
    std::atomic<int32_t> currentDownloadSpeed{0};
    // Seconds; negative = a resume index never expires.
    int32_t tmpFileExpiredTime = -1;
    int32_t fetchFileInfoRetryTimes = 1;
    // start leaves the job for Downloader::runPendingJob on the caller's thread.
    bool jobOnCallersThread = false;
    // Known to the caller; -1 = unknown, the file-information request tells.
    int64_t expectedFileSize = -1;
    int32_t networkConnectionTimeout = 3000;
    SlicePolicy slicePolicy = SLICE_POLICY_AUTO;
    int64_t slicePolicyValue = 0;
    HashVerifyPolicy hashVerifyPolicy = HASH_VERIFY_ALWAYS;
    HashType hashType = HASH_TYPE_MD5;
    // Hexadecimal, any case; empty = no expected hash.
    std::string hashValue;
    FinishCallback finishCallback;
    ProgressCallback progressCallback;
    SpeedCallback speedCallback;
    LogSink verboseOutput;
    LogSink errorOutput;
    // Set while no job runs; a set doneEvent also tells a running job to stop.
    Event doneEvent{true};
    Event* stopEvent = nullptr;
    std::string url;
    std::string targetFilePath;
    // CA file trusted besides the Windows store; empty = the build's CA file.
    std::string caPath;
    std::vector<std::string> dohUrlList;
    // Empty = the system resolver. Kept from one job to the next.
    std::string currentDohUrl;
    // Connections the caller lends to the next jobs; none = each job keeps
    // its own, shared by its file-information request and its slices.
    std::shared_ptr<ConnectionPool> connectionPool;
    // The most recent job; kept after it ended until the next start.
    std::shared_ptr<EntryHandler> entryHandler;
};

} // namespace DOWNLOADER
