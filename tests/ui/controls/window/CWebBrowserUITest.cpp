/*
 * Tests the COM hosting side of the web browser control against the recording ActiveX test host
 * that HostFixture supplies. MakeBrowser builds each browser apart from any layout, and the hosted
 * object is created on the first SetPos. After that, the host's call log, the event sink it was
 * given and its counts of live objects and host references are compared with what the control did.
 * The control itself is queried as document UI handler, service provider, security manager and
 * command target. Browser events reach it through IDispatch::Invoke via Fire, which reverses the
 * arguments as dispatch requires, and RecordingHandler shows what gets through to a user handler.
 */
#include "CWebBrowserUI.h"

#include "AxTestHost.h"
#include "CFlashUI.h"
#include "CPaintManagerUI.h"
#include "LogCapture.h"

#include <exdispid.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ax_test::HostFixture;
using ax_test::kPos;
using SkinUI::CFlashUI;
using SkinUI::CWebBrowserUI;

namespace {

// The document host's command group.
const GUID kDocHostCommandHandler = {
    0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};
// The download manager's service id, which is also its interface id.
const GUID kDownloadManager = {0x988934a4, 0x064b, 0x11d3, {0xbb, 0x80, 0x00, 0x10, 0x4b, 0x35, 0xe7, 0xf9}};

// Records each forwarded event as text and gives fixed answers that differ from the control's own
// defaults: it cancels every navigation, fails GetHostInfo and claims the context menu. A test can
// therefore tell whether the handler or the control answered.
class RecordingHandler : public SkinUI::IBrowserEventHandler {
public:
    void BeforeNavigate2(CWebBrowserUI*, IDispatch*, VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                         VARIANT_BOOL* cancel) override {
        events.push_back(L"BeforeNavigate2(" + Text(url) + L")");
        // Written only when the browser passed a cancel flag; the value must travel back through
        // the by-reference argument.
        if (cancel != nullptr)
            *cancel = VARIANT_TRUE;
    }
    void NavigateComplete2(CWebBrowserUI*, IDispatch*, VARIANT* url) override {
        events.push_back(L"NavigateComplete2(" + Text(url) + L")");
    }
    void TitleChange(CWebBrowserUI*, BSTR text) override {
        events.push_back(std::wstring(L"TitleChange(") + (text != nullptr ? text : L"null") + L")");
    }
    void CommandStateChange(CWebBrowserUI*, long command, VARIANT_BOOL enable) override {
        events.push_back(L"CommandStateChange(" + std::to_wstring(command) + L"," +
                         (enable == VARIANT_TRUE ? L"on" : L"off") + L")");
    }
    HRESULT ShowContextMenu(CWebBrowserUI*, DWORD, POINT*, IUnknown*, IDispatch*) override {
        events.push_back(L"ShowContextMenu");
        return S_OK;
    }
    HRESULT GetHostInfo(CWebBrowserUI*, DOCHOSTUIINFO* info) override {
        // Records the flags as they arrive, that is, after the control has added its own.
        events.push_back(L"GetHostInfo(" + std::to_wstring(info->dwFlags) + L")");
        return E_FAIL;
    }

    std::vector<std::wstring> events;

private:
    // Anything other than a BSTR, including a missing value, reads as "?".
    static std::wstring Text(VARIANT* value) {
        return value != nullptr && V_VT(value) == VT_BSTR ? V_BSTR(value) : L"?";
    }
};

// Calls the sink as the browser does: arguments last first.
HRESULT Fire(IDispatch* sink, DISPID id, std::vector<VARIANT> argumentsFirstToLast, REFIID iid = IID_NULL) {
    // IDispatch::Invoke expects rgvarg in reverse order, so the first logical argument is stored
    // last; for example, {frame, url} is passed as {url, frame}.
    std::vector<VARIANT> reversed(argumentsFirstToLast.rbegin(), argumentsFirstToLast.rend());
    // No named arguments are passed; an empty call passes a null array with a count of zero.
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                         static_cast<UINT>(reversed.size()), 0};
    // The iid is IID_NULL by default; passing another one lets a test check that the sink rejects
    // it.
    return sink->Invoke(id, iid, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

// Wraps a pointer to another VARIANT as a by-reference argument, the form the browser uses for
// in-out event parameters. The target must outlive the call.
VARIANT Ref(VARIANT* target) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&value) = target;
    return value;
}

