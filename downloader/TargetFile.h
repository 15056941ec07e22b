#pragma once

#include "DownloaderTypes.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace DOWNLOADER {

struct DownloadContext;

// The temporary file that the slices write into at byte offsets. A recursive
// mutex serialises every stream operation; a slice holds its own mutex while
// it writes here, never the other way round.
class TargetFile {
public:
    explicit TargetFile(const std::string& path);
    virtual ~TargetFile();
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Opens the existing file for update at offset 0. True only when this
    // call opened it.
    bool open();
    // Replaces the file with size zero bytes (an empty one for size 0 or
    // less) and keeps it open for update at offset 0.
    bool create(int64_t size);
    // Writes size bytes at offset and flushes them; answers the bytes that
    // reached the system.
    int64_t writeAt(int64_t offset, const void* data, int64_t size);
    void close();
    // Closes the stream and moves the file onto target, replacing it; false
    // with the system's error code when the move fails.
    bool moveTo(const std::string& target, unsigned long& error);

    // The length of the open file, or -1 when none is open.
    int64_t length();
    // The digest of type over the whole file: on the open stream, which is
    // then put back where writes expect it, or on the path when none is open.
    Result digest(HashType type, const DownloadContext* context, std::string& text);

    const std::string& path() const { return path_; }
    bool isOpen();

private:
    int64_t position_;
    std::string path_;
    FILE* file_;
    std::recursive_mutex mutex_;
};

} // namespace DOWNLOADER
