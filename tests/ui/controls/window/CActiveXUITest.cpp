/*
 * Tests the ActiveX host control against the module's test object, which logs every call it
 * receives into a shared state. Each test sets that state's config before MakeHost builds the
 * control, SetPos triggers creation, and ClearCalls marks where a step's log begins. The joined
 * call log and the live object and reference counters are then compared with the expected order of
 * the host's OLE calls for creation, activation, message routing and teardown.
 */
#include "CActiveXUI.h"

#include "AxTestHost.h"
#include "CActiveXCtrl.h"
#include "CPaintManagerUI.h"

#include <gtest/gtest.h>

#include <string>

using ax_test::HostFixture;
using ax_test::kPos;
using ax_test::NotifyLogger;
using SkinUI::CActiveXUI;

namespace {

// {E9C9F2E4-B2E1-4C9A-8F3A-6D1C2B3A4F50}: a class nobody registers.
const wchar_t kUnknownClsid[] = L"{E9C9F2E4-B2E1-4C9A-8F3A-6D1C2B3A4F50}";

// Turns a pixel count into HIMETRIC units, hundredths of a millimetre, at 2540 per inch, using the
// screen's pixels per inch on the axis index names and rounding half up. At 96 per inch, 200
// pixels give 200 * 2540 / 96 = 5291.67, which becomes 5292.
int HiMetric(int pixels, int index) {
    HDC screen = GetDC(nullptr);
    int perInch = GetDeviceCaps(screen, index);
    ReleaseDC(nullptr, screen);
    return static_cast<int>((pixels * 2540.0) / perInch + 0.5);
}

// EqualRect returns a BOOL; comparing it with FALSE gives a bool that EXPECT_TRUE reads directly.
bool SameRect(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

} // namespace

class CActiveXUITest : public HostFixture {};

// The object gets its client site before or after InitNew as its misc status
// asks, its host names, the "showactivex" notification before activation,
// and its object site last.
TEST_F(CActiveXUITest, CreationFollowsTheMiscStatusOrder) {
    struct Row {
        const char* name;
        DWORD misc;
        const wchar_t* expected;
    };
    // DoVerb(-5) is the in-place activate verb. A control that is invisible at run time gets no
    // verb and none of the site's activation calls, only the object site at the end.
    const Row rows[] = {
        {"site after InitNew", 0,
         L"GetMiscStatus;InitNew;SetClientSite(site);SetHostNames(UIActiveX,null);showactivex;DoVerb(-5);"
         L"site.CanWindowlessActivate;site.OnInPlaceActivateEx(windowless);SetSite(site)"},
        {"site first", OLEMISC_SETCLIENTSITEFIRST,
         L"GetMiscStatus;SetClientSite(site);InitNew;SetHostNames(UIActiveX,null);showactivex;DoVerb(-5);"
         L"site.CanWindowlessActivate;site.OnInPlaceActivateEx(windowless);SetSite(site)"},
        {"invisible at run time", OLEMISC_INVISIBLEATRUNTIME,
         L"GetMiscStatus;InitNew;SetClientSite(site);SetHostNames(UIActiveX,null);showactivex;SetSite(site)"},
    };
    // The logger writes the manager's notifications into the same call log, which is how
    // "showactivex" takes its place among the object's own calls.
    NotifyLogger logger(state_);
    window_.Manager().AddNotifier(&logger);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row's host is destroyed at the end of its loop pass, so clearing the log and
        // expecting no live object before SetPos makes every row start from nothing.
        ClearCalls();
        state_->config.miscStatus = row.misc;
        auto host = MakeHost();
        EXPECT_FALSE(host->IsCreated()) << "creation waits for the first layout";
        EXPECT_EQ(0, state_->liveObjects);
        host->SetPos(kPos);
        EXPECT_TRUE(host->IsCreated());
        EXPECT_EQ(row.expected, Calls());
        EXPECT_EQ(1, state_->liveObjects);
    }
    window_.Manager().RemoveNotifier(&logger);
}

// A program id the registry maps to the class creates it like the class id.
// The run's own Wine prefix takes the mapping.
TEST_F(CActiveXUITest, AProgramIdNamesTheClassAsItsIdDoes) {
    const wchar_t progId[] = L"Veltharion.AxTestControl";
    // The key is removed before SetPos, yet the object is still made there, so the test expects
    // the name to be resolved to the class id by the time MakeHost returns.
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, L"Veltharion.AxTestControl\\CLSID", nullptr,
                                             REG_SZ, ax_test::kControlClsid, sizeof(ax_test::kControlClsid)));
    auto host = MakeHost(progId);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
    host->SetPos(kPos);
    EXPECT_EQ(1, state_->liveObjects);
    EXPECT_NE(nullptr, host->GetOleObject());
}

