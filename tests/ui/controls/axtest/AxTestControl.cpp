// A small ActiveX control of the tests' own, loaded by the hosts through
// their module name. It records every call it gets and every call it makes on
// the host, counts its references, and can play the system's web browser
// (the class id of the browser control gives a browser object).
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <olectl.h>
#include <ole2.h>

#include <cstdio>

#include "AxTestState.h"

namespace {

// State shared by every object in the module. Hosts read it through AxTestGetState: the call log,
// the live object count, all references, the references held on host objects, the configuration,
// and the values the object receives.
AxTestState gState;
HMODULE gModule;

// {8856F961-340A-11D0-A96B-00C04FD705A2}
const CLSID kBrowserClsid = {0x8856f961, 0x340a, 0x11d0, {0xa9, 0x6b, 0x00, 0xc0, 0x4f, 0xd7, 0x05, 0xa2}};

// ICustomDoc's interface id, which the import libraries leave out.
const IID kCustomDocIid = {0x3050f3f0, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};

void Log(const wchar_t* entry) {
    AxTestLog(&gState, entry);
}

// _snwprintf does not terminate the text when the output fills the buffer, so the last slot is set
// to 0 by hand.
void LogF(const wchar_t* format, unsigned long value) {
    wchar_t text[128];
    _snwprintf(text, 127, format, value);
    text[127] = 0;
    Log(text);
}

// Releases a pointer to a host object, nulls it, and lowers the count of host references. A null
// pointer changes nothing.
template <class T> void Drop(T*& pointer) {
    if (pointer != nullptr) {
        pointer->Release();
        pointer = nullptr;
        --gState.hostReferences;
    }
}

// Takes over a reference the caller already added.
template <class T> void Keep(T*& field, T* value) {
    // The old pointer is released first. Callers add the new reference before calling this, so
    // passing the pointer already held does not free it in between.
    Drop(field);
    field = value;
    if (value != nullptr)
        ++gState.hostReferences;
}

// The browser's current document: only its UI handler matters to the host.
class FakeDocument final : public ICustomDoc {
public:
    // Answers only IUnknown and ICustomDoc, with an added reference.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kCustomDocIid))
            return E_NOINTERFACE;
        *out = static_cast<ICustomDoc*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override {
        // Every reference is also counted in the shared total, so hosts can see references they
        // failed to release.
        ++gState.references;
        return ++refs_;
    }
    STDMETHOD_(ULONG, Release)() override {
        --gState.references;
        ULONG left = --refs_;
        // Releasing the last reference removes the document from the live count and frees it.
        if (left == 0) {
            --gState.liveObjects;
            delete this;
        }
        return left;
    }
    STDMETHOD(SetUIHandler)(IDocHostUIHandler* handler) override {
        Log(L"doc.SetUIHandler");
        // Only compared by the tests, never called: no reference is taken.
        gState.uiHandler = handler;
        return S_OK;
    }

