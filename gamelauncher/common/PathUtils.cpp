/*
 * Resolves the executable's location and the user's Documents folder, and wraps Win32 file calls
 * for existence checks, forced deletion, folder-tree creation, whole-file reads, atomic
 * replacement and free-space queries. The Documents folder comes from a process-wide override
 * guarded by its own mutex when one is set, and otherwise from the shell, so GetDocumentsSubDir
 * follows whatever SetDocumentsFolderOverride last stored. Presence checks treat a name that
 * exists but cannot be opened as present, and DeleteFileForce relies on that. ReplaceFileContent
 * writes a sibling .tmp file through to disk before renaming it over the target, and retries the
 * rename a few times on sharing errors.
 */
#include "PathUtils.h"

#include "CLogger.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <windows.h>
#include <shlobj.h>

#include <mutex>
#include <vector>

namespace {

// Fills a fixed MAX_PATH buffer with the path of the process executable and keeps exactly the
// returned length; an API failure gives an empty text.
std::wstring ModuleFileName() {
    wchar_t buffer[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (length == 0)
        return std::wstring();
    return std::wstring(buffer, length);
}

// Number of rename tries in ReplaceFileContent, counting the first one.
const int kReplaceAttempts = 5;

// These errors can come from another process briefly holding the target, and only they make
// ReplaceFileContent try the rename again.
bool IsTransientReplaceError(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Only these two errors mean the name does not resolve; PathPresent takes every other lookup
// failure as the name being there.
bool IsMissingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A name that still resolves to something, even one we may not open (locked,
// pending deletion), counts as present.
bool PathPresent(const std::wstring& path) {
    // Readable attributes mean present; otherwise ERROR_ACCESS_DENIED on a file pending deletion,
    // for example, still returns true because it is not a missing-name error.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    return !IsMissingError(GetLastError());
}

// Process-wide replacement for the Documents folder; folder is read and written only under mutex,
// and an empty folder means no override.
struct DocumentsOverride {
    std::mutex mutex;
    std::wstring folder;
};

// A function-local static, so the mutex and text exist on first use whatever order other
// translation units initialise in.
DocumentsOverride& ProcessDocumentsOverride() {
    static DocumentsOverride documents;
    return documents;
}

// The inner scope releases the lock before the shell lookup, which touches no shared state.
std::wstring DocumentsFolder() {
    {
        DocumentsOverride& documents = ProcessDocumentsOverride();
        std::lock_guard<std::mutex> lock(documents.mutex);
        if (!documents.folder.empty())
            return documents.folder;
    }
    wchar_t documents[MAX_PATH] = {};
    // CSIDL_PERSONAL with SHGFP_TYPE_CURRENT gives the folder's present location; a failure gives
    // empty, which GetDocumentsSubDir passes on as its own failure.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)))
        return std::wstring();
    return documents;
}

} // namespace

const std::wstring& GetExeDir() {
    static const std::wstring dir = [] {
        std::wstring path = ModuleFileName();
        size_t slash = path.rfind(L'\\');
        return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    }();
    return dir;
}

const std::wstring& GetExePath() {
    static const std::wstring path = ModuleFileName();
    return path;
}

// Same split as GetExeDir but cut before the backslash (C:\Games\L), and not cached, so every call
// reads the module name again.
std::wstring GetExeDirWithoutSlash() {
    std::wstring path = ModuleFileName();
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Joins by plain concatenation, so subPath carries its own separators, and a null subPath gives
// the Documents folder itself. SHCreateDirectoryExW makes every missing level, and the path is
// returned whatever that call reports.
std::wstring GetDocumentsSubDir(const wchar_t* subPath) {
    std::wstring documents = DocumentsFolder();
    if (documents.empty())
        return std::wstring();
    std::wstring dir = FormatWide(L"%s%s", documents.c_str(), subPath ? subPath : L"");
    if (!DirectoryExists(dir))
        SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
    return dir;
}

// Applies to every later DocumentsFolder call on any thread; an empty folder restores the shell
// lookup because DocumentsFolder reads empty as no override.
void SetDocumentsFolderOverride(const std::wstring& folder) {
    DocumentsOverride& documents = ProcessDocumentsOverride();
    std::lock_guard<std::mutex> lock(documents.mutex);
    documents.folder = folder;
}

// Existence here means the file can be opened for reading with read sharing: a file another
// process holds without read sharing reports false, and so does a folder, since CreateFileW opens
// folders only with FILE_FLAG_BACKUP_SEMANTICS.
bool FileExists(const std::wstring& path) {
    UniqueFile file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(file);
}

bool DirectoryExists(const std::wstring& path) {
    if (path.empty())
        return false;
    std::wstring trimmed = path;
    if (trimmed.back() == L'\\')
        trimmed.pop_back();
    DWORD attributes = GetFileAttributesW(trimmed.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DeleteFileForce(const std::wstring& path) {
    // Presence decides, not whether we can open the file: a file another
    // process holds without sharing still exists and must not count as gone.
    if (!PathPresent(path))
        return true;

    // Only an access-denied failure gets the read-only retry; any other failure goes straight to
    // the final presence check. The retry clears just the read-only bit and keeps the file's other
    // attributes.
    if (!DeleteFileW(path.c_str()) && GetLastError() == ERROR_ACCESS_DENIED) {
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
            SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
            DeleteFileW(path.c_str());
    }
    // A deletion that succeeded while someone still holds the file leaves it
    // in place until they close it; only a name that is gone counts.
    return !PathPresent(path);
}

// Walks up from the path and collects each missing component until it reaches a folder that
// exists, then creates the components top-down. Example: for C:\A\B\C with only C:\A present it
// collects C, then B, stops at C:\A, and creates C:\A\B, then C:\A\B\C. A failed CreateDirectoryW
// returns false and leaves the levels already made in place.
bool CreateDirectoryTree(const std::wstring& path) {
    if (DirectoryExists(path))
        return true;

    std::wstring existing = path;
    std::vector<std::wstring> missing;
    for (;;) {
        if (!existing.empty() && existing.back() == L'\\')
            existing.pop_back();
        // Fewer than two characters cannot hold a separator and a name, so the walk has passed
        // every ancestor without finding one that exists.
        if (existing.size() < 2)
            return false;
        // The search starts one before the last character, which after the trim is never a
        // backslash, so each collected component has at least one character.
        size_t slash = existing.find_last_of(L'\\', existing.size() - 2);
        if (slash == std::wstring::npos)
            return false;
        missing.push_back(existing.substr(slash + 1));
        existing.resize(slash);
        if (DirectoryExists(existing))
            break;
    }

    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        existing += L'\\';
        existing += *name;
        if (!CreateDirectoryW(existing.c_str(), nullptr))
            return false;
    }
    return true;
}

// Returns a double so sizes past 4 GB come through intact; an empty file and a file that cannot be
// opened with read sharing both give 0.
double GetFileSize64(const std::wstring& path) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return 0;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size))
        return 0;
    return static_cast<double>(size.QuadPart);
}

// Reads in 16 KB chunks until ReadFile reports zero bytes. content is cleared only after the open
// succeeds, so a failed open leaves it as it was, while a failed read returns false with the bytes
// read so far.
bool ReadWholeFile(const std::wstring& path, std::string& content) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    content.clear();
    char buffer[16384];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr))
            return false;
        if (read == 0)
            return true;
        content.append(buffer, read);
    }
}