TEST_F(CActiveXUITest, DelayCreateFalseCreatesAtOnce) {
    auto host = std::make_unique<CActiveXUI>();
    host->SetManager(&window_.Manager(), nullptr, false);
    host->SetAttribute(L"modulename", ax_test::kModuleName);
    // delaycreate is set before clsid; with it false, setting the class id is what creates the
    // object, while modulename alone does not.
    host->SetAttribute(L"delaycreate", L"false");
    EXPECT_EQ(0, state_->liveObjects) << "no class id yet";
    host->SetAttribute(L"clsid", ax_test::kControlClsid);
    EXPECT_EQ(1, state_->liveObjects);
    EXPECT_TRUE(host->IsCreated());
}

TEST_F(CActiveXUITest, WindowlessObjectsDrawInThePaintWindowWithExtentsInHimetric) {
    auto host = MakeHost();
    host->SetPos(kPos);
    SkinUI::CActiveXCtrl* site = host->GetSite();
    ASSERT_NE(nullptr, site);
    EXPECT_TRUE(site->IsWindowless());
    EXPECT_TRUE(site->IsInPlaceActive());
    EXPECT_EQ(window_.Handle(), host->GetHostWindow());
    // A windowless object gets no child window of the ActiveXWnd class; it draws into the host
    // window.
    EXPECT_EQ(nullptr, FindWindowExW(window_.Handle(), nullptr, L"ActiveXWnd", nullptr));
    EXPECT_TRUE(SameRect(kPos, state_->objectRect)) << "windowless rectangles are the window's";
    // kPos is 200 by 100 pixels, so the extent is those sizes in HIMETRIC; the move below to 100
    // by 50 halves both.
    EXPECT_EQ(HiMetric(200, LOGPIXELSX), state_->extent.cx);
    EXPECT_EQ(HiMetric(100, LOGPIXELSY), state_->extent.cy);

    RECT moved = {30, 40, 130, 90};
    host->SetPos(moved);
    EXPECT_TRUE(SameRect(moved, state_->objectRect));
    EXPECT_EQ(HiMetric(100, LOGPIXELSX), state_->extent.cx);
    EXPECT_EQ(HiMetric(50, LOGPIXELSY), state_->extent.cy);

    control_test::Dib dib(300, 200);
    host->Paint(dib.Dc(), moved, nullptr);
    // (80, 60) is inside the moved rectangle 30..130 by 40..90, while x = 20 and x = 140 fall left
    // and right of it.
    EXPECT_EQ(0x0000FFu, dib.Pixel(80, 60) & 0xFFFFFF) << "the object drew its blue over its place";
    EXPECT_EQ(0xFFFFFFu, dib.Pixel(20, 60) & 0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, dib.Pixel(140, 60) & 0xFFFFFF);
}

