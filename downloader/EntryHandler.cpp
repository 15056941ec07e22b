/*
 * Runs one download job for the Downloader facade. start hands the job to a shared thread or
 * leaves it for the caller, and run takes the unsized or the sliced path, then releases transfers
 * and calls the finish callback before the shared future gets the result. The sliced path first
 * gets the file's size. It either asks for the file at once with an expected size or makes a
 * file-information request with retries. It then loads a resume index or cuts new slices and
 * drives all transfers over one libcurl multi handle in runTransferLoop. Pause, resume and stop
 * come from other threads as flags and the done event, which each loop turn checks. The slice
 * table is shared with the progress and speed monitors and the facade's readers under tableMutex_.
 */
#include "EntryHandler.h"

#include "ConnectionPool.h"
#include "DownloadContext.h"
#include "FileUtils.h"
#include "HashFunctions.h"
#include "JobThreads.h"
#include "Log.h"
#include "ProgressHandler.h"
#include "Slice.h"
#include "SliceManager.h"
#include "SpeedHandler.h"
#include "StringUtils.h"
#include "TlsVerification.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

namespace DOWNLOADER {

namespace {

// A file-information request slower than 30 bytes per second for 10 seconds in a row is aborted by
// libcurl through CURLOPT_LOW_SPEED_LIMIT and CURLOPT_LOW_SPEED_TIME.
constexpr long kInfoLowSpeedLimit = 30;
constexpr long kInfoLowSpeedTime = 10;
// How long waitWhilePaused blocks on the done event per turn, so a resume or a set stop event is
// seen within about 50 ms.
constexpr int kPauseWaitMs = 50;
// Upper bound in ms on each curl_multi_poll wait; pollWaitMs shortens it when monitors or paced
// transfers are due sooner.
constexpr int kPollMs = 1000;
// The resume index is rewritten at most once per 2 s of tick count during a transfer loop.
constexpr uint64_t kIndexIntervalMs = 2000;
// Monitors start 500 ms after scheduleMonitors, and only from inside a loop, so a loop that ends
// sooner creates none.
constexpr int kMonitorDelayMs = 500;

// Leading blanks skipped, digits up to the first other character; false when
// there is no digit or the number does not fit.
bool readDecimal(const std::string& text, int64_t& value) {
    // Example: "  42abc" gives 42 and true. An all-blank text or "abc" gives false and leaves
    // value as it was.
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos || text[i] < '0' || text[i] > '9')
        return false;
    int64_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Checked before multiplying: while number is at most (INT64_MAX - 9) / 10, number * 10 +
        // 9 still fits in int64_t, so no step can overflow.
        if (number > (INT64_MAX - 9) / 10)
            return false;
        number = number * 10 + (text[i] - '0');
    }
    value = number;
    return true;
}

// A cap divided among parts transfers; a small cap never rounds down to 0,
// which would mean no limit at all.
int32_t share(int32_t total, int64_t parts) {
    // -1 marks no limit and passes through unchanged. parts must be positive, and each caller here
    // passes at least 1.
    if (total == -1)
        return -1;
    // Example: a cap of 1000 B/s over 3 transfers gives 333 each, and 2 B/s over 5 transfers gives
    // 1 each rather than 0.
    return static_cast<int32_t>(std::max<int64_t>(1, total / parts));
}

} // namespace

// position is advanced first and then taken modulo the list size, so from position p the call
// returns entry (p + 1) mod size and the list is walked round and round. An empty list leaves
// position unchanged.
std::string nextDohUrl(const std::vector<std::string>& list, int& position) {
    if (list.empty())
        return std::string();
    ++position;
    return list[static_cast<size_t>(position) % list.size()];
}

// jobThread_ starts as the id of no thread. The destructor waits on the result unless the job has
// recorded the destroying thread as its own.
EntryHandler::EntryHandler()
    : context(nullptr), userStop(false), paused(false), pauseArgument(false), state(DOWNLOAD_STATE_IDLE),
      transferFailed_(false), fellBack_(false), monitorsStarted_(false), awaitingAnswer_(false),
      resumedFromIndex_(false), lastFailure_(CURLE_OK), jobThread_(std::thread::id()) {}

EntryHandler::~EntryHandler() {
    // A job left for a caller that never ran it ends here, stopped at once,
    // so that its result is set and its finish callback called.
    if (pendingJob_) {
        userStop = true;
        context->doneEvent.set();
        // Runs on the destroying thread, so the finish callback is called from inside the
        // destructor. The job then records this thread's id in jobThread_, which makes the wait
        // below skip.
        runPendingJob();
    }
    // On the job's own thread (released by its finish callback) there is
    // nothing to wait for: that thread touches nothing of this any more.
    if (result.valid() && jobThread_.load() != std::this_thread::get_id())
        result.wait();
    // The slices' handles are detached from the multi handle when the slice
    // table goes, so the table must go first.
    releaseSliceManager();
    // The multi handle is freed only after releaseSliceManager has detached every slice's handle
    // from it.
    multiHandle.reset();
    speedHandler.reset();
    progressHandler.reset();
    infoRequest.reset();
}

// Resets the flags left by any earlier job before a thread can see them. The context must stay
// alive until the job ends.
std::shared_future<Result> EntryHandler::start(DownloadContext* jobContext) {
    context = jobContext;
    context->doneEvent.unset();
    paused = false;
    userStop = false;
    state = DOWNLOAD_STATE_DOWNLOADING;
    // A lent pool is used as it is; otherwise the job gets a pool of its own, which
    // releaseTransfers drops at the end.
    pool_ = context->connectionPool ? context->connectionPool : std::make_shared<ConnectionPool>();
    // A promise rather than std::async: the future of an async task joins
    // its thread when it goes, which the finish callback's own thread could
    // not survive.
    std::shared_ptr<std::promise<Result>> promise = std::make_shared<std::promise<Result>>();
    result = promise->get_future().share();
    // Cleared from any earlier job, because the destructor compares it with its own thread id to
    // decide whether to wait.
    jobThread_ = std::thread::id();
    // The lambda captures this, so the handler must outlive the job up to the finish callback; the
    // destructor's wait ensures that except on the job's own thread.
    std::function<void()> job = [this, promise] {
        jobThread_ = std::this_thread::get_id();
        Result code = run();
        // Touches only the lambda's own copy of the promise and not this, because the finish
        // callback inside run may already have destroyed the handler.
        promise->set_value(code);
    };
    // Left for runPendingJob: no thread is taken, and the future stays pending until the caller or
    // the destructor runs the job.
    if (context->jobOnCallersThread) {
        pendingJob_ = std::move(job);
        return result;
    }
    bool started = JobThreads::shared().run(std::move(job));
    // A failed hand-over undoes the start. The state goes back to idle and the done event is set,
    // so pause, resume and stop ignore this handler. The future is left invalid, so the destructor
    // does not wait on a promise nobody will set.
    if (!started) {
        state = DOWNLOAD_STATE_IDLE;
        context->doneEvent.set();
        result = std::shared_future<Result>();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "no thread for the download job");
    }
    return result;
}

