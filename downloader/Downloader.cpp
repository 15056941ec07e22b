/*
 * Facade over one download job: settings go into a DownloadContext it owns, and start hands that
 * context to a new EntryHandler, which runs the job and answers state and size queries. Thread
 * count, disk cache, hash policy and connection pool are refused with ALREADY_DOWNLOADING unless
 * the state is idle; the other setters apply at once, and many clamp out-of-range values to a
 * default instead of failing. pause, resume and stop only forward to the current handler and do
 * nothing before the first start.
 */
#include "Downloader.h"

#include "DownloadContext.h"
#include "EntryHandler.h"

#include <curl/curl.h>

#include <atomic>

namespace DOWNLOADER {

namespace {

// setThreadNum refuses counts above this.
constexpr int kMaxThreadNum = 100;
constexpr int kDefaultConnectionTimeoutMs = 3000;
// 10 MiB, the slice size for a fixed-size policy given no usable size.
constexpr int64_t kDefaultSliceSize = 10 * 1024 * 1024;

std::atomic<bool> globalInitDone{false};

} // namespace

Downloader::Downloader() : context_(new DownloadContext) {}

Downloader::~Downloader() {
    // A paused job would never end on its own, and the wait below would
    // hang: it is stopped. A running one is waited for.
    if (state() == DOWNLOAD_STATE_PAUSED)
        stop();
    // Released before the context is deleted, since the job reads the context directly.
    context_->entryHandler.reset();
    delete context_;
}

void Downloader::GlobalInit() {
    // Never cleared again: libcurl's global state is set up once per process.
    if (!globalInitDone.exchange(true))
        curl_global_init(CURL_GLOBAL_ALL);
}

void Downloader::GlobalUnInit() {
    curl_global_cleanup();
}

std::shared_future<Result> Downloader::start(const std::string& url, const std::string& targetFilePath,
                                             std::function<void(Result)> onFinish,
                                             std::function<void(int64_t, int64_t)> onProgress,
                                             std::function<void(int64_t)> onSpeed) {
    Result refusal = SUCCESSED;
    // Checked in this order: a busy downloader is refused even when the URL is empty.
    if (!jobIdle())
        refusal = ALREADY_DOWNLOADING;
    else if (url.empty())
        refusal = INVALID_URL;
    else if (targetFilePath.empty())
        refusal = INVALID_TARGET_FILE_PATH;
    if (refusal != SUCCESSED) {
        // The running job, if any, is not touched.
        return std::async(std::launch::async,
                          [refusal, onFinish] {
                              if (onFinish)
                                  onFinish(refusal);
                              return refusal;
                          })
            .share();
    }

    // The previous job may still be in its finish callback, which reads the
    // context: wait for it before the context changes.
    context_->entryHandler.reset();
    context_->url = url;
    context_->targetFilePath = targetFilePath;
    context_->finishCallback = std::move(onFinish);
    context_->progressCallback = std::move(onProgress);
    context_->speedCallback = std::move(onSpeed);
    // From here state() reads as the new job's.
    context_->entryHandler = std::make_shared<EntryHandler>();
    return context_->entryHandler->start(context_);
}

Result Downloader::setJobOnCallersThread(bool enabled) {
    context_->jobOnCallersThread = enabled;
    return SUCCESSED;
}

void Downloader::runPendingJob() {
    // Held here: the finish callback may release this Downloader.
    std::shared_ptr<EntryHandler> handler = context_->entryHandler;
    if (handler)
        handler->runPendingJob();
}

void Downloader::pause(const bool& arg) {
    if (context_->entryHandler)
        context_->entryHandler->requestPause(arg);
}

void Downloader::resume() {
    if (context_->entryHandler)
        context_->entryHandler->requestResume();
}

void Downloader::stop() {
    if (context_->entryHandler)
        context_->entryHandler->requestStop();
}

DownloadState Downloader::state() const {
    if (!context_->entryHandler)
        return DOWNLOAD_STATE_IDLE;
    // The handler's state is an atomic integer, read without a lock.
    return static_cast<DownloadState>(context_->entryHandler->state.load());
}

std::string Downloader::url() const {
    return context_->url;
}

std::string Downloader::targetFilePath() const {
    return context_->targetFilePath;
}

int64_t Downloader::originFileSize() const {
    if (!context_->entryHandler)
        return -1;
    // -1 until a job has been started.
    return context_->entryHandler->originFileSize();
}

int32_t Downloader::currentDownloadSpeed() const {
    return context_->currentDownloadSpeed;
}

bool Downloader::jobIdle() const {
    return state() == DOWNLOAD_STATE_IDLE;
}

Result Downloader::setThreadNum(int threadNum) {
    if (!jobIdle())
        return ALREADY_DOWNLOADING;
    // Checked before clamping: 101 is refused, while 0 or a negative count becomes 1.
    if (threadNum > kMaxThreadNum)
        return INVALID_THREAD_NUM;
    context_->threadNum = threadNum < 1 ? 1 : threadNum;
    return SUCCESSED;
}

int Downloader::threadNum() const {
    return context_->threadNum;
}

Result Downloader::setDiskCacheSize(int bytes) {
    if (!jobIdle())
        return ALREADY_DOWNLOADING;
    // Negative sizes become 0.
    context_->diskCacheSize = bytes < 0 ? 0 : bytes;
    return SUCCESSED;
}

int Downloader::diskCacheSize() const {
    return context_->diskCacheSize;
}

Result Downloader::setMaxDownloadSpeed(int bytesPerSecond) {
    // Any value below 1 means unlimited, stored as -1; this limit may change while a job runs.
    int32_t speed = bytesPerSecond < 1 ? -1 : bytesPerSecond;
    // An unchanged limit does not reach the job.
    if (speed == context_->maxDownloadSpeed)
        return SUCCESSED;
    context_->maxDownloadSpeed = speed;
    // Slices started later take their share in the transfer loop.
    if (!jobIdle() && context_->entryHandler)
        context_->entryHandler->applySpeedCap(speed);
    return SUCCESSED;
}

int Downloader::maxDownloadSpeed() const {
    return context_->maxDownloadSpeed;
}

Result Downloader::setNetworkConnectionTimeout(int ms) {
    // 0 or a negative timeout restores 3000 ms.
    context_->networkConnectionTimeout = ms < 1 ? kDefaultConnectionTimeoutMs : ms;
    return SUCCESSED;
}

int Downloader::networkConnectionTimeout() const {
    return context_->networkConnectionTimeout;
}

Result Downloader::setFetchFileInfoRetryTimes(int times) {
    // At least one try.
    context_->fetchFileInfoRetryTimes = times < 1 ? 1 : times;
    return SUCCESSED;
}

int Downloader::fetchFileInfoRetryTimes() const {
    return context_->fetchFileInfoRetryTimes;
}

Result Downloader::setTmpFileExpiredTime(int seconds) {
    // Stored unchecked; a negative value means a resume index never expires.
    context_->tmpFileExpiredTime = seconds;
    return SUCCESSED;
}

int Downloader::tmpFileExpiredTime() const {
    return context_->tmpFileExpiredTime;
}

Result Downloader::setSlicePolicy(SlicePolicy policy, int64_t value) {
    switch (policy) {
    case SLICE_POLICY_AUTO:
        // Automatic slicing ignores the value.
        value = 0;
        break;
    case SLICE_POLICY_FIXED_SIZE:
        if (value < 1)
            value = kDefaultSliceSize;
        break;
    case SLICE_POLICY_FIXED_COUNT:
        // A fixed count below 1 means one slice.
        if (value < 1)
            value = 1;
        break;
    // The value is kept as given.
    case SLICE_POLICY_UNSIZED:
        break;
    default:
        // An unknown policy changes nothing.
        return INVALID_SLICE_POLICY;
    }
    context_->slicePolicy = policy;
    context_->slicePolicyValue = value;
    return SUCCESSED;
}

void Downloader::slicePolicy(SlicePolicy& policy, int64_t& value) const {
    policy = context_->slicePolicy;
    value = context_->slicePolicyValue;
}

Result Downloader::setHashVerifyPolicy(HashVerifyPolicy policy, HashType type, const std::string& hash) {
    if (!jobIdle())
        return ALREADY_DOWNLOADING;
    context_->hashVerifyPolicy = policy;
    context_->hashType = type;
    // The hash is stored as given; its form is not checked here.
    context_->hashValue = hash;
    return SUCCESSED;
}

void Downloader::hashVerifyPolicy(HashVerifyPolicy& policy, HashType& type, std::string& hash) const {
    policy = context_->hashVerifyPolicy;
    type = context_->hashType;
    hash = context_->hashValue;
}

Result Downloader::setCAPath(const std::string& caPath) {
    context_->caPath = caPath;
    return SUCCESSED;
}

Result Downloader::setConnectionPool(std::shared_ptr<ConnectionPool> pool) {
    if (!jobIdle())
        return ALREADY_DOWNLOADING;
    context_->connectionPool = std::move(pool);
    return SUCCESSED;
}

Result Downloader::setDohUrlList(std::vector<std::string> urls) {
    // An empty list is ignored and the previous one stays.
    if (!urls.empty())
        context_->dohUrlList = std::move(urls);
    return SUCCESSED;
}

Result Downloader::setStopEvent(Event* stopEvent) {
    // Stored as a plain pointer that nothing here deletes, so it must outlive the jobs that read
    // it.
    context_->stopEvent = stopEvent;
    return SUCCESSED;
}

Event* Downloader::stopEvent() const {
    return context_->stopEvent;
}

Result Downloader::setRedirectedUrlCheckEnabled(bool enabled) {
    context_->redirectedUrlCheckEnabled = enabled;
    return SUCCESSED;
}

bool Downloader::redirectedUrlCheckEnabled() const {
    return context_->redirectedUrlCheckEnabled;
}

Result Downloader::setContentMd5Enabled(bool enabled) {
    context_->contentMd5Enabled = enabled;
    return SUCCESSED;
}

bool Downloader::contentMd5Enabled() const {
    return context_->contentMd5Enabled;
}

Result Downloader::setExpectedFileSize(int64_t bytes) {
    // 0 or below is stored as -1, unknown, leaving the size to the file-information request.
    context_->expectedFileSize = bytes > 0 ? bytes : -1;
    return SUCCESSED;
}

int64_t Downloader::expectedFileSize() const {
    return context_->expectedFileSize;
}

void Downloader::setVerboseOutput(std::function<void(const std::string&)> sink) {
    context_->verboseOutput = std::move(sink);
}

void Downloader::setErrorOutput(std::function<void(const std::string&)> sink) {
    context_->errorOutput = std::move(sink);
}

} // namespace DOWNLOADER
