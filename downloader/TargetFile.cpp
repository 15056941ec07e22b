/*
 * Wraps one C stream over the temporary file behind a recursive mutex, so create and moveTo can
 * call close while they already hold the lock. position_ mirrors where the stream stands, so
 * writeAt can skip the seek for consecutive writes. Any operation that moves the stream, or leaves
 * its place unknown, sets position_ to -1, and the next write then seeks.
 */
#include "TargetFile.h"

#include "FileUtils.h"
#include "HashFunctions.h"
#include "StringUtils.h"

#include <windows.h>

namespace DOWNLOADER {

namespace {

// Forces a seek before the next write once the stream's place is unknown.
constexpr int64_t kUnknownPosition = -1;

} // namespace

TargetFile::TargetFile(const std::string& path) : position_(0), path_(path), file_(nullptr) {}

TargetFile::~TargetFile() {
    close();
}

bool TargetFile::open() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Refuses a second open, so an existing stream is never replaced.
    if (file_ != nullptr)
        return false;
    file_ = openFile(path_, "rb+");
    if (file_ == nullptr)
        return false;
    position_ = 0;
    seekFile(file_, 0);
    return true;
}

bool TargetFile::create(int64_t size) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Closes any open stream first, so the recreated file gets a fresh stream.
    close();
    if (size > 0)
        createSizedFile(path_, size, &file_);
    else
        file_ = createEmptyFile(path_);
    position_ = 0;
    return file_ != nullptr;
}

int64_t TargetFile::writeAt(int64_t offset, const void* data, int64_t size) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (file_ == nullptr || data == nullptr || size <= 0 || offset < 0)
        return 0;
    // Sequential writes from one slice, for example 4096 bytes at offset 0 and then 4096 bytes at
    // offset 4096, match position_ and skip the seek.
    if (offset != position_) {
        if (seekFile(file_, offset) != 0)
            return 0;
        position_ = offset;
    }
    size_t written = fwrite(data, 1, static_cast<size_t>(size), file_);
    if (fflush(file_) != 0) {
        // Bytes still in the C buffer never reached the file; claim none.
        clearerr(file_);
        position_ = kUnknownPosition;
        return 0;
    }
    // A short write advances position_ only by what fwrite reported, and that smaller count is
    // returned.
    position_ += static_cast<int64_t>(written);
    return static_cast<int64_t>(written);
}

void TargetFile::close() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (file_ == nullptr)
        return;
    fflush(file_);
    fclose(file_);
    file_ = nullptr;
}

bool TargetFile::moveTo(const std::string& target, unsigned long& error) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    close();
    // Replace an existing target, copy across volumes, and return only once
    // the data is on disk.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(utf8ToUtf16(path_).c_str(), utf8ToUtf16(target).c_str(), flags))
        return true;
    error = GetLastError();
    return false;
}

int64_t TargetFile::length() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (file_ == nullptr)
        return -1;
    int64_t end = fileSize(file_);
    // fileSize may move the stream, so it is put back at position_; if that seek fails, or the
    // place was already unknown, the next write must seek.
    if (position_ == kUnknownPosition || seekFile(file_, position_) != 0)
        position_ = kUnknownPosition;
    return end;
}

Result TargetFile::digest(HashType type, const DownloadContext* context, std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (file_ == nullptr)
        return hashOfFile(type, path_, context, text);
    Result result = hashOfStream(type, file_, context, text);
    // The digest moved the stream; the next write must seek.
    position_ = kUnknownPosition;
    return result;
}

bool TargetFile::isOpen() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return file_ != nullptr;
}

} // namespace DOWNLOADER