bool ReplaceFileContent(const std::wstring& target, const std::string& bytes) {
    // The temp file sits beside the target so the rename stays on one volume; CREATE_ALWAYS
    // overwrites a .tmp left by an earlier run, and share mode 0 keeps others out while it is
    // written.
    std::wstring temp = target + L".tmp";
    {
        UniqueFile file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!file) {
            LOG_INFO(FormatWide(L"cannot create %s: error %lu", temp.c_str(), GetLastError()));
            return false;
        }
        DWORD written = 0;
        // An empty payload skips WriteFile and leaves a zero-length file; otherwise the whole
        // buffer goes in one call, and any count short of bytes.size() is a failure.
        bool ok = bytes.empty() || (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                                &written, nullptr) &&
                                    written == bytes.size());
        // Flushing before the rename puts the data on disk before the target name points at it.
        if (ok)
            ok = FlushFileBuffers(file.get()) != FALSE;
        if (!ok) {
            // A short write (a full disk) may leave the error unset.
            DWORD error = GetLastError();
            LOG_INFO(FormatWide(L"cannot write %s (%lu of %lu bytes): error %lu", temp.c_str(), written,
                                static_cast<unsigned long>(bytes.size()), error));
            // The handle must close before DeleteFileW because the file was opened with no
            // sharing; reset preserves the error already captured above.
            file.reset();
            DeleteFileW(temp.c_str());
            return false;
        }
    }

    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = GetLastError();
        // On the fifth attempt, or on any error other than a transient one, the temp file is
        // removed and the target keeps its old content.
        if (attempt == kReplaceAttempts || !IsTransientReplaceError(error)) {
            LOG_INFO(FormatWide(L"cannot replace %s: error %lu", target.c_str(), error));
            DeleteFileW(temp.c_str());
            return false;
        }
        // The waits grow as 20, 40, 60 and 80 ms, about 200 ms in all before the last try.
        Sleep(20 * attempt);
    }
}

// Works from whole megabytes (bytes shifted right by 20), then divides by 1024 by way of
// hundredths. Example: 5,368,709,120 bytes is 5120 MB and 5.0 GB; 1,600,000,000 bytes is 1525 MB
// and about 1.489 GB.
float FreeBytesToGB(unsigned long long freeBytes, double* megabytes) {
    unsigned long long wholeMegabytes = freeBytes >> 20;
    if (megabytes)
        *megabytes = static_cast<double>(wholeMegabytes);
    float hundredths = static_cast<float>(static_cast<double>(wholeMegabytes) * 100.0 / 1024.0);
    return hundredths / 100.0f;
}

float GetDiskFreeSpaceGB(const std::wstring& path, double* megabytes) {
    ULARGE_INTEGER freeToCaller = {};
    // Uses the bytes free to the caller, which quotas can reduce below the volume's free bytes; a
    // failure returns -1 before FreeBytesToGB runs, so *megabytes is not written.
    if (!GetDiskFreeSpaceExW(path.c_str(), &freeToCaller, nullptr, nullptr))
        return -1.0f;
    return FreeBytesToGB(freeToCaller.QuadPart, megabytes);
}
