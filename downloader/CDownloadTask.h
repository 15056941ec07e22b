#pragma once

#include "DownloadItem.h"
#include "DownloaderTypes.h"
#include "Progress.h"
#include "Task.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace DOWNLOADER {
class ConnectionPoolShelf;
class Downloader;
} // namespace DOWNLOADER

// Downloads one file of a multi-file download: one DOWNLOADER::Downloader per
// attempt, the backup address for the last two attempts.
class CDownloadTask : public Task, public std::enable_shared_from_this<CDownloadTask> {
public:
    using ItemDone = std::function<void(const DownloadItem&, const tagDownloadItemResult&)>;

    CDownloadTask();
    ~CDownloadTask() override;

    void init(const DownloadItem& item, int64_t speedLimit, int32_t attempts,
              std::shared_ptr<Progress> progress, ItemDone itemDone);

    bool run() override;
    void onPause() override;
    void onResume() override;
    void onFinished() override;
    void onCancel() override;

    // This file's share of the total limit; 0 or below = none. Reaches a
    // running download at once.
    void setSpeedLimit(int64_t bytesPerSecond);
    // Where each attempt borrows its connections; none = each attempt
    // opens its own.
    void setConnectionPools(std::shared_ptr<DOWNLOADER::ConnectionPoolShelf> pools);
    int64_t speedLimit() const;
    DownloadItem item() const;
    tagDownloadItemResult result() const;

protected:
    // InternetGetConnectedState's answer.
    virtual bool isConnected();
    // The settings of one attempt's downloader.
    virtual void configure(DOWNLOADER::Downloader& downloader);

private:
    // Prepares the attempt's download, for this thread to run, unless the
    // task was cancelled already; false when it was.
    bool startDownload(const std::shared_ptr<DOWNLOADER::Downloader>& downloader,
                       std::shared_future<DOWNLOADER::Result>& job);
    // One attempt's download, on a pool borrowed for it and given back once
    // the job has ended; the job's result.
    DOWNLOADER::Result runAttempt();
    void switchToBackup();
    // A finished download against the item's size and MD5, where it has
    // them; a file that fails is removed.
    DOWNLOADER::Result checkArrived();

    DownloadItem item_;
    int32_t attempts_;
    tagDownloadItemResult result_;
    // Guards downloader_: the worker replaces it, a cancel, pause, resume or
    // new limit from other threads reaches it.
    mutable std::mutex downloaderMutex_;
    std::shared_ptr<DOWNLOADER::Downloader> downloader_;
    std::shared_ptr<Progress> progress_;
    std::atomic<int64_t> speedLimit_;
    ItemDone itemDone_;
    std::shared_ptr<DOWNLOADER::ConnectionPoolShelf> pools_;
};