void EntryHandler::runPendingJob() {
    std::function<void()> job;
    // Swapped out before it runs, so a second call, or the destructor after this one, finds
    // nothing and the job never runs twice.
    job.swap(pendingJob_);
    if (job)
        job();
}

Result EntryHandler::run() {
    // The sliced path serves every slice policy except the unsized one.
    Result code = context->slicePolicy == SLICE_POLICY_UNSIZED ? downloadUnsized() : downloadSlices();
    heldByPause_.clear();
    // Set idle with the done event set before anything is released, so a pause, resume or stop
    // that arrives from now on is ignored.
    state = DOWNLOAD_STATE_IDLE;
    context->doneEvent.set();
    speedHandler.reset();
    progressHandler.reset();
    releaseTransfers();
    // Only now: the monitors walked the slice table until they ended.
    releaseSliceManager();
    // A copy: the callback may release the Downloader, and with it the
    // context and this handler. Nothing of them is touched after it.
    FinishCallback finish = context->finishCallback;
    if (finish)
        finish(code);
    return code;
}

// Copies the table pointer under the lock and works outside it. The table stays published until
// releaseSliceManager takes it.
void EntryHandler::releaseTransfers() {
    std::shared_ptr<SliceManager> manager;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        manager = sliceManager;
    }
    if (manager) {
        for (const std::shared_ptr<Slice>& slice : manager->slices)
            slice->releaseHandle(multiHandle.get());
        // The table drops its own reference to the pool, so the pool's life then follows pool_ and
        // the caller's share alone.
        manager->connectionPool.reset();
    }
    // The multi handle goes back to the pool for the next job's makeMultiHandle. With no pool, the
    // reset below frees it.
    if (pool_ && multiHandle)
        pool_->keepMultiHandle(std::move(multiHandle));
    multiHandle.reset();
    infoRequest.reset();
    pool_.reset();
}

// Prefers a multi handle an earlier job left in the pool, so its connections can be reused, and
// makes a new one only when the pool gives none. Returns false only when curl_multi_init fails as
// well.
bool EntryHandler::makeMultiHandle() {
    if (pool_)
        multiHandle = pool_->takeMultiHandle();
    if (!multiHandle)
        multiHandle.reset(curl_multi_init());
    return static_cast<bool>(multiHandle);
}

// The caller's own stop event; null means none was set.
bool EntryHandler::stopEventSet() const {
    return context->stopEvent != nullptr && context->stopEvent->isSetted();
}

// Either way of stopping counts: the facade's stop, through userStop, or the caller's event.
bool EntryHandler::stopRequested() const {
    return userStop || stopEventSet();
}

// Ignored before any job has started and after the job has ended. Setting the done event wakes a
// paused wait at once, and the transfer loop sees it on its next turn.
void EntryHandler::requestStop() {
    if (context == nullptr || context->doneEvent.isSetted())
        return;
    userStop = true;
    context->doneEvent.set();
    // A file-information request in flight notices the flag in infoProgress.
}

// Only sets flags. The job thread sees paused at its next loop turn, and a pause that comes while
// an at-once attempt awaits its answer waits until the answer is accepted.
void EntryHandler::requestPause(bool argument) {
    if (context == nullptr || context->doneEvent.isSetted())
        return;
    paused = true;
    pauseArgument = argument;
    int32_t expected = DOWNLOAD_STATE_DOWNLOADING;
    // Moves DOWNLOADING to PAUSED only, so a repeated pause leaves the state as it is.
    state.compare_exchange_strong(expected, DOWNLOAD_STATE_PAUSED);
}

// Clearing paused ends waitWhilePaused's wait within kPauseWaitMs. The compare-exchange turns
// PAUSED back into DOWNLOADING and changes no other state.
void EntryHandler::requestResume() {
    if (context == nullptr || context->doneEvent.isSetted())
        return;
    paused = false;
    int32_t expected = DOWNLOAD_STATE_PAUSED;
    state.compare_exchange_strong(expected, DOWNLOAD_STATE_DOWNLOADING);
}

// Holds the table lock throughout, so the table cannot be released while caps are written. Only
// started, unfinished transfers share the cap.
void EntryHandler::applySpeedCap(int32_t speed) {
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (!sliceManager)
        return;
    std::vector<std::shared_ptr<Slice>> running;
    for (const std::shared_ptr<Slice>& slice : sliceManager->sliceTable()) {
        if (slice->state == SLICE_STARTED && !slice->isCompleted())
            running.push_back(slice);
    }
    if (running.empty())
        return;
    int64_t n = static_cast<int64_t>(running.size());
    // The remainder goes to every transfer, not to one. Example: 1000 B/s over 3 transfers gives
    // 333 + 1 = 334 each. A negative cap such as -1 gives -1 here and is stored as 0.
    int64_t cap = speed / n + speed % n;
    for (const std::shared_ptr<Slice>& slice : running)
        slice->speedCap = static_cast<double>(cap < 0 ? 0 : cap);
}

// Gives -1 before a table is published and after it is released. With a known size it gives that
// size, and otherwise the sum of the slices' content lengths.
int64_t EntryHandler::originFileSize() {
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (!sliceManager)
        return -1;
    if (sliceManager->fileSize > 0)
        return sliceManager->fileSize;
    int64_t total = 0;
    for (const std::shared_ptr<Slice>& slice : sliceManager->sliceTable())
        total += slice->contentLength;
    return total;
}

