/*
 * Hosts the Flash ActiveX control through CActiveXUI. The constructor sets the class id.
 * CreateHostedObject then queries the control's interface, registers with the manager for
 * accelerator translation and connects this object as the event sink. ReleaseHostedObject undoes
 * those steps before the base releases the object. The IDispatch side answers every event with
 * S_OK and does nothing else.
 */
#include "CFlashUI.h"

#include "CPaintManagerUI.h"

#include <ocidl.h>

#include <cwchar>

namespace SkinUI {

namespace {

const wchar_t kFlashClsid[] = L"{D27CDB6E-AE6D-11CF-96B8-444553540000}";
// IShockwaveFlash and its event interface, from the control's type library.
const IID kShockwaveFlashIid = {0xd27cdb6c, 0xae6d, 0x11cf, {0x96, 0xb8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID kShockwaveFlashEventsIid = {
    0xd27cdb6d, 0xae6d, 0x11cf, {0x96, 0xb8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

} // namespace

CFlashUI::CFlashUI() {
    CLSID id = GUID_NULL;
    // If the string cannot be parsed, no class id is set.
    if (SUCCEEDED(CLSIDFromString(kFlashClsid, &id)))
        SetClassIdValue(id);
}

CFlashUI::~CFlashUI() {
    CFlashUI::ReleaseHostedObject();
}

const wchar_t* CFlashUI::GetClass() const {
    return L"Flash";
}

void* CFlashUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"Flash") == 0)
        return static_cast<CFlashUI*>(this);
    return CActiveXUI::GetInterface(name);
}

bool CFlashUI::CreateHostedObject() {
    if (!CActiveXUI::CreateHostedObject())
        return false;
    QueryHostedObject(kShockwaveFlashIid, reinterpret_cast<void**>(&flash_));
    if (manager_ != nullptr)
        manager_->AddTranslateAccelerator(this);
    ConnectEvents(true);
    return true;
}

// Also lets go of the hosted object, so creating it again leaves nothing.
void CFlashUI::ReleaseHostedObject() {
    if (manager_ != nullptr)
        manager_->RemoveTranslateAccelerator(this);
    // Events are disconnected while flash_ is still held, since the sink connection is made
    // through it.
    ConnectEvents(false);
    if (flash_ != nullptr) {
        flash_->Release();
        flash_ = nullptr;
    }
    CActiveXUI::ReleaseHostedObject();
}

HRESULT CFlashUI::ConnectEvents(bool connect) {
    return ConnectSink(flash_, kShockwaveFlashEventsIid, static_cast<IDispatch*>(this), eventCookie_,
                       connect);
}

STDMETHODIMP CFlashUI::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // IUnknown, IDispatch and the event interface all return the IDispatch side, so the control's
    // connection point accepts this object as its sink.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) &&
        !IsEqualIID(iid, kShockwaveFlashEventsIid))
        return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CFlashUI::AddRef() {
    // The count only goes up and down; nothing is deleted when it reaches zero.
    return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) CFlashUI::Release() {
    return static_cast<ULONG>(InterlockedDecrement(&refCount_));
}

STDMETHODIMP CFlashUI::GetTypeInfoCount(UINT*) {
    return E_NOTIMPL;
}

STDMETHODIMP CFlashUI::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr)
        *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFlashUI::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

// Every event is accepted and ignored.
STDMETHODIMP CFlashUI::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return S_OK;
}

LRESULT CFlashUI::TranslateAccelerator(MSG* msg) {
    return TranslateHostedKey(flash_, msg);
}

} // namespace SkinUI