TEST_F(CActiveXUITest, WindowedObjectsGetAChildWindowThatFollowsTheControl) {
    // The config is read when the object is created, so windowless must be changed before MakeHost
    // and SetPos.
    state_->config.windowless = FALSE;
    auto host = MakeHost();
    host->SetPos(kPos);
    HWND child = FindWindowExW(window_.Handle(), nullptr, L"ActiveXWnd", L"UIActiveX");
    ASSERT_NE(nullptr, child) << testing::PrintToString(Calls());
    EXPECT_EQ(child, host->GetHostWindow());
    EXPECT_FALSE(host->GetSite()->IsWindowless());
    DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    // WS_POPUP is in the mask only so that the comparison also proves it is absent.
    EXPECT_EQ(static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
              style & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_POPUP));
    // Against the windowless order, the site now answers CanInPlaceActivate, OnInPlaceActivate and
    // GetWindowContext, and no "showactivex" appears because no notifier logs here.
    EXPECT_EQ(L"GetMiscStatus;InitNew;SetClientSite(site);SetHostNames(UIActiveX,null);DoVerb(-5);"
              L"site.CanInPlaceActivate;site.OnInPlaceActivate;site.GetWindowContext;SetSite(site)",
              Calls());
    EXPECT_EQ(sizeof(OLEINPLACEFRAMEINFO), state_->frameInfoSize);
    EXPECT_EQ(window_.Handle(), state_->frameWindow);
    EXPECT_EQ(1u, state_->accelEntries);

    RECT origin = {0, 0, 200, 100};
    EXPECT_TRUE(SameRect(origin, state_->objectRect)) << "a windowed object's rectangles start at its window";
    RECT placed;
    GetWindowRect(child, &placed);
    // The window rectangle is in screen coordinates; mapping its two corner points into the host
    // window's client area makes it comparable with kPos.
    MapWindowPoints(nullptr, window_.Handle(), reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_TRUE(SameRect(kPos, placed));

    RECT moved = {15, 27, 215, 127};
    host->SetPos(moved);
    GetWindowRect(child, &placed);
    MapWindowPoints(nullptr, window_.Handle(), reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_TRUE(SameRect(moved, placed)) << "the next layout moves the window along";
    // After the move the object's rectangle stays at the child window's origin; only the child
    // window moved.
    EXPECT_TRUE(SameRect(origin, state_->objectRect));

    host->SetVisible(false);
    EXPECT_FALSE(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE);
    host->SetVisible(true);
    EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE);

    control_test::Dib dib(300, 200);
    host->Paint(dib.Dc(), kPos, nullptr);
    // Painting the control into another DC leaves (100, 60), inside kPos, white.
    EXPECT_EQ(0xFFFFFFu, dib.Pixel(100, 60) & 0xFFFFFF) << "a windowed object paints in its own window";
}

// Mouse messages reach a windowless object only where it says it is hit, or
// anywhere while it holds the capture; keys only while the control has the
// focus. Cursor, help and context menu messages leave the window's own
// handling on.
TEST_F(CActiveXUITest, TheWindowFeedsAWindowlessObjectOnlyWhatIsItsOwn) {
    // The hit area is in the paint window's coordinates and lies inside kPos, so x = 50 is a hit
    // and x = 150 is not.
    state_->config.hitArea = {10, 20, 110, 120};
    auto host = MakeHost();
    host->SetPos(kPos);
    ASSERT_TRUE(host->GetSite()->IsInPlaceActive());

    enum Setup { kPlain, kCaptured, kFocused, kMouseDisabled, kCursorOver, kCursorOutside };
    struct Row {
        const char* name;
        Setup setup;
        UINT message;
        LPARAM lParam;
        bool delivered;
        bool handled;
    };
    const Row rows[] = {
        {"move over the hit area", kPlain, WM_MOUSEMOVE, MAKELPARAM(50, 50), true, true},
        {"move outside the hit area", kPlain, WM_MOUSEMOVE, MAKELPARAM(150, 50), false, false},
        {"press outside while captured", kCaptured, WM_LBUTTONDOWN, MAKELPARAM(150, 50), true, true},
        {"move over it, mouse disabled", kMouseDisabled, WM_MOUSEMOVE, MAKELPARAM(50, 50), false, false},
        {"key without the focus", kPlain, WM_KEYDOWN, 0, false, false},
        {"key with the focus", kFocused, WM_KEYDOWN, 0, true, true},
        {"context menu", kPlain, WM_CONTEXTMENU, 0, true, false},
        // A cursor message carries a hit-test code: the cursor's place counts.
        {"cursor over the hit area", kCursorOver, WM_SETCURSOR, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), true,
         false},
        {"cursor outside the hit area", kCursorOutside, WM_SETCURSOR, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE),
         false, false},
        {"other messages are the window's", kPlain, WM_NCACTIVATE, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearCalls();
        if (row.setup == kCaptured)
            host->GetSite()->SetCapture(TRUE);
        if (row.setup == kFocused)
            host->SetFocus();
        if (row.setup == kMouseDisabled)
            host->SetMouseEnabled(false);
        if (row.setup == kCursorOver || row.setup == kCursorOutside) {
            // The cursor's real position is set because a WM_SETCURSOR message carries only a
            // hit-test code, not the point.
            POINT cursor = {row.setup == kCursorOver ? 50 : 150, 50};
            ClientToScreen(window_.Handle(), &cursor);
            SetCursorPos(cursor.x, cursor.y);
        }
        bool handled = false;
        LRESULT answer = host->MessageHandler(row.message, 0, row.lParam, handled);
        wchar_t entry[64];
        // A row counts as delivered only when the log holds exactly this one entry and nothing
        // else.
        wsprintfW(entry, L"OnWindowMessage(0x%x)", row.message);
        EXPECT_EQ(row.delivered, Calls() == entry) << "calls: " << testing::PrintToString(Calls());
        EXPECT_EQ(row.handled, handled);
        if (row.delivered) {
            // Only delivered rows are checked for the result of 7; an undelivered message has no
            // answer to compare.
            EXPECT_EQ(7, answer);
        }
        // The capture, mouse and focus settings are undone after every row, whatever its setup, so
        // none carries over to the next row.
        host->GetSite()->SetCapture(FALSE);
        host->SetMouseEnabled(true);
        window_.Manager().SetFocus(nullptr);
    }
}

