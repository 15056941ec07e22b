/*
 * Hosts the system web browser object in an ActiveX control and serves the COM interfaces the
 * browser calls back. CreateHostedObject obtains IWebBrowser2 from the hosted object, may navigate
 * to the home page, and connects this object as the DWebBrowserEvents2 sink; ReleaseHostedObject
 * undoes this. Invoke unpacks event arguments with the helpers below and passes them to the
 * optional IBrowserEventHandler. After each completed navigation it attaches this object as the
 * document's UI handler. The document host methods forward to the same handler and fall back to
 * fixed answers when there is none.
 */
#include "CWebBrowserUI.h"

#include "CActiveXCtrl.h"
#include "CPaintManagerUI.h"

#include <exdispid.h>

#include <cwchar>

namespace SkinUI {

namespace {

// {8856F961-340A-11D0-A96B-00C04FD705A2}
const CLSID kWebBrowserClsid = {0x8856f961, 0x340a, 0x11d0, {0xa9, 0x6b, 0x00, 0xc0, 0x4f, 0xd7, 0x05, 0xa2}};
// The document host's command group and ICustomDoc, which the import
// libraries leave out.
const GUID kDocHostCommandHandler = {
    0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};
// SetDocumentUIHandler uses this IID to reach ICustomDoc on the browser's document.
const IID kCustomDocIid = {0x3050f3f0, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};

// These flags are added to whatever the browser passes to GetHostInfo, before any handler sees
// them.
constexpr DWORD kNoBorders = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_NO3DOUTERBORDER;

// The event's arguments arrive last first; index counts from the first.
VARIANT* Argument(DISPPARAMS* params, UINT index) {
    if (params == nullptr || params->rgvarg == nullptr || index >= params->cArgs)
        return nullptr;
    // rgvarg holds the arguments in reverse: with cArgs 3, index 0 maps to rgvarg[2] and index 2
    // to rgvarg[0]. A missing array, or an index at or past cArgs, gives null.
    return &params->rgvarg[params->cArgs - 1 - index];
}

// A VARIANT argument passed by reference, as the browser passes URLs.
VARIANT* VariantArgument(DISPPARAMS* params, UINT index) {
    VARIANT* argument = Argument(params, index);
    // Unwraps one level of VT_VARIANT | VT_BYREF. Any other type comes back unchanged, and so does
    // null.
    if (argument != nullptr && V_VT(argument) == (VT_VARIANT | VT_BYREF))
        return V_VARIANTREF(argument);
    return argument;
}

// These typed helpers return null unless the argument exists and its type matches exactly; none of
// them converts.
IDispatch* DispatchArgument(DISPPARAMS* params, UINT index) {
    VARIANT* argument = Argument(params, index);
    return argument != nullptr && V_VT(argument) == VT_DISPATCH ? V_DISPATCH(argument) : nullptr;
}

VARIANT_BOOL* BoolReferenceArgument(DISPPARAMS* params, UINT index) {
    VARIANT* argument = Argument(params, index);
    return argument != nullptr && V_VT(argument) == (VT_BOOL | VT_BYREF) ? V_BOOLREF(argument) : nullptr;
}

BSTR TextArgument(DISPPARAMS* params, UINT index) {
    VARIANT* argument = Argument(params, index);
    return argument != nullptr && V_VT(argument) == VT_BSTR ? V_BSTR(argument) : nullptr;
}

LONG NumberArgument(DISPPARAMS* params, UINT index) {
    VARIANT* argument = Argument(params, index);
    VARIANT number;
    VariantInit(&number);
    // Unlike the helpers above, this one converts, so a VT_I2 or a numeric string also gives a
    // number. A missing or unconvertible argument gives 0. A VT_I4 holds no resource, so number
    // needs no clearing.
    if (argument == nullptr || FAILED(VariantChangeType(&number, argument, 0, VT_I4)))
        return 0;
    return V_I4(&number);
}

} // namespace

CWebBrowserUI::CWebBrowserUI() {
    SetClassIdValue(kWebBrowserClsid);
}

CWebBrowserUI::~CWebBrowserUI() {
    // This runs while the object is still a CWebBrowserUI, so the browser reference, the event
    // connection and the document handler are let go before the base part is destroyed.
    CWebBrowserUI::ReleaseHostedObject();
}

const wchar_t* CWebBrowserUI::GetClass() const {
    return L"WebBrowserUI";
}

void* CWebBrowserUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"WebBrowser") == 0)
        return static_cast<CWebBrowserUI*>(this);
    return CActiveXUI::GetInterface(name);
}

