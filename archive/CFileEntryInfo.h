#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// One file-system entry as a look-up found it: a file, a folder, a drive or
// share root, or an alternate data stream of a file.
class CFileEntryInfo {
public:
    uint64_t size = 0;
    FILETIME creationTime = {};
    FILETIME accessTime = {};
    FILETIME modificationTime = {};
    DWORD attributes = 0;
    bool isAltStream = false;
    // The entry's own name, not its path.
    std::wstring name;

    bool IsDir() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

    // Looks one entry up; false (with the Windows last error set) when there
    // is none. Both separators are accepted.
    bool Find(const std::wstring& path);

private:
    bool FindAltStream(const std::wstring& hostPath, const std::wstring& streamName);
    bool FindDriveRoot(const std::wstring& path);
    bool FindShareRoot(const std::wstring& path);
    bool FindPlainEntry(const std::wstring& path);
};
