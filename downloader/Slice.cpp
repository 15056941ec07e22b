/*
 * Fetches one byte range of the download through a libcurl easy handle on a shared multi handle,
 * and stores the bytes at their offsets in the temporary file. start resets the slice, sizes its
 * buffer, sets options and the range, then adds the handle. libcurl then calls headerCallback,
 * which accepts or rejects each answer, and writeCallback, which paces, clips and stores the body
 * through write. capacity counts bytes on disk and buffered counts bytes in memory, both under the
 * slice's mutex. The file, size and context come through the weak pointer to the manager, so most
 * steps fail or do nothing once it is gone.
 */
#include "Slice.h"

#include "ConnectionPool.h"
#include "DownloadContext.h"
#include "Log.h"
#include "SliceManager.h"
#include "StringUtils.h"
#include "TargetFile.h"
#include "TlsVerification.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace DOWNLOADER {

namespace {

// Passed as CURLOPT_LOW_SPEED_LIMIT and CURLOPT_LOW_SPEED_TIME: a transfer slower than 30 bytes
// per second for 30 seconds is aborted.
constexpr long kLowSpeedLimit = 30;
constexpr long kLowSpeedTime = 30;
constexpr long kReceiveBufferSize = 16384;

// The fields stay -1 until they are read.
struct ContentRange {
    int64_t first = -1;
    int64_t last = -1;
    int64_t total = -1; // -1 for "*"
};

// Reads decimal digits at p and advances p past them. Returns false when no digit is there or the
// number would leave int64_t. The bound keeps value * 10 + 9 within INT64_MAX, so a number near
// the limit is refused before it can overflow.
bool readNumber(const char*& p, int64_t& value) {
    if (*p < '0' || *p > '9')
        return false;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value > (INT64_MAX - 9) / 10)
            return false;
        value = value * 10 + (*p - '0');
    }
    return true;
}

void skipBlanks(const char*& p) {
    while (*p == ' ' || *p == '\t')
        ++p;
}

// "bytes first-last/total", total possibly "*".
bool parseContentRange(const std::string& text, ContentRange& range) {
    const char* p = text.c_str();
    skipBlanks(p);
    // Compares the first five characters case-insensitively. strnlen stops at the terminator, so a
    // shorter text yields a shorter string and fails the compare.
    if (toLowerAscii(std::string(p, strnlen(p, 5))) != "bytes")
        return false;
    p += 5;
    skipBlanks(p);
    // Example: "bytes 120-199/1000" gives first 120, last 199 and total 1000. The dash and the
    // slash must follow their numbers directly, with no blanks.
    if (!readNumber(p, range.first) || *p++ != '-' || !readNumber(p, range.last) || *p++ != '/')
        return false;
    if (*p == '*') {
        ++p;
        range.total = -1;
    } else if (!readNumber(p, range.total)) {
        return false;
    }
    skipBlanks(p);
    // Trailing text, a reversed range, or a last byte at or past a known total makes the header
    // invalid.
    return *p == '\0' && range.first <= range.last && (range.total < 0 || range.last < range.total);
}

// libcurl follows a redirect that names its target; its answer is not ours.
bool isFollowedRedirect(long status) {
    // 304 is excluded, so it is judged like any final answer.
    return status >= 300 && status < 400 && status != 304;
}