// Makes the table visible to the facade's readers and the monitors; publishing and reading both go
// through tableMutex_.
void EntryHandler::publishSliceManager(const std::shared_ptr<SliceManager>& manager) {
    std::lock_guard<std::mutex> lock(tableMutex_);
    sliceManager = manager;
}

void EntryHandler::releaseSliceManager() {
    std::shared_ptr<SliceManager> manager;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        // Swapped out under the lock, so any later reader sees no table, while the files are
        // released outside the lock. A second call finds nothing to release.
        manager.swap(sliceManager);
    }
    if (manager)
        manager->releaseFiles();
}

// Returns the full count, because libcurl aborts the transfer when a write callback returns any
// other number.
size_t EntryHandler::discardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

size_t EntryHandler::headerCallback(char* data, size_t size, size_t count, void* user) {
    FileInfo* info = static_cast<FileInfo*>(user);
    size_t total = size * count;
    // Returning anything other than total makes libcurl abort the transfer, which is what happens
    // when no FileInfo was passed.
    if (info == nullptr)
        return static_cast<size_t>(-1);
    try {
        std::string line(data, total);
        // Each answer of a redirect chain starts with its status line; only
        // the last answer describes the file.
        if (line.compare(0, 5, "HTTP/") == 0) {
            *info = FileInfo();
            return total;
        }
        size_t colon = line.find(": ");
        if (colon == std::string::npos)
            return total;
        // Header names are compared in lower case, so "Content-Length" and "content-length" both
        // match.
        std::string name = toLowerAscii(line.substr(0, colon));
        std::string value = line.substr(colon + 2);
        // Drops the last two characters, the CR LF that ends a header line. Example:
        // "Content-Length: 1048576\r\n" gives the name content-length and the value 1048576.
        value.resize(value.size() >= 2 ? value.size() - 2 : 0);
        if (name == "content-length") {
            // A value that is not a number leaves fileSize at what FileInfo() gave it on the last
            // status line.
            int64_t length = -1;
            if (readDecimal(value, length))
                info->fileSize = length;
        } else if (name == "content-md5") {
            info->contentMd5 = value;
        } else if (name == "accept-ranges") {
            // Only an explicit none turns ranges off; a missing header keeps FileInfo's default.
            if (toLowerAscii(value) == "none")
                info->acceptRanges = false;
        }
    } catch (...) {
        // No exception may cross libcurl's frames.
    }
    return total;
}

int EntryHandler::infoProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const EntryHandler* handler = static_cast<const EntryHandler*>(user);
    // A non-zero return makes libcurl abort the request. noteFailedInfoAttempt then sees that a
    // stop is still requested and makes no further attempt.
    return handler->stopRequested() ? 1 : 0;
}

// The easy handle is kept in infoRequest across attempts and reset each time, so options from an
// earlier attempt, such as an old DoH server, do not carry over.
CURLcode EntryHandler::fetchFileInfo(const std::string& url, FileInfo& info) {
    if (!infoRequest)
        infoRequest.reset(curl_easy_init());
    CURL* handle = infoRequest.get();
    if (handle == nullptr)
        return CURLE_BAD_FUNCTION_ARGUMENT;
    curl_easy_reset(handle);
    // Cleared before the request, so a failed attempt leaves no fields from the one before it.
    info = FileInfo();
    // The download that follows goes over the connection this request opens.
    if (pool_)
        pool_->join(handle);

    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Headers only; headerCallback collects their values into info.
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    // Redirects are followed. headerCallback starts info over at each status line, and the
    // effective URL read below records where the chain ended.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(context->networkConnectionTimeout));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    CURLcode code = applyTlsVerification(handle, url, context->caPath, context->errorOutput);
    if (code != CURLE_OK)
        return code;
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kInfoLowSpeedLimit);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kInfoLowSpeedTime);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &EntryHandler::discardBody);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &EntryHandler::headerCallback);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &info);
    // A stop ends a request in flight: libcurl asks this between its reads.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &EntryHandler::infoProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    if (!context->currentDohUrl.empty()) {
        writeLog(context->errorOutput, "[downloader] use doh domain: %s", context->currentDohUrl.c_str());
        // With the DNS cache off, each lookup goes to the chosen DoH server instead of reusing a
        // cached result.
        curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(handle, CURLOPT_DOH_URL, context->currentDohUrl.c_str());
    }

    code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        writeLog(context->errorOutput, "[downloader] curl_easy_perform failed, CURLcode: %ld.",
                 static_cast<long>(code));
        return code;
    }
    char* effective = nullptr;
    // This effective URL is what resumeOrCut builds the SliceManager with.
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
        info.redirectUrl = effective;
    long status = 0;
    code = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        writeLog(context->errorOutput, "[downloader] Get CURLINFO_RESPONSE_CODE failed, CURLcode: %ld.",
                 static_cast<long>(code));
        return code;
    }
    // Only an HTTP 200 describes the file (350 is an FTP server's answer).
    if (status == 200)
        return CURLE_OK;
    writeLog(context->errorOutput, "[downloader] HTTP response code error, code: %ld.", status);
    // Any other status, for example 404, is reported as CURLE_RECV_ERROR, so it counts toward the
    // retries like a network failure.
    return CURLE_RECV_ERROR;
}

// Always makes one attempt and then more while noteFailedInfoAttempt allows. The count continues
// from tries, which a failed at-once attempt may already have raised.
Result EntryHandler::fetchWithRetries(FileInfo& info, InfoAttempts& tries) {
    CURLcode code;
    do {
        code = fetchFileInfo(context->url, info);
        if (code == CURLE_OK)
            return SUCCESSED;
    } while (noteFailedInfoAttempt(code, tries));
    writeLog(context->errorOutput, "[downloader] Fetch file size failed.");
    return FETCH_FILE_INFO_FAILED;
}

// Counts every failed attempt, whatever its kind. A host that did not resolve also switches to the
// next DoH server for the next attempt, when a list was given.
bool EntryHandler::noteFailedInfoAttempt(CURLcode code, InfoAttempts& tries) {
    ++tries.attempt;
    writeLog(context->errorOutput,
             "[downloader][%d] Fetching file size failed, url: %s, code: %ld, doh_url: %s", tries.attempt,
             context->url.c_str(), static_cast<long>(code), context->currentDohUrl.c_str());
    if (code == CURLE_COULDNT_RESOLVE_HOST && !context->dohUrlList.empty())
        context->currentDohUrl = nextDohUrl(context->dohUrlList, tries.dohPosition);
    // A stopped job asks no more.
    if (stopRequested())
        return false;
    // Example with 2 retries: the failure counted as 1 allows a second try, and the failure
    // counted as 3 exceeds 2 and ends the retries.
    return tries.attempt <= context->fetchFileInfoRetryTimes;
}

