/*
 * Writes one file for the engine and keeps a running count of the bytes written since it was
 * opened. The file-based helpers LastErrorAsHresult and SeekFile are defined here and also used by
 * the input stream. Open closes any file still held before creating the next one, and Close
 * reports a failed close instead of letting the handle's owner swallow it.
 */
#include "COutFileStream.h"

namespace {

// Larger single writes are refused by some network redirectors.
const uint32_t kMaxChunk = 4u << 20;

} // namespace

HRESULT LastErrorAsHresult() {
    DWORD error = GetLastError();
    // A failure with no recorded error code would otherwise turn into S_OK through
    // HRESULT_FROM_WIN32.
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

HRESULT SeekFile(HANDLE file, int64_t offset, uint32_t origin, uint64_t* newPosition) {
    DWORD method;
    switch (origin) {
    case kSeekSet:
        method = FILE_BEGIN;
        break;
    case kSeekCur:
        method = FILE_CURRENT;
        break;
    case kSeekEnd:
        method = FILE_END;
        break;
    default:
        // An origin outside 0 to 2 is rejected before the file pointer is touched.
        return kInvalidSeekOrigin;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position = {};
    if (!SetFilePointerEx(file, distance, &position, method))
        return LastErrorAsHresult();
    if (newPosition)
        *newPosition = static_cast<uint64_t>(position.QuadPart);
    return S_OK;
}

bool COutFileStream::Open(const std::wstring& path, DWORD disposition) {
    // If closing the previous file fails, no new file is opened, and the caller sees the close
    // error.
    if (!Close())
        return false;
    processedSize_ = 0;
    file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file_);
}

bool COutFileStream::SetModificationTime(const FILETIME& time) {
    return SetFileTime(file_.get(), nullptr, nullptr, &time) != FALSE;
}

// Closed by hand, not by the owner: a failed close can mean data that never
// reached the disk, and the caller must hear of it.
bool COutFileStream::Close() {
    if (!file_)
        return true;
    // The owner gives up the handle first, so it is not closed a second time when file_ is
    // destroyed.
    HANDLE handle = file_.release();
    return CloseHandle(handle) != FALSE;
}

HRESULT STDMETHODCALLTYPE COutFileStream::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == kIidIUnknown || iid == kIidIOutStream)
        *object = static_cast<IOutStream*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COutFileStream::Write(const void* data, uint32_t size, uint32_t* processedSize) {
    const char* bytes = static_cast<const char*>(data);
    uint32_t written = 0;
    HRESULT result = S_OK;
    while (written < size) {
        // A 10 MiB write goes out as chunks of 4, 4 and 2 MiB.
        DWORD chunk = size - written < kMaxChunk ? size - written : kMaxChunk;
        DWORD done = 0;
        if (!WriteFile(file_.get(), bytes + written, chunk, &done, nullptr)) {
            result = LastErrorAsHresult();
            break;
        }
        written += done;
        // A call that succeeds but writes nothing ends the loop instead of repeating forever; the
        // short count goes back through processedSize.
        if (done == 0)
            break;
    }
    // Bytes written before a failure still count, both here and in processedSize.
    processedSize_ += written;
    if (processedSize)
        *processedSize = written;
    return result;
}

HRESULT STDMETHODCALLTYPE COutFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
    return SeekFile(file_.get(), offset, origin, newPosition);
}

// Sets the length while keeping the write position. From position 100, SetSize(50) truncates the
// file to 50 bytes and puts the pointer back at 100.
HRESULT STDMETHODCALLTYPE COutFileStream::SetSize(uint64_t newSize) {
    LARGE_INTEGER zero = {};
    LARGE_INTEGER current = {};
    if (!SetFilePointerEx(file_.get(), zero, &current, FILE_CURRENT))
        return E_FAIL;
    LARGE_INTEGER target;
    target.QuadPart = static_cast<LONGLONG>(newSize);
    LARGE_INTEGER reached = {};
    // A move that lands anywhere but the target counts as failure, so SetEndOfFile never cuts the
    // file at the wrong length.
    if (!SetFilePointerEx(file_.get(), target, &reached, FILE_BEGIN) || reached.QuadPart != target.QuadPart)
        return E_FAIL;
    if (!SetEndOfFile(file_.get()))
        return E_FAIL;
    if (!SetFilePointerEx(file_.get(), current, nullptr, FILE_BEGIN))
        return E_FAIL;
    return S_OK;
}