    // The one live object and one reference added here match refs_ starting at 1, which is the
    // reference handed to the creator.
    FakeDocument() {
        ++gState.liveObjects;
        ++gState.references;
    }

private:
    ULONG refs_ = 1;
};

// One COM object that plays an ordinary control or, when browser_ is set, a web browser. It counts
// itself in the shared state and logs the calls that matter to the hosts. It keeps the client
// site, the object site and the event sink it is given, each counted as a host reference, and
// holds them until its last release.
class TestObject final : public IOleObject,
                         public IOleInPlaceObjectWindowless,
                         public IOleInPlaceActiveObject,
                         public IViewObjectEx,
                         public IPersistStreamInit,
                         public IObjectWithSite,
                         public IOleControl,
                         public IWebBrowser2,
                         public IConnectionPointContainer,
                         public IConnectionPoint {
public:
    explicit TestObject(bool browser) : browser_(browser) {
        ++gState.liveObjects;
        ++gState.references;
    }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        // Unknown interfaces leave *out null and give E_NOINTERFACE. Only a browser object answers
        // IWebBrowser2, IDispatch or IConnectionPointContainer.
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        // IOleInPlaceObject and the older view interfaces are served by their derived interfaces.
        // IConnectionPoint is not offered here; it is reached only through FindConnectionPoint.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject))
            *out = static_cast<IOleObject*>(this);
        else if (IsEqualIID(iid, IID_IOleInPlaceObjectWindowless) || IsEqualIID(iid, IID_IOleInPlaceObject))
            *out = static_cast<IOleInPlaceObjectWindowless*>(this);
        else if (IsEqualIID(iid, IID_IOleInPlaceActiveObject))
            *out = static_cast<IOleInPlaceActiveObject*>(this);
        else if (IsEqualIID(iid, IID_IViewObjectEx) || IsEqualIID(iid, IID_IViewObject2) ||
                 IsEqualIID(iid, IID_IViewObject))
            *out = static_cast<IViewObjectEx*>(this);
        else if (IsEqualIID(iid, IID_IPersistStreamInit))
            *out = static_cast<IPersistStreamInit*>(this);
        else if (IsEqualIID(iid, IID_IObjectWithSite))
            *out = static_cast<IObjectWithSite*>(this);
        else if (IsEqualIID(iid, IID_IOleControl))
            *out = static_cast<IOleControl*>(this);
        else if (browser_ && (IsEqualIID(iid, IID_IWebBrowser2) || IsEqualIID(iid, IID_IDispatch)))
            *out = static_cast<IWebBrowser2*>(this);
        else if (browser_ && IsEqualIID(iid, IID_IConnectionPointContainer))
            *out = static_cast<IConnectionPointContainer*>(this);
        if (*out == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override {
        ++gState.references;
        return ++refs_;
    }
    STDMETHOD_(ULONG, Release)() override {
        --gState.references;
        ULONG left = --refs_;
        // On the last release the object drops every host pointer it holds, so that hostReferences
        // falls back by each of them before the object is freed.
        if (left == 0) {
            Log(L"destroyed");
            Drop(site_);
            Drop(objectSite_);
            Drop(sink_);
            gState.eventSink = nullptr;
            --gState.liveObjects;
            delete this;
        }
        return left;
    }

    // IOleObject
    STDMETHOD(SetClientSite)(IOleClientSite* site) override {
        Log(site != nullptr ? L"SetClientSite(site)" : L"SetClientSite(null)");
        // The site's reference is added before Keep releases the old one. Keep then takes that
        // reference over.
        if (site != nullptr)
            site->AddRef();
        Keep(site_, site);
        return S_OK;
    }
    // Succeeds even when no site is held, returning a null site.
    STDMETHOD(GetClientSite)(IOleClientSite** site) override {
        if (site == nullptr)
            return E_POINTER;
        *site = site_;
        if (site_ != nullptr)
            site_->AddRef();
        return S_OK;
    }
    STDMETHOD(SetHostNames)(LPCOLESTR app, LPCOLESTR object) override {
        wchar_t text[128];
        _snwprintf(text, 127, L"SetHostNames(%ls,%ls)", app != nullptr ? app : L"null",
                   object != nullptr ? object : L"null");
        text[127] = 0;
        Log(text);
        return S_OK;
    }
    STDMETHOD(Close)(DWORD option) override {
        LogF(L"Close(%lu)", option);
        // Closing also ends in-place activation, but the client site is kept until
        // SetClientSite(null) or the last release.
        DeactivateInPlace();
        return S_OK;
    }
    STDMETHOD(SetMoniker)(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHOD(InitFromData)(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetClipboardData)(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHOD(DoVerb)(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT) override {
        LogF(L"DoVerb(%ld)", static_cast<unsigned long>(verb));
        // Only in-place activation does any work. Every other verb is logged and reported as done.
        if (verb == OLEIVERB_INPLACEACTIVATE)
            return ActivateInPlace(site, parent);
        return S_OK;
    }
    STDMETHOD(EnumVerbs)(IEnumOLEVERB**) override { return E_NOTIMPL; }
    STDMETHOD(Update)() override { return S_OK; }
    STDMETHOD(IsUpToDate)() override { return S_OK; }
    STDMETHOD(GetUserClassID)(CLSID*) override { return E_NOTIMPL; }
    STDMETHOD(GetUserType)(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    STDMETHOD(SetExtent)(DWORD aspect, SIZEL* size) override {
        // Only the content aspect is stored. The extent lives in the shared state, so all
        // instances report the same one.
        if (aspect == DVASPECT_CONTENT && size != nullptr)
            gState.extent = *size;
        return S_OK;
    }
    STDMETHOD(GetExtent)(DWORD, SIZEL* size) override {
        if (size != nullptr)
            *size = gState.extent;
        return S_OK;
    }
    STDMETHOD(Advise)(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(EnumAdvise)(IEnumSTATDATA**) override { return E_NOTIMPL; }
    STDMETHOD(GetMiscStatus)(DWORD, DWORD* status) override {
        Log(L"GetMiscStatus");
        if (status == nullptr)
            return E_POINTER;
        *status = gState.config.miscStatus;
        return S_OK;
    }
    STDMETHOD(SetColorScheme)(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow, of the in-place and the active object alike
    STDMETHOD(GetWindow)(HWND* window) override {
        if (window == nullptr)
            return E_POINTER;
        *window = window_;
        // Fails while there is no window: before activation, after deactivation, or after
        // windowless activation.
        return window_ != nullptr ? S_OK : E_FAIL;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return S_OK; }

    // IOleInPlaceObject
    STDMETHOD(InPlaceDeactivate)() override {
        DeactivateInPlace();
        return S_OK;
    }
    STDMETHOD(UIDeactivate)() override { return S_OK; }
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT) override {
        // Only the position is stored; the clip rectangle is ignored.
        if (position != nullptr)
            gState.objectRect = *position;
        return S_OK;
    }
    STDMETHOD(ReactivateAndUndo)() override { return E_NOTIMPL; }

    // IOleInPlaceObjectWindowless
    STDMETHOD(OnWindowMessage)(UINT message, WPARAM, LPARAM, LRESULT* result) override {
        // The message is logged in hex. The fixed result of 7 is what the host receives back.
        LogF(L"OnWindowMessage(0x%lx)", message);
        if (result != nullptr)
            *result = 7;
        return S_OK;
    }
    STDMETHOD(GetDropTarget)(IDropTarget**) override { return E_NOTIMPL; }

    // IOleInPlaceActiveObject
    STDMETHOD(TranslateAccelerator)(LPMSG msg) override {
        // Logs the message number, or 0 when no message is given, and reports every message as
        // handled.
        LogF(L"TranslateAccelerator(0x%lx)", msg != nullptr ? msg->message : 0);
        return S_OK;
    }
    STDMETHOD(OnFrameWindowActivate)(BOOL) override { return S_OK; }
    STDMETHOD(OnDocWindowActivate)(BOOL) override { return S_OK; }
    STDMETHOD(ResizeBorder)(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHOD(EnableModeless)(BOOL) override { return S_OK; }

    // IViewObjectEx
    STDMETHOD(Draw)
    (DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
     WINBOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
        Log(L"Draw");
        // The first device context is ignored; the object paints only into the second one and
        // within the given bounds.
        if (dc == nullptr || bounds == nullptr)
            return E_INVALIDARG;
        RECT area = {bounds->left, bounds->top, bounds->right, bounds->bottom};
        // Fills the bounds with the configured color, and deletes the brush it made.
        HBRUSH brush = CreateSolidBrush(gState.config.color);
        FillRect(dc, &area, brush);
        DeleteObject(brush);
        return S_OK;
    }
    STDMETHOD(GetColorSet)(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
        return E_NOTIMPL;
    }
    STDMETHOD(Freeze)(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(Unfreeze)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetAdvise)(DWORD, DWORD, IAdviseSink*) override { return E_NOTIMPL; }
    STDMETHOD(GetAdvise)(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
    STDMETHOD(GetExtent)(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL) override { return E_NOTIMPL; }
    STDMETHOD(GetRect)(DWORD, LPRECTL) override { return E_NOTIMPL; }
    STDMETHOD(GetViewStatus)(DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(QueryHitPoint)(DWORD, LPCRECT, POINT point, LONG, DWORD* hit) override {
        if (hit == nullptr)
            return E_POINTER;
        *hit = PtInRect(&gState.config.hitArea, point) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
        return S_OK;
    }
    STDMETHOD(QueryHitRect)(DWORD, LPCRECT, LPCRECT, LONG, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(GetNaturalExtent)(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) override {
        return E_NOTIMPL;
    }

    // IPersistStreamInit
    STDMETHOD(GetClassID)(CLSID*) override { return E_NOTIMPL; }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(LPSTREAM) override { return E_NOTIMPL; }
    STDMETHOD(Save)(LPSTREAM, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHOD(InitNew)() override {
        Log(L"InitNew");
        // The host's configuration can make initialization fail.
        return gState.config.failInitNew ? E_FAIL : S_OK;
    }

    // IObjectWithSite
    STDMETHOD(SetSite)(IUnknown* site) override {
        Log(site != nullptr ? L"SetSite(site)" : L"SetSite(null)");
        // The same AddRef-then-Keep order as in SetClientSite.
        if (site != nullptr)
            site->AddRef();
        Keep(objectSite_, site);
        return S_OK;
    }
    STDMETHOD(GetSite)(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        // Forwards the query to the stored site, so the caller gets whatever that site returns.
        return objectSite_ != nullptr ? objectSite_->QueryInterface(iid, out) : E_FAIL;
    }

    // IOleControl
    STDMETHOD(GetControlInfo)(CONTROLINFO*) override { return E_NOTIMPL; }
    STDMETHOD(OnMnemonic)(MSG*) override { return E_NOTIMPL; }
    STDMETHOD(OnAmbientPropertyChange)(DISPID) override { return S_OK; }
    STDMETHOD(FreezeEvents)(BOOL) override { return S_OK; }

    // IDispatch, as the browser
    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        // Reports no type information.
        if (count != nullptr)
            *count = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IWebBrowser2: navigation and the document; the rest is not asked for.
    STDMETHOD(Navigate2)
    (VARIANT* url, VARIANT* flags, VARIANT* frame, VARIANT* postData, VARIANT* headers) override {
        wchar_t text[600];
        // The log gains ",extras" when any of the four optional arguments is given. For example, a
        // text URL "x" passed with flags logs "Navigate2(x,extras)". A URL that is not a text
        // string logs as "?".
        bool plain = flags == nullptr && frame == nullptr && postData == nullptr && headers == nullptr;
        _snwprintf(text, 599, L"Navigate2(%ls%ls)",
                   url != nullptr && V_VT(url) == VT_BSTR && V_BSTR(url) != nullptr ? V_BSTR(url) : L"?",
                   plain ? L"" : L",extras");
        text[599] = 0;
        Log(text);
        return S_OK;
    }
    STDMETHOD(get_Document)(IDispatch** document) override {
        if (document == nullptr)
            return E_POINTER;
        // A document that is no IDispatch in full: the host only asks it for
        // ICustomDoc.
        *document = reinterpret_cast<IDispatch*>(static_cast<IUnknown*>(new FakeDocument()));
        return S_OK;
    }
    STDMETHOD(GoBack)() override { return E_NOTIMPL; }
    STDMETHOD(GoForward)() override { return E_NOTIMPL; }
    STDMETHOD(GoHome)() override { return E_NOTIMPL; }
    STDMETHOD(GoSearch)() override { return E_NOTIMPL; }
    STDMETHOD(Navigate)(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(Refresh)() override { return E_NOTIMPL; }
    STDMETHOD(Refresh2)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(Stop)() override { return E_NOTIMPL; }
    STDMETHOD(get_Application)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(get_Parent)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(get_Container)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(get_TopLevelContainer)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(get_Type)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(get_Left)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(put_Left)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(get_Top)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(put_Top)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(get_Width)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(put_Width)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(get_Height)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(put_Height)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(get_LocationName)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(get_LocationURL)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(get_Busy)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(Quit)() override { return E_NOTIMPL; }
    STDMETHOD(ClientToWindow)(int*, int*) override { return E_NOTIMPL; }
    STDMETHOD(PutProperty)(BSTR, VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(GetProperty)(BSTR, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(get_Name)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(get_HWND)(SHANDLE_PTR*) override { return E_NOTIMPL; }
    STDMETHOD(get_FullName)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(get_Path)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(get_Visible)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Visible)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_StatusBar)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_StatusBar)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_StatusText)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(put_StatusText)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_ToolBar)(int*) override { return E_NOTIMPL; }
    STDMETHOD(put_ToolBar)(int) override { return E_NOTIMPL; }
    STDMETHOD(get_MenuBar)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_MenuBar)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_FullScreen)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_FullScreen)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(QueryStatusWB)(OLECMDID, OLECMDF*) override { return E_NOTIMPL; }
    STDMETHOD(ExecWB)(OLECMDID, OLECMDEXECOPT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(ShowBrowserBar)(VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(get_ReadyState)(READYSTATE*) override { return E_NOTIMPL; }
    STDMETHOD(get_Offline)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Offline)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_Silent)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Silent)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_RegisterAsBrowser)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_RegisterAsBrowser)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_RegisterAsDropTarget)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_RegisterAsDropTarget)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_TheaterMode)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_TheaterMode)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_AddressBar)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_AddressBar)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_Resizable)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Resizable)(VARIANT_BOOL) override { return E_NOTIMPL; }

    // IConnectionPointContainer
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** point) override {
        if (point == nullptr)
            return E_POINTER;
        *point = nullptr;
        // Only the browser event interface has a connection point. The object itself serves as
        // that point, with an added reference.
        if (!IsEqualIID(iid, DIID_DWebBrowserEvents2))
            return CONNECT_E_NOCONNECTION;
        *point = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }

    // IConnectionPoint; Unadvise also stands for IOleObject's, which nobody calls.
    STDMETHOD(GetConnectionInterface)(IID*) override { return E_NOTIMPL; }
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer**) override { return E_NOTIMPL; }
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override {
        Log(L"Advise");
        if (sink == nullptr || cookie == nullptr)
            return E_POINTER;
        IDispatch* dispatch = nullptr;
        // The reference this query adds is the one Keep takes over. A second Advise releases the
        // sink of the first one.
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
            return CONNECT_E_CANNOTCONNECT;
        Keep(sink_, dispatch);
        gState.eventSink = dispatch;
        *cookie = 41;
        return S_OK;
    }
    STDMETHOD(Unadvise)(DWORD cookie) override {
        LogF(L"Unadvise(%lu)", cookie);
        // Fails unless the cookie matches and a sink is still held, so a second Unadvise fails.
        if (cookie != 41 || sink_ == nullptr)
            return CONNECT_E_NOCONNECTION;
        Drop(sink_);
        gState.eventSink = nullptr;
        return S_OK;
    }
    STDMETHOD(EnumConnections)(IEnumConnections**) override { return E_NOTIMPL; }