// Applies only when a hash is given and the policy is one of the two verifying ones, both of which
// check here.
Result EntryHandler::checkEmptyAgainstHash() {
    if (context->hashValue.empty() || (context->hashVerifyPolicy != HASH_VERIFY_ALWAYS &&
                                       context->hashVerifyPolicy != HASH_VERIFY_IF_NO_SIZE))
        return SUCCESSED;
    std::string digest;
    // The expected hash is compared with the digest of zero bytes for the chosen hash type.
    if (hashOfNothing(context->hashType, digest) != SUCCESSED) {
        writeLog(context->errorOutput, "[downloader] Calculate temp file hash failed.");
        return CALCULATE_HASH_FAILED;
    }
    if (digest == toLowerAscii(context->hashValue))
        return SUCCESSED;
    writeLog(context->errorOutput, "[downloader] hash verify not pass. temp file hash: %s, dst file hash: %s",
             digest.c_str(), context->hashValue.c_str());
    return HASH_VERIFY_NOT_PASS;
}

Result EntryHandler::createEmptyTarget() {
    writeLog(context->errorOutput, "[downloader] File size is 0.");
    // An empty answer where the caller expects the hash of some content is
    // a broken answer: the target stays as it is.
    Result check = checkEmptyAgainstHash();
    if (check != SUCCESSED)
        return check;
    // The target is created directly at size 0, with no temporary file or index.
    return createSizedFile(context->targetFilePath, 0) ? SUCCESSED : CREATE_TARGET_FILE_FAILED;
}

// Only sets the due time. The loops call startMonitorsWhenDue on each turn, and pollWaitMs keeps
// the poll from sleeping past the due time.
void EntryHandler::scheduleMonitors() {
    monitorsStarted_ = false;
    monitorsDue_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMonitorDelayMs);
}

// Held back while awaitingAnswer_ is set, so an at-once attempt that is abandoned never had
// monitors on its table.
void EntryHandler::startMonitorsWhenDue() {
    if (monitorsStarted_ || awaitingAnswer_ || std::chrono::steady_clock::now() < monitorsDue_)
        return;
    monitorsStarted_ = true;
    startMonitors(0);
}

// Each monitor is made only when its callback is set, and it gets the table as it stands at that
// moment.
void EntryHandler::startMonitors(int firstWaitMs) {
    std::shared_ptr<SliceManager> manager;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        manager = sliceManager;
    }
    if (context->progressCallback)
        progressHandler = std::make_shared<ProgressHandler>(context, manager, firstWaitMs);
    if (context->speedCallback)
        speedHandler = std::make_shared<SpeedHandler>(context, manager, firstWaitMs);
}

void EntryHandler::waitWhilePaused() {
    if (!paused)
        return;
    std::shared_ptr<SliceManager> manager;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        manager = sliceManager;
    }
    if (manager) {
        // Speeds are zeroed so the reported speed drops to 0 while nothing moves.
        for (const std::shared_ptr<Slice>& slice : manager->slices)
            slice->speed = 0;
        // Started transfers are noted. If one of them fails during or after the pause,
        // handleFinishedTransfers restarts it instead of failing the job.
        noteTransfersHeldByPause(*manager);
    }
    // libcurl is not driven meanwhile, so the connections stall.
    while (!context->doneEvent.wait(kPauseWaitMs) && !stopEventSet() && paused)
        startMonitorsWhenDue();
}

// Each slice decides whether its resume time has come, and pollWaitMs makes the loop wake by then.
void EntryHandler::resumePacedTransfers(SliceManager& manager) {
    auto now = std::chrono::steady_clock::now();
    for (const std::shared_ptr<Slice>& slice : manager.slices)
        slice->resumeIfDue(now);
}

// Takes the smallest of 1000 ms, the time until the monitors are due and each slice's non-negative
// msUntilResume. Example: monitors due in 120 ms and a slice resuming in 40 ms give 40.
int EntryHandler::pollWaitMs(const SliceManager& manager) const {
    auto now = std::chrono::steady_clock::now();
    int64_t waitMs = kPollMs;
    if (!monitorsStarted_ && !awaitingAnswer_) {
        // The +1 makes sure the due time has passed after the wait, since the difference is cut
        // down to whole milliseconds. A due time already past gives 0.
        int64_t due = std::chrono::duration_cast<std::chrono::milliseconds>(monitorsDue_ - now).count() + 1;
        waitMs = std::max<int64_t>(0, std::min(waitMs, due));
    }
    for (const std::shared_ptr<Slice>& slice : manager.slices) {
        int64_t due = slice->msUntilResume(now);
        if (due >= 0 && due < waitMs)
            waitMs = due;
    }
    return static_cast<int>(waitMs);
}

// Calls again while libcurl asks to be called at once, and leaves the number of running transfers
// in running.
void EntryHandler::driveMulti(int& running) {
    CURLMcode code;
    do {
        code = curl_multi_perform(multiHandle.get(), &running);
    } while (code == CURLM_CALL_MULTI_PERFORM);
}

// Makes one perform call and, with transfers still running, waits on their sockets for at most
// pollWaitMs. It returns false on any multi error, and both loops take that as the end.
bool EntryHandler::performAndPoll(const SliceManager& manager, int& running) {
    CURLMcode code = curl_multi_perform(multiHandle.get(), &running);
    if (code == CURLM_OK && running > 0)
        code = curl_multi_poll(multiHandle.get(), nullptr, 0, pollWaitMs(manager), nullptr);
    if (code == CURLM_OK)
        return true;
    writeLog(context->errorOutput, "[downloader] curl multi failed: %d, %s.", static_cast<int>(code),
             curl_multi_strerror(code));
    return false;
}

