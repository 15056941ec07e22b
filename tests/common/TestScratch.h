#pragma once

#include "PathUtils.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

namespace test_scratch {

inline std::wstring UniqueName(const wchar_t* prefix) {
    static std::atomic<unsigned> counter{0};
    wchar_t name[96] = {};
    _snwprintf(name, 95, L"%s%lu_%lu_%u", prefix, GetCurrentProcessId(), GetTickCount(), counter++);
    return name;
}

// Removes a folder tree, clearing read-only attributes on the way.
inline void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry = {};
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path + L"\\");
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// A fresh folder under the temp folder, removed with its content.
class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + UniqueName(L"vt_") + L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ScratchFolder() { RemoveTree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Ends in a backslash.
    const std::wstring& Path() const { return path_; }
    std::wstring File(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};

// A fresh key under HKCU\Software\VeltharionTest, deleted with its values.
class ScratchRegistryKey {
public:
    ScratchRegistryKey() : subKey_(L"Software\\VeltharionTest\\" + UniqueName(L"k")) {}
    ~ScratchRegistryKey() {
        RegDeleteTreeW(HKEY_CURRENT_USER, subKey_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, subKey_.c_str());
        // Fails while other tests still use the parent; the last one removes it.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VeltharionTest");
    }
    ScratchRegistryKey(const ScratchRegistryKey&) = delete;
    ScratchRegistryKey& operator=(const ScratchRegistryKey&) = delete;

    const std::wstring& SubKey() const { return subKey_; }

private:
    std::wstring subKey_;
};

// A scratch folder in the place of the user's Documents folder while the
// object lives, so that nothing reaches the real one.
class ScratchDocuments {
public:
    ScratchDocuments() { SetDocumentsFolderOverride(folder_.Path().substr(0, folder_.Path().size() - 1)); }
    ~ScratchDocuments() { SetDocumentsFolderOverride(std::wstring()); }
    ScratchDocuments(const ScratchDocuments&) = delete;
    ScratchDocuments& operator=(const ScratchDocuments&) = delete;

    // Ends in a backslash.
    const std::wstring& Path() const { return folder_.Path(); }

private:
    ScratchFolder folder_;
};

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline bool PathPresent(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace test_scratch