TEST_F(CActiveXUITest, TheWindowRunsTheObjectsFilterForItsMessages) {
    state_->config.hitArea = {10, 20, 110, 120};
    auto host = MakeHost();
    host->SetPos(kPos);
    LRESULT result = 0;
    // 60,60 lies in the hit area, so the window's own message handler routes the move to the
    // object, logged as 0x200, WM_MOUSEMOVE.
    EXPECT_TRUE(window_.Manager().MessageHandler(WM_MOUSEMOVE, 0, MAKELPARAM(60, 60), result))
        << testing::PrintToString(Calls());
    EXPECT_EQ(7, result);
    EXPECT_NE(std::wstring::npos, Calls().find(L"OnWindowMessage(0x200)"));
    host.reset();
    ClearCalls();
    window_.Manager().MessageHandler(WM_MOUSEMOVE, 0, MAKELPARAM(61, 60), result);
    // Once the control is destroyed, the same message through the window must reach no object and
    // log nothing.
    EXPECT_EQ(L"", Calls()) << "the filter left with the control";
}

// The object loses its object site, is closed unless self-managed, loses its
// client site and is released; nothing either side holds is left.
TEST_F(CActiveXUITest, ReleaseFollowsTheOrderAndLeavesNoReference) {
    struct Row {
        const char* name;
        BOOL windowless;
        bool selfManaged;
        const wchar_t* expected;
    };
    const Row rows[] = {
        {"windowless", TRUE, false,
         L"SetSite(null);Close(1);site.OnInPlaceDeactivate;SetClientSite(null);destroyed"},
        {"windowed", FALSE, false,
         L"SetSite(null);Close(1);site.OnInPlaceDeactivate;SetClientSite(null);destroyed"},
        {"self-managed", TRUE, true, L"SetSite(null);SetClientSite(null);destroyed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state_->config.windowless = row.windowless;
        auto host = MakeHost();
        // Self-management is set before SetPos, the point at which the object is created and
        // activated.
        host->SetSelfManaged(row.selfManaged);
        host->SetPos(kPos);
        ASSERT_EQ(1, state_->liveObjects);
        // Clearing after creation leaves only the teardown calls in the log.
        ClearCalls();
        host.reset();
        EXPECT_EQ(row.expected, Calls());
        EXPECT_EQ(0, state_->liveObjects);
        EXPECT_EQ(0, state_->references);
        EXPECT_EQ(0, state_->hostReferences) << "the object let go of every host object";
        // With every row the reference counters on both sides and the child window must all be
        // back to zero or gone.
        EXPECT_EQ(nullptr, FindWindowExW(window_.Handle(), nullptr, L"ActiveXWnd", nullptr));
    }
}

TEST_F(CActiveXUITest, AFailedCreationLeavesTheControlEmptyAndIsNotRetried) {
    state_->config.failInitNew = TRUE;
    auto host = MakeHost();
    host->SetPos(kPos);
    // The control counts as created even though InitNew failed, which is why the second SetPos
    // below logs no further attempt.
    EXPECT_TRUE(host->IsCreated());
    EXPECT_EQ(nullptr, host->GetOleObject());
    EXPECT_EQ(0, state_->liveObjects);
    EXPECT_EQ(0, state_->hostReferences);
    host->SetPos({0, 0, 50, 50});
    EXPECT_EQ(L"GetMiscStatus;InitNew;SetSite(null);Close(1);SetClientSite(null);destroyed", Calls())
        << "one attempt only, and the object is let go in the usual order";
    // The out pointer starts non-null so that the check below proves the failed query clears it.
    void* object = &object;
    EXPECT_EQ(E_PENDING, host->QueryHostedObject(IID_IUnknown, &object));
    EXPECT_EQ(nullptr, object);
    // A null out pointer gives E_POINTER rather than E_PENDING.
    EXPECT_EQ(E_POINTER, host->QueryHostedObject(IID_IUnknown, nullptr));

    control_test::Dib dib(300, 200);
    host->Paint(dib.Dc(), kPos, nullptr);
    EXPECT_EQ(0xFFFFFFu, dib.Pixel(100, 60) & 0xFFFFFF);
}

// The object may keep the site after the control is gone: then the site
// answers without touching the control.
TEST_F(CActiveXUITest, ASiteOutlivingItsControlAnswersUnexpected) {
    auto host = MakeHost();
    host->SetPos(kPos);
    SkinUI::CActiveXCtrl* site = host->GetSite();
    // The extra reference keeps the site alive after its control is destroyed; the Release at the
    // end balances it.
    site->AddRef();
    host.reset();
    // The window handle starts non-null so that the check proves the call clears it even while
    // failing.
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(E_UNEXPECTED, site->GetWindow(&window));
    EXPECT_EQ(nullptr, window);
    EXPECT_EQ(E_UNEXPECTED, site->SetCapture(TRUE));
    IEnumUnknown* objects = nullptr;
    EXPECT_EQ(E_UNEXPECTED, site->EnumObjects(OLECONTF_EMBEDDINGS, &objects));
    // A null out pointer is still answered with E_POINTER after the control is gone.
    EXPECT_EQ(E_POINTER, site->GetWindow(nullptr));
    site->Release();
}

TEST_F(CActiveXUITest, TheSitesEnumeratorAndFrameHandOutWhatTheyHold) {
    auto host = MakeHost();
    host->SetPos(kPos);
    SkinUI::CActiveXCtrl* site = host->GetSite();
    // The count before enumerating is the baseline: every reference handed out by Next must be
    // released to return to it.
    LONG before = state_->references;

    IEnumUnknown* objects = nullptr;
    ASSERT_EQ(S_OK, site->EnumObjects(OLECONTF_EMBEDDINGS, &objects));
    IUnknown* items[2] = {};
    // fetched starts at 5 so that the checks prove Next writes 1 and then 0.
    ULONG fetched = 5;
    EXPECT_EQ(S_OK, objects->Next(1, items, &fetched));
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(static_cast<IUnknown*>(host->GetOleObject()), items[0]);
    items[0]->Release();
    // The one embedding has been returned, so the next call reports S_FALSE with nothing fetched
    // until Reset rewinds.
    EXPECT_EQ(S_FALSE, objects->Next(1, items, &fetched));
    EXPECT_EQ(0u, fetched);
    objects->Reset();
    EXPECT_EQ(S_OK, objects->Next(1, items, &fetched));
    items[0]->Release();
    objects->Release();
    EXPECT_EQ(before, state_->references) << "the enumerator let go of the object";

    IOleInPlaceFrame* frame = nullptr;
    // The document pointer starts non-null so that the check proves the site sets it to null.
    IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
    RECT position = {};
    RECT clip = {};
    OLEINPLACEFRAMEINFO info = {};
    ASSERT_EQ(S_OK, site->GetWindowContext(&frame, &document, &position, &clip, &info));
    EXPECT_EQ(nullptr, document);
    HWND frameWindow = nullptr;
    EXPECT_EQ(S_OK, frame->GetWindow(&frameWindow));
    EXPECT_EQ(window_.Handle(), frameWindow);
    // The frame offers no border space, so any toolbar request is refused.
    EXPECT_EQ(INPLACE_E_NOTOOLSPACE, frame->RequestBorderSpace(nullptr));
    IOleInPlaceActiveObject* active = nullptr;
    ASSERT_EQ(S_OK, host->QueryHostedObject(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active)));
    EXPECT_EQ(S_OK, frame->SetActiveObject(active, nullptr));
    active->Release();
    LONG held = state_->references;
    frame->Release();
    // The frame's own release is expected to be its last and to drop the reference it took in
    // SetActiveObject, leaving the count one lower.
    EXPECT_EQ(held - 1, state_->references) << "the frame's last release drops its active object";
}

TEST_F(CActiveXUITest, AClassTheModuleDoesNotServeLeavesTheControlEmpty) {
    auto host = MakeHost(kUnknownClsid);
    host->SetPos(kPos);
    // A class the module does not serve ends like a failed creation: marked created, with no
    // object and nothing live.
    EXPECT_TRUE(host->IsCreated());
    EXPECT_EQ(nullptr, host->GetOleObject());
    EXPECT_EQ(0, state_->liveObjects);
}