// Reads every message before any is acted on. A message whose handle matches no slice gives a null
// slice.
std::vector<EntryHandler::FinishedTransfer> EntryHandler::readFinishedTransfers(const SliceManager& manager) {
    std::vector<FinishedTransfer> finished;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multiHandle.get(), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURLcode code = message->data.result;
        if (code != CURLE_OK)
            writeLog(context->errorOutput, "[downloader] entry handler curl code = %d, %s\n",
                     static_cast<int>(code), curl_easy_strerror(code));
        // Starts with a null slice; a slice is filled in only when its handle matches the message.
        FinishedTransfer done{nullptr, code};
        for (const std::shared_ptr<Slice>& slice : manager.slices) {
            if (slice->handle.get() == message->easy_handle) {
                // A finished transfer receives nothing more; its last speed
                // must not stay in the reported total.
                slice->speed = 0;
                done.slice = slice;
            }
        }
        finished.push_back(done);
    }
    return finished;
}

// Each slice is noted at most once, however many pauses come, and only a started, unfinished slice
// that has a handle.
void EntryHandler::noteTransfersHeldByPause(const SliceManager& manager) {
    for (const std::shared_ptr<Slice>& slice : manager.slices) {
        if (slice->state != SLICE_STARTED || !slice->handle || slice->isCompleted())
            continue;
        if (std::find(heldByPause_.begin(), heldByPause_.end(), slice) == heldByPause_.end())
            heldByPause_.push_back(slice);
    }
}

// Returns true only for a noted slice, which is then forgotten.
bool EntryHandler::forgetHeldByPause(const std::shared_ptr<Slice>& slice) {
    auto found = std::find(heldByPause_.begin(), heldByPause_.end(), slice);
    if (found == heldByPause_.end() || !slice)
        return false;
    heldByPause_.erase(found);
    return true;
}

bool EntryHandler::restartDroppedTransfer(Slice& slice, int& running) {
    int64_t n = static_cast<int64_t>(running) + 1;
    // The cache and cap are split as if one more transfer joined those running. Example: with 2
    // running and a cache of 3,000,000 bytes, this one gets 1,000,000.
    Result code = slice.start(multiHandle.get(), context->diskCacheSize / n,
                              share(context->maxDownloadSpeed, n), context->caPath);
    if (code != SUCCESSED) {
        writeLog(context->errorOutput, "[downloader] Start slice downloading failed: %s.",
                 GetResultString(code));
        return false;
    }
    writeLog(context->errorOutput,
             "[downloader] Slice[%d] was dropped while paused; it goes on from byte %lld.", slice.index,
             static_cast<long long>(slice.begin + slice.capacity));
    driveMulti(running);
    return true;
}

// Called at most once per job, because fellBack_ blocks a second fallback. The held list is
// cleared since the old transfers are gone.
void EntryHandler::fallBackToOneConnection(SliceManager& manager, int& running) {
    // One transfer then runs alone, so it gets the whole cache and cap.
    fellBack_ = true;
    heldByPause_.clear();
    writeLog(context->errorOutput,
             "[downloader] The server ignores ranges; the file is fetched again on one connection.");
    Result code = manager.startOverAsOneSlice(multiHandle.get());
    std::shared_ptr<Slice> slice = code == SUCCESSED ? manager.takeSlice(false, nullptr) : nullptr;
    if (slice) {
        code = slice->start(multiHandle.get(), context->diskCacheSize, context->maxDownloadSpeed,
                            context->caPath);
        if (code != SUCCESSED)
            writeLog(context->errorOutput, "[downloader] Start slice downloading failed: %s.",
                     GetResultString(code));
    }
    if (!slice || code != SUCCESSED)
        transferFailed_ = true;
    driveMulti(running);
}

// Handles each failed transfer in order. A range-ignoring answer falls back to one connection
// once, a transfer dropped during a pause is restarted, and any other failure marks the job failed
// while the other transfers go on.
void EntryHandler::handleFinishedTransfers(SliceManager& manager, int& running) {
    for (const FinishedTransfer& done : readFinishedTransfers(manager)) {
        // Called for successes too, so the held list keeps only transfers that can still fail.
        bool held = forgetHeldByPause(done.slice);
        if (done.code == CURLE_OK)
            continue;
        lastFailure_ = done.code;
        if (done.slice && done.slice->rangeIgnored() && !fellBack_) {
            // The other transfers of the table go too; their messages no
            // longer matter.
            fallBackToOneConnection(manager, running);
            return;
        }
        // A restart that fails marks the job failed like any other failure.
        if (held && restartDroppedTransfer(*done.slice, running))
            continue;
        transferFailed_ = true;
    }
}

// A job of known size keeps its temporary files after a failure. One of unknown size, fileSize -1,
// loses them.
void EntryHandler::discardUnresumable(SliceManager& manager, Result code) {
    if (code == SUCCESSED || manager.fileSize != -1)
        return;
    writeLog(context->verboseOutput, "[downloader] Removing the files of a download of unknown size.");
    manager.discardFiles();
}

Result EntryHandler::finishDownload(const std::shared_ptr<SliceManager>& manager) {
    Result code = manager->finish(true);
    // A whole file with the wrong hash would fail the same way at every
    // later attempt; the next one starts clean instead.
    if (code == HASH_VERIFY_NOT_PASS)
        manager->discardFiles();
    return code;
}

// Works in order: the at-once attempt when allowed, then the file-information request, resume or
// cut, the on-disk check, the first transfers, the loop and the end. An at-once attempt that gives
// nullopt hands over to the usual way with the same attempt count.
Result EntryHandler::downloadSlices() {
    InfoAttempts tries;
    // The answer's Content-MD5 comes only with the file-information request.
    if (context->expectedFileSize > 0 && !context->contentMd5Enabled) {
        if (std::optional<Result> ended = downloadAtOnce(tries))
            return *ended;
    }
    FileInfo info;
    if (std::optional<Result> ended = endBeforeSlicing(info, tries))
        return *ended;
    logSizedJob(info);
    std::shared_ptr<SliceManager> manager;
    Result code = resumeOrCut(info, manager);
    if (code != SUCCESSED)
        return code;
    if (std::optional<Result> ended = endIfAlreadyOnDisk(*manager))
        return *ended;
    code = startFirstTransfers(*manager);
    if (code != SUCCESSED)
        return code;
    scheduleMonitors();
    bool interrupted = runTransferLoop(*manager);
    return endSizedJob(manager, interrupted);
}