// The VARIANT does not take the string over; the caller still frees the BSTR.
VARIANT Text(BSTR text) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = text;
    return value;
}

} // namespace

class CWebBrowserUITest : public HostFixture {
protected:
    // Builds an unpositioned browser tied to the fixture window's manager. A null homePage or
    // autoNavigate leaves that attribute unset.
    std::unique_ptr<CWebBrowserUI> MakeBrowser(const wchar_t* homePage, const wchar_t* autoNavigate) {
        auto browser = std::make_unique<CWebBrowserUI>();
        browser->SetManager(&window_.Manager(), nullptr, false);
        browser->SetAttribute(L"modulename", ax_test::kModuleName);
        if (homePage != nullptr)
            browser->SetAttribute(L"HomePage", homePage);
        if (autoNavigate != nullptr)
            browser->SetAttribute(L"autonavi", autoNavigate);
        return browser;
    }
};

TEST_F(CWebBrowserUITest, NavigatesToTheHomePageOnlyWhenAutoNavigating) {
    struct Row {
        const char* name;
        const wchar_t* homePage;
        const wchar_t* autoNavigate;
        const wchar_t* expected;
    };
    // Only auto navigation with a home page adds Navigate2 between SetSite and Advise.
    const Row rows[] = {
        {"auto", L"https://home.invalid/", L"TRUE", L"SetSite(site);Navigate2(https://home.invalid/);Advise"},
        {"no autonavi", L"https://home.invalid/", nullptr, L"SetSite(site);Advise"},
        {"no home page", nullptr, L"true", L"SetSite(site);Advise"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearCalls();
        auto browser = MakeBrowser(row.homePage, row.autoNavigate);
        // Creation is deferred, so the host sees nothing until SetPos.
        EXPECT_EQ(L"", Calls()) << "nothing before the first layout";
        browser->SetPos(kPos);
        ASSERT_NE(nullptr, browser->GetWebBrowser());
        std::wstring calls = Calls();
        // The log is cut from SetSite on, because calls made during creation come before it and
        // are not compared.
        size_t created = calls.find(L"SetSite(site)");
        ASSERT_NE(std::wstring::npos, created) << testing::PrintToString(calls);
        EXPECT_EQ(row.expected, calls.substr(created));
        ClearCalls();
        browser.reset();
        // Destroying the control must unadvise the event sink before making any other host call.
        EXPECT_EQ(0u, Calls().find(L"Unadvise(41)"))
            << "the sink goes first: " << testing::PrintToString(Calls());
        // Both counters at zero show that every host object is gone and every reference the
        // control took has been returned.
        EXPECT_EQ(0, state_->liveObjects);
        EXPECT_EQ(0, state_->hostReferences);
    }
}

TEST_F(CWebBrowserUITest, DocumentHostAnswersWithAndWithoutAHandler) {
    auto browser = MakeBrowser(nullptr, nullptr);
    IDocHostUIHandler* host = browser.get();
    // cbSize is set as the interface requires, and the DIALOG flag shows that flags already
    // present are kept.
    DOCHOSTUIINFO info = {};
    info.cbSize = sizeof(info);
    info.dwFlags = DOCHOSTUIFLAG_DIALOG;
    EXPECT_EQ(S_OK, host->GetHostInfo(&info));
    // Without a handler, the control ORs 0x200004 into the caller's flags and succeeds.
    EXPECT_EQ(static_cast<DWORD>(DOCHOSTUIFLAG_DIALOG | 0x200004), info.dwFlags);
    // S_FALSE tells the browser to show its own menu.
    EXPECT_EQ(S_FALSE, host->ShowContextMenu(0, nullptr, nullptr, nullptr)) << "the browser's own menu";
    EXPECT_EQ(E_NOTIMPL, host->EnableModeless(TRUE));
    EXPECT_EQ(S_FALSE, host->GetExternal(nullptr));
    // A non-null starting value lets the check prove that TranslateUrl clears the out pointer.
    OLECHAR* translated = reinterpret_cast<OLECHAR*>(1);
    EXPECT_EQ(E_NOTIMPL, host->TranslateUrl(0, nullptr, &translated));
    EXPECT_EQ(nullptr, translated);

    RecordingHandler handler;
    browser->SetEventHandler(&handler);
    info.dwFlags = 0;
    // The control returns the handler's result unchanged, even a failure.
    EXPECT_EQ(E_FAIL, host->GetHostInfo(&info)) << "the handler's answer";
    EXPECT_EQ(S_OK, host->ShowContextMenu(0, nullptr, nullptr, nullptr));
    // 2097156 is 0x200004 in decimal: the handler receives flags of 0 with the control's bits
    // already set.
    EXPECT_EQ((std::vector<std::wstring>{L"GetHostInfo(2097156)", L"ShowContextMenu"}), handler.events)
        << "the flags are added before the handler sees them";
}

TEST_F(CWebBrowserUITest, InterfacePartsAnswerOnlyTheirOwnNames) {
    auto browser = MakeBrowser(nullptr, nullptr);
    // The cast through IDocHostUIHandler picks one IUnknown among the several the control
    // inherits.
    IUnknown* unknown = static_cast<IDocHostUIHandler*>(browser.get());
    const IID* answered[] = {&IID_IUnknown,         &IID_IDocHostUIHandler,        &IID_IDispatch,
                             &IID_IServiceProvider, &IID_IInternetSecurityManager, &IID_IOleCommandTarget};
    for (const IID* iid : answered) {
        IUnknown* part = nullptr;
        // Every success must hand out a reference, which is released straight after.
        EXPECT_EQ(S_OK, unknown->QueryInterface(*iid, reinterpret_cast<void**>(&part)));
        ASSERT_NE(nullptr, part);
        part->Release();
    }
    // A non-null starting value shows that the failing query nulls its out pointer.
    IUnknown* part = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(E_NOINTERFACE, unknown->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&part)));
    EXPECT_EQ(nullptr, part);
    EXPECT_EQ(E_POINTER, unknown->QueryInterface(IID_IUnknown, nullptr));

    IServiceProvider* services = browser.get();
    // Points at itself, so the failing QueryService below is seen to clear it.
    void* service = &service;
    EXPECT_EQ(S_OK,
              services->QueryService(SID_SInternetSecurityManager, IID_IInternetSecurityManager, &service));
    // The security manager service is the control itself, not a separate object.
    EXPECT_EQ(static_cast<IInternetSecurityManager*>(browser.get()), service);
    // QueryService added a reference, which the test gives back here.
    static_cast<IUnknown*>(service)->Release();
    EXPECT_EQ(E_NOINTERFACE, services->QueryService(kDownloadManager, kDownloadManager, &service));
    EXPECT_EQ(nullptr, service);
}

