/*
 * Serves the engine while it writes a new archive. GetUpdateItemInfo marks each item as new,
 * GetProperty describes it from the CPackItem list given to Init, and GetStream opens its file
 * with folderPrefix put in front. A file that cannot be opened is skipped with S_FALSE and
 * collected in FailedFiles, while an exception at the entry points that catch them sets failed_.
 * When volume sizes are given, GetVolumeSize and GetVolumeStream split the output into numbered
 * files. Progress goes through the shared CProgressReporter, so the caller's callback can stop the
 * run.
 */
#include "CArchiveUpdateCallback.h"

#include "CInFileStream.h"
#include "CNewException.h"
#include "COutFileStream.h"
#include "CPropVariant.h"
#include "ComPtr.h"
#include "ConsoleOutput.h"

#include <cwchar>

std::wstring MakeVolumeFileName(const std::wstring& name, uint32_t index, const std::wstring& extension) {
    // The buffer is zero-filled and at most 15 characters are written, so it stays terminated even
    // if _snwprintf fills the limit.
    wchar_t number[16] = {};
    _snwprintf(number, 15, L"%02u", index + 1);
    // For example, index 0 gives 01 and index 99 gives 100, so the name pack.7z with an empty
    // extension yields pack.7z.01.
    return name + L"." + number + extension;
}