private:
    HRESULT ActivateInPlace(IOleClientSite* site, HWND parent) {
        // Activates through the site given to DoVerb, not the stored client site.
        if (site == nullptr)
            return E_INVALIDARG;
        IOleInPlaceSiteWindowless* windowless = nullptr;
        IOleInPlaceSite* inPlace = nullptr;
        HRESULT result = E_FAIL;
        // The windowless path is taken when the configuration asks for it and the site offers the
        // windowless interface. If the site then refuses windowless activation, the result stays
        // E_FAIL with no fallback. Without that interface, the plain in-place path is tried.
        if (gState.config.windowless &&
            SUCCEEDED(
                site->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&windowless)))) {
            Log(L"site.CanWindowlessActivate");
            if (windowless->CanWindowlessActivate() == S_OK) {
                BOOL noRedraw = FALSE;
                Log(L"site.OnInPlaceActivateEx(windowless)");
                result = windowless->OnInPlaceActivateEx(&noRedraw, ACTIVATE_WINDOWLESS);
            }
            windowless->Release();
        } else if (SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) {
            Log(L"site.CanInPlaceActivate");
            if (inPlace->CanInPlaceActivate() == S_OK) {
                Log(L"site.OnInPlaceActivate");
                result = inPlace->OnInPlaceActivate();
                if (SUCCEEDED(result)) {
                    // Only the plain path gets a window and reads the window context. After
                    // windowless activation, window_ stays null.
                    inPlace->GetWindow(&window_);
                    ReadWindowContext(inPlace);
                }
            }
            inPlace->Release();
        }
        // A successful activation marks the object as active, which is what lets DeactivateInPlace
        // act later.
        if (SUCCEEDED(result))
            active_ = true;
        (void)parent;
        return result;
    }

    void ReadWindowContext(IOleInPlaceSite* site) {
        IOleInPlaceFrame* frame = nullptr;
        IOleInPlaceUIWindow* document = nullptr;
        RECT position = {};
        RECT clip = {};
        OLEINPLACEFRAMEINFO info = {};
        Log(L"site.GetWindowContext");
        // If the site cannot give its window context, nothing is recorded and nothing needs
        // releasing.
        if (FAILED(site->GetWindowContext(&frame, &document, &position, &clip, &info)))
            return;
        // Records the frame info the site filled in, for the tests to check.
        gState.frameInfoSize = info.cb;
        gState.frameWindow = info.hwndFrame;
        gState.accelEntries = info.cAccelEntries;
        if (frame != nullptr) {
            // The object is set as the frame's active object and cleared at once, so the frame
            // sees both calls.
            frame->SetActiveObject(this, nullptr);
            frame->SetActiveObject(nullptr, nullptr);
            frame->Release();
        }
        // The frame and the document window come back with references from GetWindowContext, and
        // both are released here.
        if (document != nullptr)
            document->Release();
    }

    void DeactivateInPlace() {
        // Does nothing unless activation succeeded and a client site is still held, so a repeated
        // Close or InPlaceDeactivate is only logged.
        if (!active_ || site_ == nullptr)
            return;
        active_ = false;
        window_ = nullptr;
        IOleInPlaceSite* inPlace = nullptr;
        // Deactivation is reported to the stored client site, which may differ from the site that
        // was used to activate.
        if (SUCCEEDED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) {
            Log(L"site.OnInPlaceDeactivate");
            inPlace->OnInPlaceDeactivate();
            inPlace->Release();
        }
    }

    // Starts at 1, matching the creator's reference that the constructor counts.
    ULONG refs_ = 1;
    bool browser_;
    bool active_ = false;
    HWND window_ = nullptr;
    IOleClientSite* site_ = nullptr;
    IUnknown* objectSite_ = nullptr;
    IDispatch* sink_ = nullptr;
};

