/*
 * Path helpers for the archive library: they measure a path's root, resolve "." and "..", make
 * paths absolute, build folder trees, delete read-only files and list a folder's files
 * recursively. GetRootPrefixLength is the shared base. CreateFolderTree uses it to stop climbing
 * before the root. MakeFullPath uses it to leave the root untouched while ResolveDotComponents
 * rewrites only the rest. SplitFullPath builds on MakeFullPath, and EnumerateFolderFiles asks
 * ClassifyFolderEntry how to treat each entry it finds.
 */
#include "FileSystemHelpers.h"

#include "CFileEntryInfo.h"
#include "UniqueHandle.h"

#include <windows.h>

namespace {

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool StartsWithSuperPrefix(const std::wstring& path) {
    return path.size() >= 4 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && path[2] == L'?' &&
           IsPathSeparator(path[3]);
}

// Length of "server\share\" starting at the given position; 0 when either
// name or the separator after the share is missing.
size_t ServerShareLength(const std::wstring& path, size_t start) {
    // Example: for "\\srv\sh\dir" from 2, serverEnd is 5 and shareEnd is 8, giving 7, the length
    // of "srv\sh\"; "\\srv\sh" with no closing separator gives 0.
    size_t serverEnd = path.find_first_of(L"\\/", start);
    if (serverEnd == std::wstring::npos || serverEnd == start)
        return 0;
    size_t shareEnd = path.find_first_of(L"\\/", serverEnd + 1);
    if (shareEnd == std::wstring::npos || shareEnd == serverEnd + 1)
        return 0;
    return shareEnd + 1 - start;
}

bool IsDriveRootPath(const std::wstring& path) {
    std::wstring local = StartsWithSuperPrefix(path) ? path.substr(4) : path;
    return local.size() == 3 && IsAsciiLetter(local[0]) && local[1] == L':' && IsPathSeparator(local[2]);
}

bool NamesFolder(const std::wstring& path) {
    std::wstring probe = path;
    // One trailing separator is dropped before the lookup; a lone separator and a drive root keep
    // theirs, since dropping it would leave an empty string or a bare "C:".
    if (probe.size() > 1 && IsPathSeparator(probe.back()) && !IsDriveRootPath(probe))
        probe.pop_back();
    CFileEntryInfo info;
    return info.Find(probe) && info.IsDir();
}

// Creates one level; a folder that already stands there counts as made.
bool CreateOneFolder(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr))
        return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    CFileEntryInfo info;
    if (info.Find(path) && info.IsDir())
        return true;
    // The lookup may have changed the last error, so it is set back for the caller: the name is
    // taken by something that is not a folder.
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
}

struct Component {
    std::wstring text;
    std::wstring separator; // the separator after it; empty for the last one
};

} // namespace

bool IsExistingFile(const std::wstring& path) {
    CFileEntryInfo info;
    return info.Find(path) && !info.IsDir();
}

bool CreateFolderTree(const std::wstring& path) {
    if (NamesFolder(path))
        return true;
    if (IsDriveRootPath(path))
        return false;

    std::wstring full = path;
    if (!full.empty() && IsPathSeparator(full.back())) {
        if (full.size() == 1)
            return true;
        full.pop_back();
    }
    if (full.empty())
        return false;

    // The first loop climbs: any error other than already-exists is taken as a missing parent, so
    // it cuts at the last separator and tries again. Example: for "C:\a\b\c" with only "C:\a"
    // present, it tries "C:\a\b\c", then "C:\a\b", then finds "C:\a" and stops.
    const size_t rootLength = GetRootPrefixLength(full);
    std::wstring current = full;
    for (;;) {
        if (CreateDirectoryW(current.c_str(), nullptr))
            break;
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CFileEntryInfo info;
            if (info.Find(current) && info.IsDir())
                break;
            return false;
        }
        size_t cut = current.find_last_of(L"\\/");
        // A cut inside the root, such as at 2 in "C:\a" whose root length is 3, or at position 0,
        // leaves no parent to try.
        if (cut == std::wstring::npos || cut < rootLength || cut == 0)
            return false;
        current.resize(cut);
    }

    // The second loop extends current one component at a time, skipping doubled separators; in the
    // example it creates "C:\a\b" and then "C:\a\b\c".
    while (current.size() < full.size()) {
        size_t next = current.size() + 1;
        while (next < full.size() && IsPathSeparator(full[next]))
            ++next;
        size_t end = full.find_first_of(L"\\/", next);
        current = full.substr(0, end == std::wstring::npos ? full.size() : end);
        if (!CreateOneFolder(current))
            return false;
    }
    return true;
}

bool DeleteFileForced(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // Only a read-only file is changed; a folder or a path whose attributes cannot be read goes
    // straight to DeleteFileW, and if clearing fails nothing is deleted.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
            return false;
    }
    return DeleteFileW(path.c_str()) != FALSE;
}

