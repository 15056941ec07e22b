/*
 * Looks up one path and fills a CFileEntryInfo with that entry's size, times, attributes and own
 * name. Find sorts the path into one of five cases and sends it to a helper: an alternate data
 * stream ("file:stream"), a drive root, a share root, a bare separator, or anything else.
 * FindAltStream calls Find again on the host path, then replaces the size with the matching
 * stream's size and appends the stream name. The stream functions are resolved once at static
 * initialisation.
 */
#include "CFileEntryInfo.h"

#include "FileSystemHelpers.h"
#include "UniqueHandle.h"

namespace {

using FindFirstStreamFunc = HANDLE(WINAPI*)(LPCWSTR, STREAM_INFO_LEVELS, LPVOID, DWORD);
using FindNextStreamFunc = BOOL(WINAPI*)(HANDLE, LPVOID);

// Looked up once: systems before Vista lack them, and then every stream
// look-up fails.
struct StreamFunctions {
    // Both stay null when kernel32 does not export them; FindAltStream checks each before calling.
    FindFirstStreamFunc findFirst = nullptr;
    FindNextStreamFunc findNext = nullptr;

    StreamFunctions() {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        if (!kernel)
            return;
        findFirst = reinterpret_cast<FindFirstStreamFunc>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "FindFirstStreamW")));
        findNext = reinterpret_cast<FindNextStreamFunc>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "FindNextStreamW")));
    }
};

// Built during static initialisation, so both pointers are settled before any Find runs.
const StreamFunctions g_streamFunctions;

const wchar_t kDataSuffix[] = L":$DATA";
// Must equal the length of kDataSuffix; FindAltStream cuts this many characters off a listed
// stream name.
const size_t kDataSuffixLength = 6;

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

wchar_t ToUpperChar(wchar_t c) {
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
    // With a pointer whose high word is zero, CharUpperW converts that single character and
    // returns it in the low word instead of writing through a buffer.
    return static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(c))));
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ToUpperChar(a[i]) != ToUpperChar(b[i]))
            return false;
    }
    return true;
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& suffix) {
    return text.size() >= suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool HasDrivePrefix(const std::wstring& path) {
    return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == L':';
}

// "\\?\" with either separator.
bool HasSuperPrefix(const std::wstring& path) {
    return path.size() >= 4 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && path[2] == L'?' &&
           IsPathSeparator(path[3]);
}

// Position of the ":" that starts a stream name in the last component, or npos.
size_t FindStreamColon(const std::wstring& path) {
    size_t start = HasDrivePrefix(path) ? 2 : 0;
    size_t lastSeparator = path.find_last_of(L"\\/");
    // The search starts after the last separator or after a drive's "X:", whichever is later. For
    // "C:dir\f:s", start is 6 and the colon is found at 7.
    if (lastSeparator != std::wstring::npos && lastSeparator + 1 > start)
        start = lastSeparator + 1;
    size_t colon = path.find(L':', start);
    // A trailing colon names no stream: "a\b:" gives npos and is looked up as a plain entry.
    if (colon == std::wstring::npos || colon + 1 >= path.size())
        return std::wstring::npos;
    return colon;
}

// "C:" or "C:\" (either separator).
bool IsBareDrive(const std::wstring& path) {
    return HasDrivePrefix(path) && (path.size() == 2 || (path.size() == 3 && IsPathSeparator(path[2])));
}

} // namespace

// The order of tests matters. A stream suffix is checked first, so "C:\:s" is a stream of the root
// and is not treated as a drive root.
bool CFileEntryInfo::Find(const std::wstring& path) {
    size_t colon = FindStreamColon(path);
    if (colon != std::wstring::npos)
        return FindAltStream(path.substr(0, colon), path.substr(colon));

    // "\\?\C:\" becomes "C:\" and goes to FindDriveRoot with the full path. For any other path,
    // local is reset below.
    std::wstring local = HasSuperPrefix(path) ? path.substr(4) : path;
    if (local.size() == 3 && HasDrivePrefix(local) && IsPathSeparator(local[2]))
        return FindDriveRoot(path);

    // Both "\\srv\share" and "\\?\UNC\srv\share" leave "srv\share" here. A share root is exactly a
    // server, one separator and a non-empty share name with nothing after it.
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && !HasSuperPrefix(path))
        local = path.substr(2);
    else if (HasSuperPrefix(path) && path.size() >= 8 && _wcsnicmp(path.c_str() + 4, L"UNC", 3) == 0 &&
             IsPathSeparator(path[7]))
        local = path.substr(8);
    else
        local.clear();
    if (!local.empty()) {
        size_t serverEnd = local.find_first_of(L"\\/");
        if (serverEnd != std::wstring::npos && serverEnd > 0 && serverEnd + 1 < local.size() &&
            local.find_first_of(L"\\/", serverEnd + 1) == std::wstring::npos)
            return FindShareRoot(path);
    }

    // A lone separator, the root of the current drive, is answered from its attributes alone, with
    // an empty name and zero size and times.
    if (path.size() == 1 && IsPathSeparator(path[0])) {
        DWORD found = GetFileAttributesW(path.c_str());
        if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY)) {
            *this = CFileEntryInfo();
            attributes = found;
            return true;
        }
    }
    return FindPlainEntry(path);
}

