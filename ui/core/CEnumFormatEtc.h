#pragma once

#include <windows.h>
#include <objidl.h>

#include <vector>

namespace SkinUI {

// The format list a CIDataObject offers. Reference count starts at 0.
class CEnumFormatEtc final : public IEnumFORMATETC {
public:
    // Copies of the formats, the cursor at the given index, one reference;
    // null when memory runs out.
    static CEnumFormatEtc* Create(const std::vector<FORMATETC>& formats, size_t cursor = 0);

    CEnumFormatEtc(const CEnumFormatEtc&) = delete;
    CEnumFormatEtc& operator=(const CEnumFormatEtc&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, FORMATETC* formats, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC** clone) override;

private:
    CEnumFormatEtc() = default;
    ~CEnumFormatEtc();

    ULONG refCount_ = 0;
    std::vector<FORMATETC> formats_;
    size_t cursor_ = 0;
};

} // namespace SkinUI
