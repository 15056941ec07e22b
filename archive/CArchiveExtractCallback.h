#pragma once

#include "ArchiveProgress.h"
#include "CMyUnknownImp.h"
#include "COutFileStream.h"
#include "ComPtr.h"
#include "EngineInterfaces.h"

#include <atomic>
#include <string>

// Given to the engine while it extracts: places each item below the output
// folder, writes its data, then its time and attributes, and reports
// progress. Any item that cannot be written whole fails the run.
class CArchiveExtractCallback final : public IArchiveExtractCallback,
                                      public ICryptoGetTextPassword,
                                      public CMyUnknownImp {
public:
    CArchiveExtractCallback(ArchiveProgressCallback callback, void* user) : progress_(callback, user) {}

    // Keeps a reference on the handler; the folder gets a trailing separator
    // unless it is empty or has one.
    void Init(IInArchive* handler, const std::wstring& outputFolder);

    // True when an item was refused, damaged or not written, or a callback
    // failed, whatever the engine's own result.
    bool Failed() const { return failed_; }
    // The result of the first failure, S_OK while there is none.
    HRESULT FirstFailure() const { return firstFailure_; }

    // Removes the file of an item the engine began but never finished (the
    // run was stopped inside it), so no half-written file remains.
    void DiscardUnfinishedItem();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    MY_UNKNOWN_ADDREF_RELEASE

    HRESULT STDMETHODCALLTYPE SetTotal(uint64_t total) override;
    HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* completed) override;
    HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, ISequentialOutStream** outStream,
                                        int32_t askExtractMode) override;
    HRESULT STDMETHODCALLTYPE PrepareOperation(int32_t askExtractMode) override;
    HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) override;
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) override;

private:
    HRESULT PrepareItem(uint32_t index, ISequentialOutStream** outStream, int32_t askExtractMode);
    HRESULT FinishItem(int32_t result);
    HRESULT ReadItemProperties(uint32_t index);
    HRESULT Fail(HRESULT result);

    ComPtr<IInArchive> handler_;
    std::wstring outputFolder_;
    std::wstring itemPath_;
    std::wstring diskPath_;
    bool extractMode_ = false;

    FILETIME modificationTime_ = {};
    bool modificationTimeDefined_ = false;
    DWORD attributes_ = 0;
    bool attributesDefined_ = false;
    bool isDir_ = false;

    ComPtr<COutFileStream> outFileStream_;

    bool passwordDefined_ = false;
    std::wstring password_;

    CProgressReporter progress_;
    std::atomic<bool> failed_{false};
    std::atomic<HRESULT> firstFailure_{S_OK};
};

// The attributes to set on disk for an item's stored attributes. Archives
// made on Unix flag 0x8000 and keep the file mode in the high 16 bits; those
// are no Windows attributes, and setting them can fail the whole call, so
// only the Windows bits are kept.
DWORD DiskAttributes(DWORD itemAttributes);