// The engine lists stream names as ":name:$DATA". For streamName ":s" the search is for
// ":s:$DATA", and a match turns name "f.txt" into "f.txt:s".
bool CFileEntryInfo::FindAltStream(const std::wstring& hostPath, const std::wstring& streamName) {
    std::wstring wanted = streamName;
    if (!EndsWithNoCase(wanted, kDataSuffix))
        wanted += kDataSuffix;

    // A bare drive has no entry of its own to look up. "C:" keeps "C:" as its name, and "C:\" gets
    // an empty name.
    if (IsBareDrive(hostPath)) {
        *this = CFileEntryInfo();
        if (hostPath.size() == 2)
            name = hostPath;
    } else if (!Find(hostPath)) {
        // If the host is missing, the whole "host:stream" text is tried as an ordinary name.
        return FindPlainEntry(hostPath + streamName);
    }
    // The fields copied from the host stay in place, but a stream is never a folder or reparse
    // point, and its size comes from the listing.
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    size = 0;

    if (!g_streamFunctions.findFirst || !g_streamFunctions.findNext) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    WIN32_FIND_STREAM_DATA stream = {};
    UniqueFindHandle find(g_streamFunctions.findFirst(hostPath.c_str(), FindStreamInfoStandard, &stream, 0));
    if (!find) {
        // Running out of streams is reported as "file not found", so callers see the same error as
        // for a missing file.
        if (GetLastError() == ERROR_HANDLE_EOF)
            SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    do {
        std::wstring listed = stream.cStreamName;
        if (EqualNoCase(listed, wanted)) {
            name += listed.substr(0, listed.size() - kDataSuffixLength);
            size = static_cast<uint64_t>(stream.StreamSize.QuadPart);
            isAltStream = true;
            return true;
        }
    } while (g_streamFunctions.findNext(find.get(), &stream));
    if (GetLastError() == ERROR_HANDLE_EOF)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

bool CFileEntryInfo::FindDriveRoot(const std::wstring& path) {
    DWORD found = GetFileAttributesW(path.c_str());
    if (found == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(found & FILE_ATTRIBUTE_DIRECTORY))
        return FindPlainEntry(path);
    *this = CFileEntryInfo();
    attributes = found;
    // The root always ends in "X:\", so the letter and colon sit three from the end. For "\\?\C:\"
    // (size 7), letter is 4 and name is "C:".
    size_t letter = path.size() - 3;
    name = path.substr(letter, 2);
    return true;
}

bool CFileEntryInfo::FindShareRoot(const std::wstring& path) {
    // Find routes here only when the path contains a separator, so find_last_of never returns
    // npos.
    size_t nameStart = path.find_last_of(L"\\/") + 1;
    std::wstring shareName = path.substr(nameStart);

    WIN32_FIND_DATAW entry = {};
    UniqueFindHandle find(FindFirstFileW((path + L"\\*").c_str(), &entry));
    bool listed = static_cast<bool>(find);
    // When listing the share's contents succeeds, the first entry "." carries the share folder's
    // own size, times and attributes.
    if (listed && wcscmp(entry.cFileName, L".") == 0) {
        *this = CFileEntryInfo();
        size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        creationTime = entry.ftCreationTime;
        accessTime = entry.ftLastAccessTime;
        modificationTime = entry.ftLastWriteTime;
        attributes = entry.dwFileAttributes;
        name = shareName;
        return true;
    }
    DWORD found = GetFileAttributesW(path.c_str());
    bool folder = found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY);
    if (!listed && !folder)
        return false;
    *this = CFileEntryInfo();
    // If listing worked but attributes could not be read, the share is still reported as a folder.
    attributes = found != INVALID_FILE_ATTRIBUTES ? found : FILE_ATTRIBUTE_DIRECTORY;
    name = shareName;
    return true;
}

bool CFileEntryInfo::FindPlainEntry(const std::wstring& path) {
    WIN32_FIND_DATAW entry = {};
    // Every field is overwritten below, so nothing from an earlier lookup survives; cFileName is
    // the name without its folder.
    UniqueFindHandle find(FindFirstFileW(path.c_str(), &entry));
    if (!find)
        return false;
    size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    creationTime = entry.ftCreationTime;
    accessTime = entry.ftLastAccessTime;
    modificationTime = entry.ftLastWriteTime;
    attributes = entry.dwFileAttributes;
    isAltStream = false;
    name = entry.cFileName;
    return true;
}
