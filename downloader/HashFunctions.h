#pragma once

#include "DownloaderTypes.h"

#include <cstdio>
#include <string>

namespace DOWNLOADER {

struct DownloadContext;

// File digests as lowercase hexadecimal text. The by-path forms open the
// UTF-8 path for reading; the stream forms read a given stream from offset 0
// and leave it open at its end. With a context, a set doneEvent or stopEvent
// ends the digest within one 1024-byte block with CANCELED. digest changes
// only on success. An unreadable source gives CALCULATE_HASH_FAILED.
Result md5OfFile(const std::string& path, const DownloadContext* context, std::string& digest);
Result md5OfStream(FILE* stream, const DownloadContext* context, std::string& digest);
Result crc32OfFile(const std::string& path, const DownloadContext* context, std::string& digest);
Result crc32OfStream(FILE* stream, const DownloadContext* context, std::string& digest);
Result sha1OfFile(const std::string& path, const DownloadContext* context, std::string& digest);
Result sha1OfStream(FILE* stream, const DownloadContext* context, std::string& digest);
Result sha256OfFile(const std::string& path, const DownloadContext* context, std::string& digest);
Result sha256OfStream(FILE* stream, const DownloadContext* context, std::string& digest);

// The digest that type selects; CALCULATE_HASH_FAILED for an unknown type.
Result hashOfFile(HashType type, const std::string& path, const DownloadContext* context,
                  std::string& digest);
Result hashOfStream(HashType type, FILE* stream, const DownloadContext* context, std::string& digest);
// The digest of no bytes at all; CALCULATE_HASH_FAILED for an unknown type.
Result hashOfNothing(HashType type, std::string& digest);

} // namespace DOWNLOADER
