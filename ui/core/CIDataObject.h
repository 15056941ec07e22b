#pragma once

#include <windows.h>
#include <objidl.h>

#include <vector>

namespace SkinUI {

class CIDropSource;

// The data a dragged control offers: formats with their media, kept in
// pairs. Reference count starts at 0.
class CIDataObject final : public IDataObject {
public:
    explicit CIDataObject(CIDropSource* source);
    CIDataObject(const CIDataObject&) = delete;
    CIDataObject& operator=(const CIDataObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                      DWORD* connection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** enumerator) override;

    // Fills copy with a medium of its own that holds the same data as source:
    // handles are duplicated, interfaces shared. Fails without touching copy
    // when the data cannot be duplicated.
    static HRESULT CopyMedium(STGMEDIUM* copy, const STGMEDIUM* source, const FORMATETC* format);

private:
    ~CIDataObject();

    CIDropSource* source_;
    ULONG refCount_ = 0;
    std::vector<FORMATETC*> formats_;
    std::vector<STGMEDIUM*> media_;
};

} // namespace SkinUI
