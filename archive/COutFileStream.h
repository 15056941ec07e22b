#pragma once

#include "CMyUnknownImp.h"
#include "EngineInterfaces.h"
#include "UniqueHandle.h"

#include <string>

// Writes one file for the engine: each extracted item, or a new archive.
class COutFileStream final : public IOutStream, public CMyUnknownImp {
public:
    // Fails when the file exists.
    bool OpenForCreation(const std::wstring& path) { return Open(path, CREATE_NEW); }
    // Truncates an existing file.
    bool OpenForOverwriting(const std::wstring& path) { return Open(path, CREATE_ALWAYS); }

    // Last-write time; creation and access times stay as the system set them.
    bool SetModificationTime(const FILETIME& time);
    // Closes the file; false (with the Windows last error set) when that fails.
    bool Close();

    uint64_t ProcessedSize() const { return processedSize_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    MY_UNKNOWN_ADDREF_RELEASE

    HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* processedSize) override;
    HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
    HRESULT STDMETHODCALLTYPE SetSize(uint64_t newSize) override;

private:
    bool Open(const std::wstring& path, DWORD disposition);

    UniqueFile file_;
    uint64_t processedSize_ = 0;
};

// The calling thread's last Windows error as an HRESULT; E_FAIL when the
// error code is 0, so a failure never reads as success.
HRESULT LastErrorAsHresult();

// Moves a file pointer; the shared body of both streams' Seek.
HRESULT SeekFile(HANDLE file, int64_t offset, uint32_t origin, uint64_t* newPosition);