// The security manager hands every decision back to the browser's own and
// writes nothing a caller could take for an answer.
TEST_F(CWebBrowserUITest, SecurityManagerLeavesEveryDecisionToTheBrowser) {
    auto browser = MakeBrowser(nullptr, nullptr);
    IInternetSecurityManager* security = browser.get();
    // 77, the 9s and the pointers set to 1 are starting values: zone and policy must stay
    // unwritten, while the returned pointers and the size must be cleared.
    DWORD zone = 77;
    // INET_E_DEFAULT_ACTION tells the browser to use its own security manager's answer.
    EXPECT_EQ(INET_E_DEFAULT_ACTION, security->MapUrlToZone(L"https://a.invalid/", &zone, 0));
    EXPECT_EQ(77u, zone);
    EXPECT_EQ(E_POINTER, security->MapUrlToZone(L"https://a.invalid/", nullptr, 0));
    BYTE policy[4] = {9, 9, 9, 9};
    EXPECT_EQ(INET_E_DEFAULT_ACTION,
              security->ProcessUrlAction(L"https://a.invalid/", URLACTION_SCRIPT_RUN, policy, sizeof(policy),
                                         nullptr, 0, PUAF_DEFAULT, 0));
    EXPECT_EQ(9, policy[0]);
    IInternetSecurityMgrSite* site = reinterpret_cast<IInternetSecurityMgrSite*>(1);
    EXPECT_EQ(INET_E_DEFAULT_ACTION, security->GetSecuritySite(&site));
    EXPECT_EQ(nullptr, site);
    EXPECT_EQ(E_POINTER, security->GetSecuritySite(nullptr));
    BYTE* custom = policy;
    DWORD customSize = 4;
    EXPECT_EQ(INET_E_DEFAULT_ACTION, security->QueryCustomPolicy(L"https://a.invalid/", GUID_NULL, &custom,
                                                                 &customSize, nullptr, 0, 0));
    EXPECT_EQ(nullptr, custom);
    EXPECT_EQ(0u, customSize);
    IEnumString* mappings = reinterpret_cast<IEnumString*>(1);
    EXPECT_EQ(INET_E_DEFAULT_ACTION, security->GetZoneMappings(URLZONE_INTERNET, &mappings, 0));
    EXPECT_EQ(nullptr, mappings);
}

