/*
 * Holds the data of a drag as an IDataObject. SetData stores an owned FORMATETC and an owned
 * STGMEDIUM at the same index in formats_ and media_. GetData and QueryGetData search those pairs,
 * and EnumFormatEtc passes the stored formats to a CEnumFormatEtc. CopyMedium duplicates media
 * both when storing and when handing data out, so each GetData caller receives a medium it must
 * release itself. Advise connections and GetDataHere are not supported, and the destructor frees
 * every pair once the last reference goes.
 */
#include "CIDataObject.h"

#include "CEnumFormatEtc.h"
#include "FormatEtcCopy.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace SkinUI {

namespace {

// Two formats match on medium when their TYMED masks share at least one bit. For example, a stored
// TYMED_HGLOBAL matches a request for TYMED_HGLOBAL | TYMED_ISTREAM.
bool SharesTymed(const FORMATETC& stored, const FORMATETC& asked) {
    return (stored.tymed & asked.tymed) != 0;
}

// OleDuplicateData knows handles only; a file medium carries a name.
LPOLESTR DuplicateFileName(LPCOLESTR name) {
    // The length includes the terminator. The copy comes from CoTaskMemAlloc, which is the
    // allocator ReleaseStgMedium frees a file name with.
    size_t bytes = (std::wcslen(name) + 1) * sizeof(wchar_t);
    auto copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr)
        std::memcpy(copy, name, bytes);
    return copy;
}

} // namespace

CIDataObject::CIDataObject(CIDropSource* source) : source_(source) {}

CIDataObject::~CIDataObject() {
    // Index i names the same entry in both vectors because SetData appends to both together or to
    // neither.
    for (size_t i = 0; i < formats_.size(); ++i) {
        FreeFormatEtc(*formats_[i]);
        delete formats_[i];
        ReleaseStgMedium(media_[i]);
        delete media_[i];
    }
}

HRESULT STDMETHODCALLTYPE CIDataObject::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CIDataObject::AddRef() {
    return ++refCount_;
}

