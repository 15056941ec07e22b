/*
 * Lists a fixed set of clipboard formats for COM callers. Create copies each FORMATETC into the
 * enumerator's own vector and returns it holding one reference. Next copies entries out starting
 * at the cursor, and Clone builds a new enumerator over the same list at the same cursor. The
 * reference count is a plain, non-atomic counter, and Release deletes the object when the count
 * reaches zero.
 */
#include "CEnumFormatEtc.h"

#include "FormatEtcCopy.h"

#include <new>

namespace SkinUI {

CEnumFormatEtc* CEnumFormatEtc::Create(const std::vector<FORMATETC>& formats, size_t cursor) {
    CEnumFormatEtc* enumerator = new (std::nothrow) CEnumFormatEtc();
    if (enumerator == nullptr)
        return nullptr;
    // The reference is taken before any copying, so on every failure path Release drops the count
    // from 1 to 0 and deletes the half-built enumerator along with the formats already copied.
    enumerator->AddRef();
    // Allocation failures surface as exceptions here; none may leave a COM call.
    try {
        enumerator->formats_.reserve(formats.size());
        for (const FORMATETC& format : formats) {
            FORMATETC copy;
            if (!CopyFormatEtc(copy, format)) {
                enumerator->Release();
                return nullptr;
            }
            enumerator->formats_.push_back(copy);
        }
    } catch (...) {
        enumerator->Release();
        return nullptr;
    }
    enumerator->cursor_ = cursor;
    return enumerator;
}

CEnumFormatEtc::~CEnumFormatEtc() {
    for (FORMATETC& format : formats_)
        FreeFormatEtc(format);
}

HRESULT STDMETHODCALLTYPE CEnumFormatEtc::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumFORMATETC)) {
        *object = static_cast<IEnumFORMATETC*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEnumFormatEtc::AddRef() {
    return ++refCount_;
}

ULONG STDMETHODCALLTYPE CEnumFormatEtc::Release() {
    ULONG count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

HRESULT STDMETHODCALLTYPE CEnumFormatEtc::Next(ULONG count, FORMATETC* formats, ULONG* fetched) {
    if (fetched != nullptr)
        *fetched = 0;
    // A caller that passes no fetched pointer may ask for exactly one format. That case, an empty
    // request and an exhausted list all return S_FALSE with nothing copied.
    if (count == 0 || formats == nullptr || cursor_ >= formats_.size() || (fetched == nullptr && count != 1))
        return S_FALSE;
    ULONG copied = 0;
    while (copied < count && cursor_ < formats_.size()) {
        // A failed copy ends the loop early. The formats copied so far stay with the caller and
        // are counted in *fetched. For example, a request for 3 with 2 entries left copies 2 and
        // returns S_FALSE.
        if (!CopyFormatEtc(formats[copied], formats_[cursor_]))
            break;
        ++copied;
        ++cursor_;
    }
    if (fetched != nullptr)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumFormatEtc::Skip(ULONG count) {
    if (cursor_ + count >= formats_.size())
        return S_FALSE;
    cursor_ += count;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumFormatEtc::Reset() {
    cursor_ = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumFormatEtc::Clone(IEnumFORMATETC** clone) {
    if (clone == nullptr)
        return E_POINTER;
    *clone = Create(formats_, cursor_);
    return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
}

} // namespace SkinUI
