#pragma once

#include "CurlHandle.h"
#include "DownloaderTypes.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace DOWNLOADER {

class ConnectionPool;
class SliceManager;
struct DownloadContext;

enum SliceState : int32_t {
    SLICE_IDLE = 0,
    SLICE_TAKEN = 1,
    SLICE_STARTED = 2,
    SLICE_START_FAILED = 3,
};

// Whether an HTTP answer carries exactly the bytes a slice asked for: a 206
// whose Content-Range starts at requestFrom and ends at the slice's last byte
// (lastByte -1: the end of the file, fileSize -1: not known), or a 200 when the
// request was for the whole file from byte 0. contentLength is -1 when absent.
bool answerFitsSlice(long status, const std::string& contentRange, int64_t contentLength, int64_t requestFrom,
                     int64_t lastByte, int64_t fileSize);

// One byte range of the file and the libcurl transfer that fetches it. The
// callbacks run on the job's thread; the monitors read the counters from
// theirs.
class Slice {
public:
    Slice(int32_t index, int64_t begin, int64_t end, int64_t bytesOnDisk,
          std::weak_ptr<SliceManager> manager);
    virtual ~Slice();
    Slice(const Slice&) = delete;
    Slice& operator=(const Slice&) = delete;

    Result start(CURLM* multi, int64_t bufferBytes, int32_t maxSpeed, const std::string& caPath);
    bool isCompleted() const;
    // Takes n received bytes: into the buffer, or to the file when they do
    // not fit. False when bytes were lost.
    bool write(const void* data, int64_t n);
    bool flush();
    void releaseBuffer();
    // capacity + buffered, read together.
    int64_t bytesHeld() const;
    // end - begin + 1, an open-ended slice running to the end of the file;
    // -1 while that end is unknown.
    int64_t length() const;

    // Removes the transfer from multi and drops the buffer unwritten; the
    // slice is not used again.
    void abandonTransfer(CURLM* multi);
    // Removes the transfer from multi and cleans up its handle; the bytes
    // received stay as they are.
    void releaseHandle(CURLM* multi);
    // The server answered this slice's ranged request with the whole file.
    bool rangeIgnored() const { return rangeIgnored_; }
    // Whether the current transfer's answer was taken as this slice's bytes.
    bool answerAccepted() const { return answerAccepted_; }
    // The HTTP status of the current transfer's last answer; 0 before one.
    long answerStatus() const { return answerStatus_; }

    // Ends a pause that pacing set once its time has come (job's thread);
    // true when the transfer was resumed.
    bool resumeIfDue(std::chrono::steady_clock::time_point now);
    // Milliseconds until a paced transfer may go on; -1 when it is not held.
    int64_t msUntilResume(std::chrono::steady_clock::time_point now) const;

    static size_t writeCallback(char* data, size_t size, size_t count, void* slice);
    static size_t headerCallback(char* data, size_t size, size_t count, void* slice);
    static int xferInfoCallback(void* slice, curl_off_t downloadTotal, curl_off_t downloaded,
                                curl_off_t uploadTotal, curl_off_t uploaded);
    static int debugCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* slice);

    const int32_t index;
    const int64_t begin;
    // -1 = open-ended, to the end of the file.
    const int64_t end;
    // Bytes of the slice already in the temporary file.
    std::atomic<int64_t> capacity;
    std::atomic<double> speed;
    // Its cleanup also detaches it from a multi handle it is still part of.
    UniqueCurlEasy handle;
    // Bytes per second; 0 = no limit. Reaches libcurl at the next write.
    std::atomic<double> speedCap;
    int64_t bufferSize;
    std::atomic<int64_t> buffered;
    std::atomic<int32_t> state;
    std::atomic<int64_t> contentLength;
    std::weak_ptr<SliceManager> manager;

private:
    int64_t lengthFor(int64_t fileSize) const;
    // offered, but no more than the bytes the slice still lacks (sliceLength
    // -1: unknown, no cap).
    int64_t cappedBufferSize(int64_t offered, int64_t sliceLength) const;
    int64_t writeToFile(const void* data, int64_t n);
    bool flushLocked();
    bool onHeaderLine(const std::string& line);
    // A resumed whole-file slice answered with the whole file from byte 0.
    bool sentWholeFileAgain(int64_t fileSize) const;
    void startOverNextTime(const DownloadContext& context);
    void afterWrite();
    void cleanupHandle(CURLM* multi);

    // The steps of start, in order.
    void allocateBuffer(int64_t offered, int64_t fileSize);
    // What the previous transfer learnt of its answer and its pace.
    void resetTransferState();
    // False when the transfer's trust cannot be set up; the reason is logged.
    bool setTransferOptions(const std::string& url, const DownloadContext& context, int32_t maxSpeed,
                            const std::string& caPath);
    // The bytes still missing: a range, or a resume offset for an
    // open-ended slice. False when libcurl refuses it.
    bool setRequestedRange(const DownloadContext& context);
    // Leaves no handle and no buffer behind; the slice is not handed out again.
    Result failStart(Result code);
    // True when n more bytes would exceed the cap; the transfer is then held
    // until the cap allows them.
    bool overCap(size_t n);

    std::unique_ptr<char[]> buffer_;
    mutable std::mutex mutex_;
    // The pool the handle joined; kept until the handle is gone, which must
    // leave the pool first.
    std::shared_ptr<ConnectionPool> pool_;

    // Checking of the answer, on the job's thread.
    int64_t requestFrom_ = 0;
    long answerStatus_ = 0;
    std::string answerRange_;
    int64_t answerLength_ = -1;
    bool answerRedirects_ = false;
    bool answerAccepted_ = false;
    bool rangeIgnored_ = false;
    // After a short write the file has a gap; later bytes would land at the
    // wrong offset, so the rest of this transfer is dropped.
    bool writeFailed_ = false;
    double appliedCap_ = 0;
    // Pacing: libcurl's own cap lets through bursts of its read loop (up to
    // about 1.6 MB on a fast link), more than a small slice holds, so the
    // slice also meters its bytes and holds the transfer when it is ahead.
    double allowance_ = 0;
    std::chrono::steady_clock::time_point allowanceTime_;
    bool held_ = false;
    std::chrono::steady_clock::time_point resumeAt_;
};

} // namespace DOWNLOADER