HRESULT STDMETHODCALLTYPE CArchiveUpdateCallback::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown and IArchiveUpdateCallback2 get the same pointer, so comparisons of identity hold.
    if (iid == kIidIUnknown || iid == kIidIArchiveUpdateCallback2)
        *object = static_cast<IArchiveUpdateCallback2*>(this);
    else if (iid == kIidICryptoGetTextPassword2)
        *object = static_cast<ICryptoGetTextPassword2*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveUpdateCallback::SetTotal(uint64_t total) {
    progress_.SetTotal(total);
    PrintTotal("Source total size", total);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveUpdateCallback::SetCompleted(const uint64_t* completed) {
    // A stop request or an exception from the caller's callback ends the update with E_ABORT.
    return progress_.Report(completed, failed_);
}

HRESULT STDMETHODCALLTYPE CArchiveUpdateCallback::GetUpdateItemInfo(uint32_t, int32_t* newData,
                                                                    int32_t* newProperties,
                                                                    uint32_t* indexInArchive) {
    // Every item has new data and new properties, and the all-ones index says it comes from no
    // existing archive, so the item index is not needed.
    if (newData)
        *newData = 1;
    if (newProperties)
        *newProperties = 1;
    if (indexInArchive)
        *indexInArchive = 0xFFFFFFFFu;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveUpdateCallback::GetProperty(uint32_t index, PROPID propId,
                                                              PROPVARIANT* value) {
    if (!value)
        return E_POINTER;
    // Starts from an empty value, so an unknown property id returns S_OK with VT_EMPTY, meaning
    // not given.
    CPropVariant::ClearPropVariant(value);
    // Answered false before the list is checked, so it holds for any index.
    if (propId == kpidIsAnti) {
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_FALSE;
        return S_OK;
    }
    if (!items_ || index >= items_->size())
        return E_INVALIDARG;
    const CPackItem& item = (*items_)[index];
    switch (propId) {
    case kpidPath:
        // Without its name the item cannot be packed.
        value->bstrVal =
            SysAllocStringLen(item.nameInArchive.data(), static_cast<UINT>(item.nameInArchive.size()));
        // When the allocation fails, vt stays VT_EMPTY, so nothing is left to free.
        if (!value->bstrVal)
            return E_OUTOFMEMORY;
        value->vt = VT_BSTR;
        break;
    case kpidIsDir:
        value->vt = VT_BOOL;
        value->boolVal = item.IsDir() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case kpidSize:
        // A folder reports its stored size, which is 0 unless the list sets one.
        value->vt = VT_UI8;
        value->uhVal.QuadPart = item.size;
        break;
    case kpidAttrib:
        value->vt = VT_UI4;
        value->ulVal = item.attributes;
        break;
    case kpidCTime:
        value->vt = VT_FILETIME;
        value->filetime = item.creationTime;
        break;
    case kpidATime:
        value->vt = VT_FILETIME;
        value->filetime = item.accessTime;
        break;
    case kpidMTime:
        value->vt = VT_FILETIME;
        value->filetime = item.modificationTime;
        break;
    default:
        break;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveUpdateCallback::GetStream(uint32_t index, ISequentialInStream** inStream) {
    try {
        return OpenItemStream(index, inStream);
    } catch (const CNewException&) {
        // The flag lets the caller see the failure even when the engine goes on.
        failed_ = true;
        return E_OUTOFMEMORY;
    } catch (...) {
        failed_ = true;
        return E_FAIL;
    }
}

// A file that cannot be opened is left out (S_FALSE) and reported at the end.
HRESULT CArchiveUpdateCallback::OpenItemStream(uint32_t index, ISequentialInStream** inStream) {
    if (!inStream)
        return E_POINTER;
    *inStream = nullptr;
    if (!items_ || index >= items_->size())
        return E_INVALIDARG;
    const CPackItem& item = (*items_)[index];
    // A folder has no data; S_OK with a null stream tells the engine there is nothing to read.
    if (item.IsDir())
        return S_OK;

    ComPtr<CInFileStream> stream(new CInFileStream);
    const std::wstring path = folderPrefix + item.fullPath;
    // The path is recorded before the warning, so FailedFiles keeps the order of failures; S_FALSE
    // lets the engine go on with the other items.
    if (!stream->Open(path)) {
        failedFiles_.push_back(path);
        PrintLineFeed();
        PrintLineFeed();
        PrintText("WARNING: can't open file");
        PrintLineFeed();
        return S_FALSE;
    }
    *inStream = static_cast<IInStream*>(stream.Detach());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveUpdateCallback::SetOperationResult(int32_t) {
    // Per-item results are not tracked; failures show through FailedFiles and Failed.
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveUpdateCallback::GetVolumeSize(uint32_t index, uint64_t* size) {
    // With no sizes, S_FALSE means the archive is written as one file. An index past the list
    // reuses the last size: sizes {100, 50} give 100 for index 0 and 50 for every later index.
    if (volumeSizes.empty())
        return S_FALSE;
    if (index >= volumeSizes.size())
        index = static_cast<uint32_t>(volumeSizes.size() - 1);
    // A null size pointer still succeeds.
    if (size)
        *size = volumeSizes[index];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveUpdateCallback::GetVolumeStream(uint32_t index,
                                                                  ISequentialOutStream** volumeStream) {
    try {
        return OpenVolumeStream(index, volumeStream);
    } catch (...) {
        // Any exception, allocation failure included, is answered with E_OUTOFMEMORY and marks the
        // run failed.
        failed_ = true;
        return E_OUTOFMEMORY;
    }
}

// A failure answers an error HRESULT, not the bare Windows error code, which
// the engine would read as success.
HRESULT CArchiveUpdateCallback::OpenVolumeStream(uint32_t index, ISequentialOutStream** volumeStream) {
    if (!volumeStream)
        return E_POINTER;
    *volumeStream = nullptr;
    ComPtr<COutFileStream> stream(new COutFileStream);
    // LastErrorAsHresult comes straight after the failed open, so the last error is still the one
    // the open set.
    if (!stream->OpenForCreation(MakeVolumeFileName(volumeName, index, volumeExtension)))
        return LastErrorAsHresult();
    *volumeStream = static_cast<IOutStream*>(stream.Detach());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CArchiveUpdateCallback::CryptoGetTextPassword2(int32_t* passwordIsDefined,
                                                                         BSTR* password) {
    if (!password)
        return E_POINTER;
    *password = nullptr;
    // Nothing in this class sets askPassword_ or passwordDefined_ true, so this branch is not
    // taken, and the engine is told that no password is defined and gets a zero-length string.
    if (!passwordDefined_ && askPassword_) {
        PrintLineFeed();
        PrintText("Password is not defined");
        PrintLineFeed();
        return E_ABORT;
    }
    if (passwordIsDefined)
        *passwordIsDefined = passwordDefined_ ? 1 : 0;
    *password = SysAllocStringLen(password_.data(), static_cast<UINT>(password_.size()));
    return *password ? S_OK : E_OUTOFMEMORY;
}
