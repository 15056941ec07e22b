/*
 * Defines a skinned control that hosts the system web browser, plus the callback interface through
 * which an application observes and steers it. Browser events reach the control's Invoke, and host
 * questions reach its IDocHostUIHandler methods. Both pass on to an IBrowserEventHandler when
 * SetEventHandler has set one. The handler's defaults repeat the control's own answers, so
 * overriding one operation changes only that one. The browser pointer and its event sink exist
 * only between CreateHostedObject and ReleaseHostedObject.
 */
#pragma once

#include <windows.h>
#include <docobj.h>
#include <exdisp.h>
#include <mshtmhst.h>
#include <servprov.h>
#include <urlmon.h>

#include "CActiveXUI.h"

namespace SkinUI {

class CWebBrowserUI;

// What an application may want to know of or decide for a web browser
// control. Every operation gets the control first; the answers without an
// override are the control's own answers without a handler.
class IBrowserEventHandler {
public:
    // cancel is null when that argument is missing or is not a by-reference boolean. The VARIANTs
    // arrive unwrapped from by-reference form, or null when missing.
    virtual void BeforeNavigate2(CWebBrowserUI*, IDispatch*, VARIANT* /*url*/, VARIANT* /*flags*/,
                                 VARIANT* /*frame*/, VARIANT* /*postData*/, VARIANT* /*headers*/,
                                 VARIANT_BOOL* /*cancel*/) {}
    virtual void NavigateError(CWebBrowserUI*, IDispatch*, VARIANT* /*url*/, VARIANT* /*frame*/,
                               VARIANT* /*status*/, VARIANT_BOOL* /*cancel*/) {}
    virtual void NavigateComplete2(CWebBrowserUI*, IDispatch*, VARIANT* /*url*/) {}
    // Kept for the order of the operations; the control never calls it.
    virtual void ProgressChange(CWebBrowserUI*, LONG /*progress*/, LONG /*maximum*/) {}
    // dispatch is null unless the first argument is a by-reference dispatch, and flags is 0 when
    // missing.
    virtual void NewWindow3(CWebBrowserUI*, IDispatch** /*dispatch*/, VARIANT_BOOL* /*cancel*/,
                            DWORD /*flags*/, BSTR /*urlContext*/, BSTR /*url*/) {}
    // enable is VARIANT_FALSE when the argument is missing or is not a boolean.
    virtual void CommandStateChange(CWebBrowserUI*, long /*command*/, VARIANT_BOOL /*enable*/) {}
    // text is null when the title is missing or is not a string.
    virtual void TitleChange(CWebBrowserUI*, BSTR /*text*/) {}
    virtual void DocumentComplete(CWebBrowserUI*, IDispatch*, VARIANT* /*url*/) {}

