#include "CDownloadTask.h"

#include "ConnectionPool.h"
#include "ConnectivityCheck.h"
#include "Downloader.h"
#include "HashFunctions.h"
#include "StringUtils.h"
#include "TaskThreadMark.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace {

constexpr int32_t kOfflineCode = DOWNLOADER::INVALID_NETWORK_CONN_TIMEOUT;
constexpr int kDiskCacheSize = 20 * 1024 * 1024;
// The last two attempts use the backup address; a task of two attempts or
// fewer never does.
constexpr int32_t kBackupAttempts = 2;

int toDownloaderSpeed(int64_t bytesPerSecond) {
    return static_cast<int>(std::min<int64_t>(bytesPerSecond, std::numeric_limits<int>::max()));
}

bool sameHex(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// -1 when there is no file. Read from its attributes: no handle to open.
int64_t sizeOnDisk(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(DOWNLOADER::utf8ToUtf16(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    ULARGE_INTEGER size = {};
    size.LowPart = data.nFileSizeLow;
    size.HighPart = data.nFileSizeHigh;
    return static_cast<int64_t>(size.QuadPart);
}

} // namespace

CDownloadTask::CDownloadTask() : attempts_(1), speedLimit_(0) {}

CDownloadTask::~CDownloadTask() = default;

void CDownloadTask::init(const DownloadItem& item, int64_t speedLimit, int32_t attempts,
                         std::shared_ptr<Progress> progress, ItemDone itemDone) {
    item_ = item;
    speedLimit_ = speedLimit;
    attempts_ = attempts;
    setRemainingAttempts(attempts);
    progress_ = std::move(progress);
    itemDone_ = std::move(itemDone);
}

bool CDownloadTask::isConnected() {
    return ConnectivityCheck::system().isConnected();
}

void CDownloadTask::configure(DOWNLOADER::Downloader& downloader) {
    downloader.setFetchFileInfoRetryTimes(std::max<int32_t>(remainingAttempts(), 1));
    downloader.setSlicePolicy(DOWNLOADER::SLICE_POLICY_FIXED_COUNT, 1);
    downloader.setDiskCacheSize(kDiskCacheSize);
    downloader.setMaxDownloadSpeed(toDownloaderSpeed(speedLimit_));
    downloader.setVerboseOutput([](const std::string&) {});
    // The list knows each file's size: the download's own answer confirms it,
    // without a request for the file's information first.
    if (item_.size > 0)
        downloader.setExpectedFileSize(item_.size);
    if (!item_.md5.empty())
        downloader.setHashVerifyPolicy(DOWNLOADER::HASH_VERIFY_ALWAYS, DOWNLOADER::HASH_TYPE_MD5, item_.md5);
}

bool CDownloadTask::startDownload(const std::shared_ptr<DOWNLOADER::Downloader>& downloader,
                                  std::shared_future<DOWNLOADER::Result>& job) {
    std::shared_ptr<Progress> progress = progress_;
    // The job and monitor threads report here; the mark keeps the list's
    // owner, should it be let go meanwhile, from waiting for them.
    auto onFinish = [this, progress](DOWNLOADER::Result code) {
        if (code == DOWNLOADER::SUCCESSED) {
            TaskThreadMark mark;
            result_.downloadedSize = item_.size;
            if (progress)
                progress->update(item_.size);
        }
    };
    auto onProgress = [this, progress](int64_t total, int64_t downloaded) {
        TaskThreadMark mark;
        result_.downloadedSize = downloaded;
        result_.totalSize = total;
        if (progress)
            progress->update(downloaded);
    };
    // A cancel or pause that came before the downloader existed found nothing
    // to stop: the state tells, and the lock keeps a later one from slipping
    // between this test and the start.
    std::lock_guard<std::mutex> lock(downloaderMutex_);
    downloader_.reset();
    if (isEnded())
        return false;
    // No speed callback: the list measures its own speed, and without one the
    // downloader starts no speed monitor, a thread per file that the list of
    // small files would pay for nothing.
    job = downloader->start(item_.url, item_.localPath, onFinish, onProgress, nullptr);
    if (isPaused())
        downloader->pause(true);
    downloader_ = downloader;
    return true;
}

DOWNLOADER::Result CDownloadTask::checkArrived() {
    // A server may answer with another file, a cut one or none at all and
    // still end the transfer cleanly; what the list names decides.
    if (item_.size > 0) {
        const int64_t size = sizeOnDisk(item_.localPath);
        if (size != item_.size) {
            result_.downloadedSize = size < 0 ? 0 : size;
            DeleteFileW(DOWNLOADER::utf8ToUtf16(item_.localPath).c_str());
            return DOWNLOADER::UNSURE_DOWNLOAD_COMPLETED;
        }
    }
    if (!item_.md5.empty()) {
        std::string digest;
        if (DOWNLOADER::md5OfFile(item_.localPath, nullptr, digest) != DOWNLOADER::SUCCESSED ||
            !sameHex(digest, item_.md5)) {
            DeleteFileW(DOWNLOADER::utf8ToUtf16(item_.localPath).c_str());
            return DOWNLOADER::HASH_VERIFY_NOT_PASS;
        }
    }
    return DOWNLOADER::SUCCESSED;
}

void CDownloadTask::switchToBackup() {
    // Without a backup address the main one is tried again, so that the last
    // attempt reports the real failure.
    if (!item_.backupUrl.empty())
        item_.url = item_.backupUrl;
}

bool CDownloadTask::run() {
    // Decided by the attempt's place rather than by the previous outcome, so
    // that an attempt given back after a pause moves nothing.
    if (attempts_ > kBackupAttempts && remainingAttempts() < kBackupAttempts)
        switchToBackup();
    if (!isConnected()) {
        result_.code = kOfflineCode;
        return false;
    }
    result_.url = item_.url;
    result_.totalSize = item_.size;

    result_.code = runAttempt();
    if (result_.code == DOWNLOADER::SUCCESSED)
        result_.code = checkArrived();
    return result_.code == DOWNLOADER::SUCCESSED;
}

DOWNLOADER::Result CDownloadTask::runAttempt() {
    std::shared_ptr<DOWNLOADER::ConnectionPool> pool = pools_ ? pools_->borrow() : nullptr;
    // Kept here as well, so that a cancel that drops the member never makes
    // another thread wait for the job's end.
    std::shared_ptr<DOWNLOADER::Downloader> downloader = std::make_shared<DOWNLOADER::Downloader>();
    configure(*downloader);
    downloader->setConnectionPool(pool);
    // This thread would only wait for the job's own: it runs the job itself,
    // which spares two thread hand-overs per file.
    downloader->setJobOnCallersThread(true);
    std::shared_future<DOWNLOADER::Result> job;
    DOWNLOADER::Result code = DOWNLOADER::CANCELED;
    if (startDownload(downloader, job)) {
        // Outside the lock, so that a pause or cancel reaches the job.
        downloader->runPendingJob();
        code = job.get();
        std::lock_guard<std::mutex> lock(downloaderMutex_);
        if (downloader_ == downloader) {
            downloader_->stop();
            downloader_.reset();
        }
    }
    // An ended job has cleaned up every handle on its own thread: the pool
    // is free for the next file, whichever thread lets the downloader go.
    if (pools_)
        pools_->giveBack(std::move(pool));
    return code;
}

void CDownloadTask::onPause() {
    std::lock_guard<std::mutex> lock(downloaderMutex_);
    if (downloader_)
        downloader_->pause(true);
}

void CDownloadTask::onResume() {
    std::lock_guard<std::mutex> lock(downloaderMutex_);
    if (downloader_)
        downloader_->resume();
}

void CDownloadTask::onCancel() {
    std::shared_ptr<DOWNLOADER::Downloader> downloader;
    {
        std::lock_guard<std::mutex> lock(downloaderMutex_);
        downloader.swap(downloader_);
        if (downloader)
            downloader->stop();
    }
}

void CDownloadTask::onFinished() {
    if (itemDone_)
        itemDone_(item_, result_);
    Task::onFinished();
}

void CDownloadTask::setSpeedLimit(int64_t bytesPerSecond) {
    speedLimit_ = bytesPerSecond;
    std::lock_guard<std::mutex> lock(downloaderMutex_);
    if (downloader_)
        downloader_->setMaxDownloadSpeed(toDownloaderSpeed(bytesPerSecond));
}

void CDownloadTask::setConnectionPools(std::shared_ptr<DOWNLOADER::ConnectionPoolShelf> pools) {
    pools_ = std::move(pools);
}

int64_t CDownloadTask::speedLimit() const {
    return speedLimit_;
}

DownloadItem CDownloadTask::item() const {
    return item_;
}

tagDownloadItemResult CDownloadTask::result() const {
    return result_;
}
