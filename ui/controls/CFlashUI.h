#pragma once

#include <windows.h>
#include <oaidl.h>

#include "CActiveXUI.h"

namespace SkinUI {

// The Shockwave Flash control in a skinned window. It listens to the
// control's events, accepting and ignoring every one, and hands keys to the
// control while the focus is inside it. Where the control is not installed
// the element stays empty.
class CFlashUI : public CActiveXUI, public IDispatch, public ITranslateAccelerator {
public:
    CFlashUI();
    ~CFlashUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;

    bool CreateHostedObject() override;
    void ReleaseHostedObject() override;
    HRESULT ConnectEvents(bool connect);

    // IUnknown and IDispatch: the _IShockwaveFlashEvents sink.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHOD(Invoke)
    (DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
     EXCEPINFO* exception, UINT* argumentError) override;

    // ITranslateAccelerator
    LRESULT TranslateAccelerator(MSG* msg) override;

private:
    // The control's IShockwaveFlash; only its identity is used here.
    IUnknown* flash_ = nullptr;
    LONG refCount_ = 0;
    DWORD eventCookie_ = 0;
};

} // namespace SkinUI