std::optional<Result> EntryHandler::downloadAtOnce(InfoAttempts& tries) {
    FileInfo info;
    // The caller's expected size is used as the file size and the given URL as the effective one.
    info.fileSize = context->expectedFileSize;
    // What the request would give for an address that does not redirect, so
    // that the resume index serves a later job of either way.
    info.redirectUrl = context->url;
    logSizedJob(info);
    // While awaitingAnswer_ is set, the loop neither waits in a pause nor starts monitors, until a
    // slice's answer is accepted.
    awaitingAnswer_ = true;
    std::shared_ptr<SliceManager> manager;
    if (resumeOrCut(info, manager) != SUCCESSED) {
        // The usual way reports what the server and the disk say, in its order.
        awaitingAnswer_ = false;
        return std::nullopt;
    }
    // A finished file already on disk ends the job without any network request.
    if (std::optional<Result> ended = endIfAlreadyOnDisk(*manager)) {
        awaitingAnswer_ = false;
        return ended;
    }
    // A failed start throws the attempt away and lets the usual way run.
    if (startFirstTransfers(*manager) != SUCCESSED) {
        abandonAttemptAtOnce(manager);
        return std::nullopt;
    }
    scheduleMonitors();
    bool interrupted = runTransferLoop(*manager);
    // If no slice accepted its answer, the server described something other than the expected
    // file, or answered nothing.
    noteAnswer(*manager);
    if (awaitingAnswer_)
        return endWithoutAnswer(manager, tries);
    return endSizedJob(manager, interrupted);
}

void EntryHandler::noteAnswer(const SliceManager& manager) {
    if (!awaitingAnswer_)
        return;
    for (const std::shared_ptr<Slice>& slice : manager.slices) {
        if (slice->answerAccepted())
            awaitingAnswer_ = false;
    }
}

// The last non-zero answer status among the slices decides what happens next.
std::optional<Result> EntryHandler::endWithoutAnswer(const std::shared_ptr<SliceManager>& manager,
                                                     InfoAttempts& tries) {
    long status = 0;
    for (const std::shared_ptr<Slice>& slice : manager->slices) {
        if (slice->answerStatus() != 0)
            status = slice->answerStatus();
    }
    // Read before abandonAttemptAtOnce clears lastFailure_.
    CURLcode code = lastFailure_;
    abandonAttemptAtOnce(manager);
    if (stopRequested()) {
        writeLog(context->errorOutput, "[downloader] user stop is setted.");
        return CANCELED;
    }
    // A file of another size: the file-information request measures it and
    // the job goes on from there, as it would have without this attempt.
    if (status == 200 || status == 206)
        return std::nullopt;
    // Any other status becomes CURLE_RECV_ERROR, like a non-200 reply to the request. With no
    // status and no failure code, the attempt still counts as failed.
    if (status != 0) {
        writeLog(context->errorOutput, "[downloader] HTTP response code error, code: %ld.", status);
        code = CURLE_RECV_ERROR;
    } else if (code == CURLE_OK) {
        code = CURLE_RECV_ERROR;
    }
    // True means another attempt is allowed; downloadSlices makes it through the file-information
    // request.
    if (noteFailedInfoAttempt(code, tries))
        return std::nullopt;
    if (stopRequested()) {
        writeLog(context->errorOutput, "[downloader] user stop is setted.");
        return CANCELED;
    }
    writeLog(context->errorOutput, "[downloader] Fetch file size failed.");
    return FETCH_FILE_INFO_FAILED;
}

// Returns the handler to its state before the attempt. Handles are detached, the multi handle is
// dropped instead of pooled, the failure marks are cleared and the table is taken back.
void EntryHandler::abandonAttemptAtOnce(const std::shared_ptr<SliceManager>& manager) {
    awaitingAnswer_ = false;
    for (const std::shared_ptr<Slice>& slice : manager->slices)
        slice->releaseHandle(multiHandle.get());
    multiHandle.reset();
    heldByPause_.clear();
    transferFailed_ = false;
    fellBack_ = false;
    lastFailure_ = CURLE_OK;
    // Files cut for this attempt are removed, while files loaded from an index stay for the usual
    // way to resume.
    if (!resumedFromIndex_)
        manager->discardFiles();
    releaseSliceManager();
}

// A failed request reports CANCELED when a stop is requested, since a stop also ends the retries
// early.
std::optional<Result> EntryHandler::endBeforeSlicing(FileInfo& info, InfoAttempts& tries) {
    if (fetchWithRetries(info, tries) != SUCCESSED) {
        if (stopRequested()) {
            writeLog(context->errorOutput, "[downloader] user stop is setted.");
            return CANCELED;
        }
        return FETCH_FILE_INFO_FAILED;
    }
    // Settled before the stop flag is looked at.
    if (info.fileSize == 0)
        return createEmptyTarget();
    if (stopRequested()) {
        writeLog(context->errorOutput, "[downloader] user stop is setted.");
        return CANCELED;
    }
    return std::nullopt;
}

// Shared by the at-once attempt and the usual way, so both log the same lines.
void EntryHandler::logSizedJob(const FileInfo& info) {
    writeLog(context->verboseOutput, "[downloader] URL: %s.", context->url.c_str());
    writeLog(context->verboseOutput, "[downloader] Content MD5: %s.", info.contentMd5.c_str());
    writeLog(context->verboseOutput, "[downloader] Redirect URL: %s.", info.redirectUrl.c_str());
    writeLog(context->verboseOutput, "[downloader] Thread number: %d.", context->threadNum);
    writeLog(context->verboseOutput, "[downloader] Disk Cache Size: %ld.",
             static_cast<long>(context->diskCacheSize));
    writeLog(context->verboseOutput, "[downloader] Target file path: %s.", context->targetFilePath.c_str());
}

Result EntryHandler::resumeOrCut(const FileInfo& info, std::shared_ptr<SliceManager>& manager) {
    manager = std::make_shared<SliceManager>(context, info.redirectUrl);
    manager->connectionPool = pool_;
    // Set first and cleared only when new slices are cut, so it tells abandonAttemptAtOnce whose
    // files to keep.
    resumedFromIndex_ = true;
    // An index describes ranges, which a server that refuses them cannot serve.
    if (!info.acceptRanges || manager->loadIndex(info.fileSize, info.contentMd5) != SUCCESSED) {
        resumedFromIndex_ = false;
        manager->fileSize = info.fileSize;
        manager->contentMd5 = info.contentMd5;
        Result cut = manager->createSlices(info.acceptRanges);
        if (cut != SUCCESSED) {
            // The table of a failed cut is never published.
            discardUnresumable(*manager, cut);
            return cut;
        }
    }
    publishSliceManager(manager);
    return SUCCESSED;
}