size_t GetRootPrefixLength(const std::wstring& path) {
    const size_t n = path.size();
    // The device form is tested before the share form, which would read "." as a server. Examples:
    // "\\?\UNC\srv\sh\x" gives 8 + 7 = 15, "\\?\C:\x" gives 7, "\\srv\sh\x" gives 9, "C:\x" gives
    // 3, "\x" gives 1 and "C:x" gives 0.
    if (n >= 4 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && path[2] == L'.' &&
        IsPathSeparator(path[3]))
        return 4;
    if (StartsWithSuperPrefix(path)) {
        if (n >= 8 && _wcsnicmp(path.c_str() + 4, L"UNC", 3) == 0 && IsPathSeparator(path[7])) {
            size_t length = ServerShareLength(path, 8);
            return length == 0 ? 0 : 8 + length;
        }
        size_t end = path.find_first_of(L"\\/", 4);
        return end == std::wstring::npos ? 0 : end + 1;
    }
    if (n >= 3 && IsAsciiLetter(path[0]) && path[1] == L':' && IsPathSeparator(path[2]))
        return 3;
    if (n >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        size_t length = ServerShareLength(path, 2);
        return length == 0 ? 0 : 2 + length;
    }
    if (n >= 1 && IsPathSeparator(path[0]))
        return 1;
    return 0;
}

bool ResolveDotComponents(std::wstring& text) {
    std::vector<Component> kept;
    size_t pos = 0;
    // Each component keeps the separator that followed it, so the result reproduces the input's
    // own separators; a "." or ".." is dropped together with its separator.
    while (pos < text.size()) {
        size_t end = text.find_first_of(L"\\/", pos);
        Component component;
        component.text = text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
        if (end != std::wstring::npos)
            component.separator = text.substr(end, 1);
        pos = end == std::wstring::npos ? text.size() : end + 1;

        if (component.text == L".")
            continue;
        if (component.text == L"..") {
            // Empty components stand for doubled separators: fold past them.
            while (!kept.empty() && kept.back().text.empty())
                kept.pop_back();
            // Example: "a\b\..\c" keeps "a\" and "b\", the ".." removes "b\", and the result is
            // "a\c". With nothing left to fold, the text is left unchanged and false returned.
            if (kept.empty())
                return false;
            kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    std::wstring result;
    for (const Component& component : kept)
        result += component.text + component.separator;
    text = result;
    return true;
}

bool MakeFullPath(const std::wstring& path, std::wstring& result) {
    result = path;
    const size_t prefixLength = GetRootPrefixLength(path);
    // A root longer than one character means the path is already absolute and only its tail is
    // resolved; if that fails, the copy of the input stands and the answer is still true.
    if (prefixLength > 1) {
        std::wstring tail = path.substr(prefixLength);
        std::wstring resolved = tail;
        if (ResolveDotComponents(resolved) && resolved != tail)
            result = path.substr(0, prefixLength) + resolved;
        return true;
    }

    // GetCurrentDirectoryW answers the needed size, terminator included, when the buffer is too
    // small, so a length above MAX_PATH means the directory did not fit.
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH)
        return false;
    std::wstring current(buffer, length);
    if (!IsPathSeparator(current.back()))
        current += L'\\';
    const size_t currentPrefix = GetRootPrefixLength(current);
    if (currentPrefix <= 1 || (current.size() >= 4 && current.compare(0, 4, L"\\\\.\\") == 0))
        return false;

    std::wstring tail;
    // With "D:\work\" current, "\x" becomes "D:\x", while "a\..\b" becomes "work\a\..\b", resolved
    // to "work\b", giving "D:\work\b". A ".." that climbs above the root fails and leaves result
    // as the input.
    if (!path.empty() && IsPathSeparator(path[0]))
        tail = path.substr(1);
    else
        tail = current.substr(currentPrefix) + path;
    if (!ResolveDotComponents(tail))
        return false;
    result = current.substr(0, currentPrefix) + tail;
    return true;
}

bool SplitFullPath(const std::wstring& path, std::wstring& folder, std::wstring& name) {
    std::wstring full;
    bool formed = MakeFullPath(path, full);
    if (!formed)
        full = path;
    // Example: "D:\work\b" splits into "D:\work\" and "b"; a trailing separator gives an empty
    // name, and no separator gives an empty folder.
    size_t cut = full.find_last_of(L"\\/");
    folder = cut == std::wstring::npos ? std::wstring() : full.substr(0, cut + 1);
    name = cut == std::wstring::npos ? full : full.substr(cut + 1);
    return formed;
}

// Every file is listed whatever its archive attribute: a backed-up file
// (archive bit cleared) is data like any other, and a folder is always
// descended, even one that carries the archive bit.
FolderEntryKind ClassifyFolderEntry(DWORD attributes, const std::wstring& name) {
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FolderEntryKind::File;
    if (name == L"." || name == L"..")
        return FolderEntryKind::Skip;
    return FolderEntryKind::Folder;
}

void EnumerateFolderFiles(const std::wstring& folder, std::vector<std::wstring>& files) {
    WIN32_FIND_DATAW entry = {};
    // The pattern is the folder plus "*", which is why the folder must end in a separator; a
    // folder that cannot be searched adds nothing and reports no error.
    UniqueFindHandle find(FindFirstFileW((folder + L"*").c_str(), &entry));
    if (!find)
        return;
    do {
        const std::wstring name = entry.cFileName;
        switch (ClassifyFolderEntry(entry.dwFileAttributes, name)) {
        case FolderEntryKind::File:
            files.push_back(folder + name);
            break;
        case FolderEntryKind::Folder:
            EnumerateFolderFiles(folder + name + L"\\", files);
            break;
        case FolderEntryKind::Skip:
            break;
        }
    } while (FindNextFileW(find.get(), &entry));
}