const CAttributeTable& CWebBrowserUI::Attributes() {
    using C = CWebBrowserUI;
    static const CAttributeTable table(
        &CActiveXUI::Attributes(),
        {
            {L"homepage", +[](C& c, const wchar_t* v) { c.SetHomePage(v); }},
            {L"autonavi", +[](C& c, const wchar_t* v) { c.SetAutoNavigation(_wcsicmp(v, L"true") == 0); }},
        });
    return table;
}

const CAttributeTable& CWebBrowserUI::GetAttributeTable() const {
    return Attributes();
}

bool CWebBrowserUI::CreateHostedObject() {
    // If the base cannot create the object, nothing else is registered and false is returned.
    if (!CActiveXUI::CreateHostedObject())
        return false;
    if (manager_ != nullptr)
        manager_->AddTranslateAccelerator(this);
    // A failed query leaves webBrowser_ null, which skips the home page; ConnectEvents is still
    // called.
    QueryHostedObject(IID_IWebBrowser2, reinterpret_cast<void**>(&webBrowser_));
    if (autoNavigate_ && !homePage_.IsEmpty() && webBrowser_ != nullptr)
        Navigate(homePage_.GetData());
    ConnectEvents(true);
    return true;
}

// Also lets go of the hosted object: a control created again for another
// class id would otherwise leave the first object alive.
void CWebBrowserUI::ReleaseHostedObject() {
    // Undoes the registrations CreateHostedObject made before the base releases the hosted object.
    created_ = false;
    if (manager_ != nullptr)
        manager_->RemoveTranslateAccelerator(this);
    ConnectEvents(false);
    if (webBrowser_ != nullptr) {
        // The document may outlive the control (a self-managed browser stays
        // open): it must not call back into it.
        SetDocumentUIHandler(nullptr);
        webBrowser_->Release();
        webBrowser_ = nullptr;
    }
    CActiveXUI::ReleaseHostedObject();
}

void CWebBrowserUI::Navigate(const wchar_t* url) {
    VARIANT address;
    VariantInit(&address);
    V_VT(&address) = VT_BSTR;
    V_BSTR(&address) = SysAllocString(url);
    // The BSTR belongs to the VARIANT, and VariantClear frees it whether or not Navigate2 ran. A
    // failed allocation skips navigation without an error. Callers must already have checked that
    // webBrowser_ is set.
    if (V_BSTR(&address) != nullptr)
        webBrowser_->Navigate2(&address, nullptr, nullptr, nullptr, nullptr);
    VariantClear(&address);
}

HRESULT CWebBrowserUI::ConnectEvents(bool connect) {
    // The same eventCookie_ serves both connecting and disconnecting the DWebBrowserEvents2 sink.
    return ConnectSink(webBrowser_, DIID_DWebBrowserEvents2, static_cast<IDispatch*>(this), eventCookie_,
                       connect);
}

HRESULT CWebBrowserUI::OnDownload(IMoniker* moniker, IBindCtx* context, DWORD bindVerb, LONG bindFlags,
                                  BINDINFO* bindInfo, LPCOLESTR headers, LPCOLESTR redirect, UINT codePage) {
    if (eventHandler_ == nullptr)
        return S_OK;
    return eventHandler_->Download(this, moniker, context, bindVerb, bindFlags, bindInfo, headers, redirect,
                                   codePage);
}

// IUnknown

STDMETHODIMP CWebBrowserUI::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the IDocHostUIHandler base, so every query for IUnknown yields one
    // pointer, as COM identity requires.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDocHostUIHandler))
        *out = static_cast<IDocHostUIHandler*>(this);
    else if (IsEqualIID(iid, IID_IDispatch))
        *out = static_cast<IDispatch*>(this);
    else if (IsEqualIID(iid, IID_IServiceProvider))
        *out = static_cast<IServiceProvider*>(this);
    else if (IsEqualIID(iid, IID_IInternetSecurityManager))
        *out = static_cast<IInternetSecurityManager*>(this);
    else if (IsEqualIID(iid, IID_IOleCommandTarget))
        *out = static_cast<IOleCommandTarget*>(this);
    if (*out == nullptr)
        return E_NOINTERFACE;
    // Every successful query adds a reference, but Release below only counts down and never
    // deletes.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CWebBrowserUI::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) CWebBrowserUI::Release() {
    return static_cast<ULONG>(InterlockedDecrement(&refCount_));
}

