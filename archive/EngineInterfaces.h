/*
 * Declares the engine's COM-style interfaces, ids and constants, whose layouts and numbers must
 * match the engine exactly. The library implements the stream and callback interfaces and calls
 * IInArchive and IOutArchive through the one CreateObject export. Each interface inherits
 * IUnknown, so a method's vtable slot follows from the order of its bases and declarations.
 */
#pragma once

// The 7-Zip engine's COM-style interfaces as this library calls and
// implements them. Every method uses the COM calling convention; slots 0 to 2
// are IUnknown's, the interface's own methods follow in this order.

#include <windows.h>
#include <oleauto.h>
#include <propidl.h>

#include <cstdint>

// {23170F69-40C1-278A-1000-000110070000}
inline const GUID kClsid7zFormat = {
    0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};

// The standard IUnknown id, which every object answers.
inline const GUID kIidIUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The engine's interface ids share one pattern: {23170F69-40C1-278A-0000-00gg00ii0000}.
constexpr GUID EngineInterfaceId(uint8_t group, uint8_t id) {
    return {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, id, 0x00, 0x00}};
}

inline const GUID kIidIInStream = EngineInterfaceId(0x03, 0x03);
inline const GUID kIidIOutStream = EngineInterfaceId(0x03, 0x04);
inline const GUID kIidIStreamGetSize = EngineInterfaceId(0x03, 0x06);
inline const GUID kIidIStreamGetProps = EngineInterfaceId(0x03, 0x08);
inline const GUID kIidIStreamGetProps2 = EngineInterfaceId(0x03, 0x09);
inline const GUID kIidICryptoGetTextPassword = EngineInterfaceId(0x05, 0x10);
inline const GUID kIidICryptoGetTextPassword2 = EngineInterfaceId(0x05, 0x11);
inline const GUID kIidIInArchive = EngineInterfaceId(0x06, 0x60);
inline const GUID kIidIArchiveUpdateCallback2 = EngineInterfaceId(0x06, 0x82);
inline const GUID kIidIOutArchive = EngineInterfaceId(0x06, 0xA0);

// Item property ids.
enum : PROPID {
    // The engine asks for and reports item properties by these numbers.
    kpidPath = 3,
    kpidIsDir = 6,
    kpidSize = 7,
    kpidAttrib = 9,
    kpidCTime = 10,
    kpidATime = 11,
    kpidMTime = 12,
    kpidIsAnti = 21,
};

// Item results the engine hands to IArchiveExtractCallback::SetOperationResult.
enum : int32_t {
    // Any result other than kOperationOk means the item failed.
    kOperationOk = 0,
    kOperationUnsupportedMethod = 1,
    kOperationDataError = 2,
    kOperationCrcError = 3,
    kOperationUnavailable = 4,
    kOperationUnexpectedEnd = 5,
    kOperationDataAfterEnd = 6,
    kOperationIsNotArchive = 7,
    kOperationHeadersError = 8,
};

// askExtractMode values of GetStream and PrepareOperation.
enum : int32_t {
    kAskModeExtract = 0,
    kAskModeTest = 1,
    kAskModeSkip = 2,
};

// Seek origins of the stream interfaces.
enum : uint32_t {
    kSeekSet = 0,
    kSeekCur = 1,
    kSeekEnd = 2,
};

// Result for an unknown seek origin (STG_E_INVALIDFUNCTION).
constexpr HRESULT kInvalidSeekOrigin = static_cast<HRESULT>(0x80030001L);

struct ISequentialInStream : public IUnknown {
    // May deliver fewer bytes than asked; the count read goes in processedSize.
    virtual HRESULT STDMETHODCALLTYPE Read(void* data, uint32_t size, uint32_t* processedSize) = 0;
};

struct IInStream : public ISequentialInStream {
    virtual HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
};

struct ISequentialOutStream : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* processedSize) = 0;
};

struct IOutStream : public ISequentialOutStream {
    virtual HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
    // Changes the stream's length, which may truncate or extend it.
    virtual HRESULT STDMETHODCALLTYPE SetSize(uint64_t newSize) = 0;
};

struct IStreamGetSize : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSize(uint64_t* size) = 0;
};

struct IStreamGetProps : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetProps(uint64_t* size, FILETIME* creationTime, FILETIME* accessTime,
                                               FILETIME* modificationTime, uint32_t* attributes) = 0;
};

// The record IStreamGetProps2::GetProps2 fills.
struct CStreamFileProps {
    uint64_t size;
    uint64_t volumeId;
    uint64_t fileIdLow;
    uint64_t fileIdHigh;
    uint32_t numLinks;
    uint32_t attributes;
    FILETIME creationTime;
    FILETIME accessTime;
    FILETIME modificationTime;
};

struct IStreamGetProps2 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetProps2(CStreamFileProps* props) = 0;
};

struct ICryptoGetTextPassword : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) = 0;
};

struct ICryptoGetTextPassword2 : public IUnknown {
    // passwordIsDefined tells the engine whether a password is given at all, as distinct from an
    // empty one.
    virtual HRESULT STDMETHODCALLTYPE CryptoGetTextPassword2(int32_t* passwordIsDefined, BSTR* password) = 0;
};

struct IProgress : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetTotal(uint64_t total) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* completed) = 0;
};

struct IArchiveOpenCallback : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};

struct IArchiveExtractCallback : public IProgress {
    // The engine asks for one output stream per item. askExtractMode takes the kAskMode values.
    virtual HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, ISequentialOutStream** outStream,
                                                int32_t askExtractMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE PrepareOperation(int32_t askExtractMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) = 0;
};

struct IArchiveUpdateCallback : public IProgress {
    // Tells the engine, for each index, whether the data and properties are new and which old item
    // it stands for.
    virtual HRESULT STDMETHODCALLTYPE GetUpdateItemInfo(uint32_t index, int32_t* newData,
                                                        int32_t* newProperties, uint32_t* indexInArchive) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, ISequentialInStream** inStream) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) = 0;
};

struct IArchiveUpdateCallback2 : public IArchiveUpdateCallback {
    virtual HRESULT STDMETHODCALLTYPE GetVolumeSize(uint32_t index, uint64_t* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVolumeStream(uint32_t index,
                                                      ISequentialOutStream** volumeStream) = 0;
};

// Implemented by the engine; only the slots this library calls are typed.
struct IInArchive : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const uint64_t* maxCheckStartPosition,
                                           IArchiveOpenCallback* openCallback) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Slot 5 is not called by this library.
    virtual HRESULT STDMETHODCALLTYPE UnusedSlot5() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Extract(const uint32_t* indices, uint32_t numItems, int32_t testMode,
                                              IArchiveExtractCallback* extractCallback) = 0;
};

struct IOutArchive : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE UpdateItems(ISequentialOutStream* outStream, uint32_t numItems,
                                                  IArchiveUpdateCallback* updateCallback) = 0;
};

// The engine's one class factory export.
typedef HRESULT(WINAPI* CreateObjectFunc)(const GUID* classId, const GUID* interfaceId, void** object);