ULONG STDMETHODCALLTYPE CIDataObject::Release() {
    ULONG count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

HRESULT STDMETHODCALLTYPE CIDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (format == nullptr || medium == nullptr)
        return E_INVALIDARG;
    for (size_t i = 0; i < formats_.size(); ++i) {
        const FORMATETC& stored = *formats_[i];
        // The first stored pair with the same clipboard format and aspect and an overlapping
        // medium wins. The caller gets its own copy, and the stored medium stays in place.
        if (SharesTymed(stored, *format) && stored.dwAspect == format->dwAspect &&
            stored.cfFormat == format->cfFormat)
            return CopyMedium(medium, media_[i], &stored);
    }
    return DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE CIDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CIDataObject::QueryGetData(FORMATETC* format) {
    if (format == nullptr)
        return E_INVALIDARG;
    if ((format->dwAspect & DVASPECT_CONTENT) == 0)
        return DV_E_DVASPECT;
    if (formats_.empty())
        return DV_E_TYMED;
    // After a miss, the error depends only on the last stored entry: DV_E_CLIPFORMAT if its medium
    // overlapped the request, otherwise DV_E_TYMED.
    bool lastSharedTymed = false;
    for (const FORMATETC* stored : formats_) {
        lastSharedTymed = SharesTymed(*stored, *format);
        if (lastSharedTymed && stored->cfFormat == format->cfFormat)
            return S_OK;
    }
    return lastSharedTymed ? DV_E_CLIPFORMAT : DV_E_TYMED;
}

HRESULT STDMETHODCALLTYPE CIDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    // Reports that the stored formats need no separate canonical form.
    return out != nullptr ? DATA_S_SAMEFORMATETC : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CIDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
    if (format == nullptr || medium == nullptr)
        return E_INVALIDARG;
    auto* formatCopy = new (std::nothrow) FORMATETC;
    auto* mediumCopy = new (std::nothrow) STGMEDIUM;
    if (formatCopy == nullptr || mediumCopy == nullptr || !CopyFormatEtc(*formatCopy, *format)) {
        delete formatCopy;
        delete mediumCopy;
        return E_OUTOFMEMORY;
    }
    HRESULT result = S_OK;
    // With release set, the object takes over the caller's medium as it is. Otherwise it stores a
    // duplicate and the caller keeps the original.
    if (release)
        *mediumCopy = *medium;
    else
        result = CopyMedium(mediumCopy, medium, format);
    if (FAILED(result)) {
        FreeFormatEtc(*formatCopy);
        delete formatCopy;
        delete mediumCopy;
        return result;
    }
    // Room first, so that a failed append cannot leave the two lists unpaired.
    try {
        formats_.reserve(formats_.size() + 1);
        media_.reserve(media_.size() + 1);
    } catch (...) {
        // Only a duplicate made here is released. A medium passed with release set is left
        // untouched because the call fails.
        if (!release)
            ReleaseStgMedium(mediumCopy);
        FreeFormatEtc(*formatCopy);
        delete formatCopy;
        delete mediumCopy;
        return E_OUTOFMEMORY;
    }
    formats_.push_back(formatCopy);
    media_.push_back(mediumCopy);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) {
    if (enumerator == nullptr)
        return E_POINTER;
    *enumerator = nullptr;
    // Only formats offered for reading can be listed, so DATADIR_SET is refused.
    if (direction != DATADIR_GET)
        return E_NOTIMPL;
    // The structs are copied shallowly into a temporary vector, and Create makes the enumerator's
    // own deep copies. An allocation failure in the vector becomes E_OUTOFMEMORY.
    try {
        std::vector<FORMATETC> formats;
        formats.reserve(formats_.size());
        for (const FORMATETC* stored : formats_)
            formats.push_back(*stored);
        *enumerator = CEnumFormatEtc::Create(formats);
    } catch (...) {
        *enumerator = nullptr;
    }
    return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CIDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT STDMETHODCALLTYPE CIDataObject::DUnadvise(DWORD) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CIDataObject::EnumDAdvise(IEnumSTATDATA**) {
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT CIDataObject::CopyMedium(STGMEDIUM* copy, const STGMEDIUM* source, const FORMATETC* format) {
    if (copy == nullptr || source == nullptr || format == nullptr)
        return E_INVALIDARG;
    STGMEDIUM result = {};
    result.tymed = source->tymed;
    switch (source->tymed) {
    case TYMED_HGLOBAL:
    case TYMED_GDI:
    case TYMED_MFPICT:
    case TYMED_ENHMF:
        // The union's handles share one storage slot.
        result.hGlobal = static_cast<HGLOBAL>(OleDuplicateData(source->hGlobal, format->cfFormat, 0));
        // A null source handle duplicates to null and is not treated as an error.
        if (result.hGlobal == nullptr && source->hGlobal != nullptr)
            return E_OUTOFMEMORY;
        break;
    case TYMED_FILE:
        if (source->lpszFileName != nullptr) {
            result.lpszFileName = DuplicateFileName(source->lpszFileName);
            if (result.lpszFileName == nullptr)
                return E_OUTOFMEMORY;
        }
        break;
    case TYMED_ISTREAM:
        // Stream and storage interfaces are shared rather than copied. Each copy holds its own
        // reference, which ReleaseStgMedium drops later.
        result.pstm = source->pstm;
        if (result.pstm != nullptr)
            result.pstm->AddRef();
        break;
    case TYMED_ISTORAGE:
        result.pstg = source->pstg;
        if (result.pstg != nullptr)
            result.pstg->AddRef();
        break;
    default:
        break;
    }
    // pUnkForRelease is shared as well, so the owner it stands for stays alive until every copy
    // has been released.
    result.pUnkForRelease = source->pUnkForRelease;
    if (result.pUnkForRelease != nullptr)
        result.pUnkForRelease->AddRef();
    *copy = result;
    return S_OK;
}

} // namespace SkinUI