std::string trimLineEnd(const std::string& text) {
    size_t end = text.size();
    while (end > 0 &&
           (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(0, end);
}

} // namespace

bool answerFitsSlice(long status, const std::string& contentRange, int64_t contentLength, int64_t requestFrom,
                     int64_t lastByte, int64_t fileSize) {
    // The last byte the request expects: the slice's own end, or, for an open-ended slice, the
    // file's last byte when the size is known.
    int64_t wantedLast = lastByte != -1 ? lastByte : (fileSize > 0 ? fileSize - 1 : -1);
    if (status == 200) {
        // Only a request for the whole file may be answered with the whole file.
        return requestFrom == 0 && lastByte == -1 &&
               (fileSize < 0 || contentLength < 0 || contentLength == fileSize);
    }
    if (status != 206)
        return false;
    ContentRange range;
    if (!parseContentRange(contentRange, range) || range.first != requestFrom)
        return false;
    // A 206 whose total contradicts the known size describes another file.
    if (fileSize >= 0 && range.total >= 0 && range.total != fileSize)
        return false;
    // Example: slice 100..199 with 20 bytes on disk asks from 120. "bytes 120-199/1000" fits;
    // "bytes 120-150/1000" does not.
    if (wantedLast != -1)
        return range.last == wantedLast;
    // Open-ended with no known size: the range must reach the stated total, or the total must be
    // "*".
    return range.total < 0 || range.last == range.total - 1;
}

// bytesOnDisk becomes capacity, so a slice loaded from the index resumes after the bytes it
// already has.
Slice::Slice(int32_t index, int64_t begin, int64_t end, int64_t bytesOnDisk,
             std::weak_ptr<SliceManager> manager)
    : index(index), begin(begin), end(end), capacity(bytesOnDisk), speed(0), speedCap(0), bufferSize(0),
      buffered(0), state(SLICE_IDLE), contentLength(0), manager(std::move(manager)) {}

Slice::~Slice() {
    // Before pool_ goes: a handle must leave its pool while the pool exists.
    handle.reset();
}

// Example: begin 100, end -1 and fileSize 1000 give 900. With an unknown size (-1) the length is
// unknown too.
int64_t Slice::lengthFor(int64_t fileSize) const {
    if (end != -1)
        return end - begin + 1;
    return fileSize < 0 ? -1 : fileSize - begin;
}

int64_t Slice::cappedBufferSize(int64_t offered, int64_t sliceLength) const {
    // The buffer never holds more than the bytes still to come: a small
    // file must not cost a whole share of the cache.
    if (sliceLength < 0)
        return offered;
    // Example: offered 1 MB, length 300000, 100000 on disk: the buffer gets 200000 bytes. A
    // finished slice gets 0.
    return std::min(offered, std::max<int64_t>(0, sliceLength - capacity));
}

int64_t Slice::length() const {
    std::shared_ptr<SliceManager> owner = manager.lock();
    if (end != -1)
        return end - begin + 1;
    // Without a manager the file size is unknown, so an open-ended slice reports -1.
    return owner ? lengthFor(owner->fileSize) : -1;
}

bool Slice::isCompleted() const {
    int64_t total = length();
    // An unknown length never counts as complete. Buffered bytes that are not yet flushed already
    // count.
    return total >= 0 && bytesHeld() >= total;
}

int64_t Slice::bytesHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity + buffered;
}

void Slice::cleanupHandle(CURLM* multi) {
    if (handle) {
        if (multi != nullptr)
            curl_multi_remove_handle(multi, handle.get());
        handle.reset();
    }
    // pool_ is released only after the handle, which must leave its pool while the pool still
    // exists.
    pool_.reset();
}

void Slice::releaseHandle(CURLM* multi) {
    cleanupHandle(multi);
}

Result Slice::start(CURLM* multi, int64_t bufferBytes, int32_t maxSpeed, const std::string& caPath) {
    std::shared_ptr<SliceManager> owner = manager.lock();
    // A slice started again keeps what it already received, then begins anew.
    cleanupHandle(multi);
    // The flush must come before resetTransferState: requestFrom_ is derived from capacity, which
    // only then includes the buffered bytes.
    flush();
    releaseBuffer();

    // Set even when a step below fails; failStart then overwrites it with SLICE_START_FAILED.
    state = SLICE_STARTED;
    if (!owner)
        return failStart(INIT_CURL_FAILED);
    const DownloadContext& context = *owner->context;
    allocateBuffer(bufferBytes, owner->fileSize);
    handle.reset(curl_easy_init());
    if (!handle) {
        writeLog(context.errorOutput, "[downloader] curl_easy_init failed.");
        return failStart(INIT_CURL_FAILED);
    }
    resetTransferState();
    pool_ = owner->connectionPool;
    if (pool_)
        pool_->join(handle.get());
    // A redirect target learnt earlier takes the place of the job's URL.
    if (!setTransferOptions(owner->redirectUrl.empty() ? context.url : owner->redirectUrl, context, maxSpeed,
                            caPath))
        return failStart(SET_CURL_OPTION_FAILED);
    if (!setRequestedRange(context))
        return failStart(SET_CURL_OPTION_FAILED);
    CURLMcode added = curl_multi_add_handle(multi, handle.get());
    if (added != CURLM_OK) {
        writeLog(context.errorOutput, "[downloader] curl_multi_add_handle failed: %ld.",
                 static_cast<long>(added));
        return failStart(ADD_CURL_HANDLE_FAILED);
    }
    return SUCCESSED;
}