// IDocHostUIHandler

STDMETHODIMP CWebBrowserUI::ShowContextMenu(DWORD id, POINT* point, IUnknown* target, IDispatch* reserved) {
    // S_FALSE tells the browser that the host showed no menu, so the browser's own menu appears.
    return eventHandler_ != nullptr ? eventHandler_->ShowContextMenu(this, id, point, target, reserved)
                                    : S_FALSE;
}

STDMETHODIMP CWebBrowserUI::GetHostInfo(DOCHOSTUIINFO* info) {
    if (info == nullptr)
        return E_POINTER;
    // The flags are set before the handler runs, so a handler sees them and may change them.
    info->dwFlags |= kNoBorders;
    return eventHandler_ != nullptr ? eventHandler_->GetHostInfo(this, info) : S_OK;
}

STDMETHODIMP CWebBrowserUI::ShowUI(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* target,
                                   IOleInPlaceFrame* frame, IOleInPlaceUIWindow* document) {
    return eventHandler_ != nullptr ? eventHandler_->ShowUI(this, id, active, target, frame, document) : S_OK;
}

STDMETHODIMP CWebBrowserUI::HideUI() {
    return eventHandler_ != nullptr ? eventHandler_->HideUI(this) : S_OK;
}

STDMETHODIMP CWebBrowserUI::UpdateUI() {
    return eventHandler_ != nullptr ? eventHandler_->UpdateUI(this) : S_OK;
}

STDMETHODIMP CWebBrowserUI::EnableModeless(BOOL enable) {
    // E_NOTIMPL here and in the window callbacks below leaves these steps to the browser.
    return eventHandler_ != nullptr ? eventHandler_->EnableModeless(this, enable) : E_NOTIMPL;
}

STDMETHODIMP CWebBrowserUI::OnDocWindowActivate(BOOL activate) {
    return eventHandler_ != nullptr ? eventHandler_->OnDocWindowActivate(this, activate) : E_NOTIMPL;
}

STDMETHODIMP CWebBrowserUI::OnFrameWindowActivate(BOOL activate) {
    return eventHandler_ != nullptr ? eventHandler_->OnFrameWindowActivate(this, activate) : E_NOTIMPL;
}

STDMETHODIMP CWebBrowserUI::ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) {
    return eventHandler_ != nullptr ? eventHandler_->ResizeBorder(this, border, window, frameWindow)
                                    : E_NOTIMPL;
}

STDMETHODIMP CWebBrowserUI::TranslateAccelerator(LPMSG msg, const GUID* group, DWORD id) {
    // S_FALSE lets the browser process the key itself.
    return eventHandler_ != nullptr ? eventHandler_->TranslateAccelerator(this, msg, group, id) : S_FALSE;
}

STDMETHODIMP CWebBrowserUI::GetOptionKeyPath(LPOLESTR* key, DWORD reserved) {
    return eventHandler_ != nullptr ? eventHandler_->GetOptionKeyPath(this, key, reserved) : E_NOTIMPL;
}

STDMETHODIMP CWebBrowserUI::GetDropTarget(IDropTarget* target, IDropTarget** replacement) {
    return eventHandler_ != nullptr ? eventHandler_->GetDropTarget(this, target, replacement) : S_FALSE;
}

STDMETHODIMP CWebBrowserUI::GetExternal(IDispatch** external) {
    return eventHandler_ != nullptr ? eventHandler_->GetExternal(this, external) : S_FALSE;
}