TEST_F(CWebBrowserUITest, ScriptErrorsKeepScriptsRunningWithoutADialog) {
    auto browser = MakeBrowser(nullptr, nullptr);
    IOleCommandTarget* target = browser.get();
    VARIANT out;
    VariantInit(&out);
    // Under the document host's command group, setting out to VARIANT_TRUE asks the browser to
    // keep running scripts, and S_OK means no error dialog is shown.
    EXPECT_EQ(S_OK, target->Exec(&kDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &out));
    EXPECT_EQ(VT_BOOL, V_VT(&out));
    EXPECT_EQ(VARIANT_TRUE, V_BOOL(&out));
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED,
              target->Exec(&kDocHostCommandHandler, OLECMDID_PRINT, 0, nullptr, &out));
    // The command group is matched exactly: a null group or any other group is unknown.
    EXPECT_EQ(OLECMDERR_E_UNKNOWNGROUP, target->Exec(nullptr, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &out));
    EXPECT_EQ(OLECMDERR_E_UNKNOWNGROUP, target->Exec(&GUID_NULL, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &out));
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED, target->QueryStatus(&kDocHostCommandHandler, 0, nullptr, nullptr));
}

TEST_F(CWebBrowserUITest, BrowserEventsReachTheHandlerAndTheDocumentGetsTheHost) {
    auto browser = MakeBrowser(nullptr, nullptr);
    RecordingHandler handler;
    browser->SetEventHandler(&handler);
    browser->SetPos(kPos);
    // The fixture host records the sink that the control advised during SetPos.
    IDispatch* sink = state_->eventSink;
    ASSERT_EQ(static_cast<IDispatch*>(browser.get()), sink) << "the control advised its own sink";

    BSTR title = SysAllocString(L"Demo");
    // The test owns the title and frees it after this synchronous call.
    EXPECT_EQ(S_OK, Fire(sink, DISPID_TITLECHANGE, {Text(title)}));
    SysFreeString(title);

    VARIANT url = Text(SysAllocString(L"https://next.invalid/"));
    VARIANT empty;
    VariantInit(&empty);
    // The cancel flag is passed by reference, so the handler's write lands in this local.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT cancelArgument;
    VariantInit(&cancelArgument);
    V_VT(&cancelArgument) = VT_BOOL | VT_BYREF;
    V_BOOLREF(&cancelArgument) = &cancel;
    VARIANT frame;
    VariantInit(&frame);
    V_VT(&frame) = VT_DISPATCH;
    // Seven arguments in the browser's order: frame, url, four by-reference slots left empty, then
    // cancel.
    EXPECT_EQ(S_OK,
              Fire(sink, DISPID_BEFORENAVIGATE2,
                   {frame, Ref(&url), Ref(&empty), Ref(&empty), Ref(&empty), Ref(&empty), cancelArgument}));
    EXPECT_EQ(VARIANT_TRUE, cancel) << "the handler's answer reaches the browser";

    ClearCalls();
    // A finished navigation makes the control install itself as the document's UI handler.
    EXPECT_EQ(S_OK, Fire(sink, DISPID_NAVIGATECOMPLETE2, {frame, Ref(&url)}));
    EXPECT_EQ(L"doc.SetUIHandler", Calls());
    EXPECT_EQ(static_cast<void*>(static_cast<IDocHostUIHandler*>(browser.get())), state_->uiHandler);

    VARIANT command;
    VariantInit(&command);
    V_VT(&command) = VT_I4;
    V_I4(&command) = CSC_NAVIGATEBACK;
    VARIANT enable;
    VariantInit(&enable);
    V_VT(&enable) = VT_BOOL;
    V_BOOL(&enable) = VARIANT_TRUE;
    // CSC_NAVIGATEBACK is recorded as 2.
    EXPECT_EQ(S_OK, Fire(sink, DISPID_COMMANDSTATECHANGE, {command, enable}));
    // Answered with S_OK but not passed to this handler, so it adds no event.
    EXPECT_EQ(S_OK, Fire(sink, DISPID_STATUSTEXTCHANGE, {Ref(&empty)}));
    // An event the control does not handle answers DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Fire(sink, DISPID_PROGRESSCHANGE, {}));
    // An iid other than IID_NULL is rejected before the event is handled, so no TitleChange is
    // recorded for this call.
    EXPECT_EQ(E_INVALIDARG, Fire(sink, DISPID_TITLECHANGE, {Text(nullptr)}, IID_IDispatch));
    EXPECT_EQ(S_OK, Fire(sink, DISPID_TITLECHANGE, {})) << "missing arguments reach the handler as nothing";
    // Frees the url string that both events shared.
    VariantClear(&url);

    // Only handled and forwarded events appear, in the order they were fired.
    EXPECT_EQ((std::vector<std::wstring>{L"TitleChange(Demo)", L"BeforeNavigate2(https://next.invalid/)",
                                         L"NavigateComplete2(https://next.invalid/)",
                                         L"CommandStateChange(2,on)", L"TitleChange(null)"}),
              handler.events);
}