Result Slice::failStart(Result code) {
    cleanupHandle(nullptr);
    releaseBuffer();
    state = SLICE_START_FAILED;
    return code;
}

void Slice::allocateBuffer(int64_t offered, int64_t fileSize) {
    std::lock_guard<std::mutex> lock(mutex_);
    bufferSize = cappedBufferSize(offered, lengthFor(fileSize));
    // A size that size_t cannot hold, or a failed nothrow allocation, leaves no buffer.
    if (bufferSize > 0 && static_cast<uint64_t>(bufferSize) <= SIZE_MAX)
        buffer_.reset(new (std::nothrow) char[static_cast<size_t>(bufferSize)]);
    // Without a buffer the slice writes straight to the file.
    if (!buffer_)
        bufferSize = 0;
    // A new transfer starts without the previous one's write failure.
    writeFailed_ = false;
}

void Slice::resetTransferState() {
    // Example: begin 1000 with 250 bytes on disk asks from 1250.
    requestFrom_ = begin + capacity;
    answerStatus_ = 0;
    answerRange_.clear();
    answerLength_ = -1;
    answerRedirects_ = false;
    answerAccepted_ = false;
    rangeIgnored_ = false;
    appliedCap_ = 0;
    allowance_ = 0;
    // The pacing budget starts empty at this moment, so the first delivery may be held until the
    // cap has earned it.
    allowanceTime_ = std::chrono::steady_clock::now();
    held_ = false;
}

bool Slice::setTransferOptions(const std::string& url, const DownloadContext& context, int32_t maxSpeed,
                               const std::string& caPath) {
    CURL* easy = handle.get();
    // Verbose output goes to debugCallback, which logs only libcurl's text messages.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Slice::debugCallback);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    if (applyTlsVerification(easy, url, caPath, context.errorOutput) != CURLE_OK)
        return false;
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kLowSpeedTime);
    // Progress reporting must be on for xferInfoCallback to run and record contentLength.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(context.networkConnectionTimeout));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // An empty string lets libcurl offer every encoding it supports and decode the body.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (!context.currentDohUrl.empty()) {
        writeLog(context.errorOutput, "[downloader] use doh domain: %s", context.currentDohUrl.c_str());
        curl_easy_setopt(easy, CURLOPT_DOH_URL, context.currentDohUrl.c_str());
    }
    // Otherwise speedCap keeps its value. Because appliedCap_ was reset to 0, afterWrite then
    // hands that value to libcurl at the first write.
    if (maxSpeed > 0) {
        curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(maxSpeed));
        speedCap = maxSpeed;
        appliedCap_ = maxSpeed;
    }
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Slice::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Slice::xferInfoCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // The answer is checked against the range before any byte is taken.
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Slice::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    // Headers of a proxy CONNECT answer never reach headerCallback, so only the server's answers
    // are judged.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    return true;
}

bool Slice::setRequestedRange(const DownloadContext& context) {
    CURLcode code;
    // An open-ended slice has no last byte to name, so libcurl is told only where to resume.
    if (end == -1) {
        code =
            curl_easy_setopt(handle.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(requestFrom_));
        writeLog(context.verboseOutput, "[downloader] CURLOPT_RESUME_FROM_LARGE: %lld.",
                 static_cast<long long>(requestFrom_));
        if (code != CURLE_OK)
            writeLog(context.errorOutput, "[downloader] CURLOPT_RESUME_FROM_LARGE failed: %ld.",
                     static_cast<long>(code));
        return code == CURLE_OK;
    }
    // Example: end 999 with requestFrom_ 400 gives "400-999". 64 bytes hold two 19-digit numbers
    // and the dash.
    char range[64];
    std::snprintf(range, sizeof(range), "%lld-%lld", static_cast<long long>(requestFrom_),
                  static_cast<long long>(end));
    code = curl_easy_setopt(handle.get(), CURLOPT_RANGE, range);
    writeLog(context.verboseOutput, "[downloader] CURLOPT_RANGE: %s.", range);
    if (code != CURLE_OK)
        writeLog(context.errorOutput, "[downloader] CURLOPT_RANGE failed: %ld(%s).", static_cast<long>(code),
                 curl_easy_strerror(code));
    return code == CURLE_OK;
}

