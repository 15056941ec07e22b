#pragma once

#include "ArchiveProgress.h"
#include "CMyUnknownImp.h"
#include "EngineInterfaces.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// One file or folder to pack.
struct CPackItem {
    uint64_t size = 0;
    FILETIME creationTime = {};
    FILETIME accessTime = {};
    FILETIME modificationTime = {};
    std::wstring nameInArchive; // relative, "\" separated
    std::wstring fullPath;
    DWORD attributes = 0;

    bool IsDir() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// Given to the engine while it writes a new archive: every item is new, its
// properties and data come from the item list. Archives are written without
// a password.
class CArchiveUpdateCallback final : public IArchiveUpdateCallback2,
                                     public ICryptoGetTextPassword2,
                                     public CMyUnknownImp {
public:
    CArchiveUpdateCallback(ArchiveProgressCallback callback, void* user) : progress_(callback, user) {}

    // The list is borrowed and must outlive the callback's use.
    void Init(const std::vector<CPackItem>* items) {
        items_ = items;
        failedFiles_.clear();
    }

    // Splitting into volumes: sizes, and the parts of each volume's name.
    std::vector<uint64_t> volumeSizes;
    std::wstring volumeName;
    std::wstring volumeExtension;
    // Put before each item's full path when its file is opened.
    std::wstring folderPrefix;

    // Files that could not be opened and were left out, in order.
    const std::vector<std::wstring>& FailedFiles() const { return failedFiles_; }
    // True when a callback failed (the progress callback threw).
    bool Failed() const { return failed_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    MY_UNKNOWN_ADDREF_RELEASE

    HRESULT STDMETHODCALLTYPE SetTotal(uint64_t total) override;
    HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* completed) override;
    HRESULT STDMETHODCALLTYPE GetUpdateItemInfo(uint32_t index, int32_t* newData, int32_t* newProperties,
                                                uint32_t* indexInArchive) override;
    HRESULT STDMETHODCALLTYPE GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, ISequentialInStream** inStream) override;
    HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) override;
    HRESULT STDMETHODCALLTYPE GetVolumeSize(uint32_t index, uint64_t* size) override;
    HRESULT STDMETHODCALLTYPE GetVolumeStream(uint32_t index, ISequentialOutStream** volumeStream) override;
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword2(int32_t* passwordIsDefined, BSTR* password) override;

private:
    HRESULT OpenItemStream(uint32_t index, ISequentialInStream** inStream);
    HRESULT OpenVolumeStream(uint32_t index, ISequentialOutStream** volumeStream);

    const std::vector<CPackItem>* items_ = nullptr;
    bool passwordDefined_ = false;
    std::wstring password_;
    bool askPassword_ = false;
    CProgressReporter progress_;
    std::vector<std::wstring> failedFiles_;
    std::atomic<bool> failed_{false};
};

// "<name>.<index + 1, at least two digits><extension>".
std::wstring MakeVolumeFileName(const std::wstring& name, uint32_t index, const std::wstring& extension);
