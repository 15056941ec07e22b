/*
 * Presents one file opened for reading as the engine's input stream, with size and file-property
 * queries. Open must succeed before any other call, because every method works on the handle it
 * stores. Seek shares SeekFile with the output stream, and failures become HRESULTs through
 * LastErrorAsHresult.
 */
#include "CInFileStream.h"

#include "COutFileStream.h"

namespace {

// 4 MiB (4 << 20 = 4194304 bytes), the most one Read passes to ReadFile.
const uint32_t kMaxChunk = 4u << 20;

} // namespace

bool CInFileStream::Open(const std::wstring& path) {
    // Other readers may share the file, but writers may not while it is being read.
    file_.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file_);
}

HRESULT STDMETHODCALLTYPE CInFileStream::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Each interface is cast to its own base, because each base has its own vtable pointer.
    // IUnknown answers with the IInStream base.
    if (iid == kIidIUnknown || iid == kIidIInStream)
        *object = static_cast<IInStream*>(this);
    else if (iid == kIidIStreamGetSize)
        *object = static_cast<IStreamGetSize*>(this);
    else if (iid == kIidIStreamGetProps)
        *object = static_cast<IStreamGetProps*>(this);
    else if (iid == kIidIStreamGetProps2)
        *object = static_cast<IStreamGetProps2*>(this);
    else
        return E_NOINTERFACE;
    // Each successful query hands back a new reference that the caller must release.
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CInFileStream::Read(void* data, uint32_t size, uint32_t* processedSize) {
    DWORD done = 0;
    // A 10 MiB request reads at most 4 MiB. The caller learns this from processedSize and must
    // call again for the rest.
    BOOL ok = ReadFile(file_.get(), data, size < kMaxChunk ? size : kMaxChunk, &done, nullptr);
    if (processedSize)
        *processedSize = done;
    return ok ? S_OK : LastErrorAsHresult();
}

HRESULT STDMETHODCALLTYPE CInFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
    return SeekFile(file_.get(), offset, origin, newPosition);
}

HRESULT STDMETHODCALLTYPE CInFileStream::GetSize(uint64_t* size) {
    LARGE_INTEGER length = {};
    if (!GetFileSizeEx(file_.get(), &length))
        return LastErrorAsHresult();
    if (size)
        *size = static_cast<uint64_t>(length.QuadPart);
    return S_OK;
}

// A failed query answers an error HRESULT: a bare Windows error code would be
// a positive value, which the engine reads as success.
HRESULT STDMETHODCALLTYPE CInFileStream::GetProps(uint64_t* size, FILETIME* creationTime,
                                                  FILETIME* accessTime, FILETIME* modificationTime,
                                                  uint32_t* attributes) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file_.get(), &info))
        return LastErrorAsHresult();
    if (size)
        *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (creationTime)
        *creationTime = info.ftCreationTime;
    if (accessTime)
        *accessTime = info.ftLastAccessTime;
    if (modificationTime)
        *modificationTime = info.ftLastWriteTime;
    if (attributes)
        *attributes = info.dwFileAttributes;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CInFileStream::GetProps2(CStreamFileProps* props) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file_.get(), &info))
        return LastErrorAsHresult();
    // The query runs even when props is null, so a failing handle still reports its error.
    if (!props)
        return S_OK;
    props->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    props->volumeId = info.dwVolumeSerialNumber;
    // The 64-bit file index goes in fileIdLow and fileIdHigh is left at 0. Together with volumeId,
    // it names the file on its volume.
    props->fileIdLow = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    props->fileIdHigh = 0;
    // With reportHardLinks_ unset, every file claims a single link, whatever the volume records.
    props->numLinks = reportHardLinks_ ? info.nNumberOfLinks : 1;
    props->attributes = info.dwFileAttributes;
    props->creationTime = info.ftCreationTime;
    props->accessTime = info.ftLastAccessTime;
    props->modificationTime = info.ftLastWriteTime;
    return S_OK;
}