std::optional<Result> EntryHandler::endIfAlreadyOnDisk(SliceManager& manager) {
    // Without a size nothing can be known to be on disk already; the check
    // would pass on the empty temporary file.
    if (manager.fileSize == -1)
        return std::nullopt;
    // Checks the table and its files before any transfer. A result that is neither SUCCESSED nor
    // HASH_VERIFY_NOT_PASS, such as a partial file, goes on to download.
    Result onDisk = manager.verify(true);
    if (onDisk == SUCCESSED) {
        writeLog(context->errorOutput, "[downloader] All of slices been downloaded.");
        return manager.finish(false);
    }
    if (onDisk == HASH_VERIFY_NOT_PASS) {
        // Every byte is there but the file is wrong: nothing is left to fetch.
        manager.discardFiles();
        return HASH_VERIFY_NOT_PASS;
    }
    return std::nullopt;
}

Result EntryHandler::startFirstTransfers(SliceManager& manager) {
    if (!makeMultiHandle()) {
        writeLog(context->verboseOutput, "[downloader] curl_multi_init failed.");
        return INIT_CURL_MULTI_FAILED;
    }
    // The transfers that start together share the cache and the cap.
    const int32_t threadNum = context->threadNum;
    const int32_t maxSpeed = context->maxDownloadSpeed;
    int64_t waiting = 0;
    for (const std::shared_ptr<Slice>& slice : manager.slices) {
        if (slice->state == SLICE_IDLE && !slice->isCompleted())
            ++waiting;
    }
    // Example: threadNum 4, 2 idle slices, a cache of 1,000,000 bytes and a cap of 600,000 B/s
    // give 2 together, with 500,000 bytes and 300,000 B/s each. With no idle slice the whole
    // values are used.
    int64_t together = std::min<int64_t>(threadNum, waiting);
    int64_t cache = together >= 1 ? context->diskCacheSize / together : context->diskCacheSize;
    int32_t speed = together >= 1 ? share(maxSpeed, together) : maxSpeed;
    writeLog(context->verboseOutput, "[downloader] Disk cache per slice: %ld.", static_cast<long>(cache));
    writeLog(context->verboseOutput, "[downloader] Max speed per slice: %ld.", static_cast<long>(speed));

    int started = 0;
    // A slice that fails to start is skipped and the next one asked for. The loop ends at
    // threadNum started or when takeSlice gives none.
    while (started < threadNum) {
        std::shared_ptr<Slice> slice = manager.takeSlice(false, nullptr);
        if (!slice)
            break;
        Result code = slice->start(multiHandle.get(), cache, speed, context->caPath);
        if (code != SUCCESSED) {
            writeLog(context->errorOutput, "[downloader] Start slice failed: %s.", GetResultString(code));
            continue;
        }
        ++started;
    }
    // With nothing started, the multi handle is freed instead of pooled, and a job of unknown size
    // loses its files.
    if (started == 0) {
        writeLog(context->errorOutput, "[downloader] No available slice.");
        multiHandle.reset();
        discardUnresumable(manager, UNKNOWN_ERROR);
        return UNKNOWN_ERROR;
    }
    return SUCCESSED;
}

// Returns true when stopped or on a multi error, and false once no transfer runs and the job is
// not paused.
bool EntryHandler::runTransferLoop(SliceManager& manager) {
    uint64_t indexTime = GetTickCount64();
    int running = 0;
    driveMulti(running);
    writeLog(context->verboseOutput, "[downloader] Start downloading.");
    do {
        noteAnswer(manager);
        if (!awaitingAnswer_)
            waitWhilePaused();
        // Checked after the pause wait, so a stop during a pause ends the loop at once.
        if (context->doneEvent.isSetted() || stopEventSet())
            return true;
        startMonitorsWhenDue();
        updateIndexWhenDue(manager, indexTime);
        resumePacedTransfers(manager);
        if (!performAndPoll(manager, running))
            return true;
        // Fewer running than threadNum means some transfer has ended, so the messages are read and
        // the free place is filled.
        if (running < context->threadNum) {
            handleFinishedTransfers(manager, running);
            startNextTransfer(manager, running);
        }
        noteAnswer(manager);
    } while (running > 0 || (paused && !awaitingAnswer_));
    return false;
}

// Called on every loop turn; the index is written only when more than kIndexIntervalMs have passed
// since the last write.
void EntryHandler::updateIndexWhenDue(SliceManager& manager, uint64_t& lastUpdate) {
    uint64_t now = GetTickCount64();
    if (now - lastUpdate > kIndexIntervalMs) {
        lastUpdate = now;
        manager.updateIndex();
    }
}

void EntryHandler::startNextTransfer(SliceManager& manager, int& running) {
    // A transfer started again after a pause may have taken the free place.
    if (running >= context->threadNum)
        return;
    std::shared_ptr<Slice> slice = manager.takeSlice(true, multiHandle.get());
    if (!slice)
        return;
    // Example: with 1 transfer still running, the new one gets half the cache and half the cap.
    int64_t n = static_cast<int64_t>(running) + 1;
    Result code = slice->start(multiHandle.get(), context->diskCacheSize / n,
                               share(context->maxDownloadSpeed, n), context->caPath);
    // With nothing running the loop would end before the new transfer is
    // counted; a failed start gives the loop one more turn instead.
    if (running == 0) {
        if (code != SUCCESSED) {
            running = 1;
            writeLog(context->errorOutput, "[downloader] Start slice downloading failed: %s.",
                     GetResultString(code));
        } else {
            // Counts the new transfer in running, so the loop goes on.
            driveMulti(running);
        }
    }
}

