/*
 * Drives an OLE drag as its IDropSource. Escape cancels the drag, and the drag drops as soon as
 * neither the left nor the right mouse button is held; otherwise it continues with the default
 * system cursors. dropped_ records that a drop happened.
 */
#include "CIDropSource.h"

namespace SkinUI {

HRESULT STDMETHODCALLTYPE CIDropSource::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
        *object = static_cast<IDropSource*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CIDropSource::AddRef() {
    return ++refCount_;
}

ULONG STDMETHODCALLTYPE CIDropSource::Release() {
    ULONG count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

HRESULT STDMETHODCALLTYPE CIDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    if (escapePressed)
        return DRAGDROP_S_CANCEL;
    // For example, releasing the left button during a left-button drag clears both bits and drops.
    if ((keyState & (MK_LBUTTON | MK_RBUTTON)) == 0) {
        dropped_ = true;
        return DRAGDROP_S_DROP;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CIDropSource::GiveFeedback(DWORD) {
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

} // namespace SkinUI