void Slice::abandonTransfer(CURLM* multi) {
    cleanupHandle(multi);
    releaseBuffer();
    // A pacing hold ends with the handle; resumeIfDue and msUntilResume also ignore a slice
    // without a handle.
    held_ = false;
}

int64_t Slice::writeToFile(const void* data, int64_t n) {
    std::shared_ptr<SliceManager> owner = manager.lock();
    std::shared_ptr<TargetFile> file = owner ? owner->targetFile : nullptr;
    if (!file)
        return 0;
    // Bytes land right after those already on disk, and capacity grows only by what was written. A
    // short write sets writeFailed_, so later bytes are not written past the gap.
    int64_t written = file->writeAt(begin + capacity, data, n);
    capacity += written;
    if (written < n)
        writeFailed_ = true;
    return written;
}

bool Slice::write(const void* data, int64_t n) {
    // The mutex keeps capacity and buffered consistent for bytesHeld readers on the monitor
    // threads.
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing to store counts as success.
    if (data == nullptr || n <= 0)
        return true;
    std::shared_ptr<SliceManager> owner = manager.lock();
    if (!owner || !owner->targetFile)
        return false;
    if (writeFailed_)
        return false;
    // Bytes past the slice's last byte belong to another slice or to no file.
    bool clipped = false;
    int64_t total = lengthFor(owner->fileSize);
    // Example: length 100 with 90 held and 20 offered stores 10 bytes and returns false. With 100
    // held, nothing is stored.
    if (total >= 0 && n > total - (capacity + buffered)) {
        n = total - (capacity + buffered);
        clipped = true;
        if (n <= 0)
            return false;
    }
    const char* bytes = static_cast<const char*>(data);
    // Unbuffered: success only when every byte reached the file and none was clipped.
    if (!buffer_ || bufferSize <= 0)
        return writeToFile(bytes, n) == n && !clipped;
    // The bytes fit in the free part of the buffer, so they are copied with no disk access.
    if (bufferSize - buffered >= n) {
        std::memcpy(buffer_.get() + buffered, bytes, static_cast<size_t>(n));
        buffered += n;
        return !clipped;
    }
    // Otherwise the buffer is written out first, to keep bytes in file order. buffered is cleared
    // before the write, since writeToFile advances capacity by what it writes.
    int64_t pending = buffered;
    buffered = 0;
    if (writeToFile(buffer_.get(), pending) < pending)
        return false;
    // A chunk larger than the whole buffer is written straight to the file after the flushed
    // bytes.
    if (n > bufferSize) {
        int64_t written = writeToFile(bytes, n);
        if (written < n) {
            writeLog(owner->context->verboseOutput,
                     "[downloader] Warning: only write a part of buffer to file: %lld/%lld.",
                     static_cast<long long>(written), static_cast<long long>(n));
            return false;
        }
        return !clipped;
    }
    // Otherwise the new bytes start a fresh buffer.
    std::memcpy(buffer_.get(), bytes, static_cast<size_t>(n));
    buffered = n;
    return !clipped;
}

bool Slice::flushLocked() {
    // Runs with mutex_ held, so readers of bytesHeld never see these bytes missing from both
    // counters.
    int64_t pending = buffered.exchange(0);
    if (pending <= 0)
        return true;
    std::shared_ptr<SliceManager> owner = manager.lock();
    if (!owner)
        return false;
    int64_t written = writeToFile(buffer_.get(), pending);
    if (written < pending) {
        writeLog(owner->context->errorOutput, "[downloader] Slice[%d] flush to disk failed: %lld/%lld", index,
                 static_cast<long long>(written), static_cast<long long>(pending));
        writeFailed_ = true;
        return false;
    }
    return true;
}

bool Slice::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a buffer, every byte already went straight to the file.
    if (!buffer_)
        return true;
    return flushLocked();
}

void Slice::releaseBuffer() {
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.reset();
    bufferSize = 0;
    buffered = 0;
}