STDMETHODIMP CWebBrowserUI::TranslateUrl(DWORD reserved, OLECHAR* url, OLECHAR** translated) {
    if (eventHandler_ != nullptr)
        return eventHandler_->TranslateUrl(this, reserved, url, translated);
    // The output is nulled before E_NOTIMPL is returned, so the browser reads no unset pointer and
    // keeps the URL as it was.
    if (translated != nullptr)
        *translated = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CWebBrowserUI::FilterDataObject(IDataObject* object, IDataObject** replacement) {
    if (eventHandler_ != nullptr)
        return eventHandler_->FilterDataObject(this, object, replacement);
    if (replacement != nullptr)
        *replacement = nullptr;
    return E_NOTIMPL;
}

// IServiceProvider

STDMETHODIMP CWebBrowserUI::QueryService(REFGUID service, REFIID iid, void** out) {
    // Only the security manager service asked for its own interface is served. Any other
    // interface, even for that service, gets E_NOINTERFACE, with out left null.
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // The download manager is not offered: downloads stay the browser's.
    if (IsEqualGUID(service, SID_SInternetSecurityManager) && IsEqualIID(iid, IID_IInternetSecurityManager)) {
        *out = static_cast<IInternetSecurityManager*>(this);
        // The returned pointer carries a reference, as QueryService requires.
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// IOleCommandTarget

STDMETHODIMP CWebBrowserUI::QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) {
    // No command is ever reported as supported.
    return OLECMDERR_E_NOTSUPPORTED;
}

STDMETHODIMP CWebBrowserUI::Exec(const GUID* group, DWORD id, DWORD, VARIANT*, VARIANT* out) {
    // Only the script error command of the document host group is handled. Another group gets
    // OLECMDERR_E_UNKNOWNGROUP, and another command gets OLECMDERR_E_NOTSUPPORTED.
    if (group == nullptr || !IsEqualGUID(*group, kDocHostCommandHandler))
        return OLECMDERR_E_UNKNOWNGROUP;
    if (id != OLECMDID_SHOWSCRIPTERROR)
        return OLECMDERR_E_NOTSUPPORTED;
    // True: keep running the page's scripts, and show no dialog.
    if (out != nullptr) {
        // out is cleared first, so whatever it held is freed before it becomes a boolean.
        VariantClear(out);
        V_VT(out) = VT_BOOL;
        V_BOOL(out) = VARIANT_TRUE;
    }
    return S_OK;
}

// IDispatch

STDMETHODIMP CWebBrowserUI::GetTypeInfoCount(UINT* count) {
    // No type information is offered; events are matched by DISPID in Invoke.
    if (count == nullptr)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CWebBrowserUI::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr)
        *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CWebBrowserUI::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

void CWebBrowserUI::SetDocumentUIHandler(IDocHostUIHandler* handler) {
    if (webBrowser_ == nullptr)
        return;
    IDispatch* document = nullptr;
    // Nothing happens before a document exists, since get_Document then fails or gives null.
    if (FAILED(webBrowser_->get_Document(&document)) || document == nullptr)
        return;
    ICustomDoc* custom = nullptr;
    // Both the document and its ICustomDoc reference are released before returning.
    if (SUCCEEDED(document->QueryInterface(kCustomDocIid, reinterpret_cast<void**>(&custom))) && custom) {
        custom->SetUIHandler(handler);
        custom->Release();
    }
    document->Release();
}

STDMETHODIMP CWebBrowserUI::Invoke(DISPID id, REFIID iid, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) {
    // IDispatch::Invoke requires IID_NULL here, so anything else is rejected.
    if (!IsEqualIID(iid, IID_NULL))
        return E_INVALIDARG;
    // The handler is read once, so each case tests and uses the same value.
    IBrowserEventHandler* handler = eventHandler_;
    switch (id) {
    case DISPID_STATUSTEXTCHANGE:
        // Status text changes are accepted and ignored, so they return S_OK rather than
        // DISP_E_MEMBERNOTFOUND.
        break;
    case DISPID_COMMANDSTATECHANGE:
        if (handler != nullptr) {
            // Argument 0 is the command and argument 1 its enabled state. A missing or non-boolean
            // state is passed as VARIANT_FALSE.
            VARIANT* enable = Argument(params, 1);
            handler->CommandStateChange(this, NumberArgument(params, 0),
                                        enable != nullptr && V_VT(enable) == VT_BOOL ? V_BOOL(enable)
                                                                                     : VARIANT_FALSE);
        }
        break;
    case DISPID_TITLECHANGE:
        if (handler != nullptr)
            handler->TitleChange(this, TextArgument(params, 0));
        break;
    case DISPID_BEFORENAVIGATE2:
        // Arguments come in their declared order: the dispatch, URL, flags, target frame, post
        // data, headers, and the cancel flag the handler may set. Each is null when absent.
        if (handler != nullptr)
            handler->BeforeNavigate2(this, DispatchArgument(params, 0), VariantArgument(params, 1),
                                     VariantArgument(params, 2), VariantArgument(params, 3),
                                     VariantArgument(params, 4), VariantArgument(params, 5),
                                     BoolReferenceArgument(params, 6));
        break;
    case DISPID_NAVIGATECOMPLETE2:
        // Every completed navigation brings a new document, so this object is attached as its UI
        // handler again, before the handler hears of the event.
        SetDocumentUIHandler(static_cast<IDocHostUIHandler*>(this));
        if (handler != nullptr)
            handler->NavigateComplete2(this, DispatchArgument(params, 0), VariantArgument(params, 1));
        break;
    case DISPID_DOCUMENTCOMPLETE:
        if (handler != nullptr)
            handler->DocumentComplete(this, DispatchArgument(params, 0), VariantArgument(params, 1));
        break;
    case DISPID_NAVIGATEERROR:
        if (handler != nullptr)
            handler->NavigateError(this, DispatchArgument(params, 0), VariantArgument(params, 1),
                                   VariantArgument(params, 2), VariantArgument(params, 3),
                                   BoolReferenceArgument(params, 4));
        break;
    case DISPID_NEWWINDOW3:
        if (handler != nullptr) {
            // The first argument is a by-reference dispatch slot that the handler may fill; any
            // other type passes null.
            VARIANT* target = Argument(params, 0);
            IDispatch** dispatch = target != nullptr && V_VT(target) == (VT_DISPATCH | VT_BYREF)
                                       ? V_DISPATCHREF(target)
                                       : nullptr;
            // Argument 2 is converted to the flags, which are 0 when absent. Arguments 3 and 4 are
            // the URL context and the URL, as BSTRs or null.
            handler->NewWindow3(this, dispatch, BoolReferenceArgument(params, 1),
                                static_cast<DWORD>(NumberArgument(params, 2)), TextArgument(params, 3),
                                TextArgument(params, 4));
        }
        break;
    default:
        // Any other dispatch id, including events the browser sends that are not listed above,
        // gets DISP_E_MEMBERNOTFOUND.
        return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
}

// ITranslateAccelerator

LRESULT CWebBrowserUI::TranslateAccelerator(MSG* msg) {
    // Passes the key message on to the hosted browser through the base's TranslateHostedKey.
    return TranslateHostedKey(webBrowser_, msg);
}

// IInternetSecurityManager: INET_E_DEFAULT_ACTION hands every question back
// to the browser's own manager; an S_OK would claim answers never written.

STDMETHODIMP CWebBrowserUI::SetSecuritySite(IInternetSecurityMgrSite*) {
    return INET_E_DEFAULT_ACTION;
}

STDMETHODIMP CWebBrowserUI::GetSecuritySite(IInternetSecurityMgrSite** site) {
    // Outputs are checked and nulled even though the browser's default is being asked for.
    if (site == nullptr)
        return E_POINTER;
    *site = nullptr;
    return INET_E_DEFAULT_ACTION;
}

STDMETHODIMP CWebBrowserUI::MapUrlToZone(LPCWSTR, DWORD* zone, DWORD) {
    return zone == nullptr ? E_POINTER : INET_E_DEFAULT_ACTION;
}

STDMETHODIMP CWebBrowserUI::GetSecurityId(LPCWSTR, BYTE* id, DWORD* size, DWORD_PTR) {
    return id == nullptr || size == nullptr ? E_POINTER : INET_E_DEFAULT_ACTION;
}

STDMETHODIMP CWebBrowserUI::ProcessUrlAction(LPCWSTR, DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD, DWORD) {
    return INET_E_DEFAULT_ACTION;
}

STDMETHODIMP CWebBrowserUI::QueryCustomPolicy(LPCWSTR, REFGUID, BYTE** policy, DWORD* policySize, BYTE*,
                                              DWORD, DWORD) {
    // Both outputs are emptied, so the caller has no policy buffer to free.
    if (policy == nullptr || policySize == nullptr)
        return E_POINTER;
    *policy = nullptr;
    *policySize = 0;
    return INET_E_DEFAULT_ACTION;
}

STDMETHODIMP CWebBrowserUI::SetZoneMapping(DWORD, LPCWSTR, DWORD) {
    return INET_E_DEFAULT_ACTION;
}

STDMETHODIMP CWebBrowserUI::GetZoneMappings(DWORD, IEnumString** mappings, DWORD) {
    if (mappings == nullptr)
        return E_POINTER;
    *mappings = nullptr;
    return INET_E_DEFAULT_ACTION;
}

} // namespace SkinUI