// Makes test objects in either control or browser mode. Its own references are not counted in the
// shared state, so factories never hold up DllCanUnloadNow.
class Factory final : public IClassFactory {
public:
    explicit Factory(bool browser) : browser_(browser) {}
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
    STDMETHOD_(ULONG, Release)() override {
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    // Aggregation is refused. The new object's reference goes from 1 to 2 through the query, then
    // back to 1 through the Release, leaving the caller as sole owner. A failed query lets that
    // Release free the object.
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        TestObject* object = new TestObject(browser_);
        HRESULT result = object->QueryInterface(iid, out);
        object->Release();
        return result;
    }
    // Locking the server is accepted but changes nothing.
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

private:
    ULONG refs_ = 1;
    bool browser_;
};

} // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // The browser class id gives a factory for browser-mode objects; the test control's class id
    // gives one for plain objects. Any other class is refused.
    bool browser = IsEqualCLSID(clsid, kBrowserClsid);
    if (!browser && !IsEqualCLSID(clsid, kAxTestControlClsid))
        return CLASS_E_CLASSNOTAVAILABLE;
    Factory* factory = new Factory(browser);
    // As in CreateInstance, the query's reference goes to the caller and the Release drops the
    // creator's, so a failed query frees the factory.
    HRESULT result = factory->QueryInterface(iid, out);
    factory->Release();
    return result;
}

// Unloading is allowed only while no test object or document is alive.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() {
    return gState.liveObjects == 0 ? S_OK : S_FALSE;
}

// Exported so hosts can read and configure the shared state directly.
extern "C" __declspec(dllexport) AxTestState* WINAPI AxTestGetState() {
    return &gState;
}

// Keeps the module handle when the process loads the module, and never refuses attach or detach.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        gModule = instance;
    return TRUE;
}