// A stop turns any failure into CANCELED, but a success stands even when a stop came late.
Result EntryHandler::endSizedJob(const std::shared_ptr<SliceManager>& manager, bool interrupted) {
    writeLog(context->verboseOutput, "[downloader] Downloading end.");
    Result code;
    if (manager->fileSize == -1 && (transferFailed_ || interrupted)) {
        // Without a size the final check cannot tell a cut transfer from a
        // whole one; the partial file must not become the target.
        writeLog(context->errorOutput, "[downloader] Transfer of a file of unknown size did not complete.");
        code = SLICE_DOWNLOAD_FAILED;
    } else {
        code = finishDownload(manager);
    }
    // A failed job of unknown size loses its files even when the failure came from a stop.
    discardUnresumable(*manager, code);
    if (code == SUCCESSED)
        writeLog(context->verboseOutput, "[downloader] All success!");
    else if (stopRequested())
        code = CANCELED;
    return code;
}

// Makes one open-ended transfer with the whole cache and cap and no file-information request. With
// no size to check against, only a transfer that libcurl reports done with CURLE_OK counts as a
// whole file.
Result EntryHandler::downloadUnsized() {
    writeLog(context->verboseOutput, "[downloader] URL: %s.", context->url.c_str());
    writeLog(context->verboseOutput, "[downloader] Disk Cache Size: %ld.",
             static_cast<long>(context->diskCacheSize));
    writeLog(context->verboseOutput, "[downloader] Target file path: %s.", context->targetFilePath.c_str());

    std::shared_ptr<SliceManager> manager = std::make_shared<SliceManager>(context, std::string());
    manager->connectionPool = pool_;
    if (!makeMultiHandle()) {
        writeLog(context->errorOutput, "[downloader] curl_multi_init failed.");
        return INIT_CURL_MULTI_FAILED;
    }
    // Read once, so a restart below keeps this cache but takes the cap as it stands at that time.
    const int32_t cache = context->diskCacheSize;
    const int32_t speed = context->maxDownloadSpeed;
    writeLog(context->verboseOutput, "[downloader] Disk cache per slice: %ld.", static_cast<long>(cache));
    writeLog(context->verboseOutput, "[downloader] Max speed per slice: %ld.", static_cast<long>(speed));

    Result code = manager->createSlices(false);
    if (code != SUCCESSED) {
        discardUnresumable(*manager, code);
        return code;
    }
    // Published only once cut: the facade's readers walk the table.
    publishSliceManager(manager);
    std::shared_ptr<Slice> slice = manager->takeSlice(false, nullptr);
    if (!slice) {
        writeLog(context->errorOutput, "[downloader] No available slice.");
        multiHandle.reset();
        discardUnresumable(*manager, UNKNOWN_ERROR);
        return UNKNOWN_ERROR;
    }
    code = slice->start(multiHandle.get(), cache, speed, context->caPath);
    if (code != SUCCESSED) {
        writeLog(context->errorOutput, "[downloader] Start slice failed: %s.", GetResultString(code));
        discardUnresumable(*manager, UNKNOWN_ERROR);
        return UNKNOWN_ERROR;
    }

    scheduleMonitors();
    uint64_t indexTime = GetTickCount64();
    int running = 0;
    driveMulti(running);
    writeLog(context->verboseOutput, "[downloader] Start downloading.");

    Result outcome = SUCCESSED;
    // Only a transfer that ended well makes a whole file: there is no size
    // to check it against.
    bool transferEnded = false;
    // A position of its own, separate from InfoAttempts, that walks the DoH list once from its
    // start instead of round and round.
    size_t dohPosition = 0;
    int lastCode = 0;
    do {
        waitWhilePaused();
        if (context->doneEvent.isSetted() || stopEventSet()) {
            outcome = CANCELED;
            break;
        }
        startMonitorsWhenDue();
        updateIndexWhenDue(*manager, indexTime);
        resumePacedTransfers(*manager);
        if (!performAndPoll(*manager, running))
            break;
        // This path has a single transfer, so its messages are read only once nothing runs.
        if (running > 0)
            continue;
        for (const FinishedTransfer& done : readFinishedTransfers(*manager)) {
            bool held = forgetHeldByPause(done.slice);
            // A transfer dropped during a pause is restarted in place and does not set the
            // outcome.
            if (done.code != CURLE_OK && held && restartDroppedTransfer(*done.slice, running))
                continue;
            lastCode = static_cast<int>(done.code);
            // The last message read decides both the outcome and transferEnded.
            transferEnded = done.code == CURLE_OK;
            if (done.code == CURLE_OK)
                outcome = SUCCESSED;
            else
                outcome =
                    done.code == CURLE_COULDNT_RESOLVE_HOST ? RESOLVE_FAILED_NO_DOH : SLICE_DOWNLOAD_FAILED;
        }
        // Each unresolved host moves to the next DoH server until the list runs out; then
        // RESOLVE_FAILED_NO_DOH stands as the outcome.
        if (lastCode == CURLE_COULDNT_RESOLVE_HOST && dohPosition < context->dohUrlList.size()) {
            context->currentDohUrl = context->dohUrlList[dohPosition++];
            for (const std::shared_ptr<Slice>& again : manager->slices) {
                if (again->state != SLICE_STARTED)
                    continue;
                // The cap as it stands now: the caller may have changed it.
                Result restarted =
                    again->start(multiHandle.get(), cache, context->maxDownloadSpeed, context->caPath);
                // A failed restart keeps the loop going for one more turn. lastCode then still
                // holds the resolve failure, so the next server in the list is tried.
                if (restarted != SUCCESSED) {
                    running = 1;
                    writeLog(context->errorOutput, "[downloader] Start slice downloading failed: %s.",
                             GetResultString(restarted));
                } else {
                    driveMulti(running);
                }
                break;
            }
        }
    } while (running > 0 || paused);

    writeLog(context->verboseOutput, "[downloader] Downloading end.");
    // A loop that ended with no message at all, as after a multi error, must not pass as a
    // success.
    if (outcome == SUCCESSED && !transferEnded)
        outcome = SLICE_DOWNLOAD_FAILED;
    if (outcome != SUCCESSED) {
        discardUnresumable(*manager, outcome);
        return outcome;
    }
    // As in endSizedJob: a failed finish removes the files of a download of unknown size, and a
    // stop turns the failure into CANCELED.
    code = finishDownload(manager);
    discardUnresumable(*manager, code);
    if (code == SUCCESSED)
        writeLog(context->verboseOutput, "[downloader] All success!");
    else if (stopRequested())
        code = CANCELED;
    return code;
}

} // namespace DOWNLOADER
