#pragma once

#include <cstdint>
#include <string>

// One file of a multi-file download.
struct DownloadItem {
    // UTF-8, percent-encoded.
    std::string url;
    // Used for the last two attempts; empty = none.
    std::string backupUrl;
    // Expected MD5 in hexadecimal; empty = no check.
    std::string md5;
    // UTF-8 target path.
    std::string localPath;
    int64_t size = 0;
};

// The outcome of one file.
struct tagDownloadItemResult {
    // The address of the last attempt.
    std::string url;
    int64_t totalSize = 0;
    int64_t downloadedSize = 0;
    // 0, a DOWNLOADER::Result code, or 10008 when the computer was offline.
    int32_t code = 0;
};
