#include "FileUtils.h"

#include "StringUtils.h"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace DOWNLOADER {

namespace {

bool makeParentFolders(const std::string& path) {
    std::string parent = parentDirectory(path);
    return parent.empty() || createDirectories(parent);
}

// Steps shared by both creators: parent folders, then a truncating stream,
// which creates the file. Its length is set by writing, not before: the
// truncation would undo it, and under Wine every extra open, resize and
// close of the file is a round trip to the server.
FILE* createTruncated(const std::string& path, int64_t size) {
    if (path.empty() || size < 0 || !makeParentFolders(path))
        return nullptr;
    return openFile(path, "wb+");
}

} // namespace

int64_t fileSize(FILE* file) {
    if (file == nullptr)
        return 0;
    _fseeki64(file, 0, SEEK_END);
    return _ftelli64(file);
}

int seekFile(FILE* file, int64_t offset) {
    if (file == nullptr)
        return -1;
    return _fseeki64(file, offset, SEEK_SET);
}

std::string parentDirectory(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool createDirectories(const std::string& folder) {
    if (folder.empty())
        return true;
    std::wstring wideFolder = utf8ToUtf16(folder);
    if (wideFolder.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(wideFolder), error);
    return !error;
}

FILE* openFile(const std::string& path, const std::string& mode) {
    if (path.empty() || mode.empty())
        return nullptr;
    std::wstring widePath = utf8ToUtf16(path);
    std::wstring wideMode = utf8ToUtf16(mode);
    if (widePath.empty() || wideMode.empty())
        return nullptr;
    FILE* file = nullptr;
    if (_wfopen_s(&file, widePath.c_str(), wideMode.c_str()) != 0)
        return nullptr;
    return file;
}

bool createSizedFile(const std::string& path, int64_t size, FILE** stream) {
    if (stream != nullptr)
        *stream = nullptr;
    FILE* file = createTruncated(path, size);
    if (file == nullptr)
        return false;
    bool ok = true;
    if (size > 0) {
        static const char zero = 0;
        ok = seekFile(file, size - 1) == 0 && fwrite(&zero, 1, 1, file) == 1 && fflush(file) == 0 &&
             fileSize(file) == size && seekFile(file, 0) == 0;
    } else {
        ok = fflush(file) == 0;
    }
    if (!ok || size == 0 || stream == nullptr) {
        ok = fclose(file) == 0 && ok;
        return ok;
    }
    *stream = file;
    return true;
}

FILE* createEmptyFile(const std::string& path) {
    return createTruncated(path, 0);
}

} // namespace DOWNLOADER
