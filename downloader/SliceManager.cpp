/*
 * Keeps the slice table of one download, the temporary file it fills and an index file that lets a
 * later job resume. createSlices cuts a fresh table. loadIndex rebuilds the table only when the
 * index's time, size, digest, temporary path and redirect URL still match. takeSlice hands out
 * idle slices and reaps completed ones. finish flushes and verifies, then moves the temporary file
 * onto the target and removes the index, or rewrites the index when anything failed. The table is
 * swapped and copied under tableMutex_ so monitor threads can read it.
 */
#include "SliceManager.h"

#include "DownloadContext.h"
#include "FileUtils.h"
#include "Log.h"
#include "Slice.h"
#include "StringUtils.h"
#include "TargetFile.h"

#include <nlohmann/json.hpp>

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <stdexcept>

namespace DOWNLOADER {

namespace {

// AUTO policy: files up to 15 MiB are one slice; larger ones are cut into 10 MiB slices.
constexpr int64_t kAutoSingleSliceLimit = 15 * 1024 * 1024;
constexpr int64_t kAutoSliceSize = 10 * 1024 * 1024;
// The new index is written beside the old one and then renamed over it.
const char* const kIndexDraftSuffix = ".new";

// One slice as read from the index, checked by tilesFile before any Slice is built.
struct LoadedSlice {
    int64_t begin;
    int64_t end;
    int64_t capacity;
};

// Numbers of the index may be stored as integers or as floating point.
int64_t readInteger(const nlohmann::json& object, const char* key) {
    // at throws for a missing key, and loadIndex turns every exception into INVALID_INDEX_FORMAT.
    const nlohmann::json& value = object.at(key);
    // Unsigned values above INT64_MAX would turn negative in the cast, so they are refused.
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            throw std::out_of_range(std::string("\"") + key + "\" is out of range");
        return static_cast<int64_t>(value.get<uint64_t>());
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // The negated test also refuses NaN. The bounds stay inside int64_t, so the cast is
        // defined.
        if (!(number > -9.2e18 && number < 9.2e18))
            throw std::out_of_range(std::string("\"") + key + "\" is out of range");
        return static_cast<int64_t>(number);
    }
    throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
}

std::string readString(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = object.at(key);
    if (!value.is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a string");
    return value.get<std::string>();
}

// The slices must cover every byte of the file once, in order, and claim no
// more bytes on disk than they hold.
bool tilesFile(const std::vector<LoadedSlice>& table, int64_t size) {
    if (table.empty() || size <= 0)
        return false;
    int64_t next = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const LoadedSlice& slice = table[i];
        bool last = i + 1 == table.size();
        // Only the last slice may be open-ended (-1); it then ends at the file's last byte.
        int64_t end = slice.end == -1 && last ? size - 1 : slice.end;
        // Example: size 100 with [0..49, 10 on disk] and [50..-1, 0 on disk] tiles the file. A
        // gap, an overlap, or a last end short of 99 fails.
        if (slice.begin != next || end < slice.begin || end >= size || (last && end != size - 1))
            return false;
        // A capacity above the slice's length would make it look complete with bytes it never
        // received.
        if (slice.capacity < 0 || slice.capacity > end - slice.begin + 1)
            return false;
        next = end + 1;
    }
    return true;
}

bool readWholeFile(const std::string& path, std::string& content) {
    FILE* file = openFile(path, "rb");
    if (file == nullptr)
        return false;
    int64_t size = fileSize(file);
    // A length the address space cannot hold would be cut short on i686.
    bool ok = size >= 0 && static_cast<uint64_t>(size) < SIZE_MAX && seekFile(file, 0) == 0;
    if (ok) {
        // One byte longer, zero-filled: the JSON text ends at the first zero.
        content.assign(static_cast<size_t>(size) + 1, '\0');
        ok = fread(&content[0], 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    }
    fclose(file);
    return ok;
}

bool readableAndWritable(const std::string& path) {
    std::wstring widePath = utf8ToUtf16(path);
    // Mode 06 asks _waccess for read and write permission. A path whose UTF-16 conversion comes
    // back empty counts as not accessible.
    return !widePath.empty() && _waccess(widePath.c_str(), 06) == 0;
}

} // namespace

const char SliceManager::kIndexHeader[] = "DOWNLOADER:SLICED-DOWNLOADING(1.0)";
// kIndexHeaderLength is used to skip and compare the header; the assert ties it to the literal.
static_assert(sizeof(SliceManager::kIndexHeader) - 1 == SliceManager::kIndexHeaderLength,
              "34-byte index header");

// fileSize stays -1 (unknown) until loadIndex or another caller sets it.
SliceManager::SliceManager(DownloadContext* context, const std::string& redirectedUrl)
    : redirectUrl(redirectedUrl), fileSize(-1), indexPath(indexPathFor(context->targetFilePath)),
      context(context) {}

SliceManager::~SliceManager() {
    releaseFiles();
}

std::string SliceManager::indexPathFor(const std::string& targetPath) {
    size_t slash = targetPath.rfind('\\');
    std::string folder = slash == std::string::npos ? std::string() : targetPath.substr(0, slash);
    std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    // Both branches give the target path followed by the index suffix, in the same folder.
    return slash == std::string::npos ? name + ".zerodizo" : folder + "\\" + name + ".zerodizo";
}

std::string SliceManager::temporaryPath() const {
    return context->targetFilePath + ".tmp";
}

std::vector<SliceManager::Range> SliceManager::cutSlices(SlicePolicy policy, int64_t policyValue,
                                                         int64_t fileSize, bool allowSlices) {
    // An unknown size, or a job that may not split, gets one open-ended slice for the whole file.
    if (fileSize == -1 || !allowSlices)
        return {{0, -1}};
    int64_t sliceSize = 0;
    switch (policy) {
    case SLICE_POLICY_FIXED_SIZE:
        sliceSize = policyValue;
        break;
    case SLICE_POLICY_FIXED_COUNT:
        // Example: 1000 bytes with a count of 4 gives a slice size of 250. A count below 1 gives
        // size 0 and an empty table.
        sliceSize = policyValue < 1 ? 0 : fileSize / policyValue;
        break;
    case SLICE_POLICY_AUTO:
        sliceSize = static_cast<float>(fileSize) <= static_cast<float>(kAutoSingleSliceLimit)
                        ? fileSize
                        : kAutoSliceSize;
        break;
    default:
        break;
    }
    std::vector<Range> ranges;
    // An empty table is returned for a size below 1, such as a FIXED_SIZE value of 0.
    if (sliceSize < 1)
        return ranges;
    int64_t begin = 0;
    for (int64_t i = 0;; ++i) {
        // Each slice ends sliceSize - 1 bytes past its begin, clipped to the file's last byte.
        int64_t end = std::min(begin + sliceSize - 1, fileSize - 1);
        bool last = end == fileSize - 1 || (policy == SLICE_POLICY_FIXED_COUNT && i == policyValue);
        // The last slice is stored open-ended (-1). Example: 25 MiB with AUTO gives 0..10 MiB-1,
        // 10 MiB..20 MiB-1 and an open-ended third slice.
        ranges.push_back({begin, last ? -1 : end});
        if (last)
            break;
        begin = end + 1;
    }
    return ranges;
}

Result SliceManager::createSlices(bool allowSlices) {
    // The old slices are dropped before the temporary file is replaced.
    replaceSlices({});
    targetFile = std::make_shared<TargetFile>(temporaryPath());
    // Cleared so the logged GetLastError value belongs to the create call.
    SetLastError(0);
    if (!targetFile->create(fileSize)) {
        writeLog(context->errorOutput,
                 "[downloader] create temp file failed,code=%d, path=%s, origin_file_size_=%lld",
                 static_cast<int>(GetLastError()), targetFile->path().c_str(),
                 static_cast<long long>(fileSize));
        return CREATE_TARGET_FILE_FAILED;
    }
    std::vector<Range> ranges =
        cutSlices(context->slicePolicy, context->slicePolicyValue, fileSize, allowSlices);
    std::vector<std::shared_ptr<Slice>> table;
    for (size_t i = 0; i < ranges.size(); ++i)
        table.push_back(std::make_shared<Slice>(static_cast<int32_t>(i), ranges[i].begin, ranges[i].end, 0,
                                                weak_from_this()));
    replaceSlices(std::move(table));
    dumpSlices();
    return SUCCESSED;
}

Result SliceManager::loadIndex(int64_t size, const std::string& newContentMd5) {
    std::string content;
    try {
        // errno is cleared so that an ENOENT afterwards comes from this read.
        errno = 0;
        if (!readWholeFile(indexPath, content)) {
            // Any index but a missing one is removed when the file is whole.
            indexMayExist_ = errno != ENOENT;
            return OPEN_INDEX_FILE_FAILED;
        }
    } catch (const std::exception&) {
        return OPEN_INDEX_FILE_FAILED;
    }
    indexMayExist_ = true;
    // The text must be longer than the header and start with it exactly; the JSON follows
    // directly.
    if (content.size() <= kIndexHeaderLength || content.compare(0, kIndexHeaderLength, kIndexHeader) != 0)
        return INVALID_INDEX_FORMAT;

    // Closes the reopened temporary file again when the index is rejected.
    std::shared_ptr<TargetFile> reopened;
    try {
        // Parsing ends at the zero byte that readWholeFile appended.
        nlohmann::json index = nlohmann::json::parse(content.c_str() + kIndexHeaderLength);

        // Compared without a subtraction that a far-off time would overflow.
        int64_t updateTime = readInteger(index, "update_time");
        // A negative tmpFileExpiredTime turns the age check off. Example: with an expiry of 86400
        // s, an index updated a week ago gives TMP_FILE_EXPIRED.
        if (context->tmpFileExpiredTime >= 0 &&
            updateTime < static_cast<int64_t>(std::time(nullptr)) - context->tmpFileExpiredTime)
            return TMP_FILE_EXPIRED;

        int64_t indexFileSize = readInteger(index, "file_size");
        if (indexFileSize != size) {
            writeLog(context->errorOutput,
                     "[downloader] File size has changed, tmp file expired: %lld -> %lld.",
                     static_cast<long long>(indexFileSize), static_cast<long long>(size));
            return TMP_FILE_EXPIRED;
        }

        std::string indexContentMd5 = readString(index, "content_md5");
        // Digests compare case-insensitively, and only when the context enables content MD5
        // checks.
        if (toLowerAscii(indexContentMd5) != toLowerAscii(newContentMd5) && context->contentMd5Enabled) {
            writeLog(context->errorOutput,
                     "[downloader] Content md5 has changed, tmp file expired: %s -> %s.",
                     indexContentMd5.c_str(), newContentMd5.c_str());
            return TMP_FILE_EXPIRED;
        }

        // Only our own temporary file: an index naming any other file would
        // have the job overwrite it and move it onto the target.
        std::string tmpPath = readString(index, "target_tmp_file_path");
        if (tmpPath.empty() || tmpPath != temporaryPath() || !readableAndWritable(tmpPath))
            return TMP_FILE_CANNOT_RW;

        reopened = std::make_shared<TargetFile>(tmpPath);
        if (!reopened->open())
            return OPEN_TMP_FILE_FAILED;
        // A temporary file whose length differs from the expected size is not reused.
        if (reopened->length() != size)
            return TMP_FILE_SIZE_ERROR;

        if (context->redirectedUrlCheckEnabled && readString(index, "redirect_url") != redirectUrl)
            return REDIRECT_URL_DIFFERENT;

        // The old table is dropped before the new one is read, so a rejected slice list leaves no
        // slices.
        replaceSlices({});
        const nlohmann::json& entries = index.at("slices");
        if (!entries.is_array())
            throw std::invalid_argument("\"slices\" is not an array");
        std::vector<LoadedSlice> table;
        for (const nlohmann::json& entry : entries)
            table.push_back(
                {readInteger(entry, "begin"), readInteger(entry, "end"), readInteger(entry, "capacity")});
        if (!tilesFile(table, size)) {
            writeLog(context->errorOutput, "[downloader] Index slices do not cover the file of %lld bytes.",
                     static_cast<long long>(size));
            return INVALID_INDEX_FORMAT;
        }
        std::vector<std::shared_ptr<Slice>> loaded;
        for (size_t k = 0; k < table.size(); ++k)
            loaded.push_back(std::make_shared<Slice>(static_cast<int32_t>(k + 1), table[k].begin,
                                                     table[k].end, table[k].capacity, weak_from_this()));
        replaceSlices(std::move(loaded));
    } catch (const std::exception& error) {
        writeLog(context->errorOutput, "[downloader] Load exist slice exception: %s.", error.what());
        replaceSlices({});
        return INVALID_INDEX_FORMAT;
    }

    // Only on success do this manager's file, digest and size change.
    targetFile = reopened;
    contentMd5 = newContentMd5;
    fileSize = size;
    writeLog(context->verboseOutput, "[downloader] Load exist slice success.");
    dumpSlices();
    return SUCCESSED;
}

std::shared_ptr<Slice> SliceManager::takeSlice(bool reap, CURLM* multi) {
    std::shared_ptr<Slice> found;
    for (const std::shared_ptr<Slice>& slice : slices) {
        // Completed slices are skipped. When reaping, their handle leaves the multi handle and
        // their buffer is flushed and freed.
        if (slice->isCompleted()) {
            if (reap && multi != nullptr) {
                if (slice->handle) {
                    CURLMcode code = curl_multi_remove_handle(multi, slice->handle.get());
                    // CURLM_CALL_MULTI_PERFORM is tolerated as well as CURLM_OK.
                    if (code != CURLM_OK && code != CURLM_CALL_MULTI_PERFORM)
                        writeLog(context->errorOutput, "[downloader] curl_multi_remove_handle failed: %ld.",
                                 static_cast<long>(code));
                    slice->handle.reset();
                }
                slice->flush();
                slice->releaseBuffer();
            }
            continue;
        }
        // The first idle slice that still lacks bytes is marked SLICE_TAKEN, so a later call does
        // not hand it out again.
        if (slice->state == SLICE_IDLE && !found) {
            found = slice;
            slice->state = SLICE_TAKEN;
            // With reaping, the scan stops at the slice taken and leaves later completed slices
            // for another call. Without reaping, the loop goes on but changes nothing more.
            if (reap && multi != nullptr)
                break;
        }
    }
    return found;
}

int64_t SliceManager::downloadedSize() const {
    // Sums bytes on disk and buffered over a copy of the table, so the monitor thread can call it
    // while the table is swapped.
    int64_t total = 0;
    for (const std::shared_ptr<Slice>& slice : sliceTable())
        total += slice->bytesHeld();
    return total;
}

Result SliceManager::checkHash() {
    // HASH_VERIFY_IF_NO_SIZE checks only when the size was unknown. Policies other than ALWAYS and
    // IF_NO_SIZE skip the check.
    switch (context->hashVerifyPolicy) {
    case HASH_VERIFY_ALWAYS:
        break;
    case HASH_VERIFY_IF_NO_SIZE:
        if (fileSize != -1)
            return SUCCESSED;
        break;
    default:
        return SUCCESSED;
    }
    if (!targetFile)
        return SUCCESSED;
    writeLog(context->verboseOutput, "[downloader] Start calculate temp file hash.");
    std::string digest;
    if (targetFile->digest(context->hashType, context, digest) != SUCCESSED) {
        writeLog(context->errorOutput, "[downloader] Calculate temp file hash failed.");
        return CALCULATE_HASH_FAILED;
    }
    digest = toLowerAscii(digest);
    writeLog(context->verboseOutput, "[downloader] Temp file hash: %s", digest.c_str());
    // Both digests are lower-cased, so the case of the hex digits does not matter.
    if (digest == toLowerAscii(context->hashValue))
        return SUCCESSED;
    writeLog(context->errorOutput, "[downloader] hash verify not pass. temp file hash: %s, dst file hash: %s",
             digest.c_str(), context->hashValue.c_str());
    return HASH_VERIFY_NOT_PASS;
}

Result SliceManager::checkContentMd5() {
    if (!targetFile)
        return SUCCESSED;
    writeLog(context->verboseOutput, "[downloader] Start calculate temp file md5.");
    std::string digest;
    if (targetFile->digest(HASH_TYPE_MD5, context, digest) != SUCCESSED) {
        writeLog(context->errorOutput, "[downloader] Calculate temp file md5 failed.");
        return CALCULATE_HASH_FAILED;
    }
    digest = toLowerAscii(digest);
    writeLog(context->verboseOutput, "[downloader] Temp file md5: %s.", digest.c_str());
    return digest == toLowerAscii(contentMd5) ? SUCCESSED : HASH_VERIFY_NOT_PASS;
}

Result SliceManager::verify(bool quiet) {
    // The bytes held must reach a known size; an unknown size (-1) skips this check. quiet only
    // suppresses the log line.
    if (fileSize != -1) {
        int64_t downloaded = downloadedSize();
        if (downloaded < fileSize) {
            if (!quiet)
                writeLog(context->errorOutput,
                         "[downloader] Slice total size error.origin_file_size=%lld,totalDownloaded=%lld.",
                         static_cast<long long>(fileSize), static_cast<long long>(downloaded));
            return SLICE_DOWNLOAD_FAILED;
        }
    }
    // An expected hash takes precedence; the content MD5 is checked only when no hash is given.
    if (!context->hashValue.empty())
        return checkHash();
    if (!contentMd5.empty() && context->contentMd5Enabled)
        return checkContentMd5();
    return SUCCESSED;
}

bool SliceManager::writeIndex() {
    if (indexPath.empty())
        return false;
    std::string text;
    try {
        nlohmann::json table = nlohmann::json::array();
        for (const std::shared_ptr<Slice>& slice : slices) {
            nlohmann::json entry = nlohmann::json::object();
            // The entries carry begin, capacity and end, the fields loadIndex reads back. capacity
            // covers only bytes on disk, so callers flush first.
            entry["begin"] = slice->begin;
            entry["capacity"] = slice->capacity.load();
            entry["end"] = slice->end;
            table.push_back(std::move(entry));
        }
        nlohmann::json index = nlohmann::json::object();
        index["content_md5"] = contentMd5;
        index["file_size"] = fileSize;
        index["redirect_url"] = redirectUrl;
        index["slices"] = std::move(table);
        index["target_tmp_file_path"] = targetFile ? targetFile->path() : std::string();
        // update_time, in seconds, is what loadIndex compares against tmpFileExpiredTime.
        index["update_time"] = static_cast<int64_t>(std::time(nullptr));
        index["url"] = context->url;
        // The header precedes the JSON without a separator, as loadIndex expects.
        text = kIndexHeader + index.dump();
    } catch (const std::exception&) {
        return false;
    }

    // A kill at any moment leaves either the old index or the new one whole.
    indexMayExist_ = true;
    std::string draftPath = indexPath + kIndexDraftSuffix;
    FILE* file = openFile(draftPath, "wb");
    if (file == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    // ok is tested last, so fflush and fclose run even after a failed fwrite.
    ok = fflush(file) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    std::wstring wideDraft = utf8ToUtf16(draftPath);
    if (ok)
        ok = MoveFileExW(wideDraft.c_str(), utf8ToUtf16(indexPath).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok)
        DeleteFileW(wideDraft.c_str());
    return ok;
}

bool SliceManager::flushSlices() {
    bool ok = true;
    // Every slice is flushed even after one fails; the result is false if any of them failed.
    for (const std::shared_ptr<Slice>& slice : slices)
        ok = slice->flush() && ok;
    return ok;
}

void SliceManager::updateIndex() {
    writeLog(context->verboseOutput, "[downloader] Start flushing cache to disk.");
    flushSlices();
    if (!writeIndex())
        writeLog(context->errorOutput, "[downloader] Flush index file failed.");
}

Result SliceManager::finish(bool doVerify) {
    writeLog(context->verboseOutput, "[downloader] Start flushing cache to disk.");
    // A failed flush skips verification.
    Result result = flushSlices() ? SUCCESSED : FLUSH_TMP_FILE_FAILED;
    if (result == SUCCESSED && doVerify)
        result = verify(false);
    if (result != SUCCESSED) {
        // Only a job that did not end well needs the index, to go on later;
        // a whole file would have it written just to delete it.
        if (!writeIndex())
            writeLog(context->errorOutput, "[downloader] Flush index file failed.");
        if (targetFile)
            targetFile->close();
        return result;
    }

    std::shared_ptr<TargetFile> file =
        targetFile ? targetFile : std::make_shared<TargetFile>(temporaryPath());
    unsigned long moveError = 0;
    bool moved = file->moveTo(context->targetFilePath, moveError);
    if (!moved) {
        writeLog(context->errorOutput, "[downloader] Rename file failed, GLE: %u, %s => %s.",
                 static_cast<unsigned>(moveError), file->path().c_str(), context->targetFilePath.c_str());
        // The whole file waits in the temporary file; the next job finds it
        // through the index and only renames it.
        if (!writeIndex())
            writeLog(context->errorOutput, "[downloader] Flush index file failed.");
        return RENAME_TMP_FILE_FAILED;
    }
    // An index that is not there is as good as one removed.
    if (indexMayExist_ && !DeleteFileW(utf8ToUtf16(indexPath).c_str()) &&
        GetLastError() != ERROR_FILE_NOT_FOUND)
        writeLog(context->errorOutput, "[downloader] Remove index file failed.");
    return SUCCESSED;
}

void SliceManager::dumpSlices() {
    std::string table;
    for (size_t i = 0; i < slices.size(); ++i) {
        const Slice& slice = *slices[i];
        // Each line reads "<i> [begin~end] (end - begin)", with (*) for an open-ended slice,
        // followed by the bytes on disk and in the buffer.
        table +=
            "<" + std::to_string(i) + "> [" + std::to_string(slice.begin) + "~" + std::to_string(slice.end);
        table +=
            slice.end == -1 ? std::string("] (*)") : "] (" + std::to_string(slice.end - slice.begin) + ")";
        table += ", Disk: " + std::to_string(slice.capacity.load()) +
                 ", Buffer: " + std::to_string(slice.buffered.load()) + "\r\n";
    }
    writeLog(context->verboseOutput, "%s", table.c_str());
}

void SliceManager::discardFiles() {
    // The path is read before the file is closed; with no open file, the temporary path is
    // deleted. Failures of either delete are ignored.
    std::string tmpPath = targetFile ? targetFile->path() : temporaryPath();
    if (targetFile)
        targetFile->close();
    DeleteFileW(utf8ToUtf16(tmpPath).c_str());
    DeleteFileW(utf8ToUtf16(indexPath).c_str());
}

Result SliceManager::startOverAsOneSlice(CURLM* multi) {
    // Every transfer is dropped with its buffer unwritten. createSlices(false) then builds a
    // single open-ended slice and creates the temporary file anew.
    for (const std::shared_ptr<Slice>& slice : slices)
        slice->abandonTransfer(multi);
    Result code = createSlices(false);
    // The index on disk must no longer describe ranges.
    if (code == SUCCESSED && !writeIndex())
        writeLog(context->errorOutput, "[downloader] Flush index file failed.");
    return code;
}

std::vector<std::shared_ptr<Slice>> SliceManager::sliceTable() const {
    std::lock_guard<std::mutex> lock(tableMutex_);
    // Returns a copy, so callers iterate without holding the lock.
    return slices;
}

void SliceManager::replaceSlices(std::vector<std::shared_ptr<Slice>> table) {
    std::lock_guard<std::mutex> lock(tableMutex_);
    // The old table, now in the parameter, is released when the function returns, after the lock
    // is dropped.
    slices.swap(table);
}

void SliceManager::releaseFiles() {
    targetFile.reset();
    replaceSlices({});
}

} // namespace DOWNLOADER