bool Slice::onHeaderLine(const std::string& line) {
    // The status is the number after the first space, or 0 when there is none. The previous
    // answer's headers are forgotten.
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new answer begins (after a redirect or an interim answer).
        size_t space = line.find(' ');
        answerStatus_ = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        answerRange_.clear();
        answerLength_ = -1;
        answerRedirects_ = false;
        answerAccepted_ = false;
        return true;
    }
    // The blank line ends an answer's headers. The decision is taken here, before libcurl delivers
    // any of its body.
    if (line == "\r\n" || line == "\n") {
        // An interim 1xx answer is followed by the real one.
        if (answerStatus_ >= 100 && answerStatus_ < 200)
            return true;
        if (isFollowedRedirect(answerStatus_) && answerRedirects_)
            return true;
        std::shared_ptr<SliceManager> owner = manager.lock();
        int64_t fileSize = owner ? owner->fileSize : -1;
        answerAccepted_ =
            answerFitsSlice(answerStatus_, answerRange_, answerLength_, requestFrom_, end, fileSize);
        if (!answerAccepted_ && owner) {
            writeLog(owner->context->errorOutput,
                     "[downloader] Slice[%d] answer does not fit its range: HTTP %ld, Content-Range: %s.",
                     index, answerStatus_, answerRange_.c_str());
            // rangeIgnored_ records that the answer would have fit a request for the whole file
            // from byte 0, though this request asked for a part.
            rangeIgnored_ = (requestFrom_ > 0 || end != -1) &&
                            answerFitsSlice(answerStatus_, answerRange_, answerLength_, 0, -1, fileSize);
            if (sentWholeFileAgain(fileSize))
                startOverNextTime(*owner->context);
        }
        // False makes headerCallback return a short count, which aborts the transfer.
        return answerAccepted_;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return true;
    // Header names compare case-insensitively. The value loses blanks at both ends and the line
    // break.
    std::string name = toLowerAscii(line.substr(0, colon));
    std::string value = trimLineEnd(line.substr(colon + 1));
    size_t first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? std::string() : value.substr(first);
    if (name == "content-range") {
        answerRange_ = value;
    } else if (name == "content-length") {
        const char* p = value.c_str();
        int64_t length = -1;
        // A Content-Length that is not a plain decimal number counts as absent (-1).
        answerLength_ = readNumber(p, length) && *p == '\0' ? length : -1;
    } else if (name == "location") {
        // Only a non-empty Location makes a 3xx answer one that is skipped as followed.
        answerRedirects_ = !value.empty();
    }
    return true;
}

bool Slice::sentWholeFileAgain(int64_t fileSize) const {
    // Example: a whole-file slice with 5000 bytes kept asks from 5000 and gets a 200 with the full
    // length. That fits a request from 0, so the slice starts over.
    return begin == 0 && end == -1 && requestFrom_ > 0 &&
           answerFitsSlice(answerStatus_, answerRange_, answerLength_, 0, end, fileSize);
}

void Slice::startOverNextTime(const DownloadContext& context) {
    // A server that ignores ranges would answer every resumed request of
    // this slice the same way, and the download could never complete. The
    // bytes kept are dropped, so the next transfer asks from byte 0, which
    // that server does serve.
    std::lock_guard<std::mutex> lock(mutex_);
    capacity = 0;
    buffered = 0;
    writeLog(context.verboseOutput, "[downloader] Slice[%d] range ignored by the server; starting over.",
             index);
}

size_t Slice::headerCallback(char* data, size_t size, size_t count, void* user) {
    // No exception may cross libcurl's frames; a short answer aborts the transfer.
    try {
        Slice* slice = static_cast<Slice*>(user);
        size_t total = size * count;
        // size * count is the length of one header line, including its line break.
        return slice->onHeaderLine(std::string(data, total)) ? total : 0;
    } catch (...) {
        return 0;
    }
}

void Slice::afterWrite() {
    curl_off_t current = 0;
    // speed follows libcurl's average download rate for this transfer.
    if (curl_easy_getinfo(handle.get(), CURLINFO_SPEED_DOWNLOAD_T, &current) == CURLE_OK)
        speed = static_cast<double>(current);
    double cap = speedCap;
    // speedCap may be changed from another thread; a new cap reaches libcurl here, on the job's
    // thread.
    if (cap != appliedCap_) {
        curl_easy_setopt(handle.get(), CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(cap));
        appliedCap_ = cap;
    }
}