    virtual HRESULT ShowContextMenu(CWebBrowserUI*, DWORD, POINT*, IUnknown*, IDispatch*) { return S_FALSE; }
    // Called after the control has already added its no-border flags to the info.
    virtual HRESULT GetHostInfo(CWebBrowserUI*, DOCHOSTUIINFO*) { return S_OK; }
    virtual HRESULT ShowUI(CWebBrowserUI*, DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                           IOleInPlaceFrame*, IOleInPlaceUIWindow*) {
        return S_OK;
    }
    virtual HRESULT HideUI(CWebBrowserUI*) { return S_OK; }
    virtual HRESULT UpdateUI(CWebBrowserUI*) { return S_OK; }
    virtual HRESULT EnableModeless(CWebBrowserUI*, BOOL) { return E_NOTIMPL; }
    virtual HRESULT OnDocWindowActivate(CWebBrowserUI*, BOOL) { return E_NOTIMPL; }
    virtual HRESULT OnFrameWindowActivate(CWebBrowserUI*, BOOL) { return E_NOTIMPL; }
    virtual HRESULT ResizeBorder(CWebBrowserUI*, LPCRECT, IOleInPlaceUIWindow*, BOOL) { return E_NOTIMPL; }
    virtual HRESULT TranslateAccelerator(CWebBrowserUI*, LPMSG, const GUID*, DWORD) { return S_FALSE; }
    virtual HRESULT GetOptionKeyPath(CWebBrowserUI*, LPOLESTR*, DWORD) { return E_NOTIMPL; }
    virtual HRESULT GetDropTarget(CWebBrowserUI*, IDropTarget*, IDropTarget**) { return S_FALSE; }
    virtual HRESULT GetExternal(CWebBrowserUI*, IDispatch**) { return S_FALSE; }
    virtual HRESULT TranslateUrl(CWebBrowserUI*, DWORD, OLECHAR*, OLECHAR**) { return E_NOTIMPL; }
    virtual HRESULT FilterDataObject(CWebBrowserUI*, IDataObject*, IDataObject**) { return E_NOTIMPL; }
    virtual HRESULT Download(CWebBrowserUI*, IMoniker*, IBindCtx*, DWORD, LONG, BINDINFO*, LPCOLESTR,
                             LPCOLESTR, UINT) {
        return S_OK;
    }

protected:
    // Protected and non-virtual, so nothing may delete a handler through this interface, and the
    // control never does.
    ~IBrowserEventHandler() = default;
};

// The system's web browser control in a skinned window: its document host,
// service provider, command target (no script error dialogs), event sink,
// security manager and accelerator translator. The COM parts share one
// count and never delete the control, which owns its own lifetime.
class CWebBrowserUI : public CActiveXUI,
                      public IDocHostUIHandler,
                      public IServiceProvider,
                      public IOleCommandTarget,
                      public IDispatch,
                      public ITranslateAccelerator,
                      public IInternetSecurityManager {
public:
    CWebBrowserUI();
    // Releases the browser, its event connection and the hosted object.
    ~CWebBrowserUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    // Adds accelerator registration, the IWebBrowser2 pointer, an optional home page navigation
    // and the event sink to the base's creation.
    bool CreateHostedObject() override;
    void ReleaseHostedObject() override;
    // Forwards to the handler's Download, and returns S_OK when no handler is set.
    virtual HRESULT OnDownload(IMoniker* moniker, IBindCtx* context, DWORD bindVerb, LONG bindFlags,
                               BINDINFO* bindInfo, LPCOLESTR headers, LPCOLESTR redirect, UINT codePage);

    // A null url stores an empty home page, which CreateHostedObject skips.
    void SetHomePage(const wchar_t* url) { homePage_ = url != nullptr ? url : L""; }
    const CWideString& GetHomePage() const { return homePage_; }
    void SetAutoNavigation(bool autoNavigate) { autoNavigate_ = autoNavigate; }
    bool IsAutoNavigation() const { return autoNavigate_; }
    // The handler is not owned or reference counted, so it must outlive its registration. Null
    // restores the built-in answers.
    void SetEventHandler(IBrowserEventHandler* handler) { eventHandler_ = handler; }
    // Returned without an added reference; it is null before creation and after release.
    IWebBrowser2* GetWebBrowser() const { return webBrowser_; }
    // With true, connects this object as the DWebBrowserEvents2 sink; with false, disconnects it.
    HRESULT ConnectEvents(bool connect);

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IDocHostUIHandler
    STDMETHOD(ShowContextMenu)(DWORD id, POINT* point, IUnknown* target, IDispatch* reserved) override;
    STDMETHOD(GetHostInfo)(DOCHOSTUIINFO* info) override;
    STDMETHOD(ShowUI)
    (DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* target, IOleInPlaceFrame* frame,
     IOleInPlaceUIWindow* document) override;
    STDMETHOD(HideUI)() override;
    STDMETHOD(UpdateUI)() override;
    STDMETHOD(EnableModeless)(BOOL enable) override;
    STDMETHOD(OnDocWindowActivate)(BOOL activate) override;
    STDMETHOD(OnFrameWindowActivate)(BOOL activate) override;
    STDMETHOD(ResizeBorder)(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) override;
    // This overload answers the document host; the MSG* overload below is the one that passes keys
    // on to the browser.
    STDMETHOD(TranslateAccelerator)(LPMSG msg, const GUID* group, DWORD id) override;
    STDMETHOD(GetOptionKeyPath)(LPOLESTR* key, DWORD reserved) override;
    STDMETHOD(GetDropTarget)(IDropTarget* target, IDropTarget** replacement) override;
    STDMETHOD(GetExternal)(IDispatch** external) override;
    STDMETHOD(TranslateUrl)(DWORD reserved, OLECHAR* url, OLECHAR** translated) override;
    STDMETHOD(FilterDataObject)(IDataObject* object, IDataObject** replacement) override;

    // IServiceProvider
    STDMETHOD(QueryService)(REFGUID service, REFIID iid, void** out) override;

    // IOleCommandTarget
    STDMETHOD(QueryStatus)(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
    STDMETHOD(Exec)(const GUID* group, DWORD id, DWORD options, VARIANT* in, VARIANT* out) override;

    // IDispatch: DWebBrowserEvents2
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    // Handles a fixed set of DWebBrowserEvents2 ids and passes their unpacked arguments to the
    // handler; other ids get DISP_E_MEMBERNOTFOUND.
    STDMETHOD(Invoke)
    (DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
     EXCEPINFO* exception, UINT* argumentError) override;

    // ITranslateAccelerator
    LRESULT TranslateAccelerator(MSG* msg) override;

    // IInternetSecurityManager: every decision is left to the browser's own.
    STDMETHOD(SetSecuritySite)(IInternetSecurityMgrSite* site) override;
    STDMETHOD(GetSecuritySite)(IInternetSecurityMgrSite** site) override;
    STDMETHOD(MapUrlToZone)(LPCWSTR url, DWORD* zone, DWORD flags) override;
    STDMETHOD(GetSecurityId)(LPCWSTR url, BYTE* id, DWORD* size, DWORD_PTR reserved) override;
    STDMETHOD(ProcessUrlAction)
    (LPCWSTR url, DWORD action, BYTE* policy, DWORD policySize, BYTE* context, DWORD contextSize, DWORD flags,
     DWORD reserved) override;
    STDMETHOD(QueryCustomPolicy)
    (LPCWSTR url, REFGUID key, BYTE** policy, DWORD* policySize, BYTE* context, DWORD contextSize,
     DWORD reserved) override;
    STDMETHOD(SetZoneMapping)(DWORD zone, LPCWSTR pattern, DWORD flags) override;
    STDMETHOD(GetZoneMappings)(DWORD zone, IEnumString** mappings, DWORD flags) override;

private:
    // Needs webBrowser_ to be set; it is called only after that check.
    void Navigate(const wchar_t* url);
    // Hands the browser's current document its UI handler, or withdraws it.
    void SetDocumentUIHandler(IDocHostUIHandler* handler);

    // Set by CreateHostedObject; ReleaseHostedObject releases it and resets it to null.
    IWebBrowser2* webBrowser_ = nullptr;
    // Only AddRef and Release change it, and nothing acts when it reaches zero.
    LONG refCount_ = 0;
    // Identifies the event connection so that ConnectEvents(false) can undo it.
    DWORD eventCookie_ = 0;
    CWideString homePage_;
    // When true and the home page is nonempty, CreateHostedObject navigates there.
    bool autoNavigate_ = false;
    // Null means the control gives its built-in answers.
    IBrowserEventHandler* eventHandler_ = nullptr;
};

} // namespace SkinUI
