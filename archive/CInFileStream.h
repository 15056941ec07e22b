#pragma once

#include "CMyUnknownImp.h"
#include "EngineInterfaces.h"
#include "UniqueHandle.h"

#include <string>

// Reads one file for the engine: the archive being extracted, or a file
// being packed.
class CInFileStream final : public IInStream,
                            public IStreamGetSize,
                            public IStreamGetProps,
                            public IStreamGetProps2,
                            public CMyUnknownImp {
public:
    bool Open(const std::wstring& path);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    MY_UNKNOWN_ADDREF_RELEASE

    HRESULT STDMETHODCALLTYPE Read(void* data, uint32_t size, uint32_t* processedSize) override;
    HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
    HRESULT STDMETHODCALLTYPE GetSize(uint64_t* size) override;
    HRESULT STDMETHODCALLTYPE GetProps(uint64_t* size, FILETIME* creationTime, FILETIME* accessTime,
                                       FILETIME* modificationTime, uint32_t* attributes) override;
    HRESULT STDMETHODCALLTYPE GetProps2(CStreamFileProps* props) override;

private:
    UniqueFile file_;
    // When set, GetProps2 reports the file's real link count; never set here.
    bool reportHardLinks_ = false;
};
