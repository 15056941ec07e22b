#pragma once

#include "DownloaderTypes.h"

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DOWNLOADER {

class ConnectionPool;
struct DownloadContext;
class Slice;
class TargetFile;

// The slice table of one job, the temporary file (target + ".tmp") the slices
// write into, and the resume index (target + ".zerodizo") that lets a later
// job continue where this one stopped. Held by shared pointer: slices keep a
// weak reference back.
class SliceManager : public std::enable_shared_from_this<SliceManager> {
public:
    // First and last byte of one slice; last -1 runs to the end of the file.
    struct Range {
        int64_t begin;
        int64_t end;
        bool operator==(const Range& other) const { return begin == other.begin && end == other.end; }
    };

    static const char kIndexHeader[];
    static const size_t kIndexHeaderLength = 34;

    SliceManager(DownloadContext* context, const std::string& redirectedUrl);
    virtual ~SliceManager();
    SliceManager(const SliceManager&) = delete;
    SliceManager& operator=(const SliceManager&) = delete;

    // 0 when the index fits a file of size and Content-MD5 contentMd5: the
    // slice table is rebuilt and the temporary file reopened. Any other code
    // means the job starts afresh.
    Result loadIndex(int64_t size, const std::string& contentMd5);
    // Creates the temporary file and cuts a new slice table.
    Result createSlices(bool allowSlices);
    // The next idle, unfinished slice (now taken), or null. With reap and a
    // multi handle, completed slices met on the way give up their transfer
    // and buffer.
    std::shared_ptr<Slice> takeSlice(bool reap, CURLM* multi);
    // Bytes on disk plus bytes buffered over all slices.
    int64_t downloadedSize() const;
    // Size check and hash check of the temporary file.
    Result verify(bool quiet);
    void updateIndex();
    // Final flush, index, verification, rename and index removal.
    Result finish(bool doVerify);
    bool writeIndex();
    void dumpSlices();
    void releaseFiles();
    // Closes and deletes the temporary file and the index, so that the next
    // job for the target starts afresh.
    void discardFiles();
    // For a server that ignores ranges: drops every transfer and cuts one
    // open-ended slice over a fresh temporary file, and writes the index.
    Result startOverAsOneSlice(CURLM* multi);
    // A copy of the slice table, for threads other than the job's: the
    // table may be replaced while they read it.
    std::vector<std::shared_ptr<Slice>> sliceTable() const;

    // The slice table's ranges for a file of fileSize bytes.
    static std::vector<Range> cutSlices(SlicePolicy policy, int64_t policyValue, int64_t fileSize,
                                        bool allowSlices);
    // target + ".zerodizo", built from the folder before the last backslash.
    static std::string indexPathFor(const std::string& targetPath);

    // Effective URL after redirects; empty for an unsized job.
    std::string redirectUrl;
    // -1 when the server gave no size.
    int64_t fileSize;
    std::string contentMd5;
    std::string indexPath;
    // Replaced only on the job's thread; other threads read sliceTable().
    std::vector<std::shared_ptr<Slice>> slices;
    std::shared_ptr<TargetFile> targetFile;
    DownloadContext* context;
    // The job's connections, which its slices' transfers join.
    std::shared_ptr<ConnectionPool> connectionPool;

private:
    Result checkHash();
    Result checkContentMd5();
    bool flushSlices();
    std::string temporaryPath() const;
    // The job's thread changes the table only through here.
    void replaceSlices(std::vector<std::shared_ptr<Slice>> table);

    mutable std::mutex tableMutex_;
    // False only while the index is known to be absent: a whole file then
    // has nothing to delete.
    bool indexMayExist_ = true;
};

} // namespace DOWNLOADER