bool Slice::overCap(size_t n) {
    double cap = speedCap;
    auto now = std::chrono::steady_clock::now();
    // No cap: the budget is kept empty and nothing is held.
    if (cap <= 0) {
        allowance_ = 0;
        allowanceTime_ = now;
        return false;
    }
    // At most a quarter second of the cap, and never less than one of
    // libcurl's largest deliveries, may arrive at once.
    double burst = std::max(cap / 4, static_cast<double>(CURL_MAX_WRITE_SIZE) * 4);
    // The budget refills at cap bytes per second. Example: a cap of 100000 B/s gives a burst of
    // 65536 (4 x CURL_MAX_WRITE_SIZE of 16384), and 0.1 s adds 10000 bytes.
    allowance_ += cap * std::chrono::duration<double>(now - allowanceTime_).count();
    allowanceTime_ = now;
    if (allowance_ > burst)
        allowance_ = burst;
    if (allowance_ >= static_cast<double>(n)) {
        allowance_ -= static_cast<double>(n);
        return false;
    }
    // The wait is the time the cap needs to earn the missing bytes. Example: 16384 bytes with 6384
    // in the budget at 100000 B/s wait 0.1 s.
    double wait = (static_cast<double>(n) - allowance_) / cap;
    resumeAt_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(wait));
    // After CURL_WRITEFUNC_PAUSE libcurl keeps the bytes. The budget is not charged until they are
    // offered again.
    held_ = true;
    return true;
}

bool Slice::resumeIfDue(std::chrono::steady_clock::time_point now) {
    if (!held_ || !handle || now < resumeAt_)
        return false;
    held_ = false;
    // libcurl hands the held bytes to writeCallback again from here.
    curl_easy_pause(handle.get(), CURLPAUSE_CONT);
    return true;
}

int64_t Slice::msUntilResume(std::chrono::steady_clock::time_point now) const {
    if (!held_ || !handle)
        return -1;
    if (now >= resumeAt_)
        return 0;
    // One millisecond is added because the cast truncates. With 2.4 ms left it returns 3, so a
    // wait of that length does not wake before resumeAt_.
    return std::chrono::duration_cast<std::chrono::milliseconds>(resumeAt_ - now).count() + 1;
}

size_t Slice::writeCallback(char* data, size_t size, size_t count, void* user) {
    try {
        Slice* slice = static_cast<Slice*>(user);
        size_t total = size * count;
        // Nothing of an answer that does not fit the range reaches the file.
        if (!slice->answerAccepted_)
            return 0;
        if (slice->overCap(total))
            return CURL_WRITEFUNC_PAUSE;
        int64_t room = -1;
        {
            int64_t length = slice->length();
            if (length >= 0)
                room = length - slice->bytesHeld();
        }
        // room counts buffered bytes too. With the length unknown, there is no limit.
        bool overrun = room >= 0 && static_cast<int64_t>(total) > room;
        // A failed disk write does not stop the transfer; the bytes are just
        // not counted, and the final size check reports the shortfall.
        slice->write(data, overrun ? room : static_cast<int64_t>(total));
        slice->afterWrite();
        // After an overrun, the short return aborts the transfer: the slice holds all its bytes,
        // and the rest belongs elsewhere.
        return overrun ? 0 : total;
    } catch (...) {
        return 0;
    }
}

int Slice::xferInfoCallback(void* user, curl_off_t downloadTotal, curl_off_t, curl_off_t, curl_off_t) {
    Slice* slice = static_cast<Slice*>(user);
    // A total of 0 means libcurl does not know it yet, so the last positive value is kept.
    if (downloadTotal > 0)
        slice->contentLength = downloadTotal;
    return 0;
}

int Slice::debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    // Only libcurl's informational text is logged; headers and data are not.
    if (type != CURLINFO_TEXT)
        return 0;
    try {
        Slice* slice = static_cast<Slice*>(user);
        std::shared_ptr<SliceManager> owner = slice->manager.lock();
        if (owner)
            writeLog(owner->context->verboseOutput, "[downloader debug info]:%s",
                     std::string(data, size).c_str());
    } catch (...) {
    }
    return 0;
}

} // namespace DOWNLOADER