// Keys go to the browser only while the Windows focus is in its window.
TEST_F(CWebBrowserUITest, KeysReachTheBrowserOnlyWhileTheFocusIsInside) {
    // A windowed object gets its own child window, so focus can sit inside it.
    state_->config.windowless = FALSE;
    auto browser = MakeBrowser(nullptr, nullptr);
    browser->SetPos(kPos);
    HWND child = browser->GetHostWindow();
    ASSERT_NE(nullptr, child);
    ASSERT_NE(window_.Handle(), child);
    ShowWindow(window_.Handle(), SW_SHOW);
    SetForegroundWindow(window_.Handle());
    SetFocus(window_.Handle());

    MSG key = {window_.Handle(), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    ClearCalls();
    // With focus on the top-level window, nothing reaches the object.
    EXPECT_FALSE(window_.Manager().TranslateAccelerator(&key)) << "focus outside the browser";
    EXPECT_EQ(L"", Calls());

    SetFocus(child);
    ASSERT_EQ(child, GetFocus());
    ClearCalls();
    // The 0x100 in the log is the value of WM_KEYDOWN.
    key.hwnd = child;
    EXPECT_TRUE(window_.Manager().TranslateAccelerator(&key));
    EXPECT_EQ(L"TranslateAccelerator(0x100)", Calls());
    MSG move = {child, WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
    // Only keyboard messages are forwarded.
    EXPECT_FALSE(window_.Manager().TranslateAccelerator(&move));

    // Releasing the object also ends its key forwarding.
    browser->ReleaseHostedObject();
    ClearCalls();
    EXPECT_FALSE(window_.Manager().TranslateAccelerator(&key)) << "the translator left with the object";
    EXPECT_EQ(L"", Calls());
    ShowWindow(window_.Handle(), SW_HIDE);
}

// Stock Wine has no Flash control: the element stays empty, paints nothing
// and is not created again by later layouts.
TEST_F(CWebBrowserUITest, FlashWithoutTheControlStaysEmptyAndIsNotRetried) {
    log_capture::CLogCapture log;
    CFlashUI flash;
    flash.SetManager(&window_.Manager(), nullptr, false);
    flash.SetAttribute(L"bkcolor", L"#FFFF0000");
    flash.SetPos(kPos);
    // IsCreated is true while no object exists, and the second SetPos below logs no second
    // attempt.
    EXPECT_TRUE(flash.IsCreated());
    EXPECT_EQ(nullptr, flash.GetOleObject());
    flash.SetPos({0, 0, 100, 100});
    std::string text = log.Text();
    size_t first = text.find("Creating the ActiveX object failed");
    ASSERT_NE(std::string::npos, first) << text;
    // Searching from just past the first match finds no second failure.
    EXPECT_EQ(std::string::npos, text.find("Creating the ActiveX object failed", first + 1)) << "tried once";

    control_test::Dib dib(300, 200);
    flash.Paint(dib.Dc(), kPos, nullptr);
    // The pixel must read white, which shows the red bkcolor was not drawn.
    EXPECT_EQ(0xFFFFFFu, dib.Pixel(50, 50) & 0xFFFFFF);
    MSG key = {window_.Handle(), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    // Without an object there is nothing to pass keys to.
    EXPECT_EQ(E_NOTIMPL, flash.TranslateAccelerator(&key));
}

// A document may live on after the control (a self-managed browser stays
// open): the control takes its UI handler back when it lets go of the
// browser, so the document never calls into a control that is freed.
TEST_F(CWebBrowserUITest, TheDocumentLosesItsUIHandlerBeforeTheControlFrees) {
    // Covers releasing the browser and destroying the control, the latter with and without
    // self-management.
    struct Row {
        const char* name;
        bool selfManaged;
        bool destroy;
    };
    const Row rows[] = {
        {"browser released", false, false},
        {"control destroyed", false, true},
        {"self-managed control destroyed", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto browser = MakeBrowser(nullptr, nullptr);
        browser->SetSelfManaged(row.selfManaged);
        browser->SetPos(kPos);
        IDispatch* sink = state_->eventSink;
        ASSERT_EQ(static_cast<IDispatch*>(browser.get()), sink);
        VARIANT url = Text(SysAllocString(L"https://page.invalid/"));
        VARIANT frame;
        VariantInit(&frame);
        V_VT(&frame) = VT_DISPATCH;
        // A completed navigation gives the document the control as its UI handler, and each row
        // must then take it back.
        EXPECT_EQ(S_OK, Fire(sink, DISPID_NAVIGATECOMPLETE2, {frame, Ref(&url)}));
        VariantClear(&url);
        ASSERT_EQ(static_cast<void*>(static_cast<IDocHostUIHandler*>(browser.get())), state_->uiHandler);

        ClearCalls();
        // Either path must clear the document's handler and log a SetUIHandler call.
        if (row.destroy)
            browser.reset();
        else
            browser->ReleaseHostedObject();
        EXPECT_EQ(nullptr, state_->uiHandler);
        std::wstring calls = Calls();
        EXPECT_NE(std::wstring::npos, calls.find(L"doc.SetUIHandler")) << testing::PrintToString(calls);
        // A second reset does nothing after destruction; in the release row it destroys the
        // control.
        browser.reset();
        EXPECT_EQ(0, state_->liveObjects);
        EXPECT_EQ(0, state_->hostReferences);
    }
}
