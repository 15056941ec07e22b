#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// File helpers of the download library. Paths are UTF-8 and reach the system
// through its wide calls; streams use 64-bit positions.
namespace DOWNLOADER {

// Seeks to the end and answers the position; 0 without a file.
int64_t fileSize(FILE* file);
// Seeks to offset from the start: 0 on success, -1 without a file, else non-zero.
int seekFile(FILE* file, int64_t offset);
// The text before the last backslash; empty when there is none (a forward
// slash is no separator here).
std::string parentDirectory(const std::string& path);
// True when every folder of the path exists afterwards, and for an empty path.
bool createDirectories(const std::string& folder);
// A stream for path with a standard open mode ("rb", "rb+", "wb+"); null when
// either is empty or the open fails.
FILE* openFile(const std::string& path, const std::string& mode);
// Replaces path with size zero bytes, making missing parent folders. For a
// size above 0 *stream receives the file open for update at offset 0 (closed
// when stream is null); for size 0 the empty file is left closed and *stream
// is null.
bool createSizedFile(const std::string& path, int64_t size, FILE** stream = nullptr);
// An empty file at path, open for update; null on failure.
FILE* createEmptyFile(const std::string& path);

} // namespace DOWNLOADER
