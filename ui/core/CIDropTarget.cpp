/*
 * Implements the OLE drop target for a framework window. DragEnter picks the first registered
 * format that the dragged data offers. DragOver and Drop recompute the effect through QueryDrop,
 * and Drop then fetches the medium in the matched format and passes it to the subclass's OnDrop.
 * The matched format pointer and the drop flag are set by DragEnter and cleared by DragLeave and
 * Drop. When the shell drag-image helper exists, it is told of each step first, and only a
 * kLastRelease target deletes itself when its count reaches zero.
 */
#include "CIDropTarget.h"

namespace SkinUI {

CIDropTarget::CIDropTarget(HWND targetWindow, TOwnership ownership)
    : ownership_(ownership), targetWindow_(targetWindow) {
    void* helper = nullptr;
    // If the helper cannot be created it stays null, and every drag step skips the drag-image
    // calls.
    if (SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                   &helper)))
        dragImageHelper_ = static_cast<IDropTargetHelper*>(helper);
}

CIDropTarget::~CIDropTarget() {
    if (dragImageHelper_ != nullptr)
        dragImageHelper_->Release();
}

HRESULT STDMETHODCALLTYPE CIDropTarget::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CIDropTarget::AddRef() {
    return ++refCount_;
}

ULONG STDMETHODCALLTYPE CIDropTarget::Release() {
    // Never below zero: an unbalanced Release must not free a holder's
    // object or free one twice.
    if (refCount_ == 0)
        return 0;
    ULONG count = --refCount_;
    // A kHolder target only counts references; the object holding it frees it.
    if (count == 0 && ownership_ == TOwnership::kLastRelease)
        delete this;
    return count;
}

void CIDropTarget::AddSupportedFormat(const FORMATETC& format) {
    // The matched format points into the list; a growing list would move it.
    size_t matched = matchedFormat_ != nullptr ? static_cast<size_t>(matchedFormat_ - formats_.data()) : 0;
    formats_.push_back(format);
    if (matchedFormat_ != nullptr)
        matchedFormat_ = formats_.data() + matched;
}

bool CIDropTarget::QueryDrop(DWORD keyState, DWORD* effect) const {
    // On entry *effect holds the effects the source allows; it is overwritten with the single
    // effect chosen, or none.
    DWORD allowed = *effect;
    if (!dropAllowed_) {
        *effect = DROPEFFECT_NONE;
        return false;
    }
    DWORD wanted = DROPEFFECT_NONE;
    bool control = (keyState & MK_CONTROL) != 0;
    bool shift = (keyState & MK_SHIFT) != 0;
    // Ctrl+Shift asks for link, Ctrl for copy and Shift for move; if the source does not allow the
    // asked-for effect, the result is none rather than some other allowed effect.
    if (control && shift)
        wanted = DROPEFFECT_LINK;
    else if (control)
        wanted = DROPEFFECT_COPY;
    else if (shift)
        wanted = DROPEFFECT_MOVE;
    if (wanted != DROPEFFECT_NONE) {
        bool ok = (allowed & wanted) != 0;
        *effect = ok ? wanted : DROPEFFECT_NONE;
        return ok;
    }
    // With no modifier, the first allowed effect in the order copy, move, link wins: allowed
    // MOVE|LINK gives MOVE.
    for (DWORD candidate : {DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK}) {
        if ((allowed & candidate) != 0) {
            *effect = candidate;
            return true;
        }
    }
    *effect = DROPEFFECT_NONE;
    return false;
}

HRESULT STDMETHODCALLTYPE CIDropTarget::DragEnter(IDataObject* data, DWORD keyState, POINTL pt,
                                                  DWORD* effect) {
    if (data == nullptr || effect == nullptr)
        return E_INVALIDARG;
    if (dragImageHelper_ != nullptr) {
        POINT point = {pt.x, pt.y};
        dragImageHelper_->DragEnter(targetWindow_, data, &point, *effect);
    }
    // Matching is redone on every entry, so a match from an earlier drag never carries over.
    matchedFormat_ = nullptr;
    dropAllowed_ = false;
    for (FORMATETC& format : formats_) {
        if (data->QueryGetData(&format) == S_OK) {
            matchedFormat_ = &format;
            dropAllowed_ = true;
            break;
        }
    }
    // The return value is not needed here because OLE reads the chosen effect from *effect.
    QueryDrop(keyState, effect);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIDropTarget::DragOver(DWORD keyState, POINTL pt, DWORD* effect) {
    if (effect == nullptr)
        return E_INVALIDARG;
    if (dragImageHelper_ != nullptr) {
        POINT point = {pt.x, pt.y};
        dragImageHelper_->DragOver(&point, *effect);
    }
    QueryDrop(keyState, effect);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIDropTarget::DragLeave() {
    if (dragImageHelper_ != nullptr)
        dragImageHelper_->DragLeave();
    dropAllowed_ = false;
    matchedFormat_ = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIDropTarget::Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) {
    if (data == nullptr || effect == nullptr)
        return E_INVALIDARG;
    if (dragImageHelper_ != nullptr) {
        POINT point = {pt.x, pt.y};
        dragImageHelper_->Drop(data, &point, *effect);
    }
    // The effect is checked again with the keys held at release, which may differ from those at
    // the last DragOver.
    if (QueryDrop(keyState, effect) && dropAllowed_ && matchedFormat_ != nullptr) {
        FORMATETC format = *matchedFormat_;
        STGMEDIUM medium = {};
        if (data->GetData(&format, &medium) == S_OK) {
            // When OnDrop returns false the medium is not released here, and releasing it is left
            // to the subclass.
            if (OnDrop(&format, &medium, effect))
                ReleaseStgMedium(&medium);
        }
    }
    dropAllowed_ = false;
    matchedFormat_ = nullptr;
    *effect = DROPEFFECT_NONE;
    return S_OK;
}

} // namespace SkinUI
