/*
 * Drives real menu windows built from XML layouts and checks where they open, how their rows are
 * sized, and what they post back on clicks, keys, focus changes and the mouse leaving. OwnerSpy
 * stands in for the owner window: its procedure records each WM_MENU_CLICK record and
 * WM_MENU_CLOSED value the menus post to it. The MenuTest fixture opens a CMenuWnd against the
 * spy's paint manager. Layout, clicks and closing all arrive as queued messages, so tests run the
 * thread's loop through Pump or PumpUntil before checking. TearDown destroys any menu still open
 * and then expects the shared menu observer to hold no receivers.
 */
#include "CMenuUI.h"

#include "CDpiScaler.h"
#include "ControlClasses.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using SkinUI::CMenuElementUI;
using SkinUI::CMenuUI;
using SkinUI::CMenuWnd;
using SkinUI::GetMenuObserver;
using SkinUI::TMenuClickInfo;

namespace {

// The window a menu belongs to: it records what the menus post to it and
// frees the click records as the real owner does.
class OwnerSpy {
public:
    // One recorded WM_MENU_CLICK: the copied fields of the posted record, plus the lParam, which
    // the click test compares with the clicked element's address.
    struct Click {
        std::wstring name, userData, text;
        int checked;
        LPARAM item;
    };

    OwnerSpy() {
        // The window class is registered once per process and reused by every fixture, since each
        // test builds a new spy.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW windowClass = {};
            windowClass.cbSize = sizeof(windowClass);
            windowClass.lpfnWndProc = &OwnerSpy::Procedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"MenuOwnerSpy";
            RegisterClassExW(&windowClass);
            registered = true;
        }
        // The spy passes itself as the creation parameter so Procedure can find it from the
        // window.
        window = CreateWindowExW(0, L"MenuOwnerSpy", L"owner", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), this);
        // The paint manager is bound to the spy's window, and tests hand it to CMenuWnd::Init as
        // the menu's owner manager.
        manager.Init(window);
        // Shown without activation so creating the owner does not take the focus from a menu.
        ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    ~OwnerSpy() {
        if (IsWindow(window))
            DestroyWindow(window);
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // WM_NCCREATE is the first message that carries the creation parameter. Messages before it
        // find no pointer stored and go straight to DefWindowProcW.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<OwnerSpy*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr) {
            if (message == SkinUI::WM_MENU_CLICK) {
                // The spy takes ownership of the heap record passed in wParam, so it is freed once
                // its fields are copied.
                std::unique_ptr<TMenuClickInfo> info(reinterpret_cast<TMenuClickInfo*>(wParam));
                self->clicks.push_back(Click{info->name, info->userData, info->text, info->checked, lParam});
                return 0;
            }
            if (message == SkinUI::WM_MENU_CLOSED) {
                // wParam is kept as posted; tests compare it with the address of the CMenuWnd that
                // closed.
                self->closed.push_back(wParam);
                return 0;
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window = nullptr;
    SkinUI::CPaintManagerUI manager;
    std::vector<Click> clicks;
    std::vector<WPARAM> closed;
};

// Dispatches every queued message and then waits up to 10 ms for more input, repeating until ms
// have passed. It always runs at least once, even for 0. The unsigned tick subtraction stays
// correct when GetTickCount wraps.
void Pump(DWORD ms) {
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

// Pumps in 10 ms steps until condition holds and returns true, or returns false once more than
// ceilingMs has passed. The condition is tested before any pumping, so one that already holds
// returns at once.
template <class Condition> bool PumpUntil(Condition condition, DWORD ceilingMs = 5000) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > ceilingMs)
            return false;
        Pump(10);
    }
    return true;
}

// The Default reaches the submenus too: they take the list attributes of
// the menu they open from.
const wchar_t kLayout[] = L"<Window><Default name=\"Menu\" value=\"inset=&quot;0,5,0,5&quot; "
                          L"bkcolor=&quot;#FFF0F0F0&quot; itemtextpadding=&quot;30,0,0,0&quot;\"/>"
                          L"<Menu name=\"menu\" itemselectedbkcolor=\"#FFC1E3FF\">"
                          L"<MenuElement name=\"open\" text=\"Open\" userdata=\"first\"/>"
                          L"<MenuElement name=\"more\" text=\"More\" expland=\"true\">"
                          L"<MenuElement name=\"sub1\" text=\"Sub one\"/>"
                          L"<MenuElement name=\"sub2\" text=\"Sub two\"/></MenuElement>"
                          L"<MenuElement name=\"sep\" linetype=\"true\"/>"
                          L"<MenuElement name=\"wide\" text=\"A much wider row than the others\"/>"
                          L"</Menu></Window>";

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override { SkinUI::RegisterControlClasses(); }
    // A menu left open is destroyed here, and the pump lets its posted closing messages run before
    // the observer is checked.
    void TearDown() override {
        if (menu != nullptr && IsWindow(menu->GetHWND()))
            DestroyWindow(menu->GetHWND());
        Pump(50);
        EXPECT_TRUE(GetMenuObserver().GetReceivers().empty()) << "every menu left the observer";
    }

    // By the placement table in the first test, the default flags 6 put the anchor (x, y) at the
    // menu's top-left corner.
    CMenuWnd* Open(int x, int y, DWORD flags = 6) {
        menu = std::make_unique<CMenuWnd>();
        menu->Init(nullptr, kLayout, x, y, &owner.manager, nullptr, flags);
        // Rows have their places once the menu has laid itself out.
        PumpUntil([&] {
            CMenuUI* root = menu->GetMenuRoot();
            return root != nullptr && !IsRectEmpty(&root->GetItemAt(root->GetCount() - 1)->GetPos());
        });
        return menu.get();
    }

    CMenuElementUI* Item(SkinUI::CPaintManagerUI& manager, const wchar_t* name) {
        return static_cast<CMenuElementUI*>(manager.FindControl(name));
    }

    // Returns the middle of the control's rectangle as a mouse lParam, in the client coordinates
    // of the menu window that holds it.
    static LPARAM Center(SkinUI::CControlUI* control) {
        RECT rc = control->GetPos();
        return MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }

    // Posts move, press and release in the order a real click arrives. Nothing is delivered until
    // the caller pumps.
    void PostClick(HWND window, LPARAM at) {
        PostMessageW(window, WM_MOUSEMOVE, 0, at);
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(window, WM_LBUTTONUP, 0, at);
    }

    // Opens the submenu of "more" by pointing at it.
    CMenuWnd* OpenSubMenu() {
        CMenuElementUI* more = Item(menu->GetManager(), L"more");
        PostMessageW(menu->GetHWND(), WM_MOUSEMOVE, 0, Center(more));
        PumpUntil(
            [&] { return more->GetSubMenu() != nullptr && IsWindowVisible(more->GetSubMenu()->GetHWND()); });
        return more->GetSubMenu();
    }

    OwnerSpy owner;
    std::unique_ptr<CMenuWnd> menu;
};

} // namespace

TEST_F(MenuTest, PlacementFlagsPutTheAnchorAtTheNamedCorner) {
    struct Row {
        DWORD flags;
        bool right, bottom;
    };
    // Each row gives the flags and the corner the anchor (400, 300) should end up at, e.g. flags
    // 18 expects the left edge at 400 and the bottom at 300, with the menu extending up.
    for (Row row : {Row{6, false, false}, Row{18, false, true}, Row{8, true, false}, Row{24, true, true}}) {
        Open(400, 300, row.flags);
        ASSERT_NE(nullptr, menu->GetMenuRoot());
        RECT rc;
        GetWindowRect(menu->GetHWND(), &rc);
        // GetInitSize is the measured size without the root's inset. The window's height is that
        // plus insets, while its width is measured.cx alone.
        SIZE measured = menu->GetManager().GetInitSize();
        // The Default's inset of 5 above and 5 below.
        const int insets = 10;
        EXPECT_EQ(row.right ? 400 : 400 + measured.cx, rc.right) << "flags " << row.flags;
        EXPECT_EQ(row.right ? 400 - measured.cx : 400, rc.left) << "flags " << row.flags;
        EXPECT_EQ(row.bottom ? 300 - measured.cy : 300, rc.top) << "flags " << row.flags;
        EXPECT_EQ(measured.cy + insets, rc.bottom - rc.top) << "the height takes in the root's inset";
        // The window is destroyed before the next row reopens with other flags, and the pump lets
        // its closing messages run.
        DestroyWindow(menu->GetHWND());
        Pump(20);
    }
}

TEST_F(MenuTest, EveryRowIsAsWideAsTheWidestAndSubItemsStayHidden) {
    Open(100, 100);
    CMenuUI* root = menu->GetMenuRoot();
    ASSERT_NE(nullptr, root);
    // Four rows: open, more, sep and wide. more's two sub-items are not counted among the root's
    // rows.
    ASSERT_EQ(4, root->GetCount());
    CMenuElementUI* wide = Item(menu->GetManager(), L"wide");
    // Measures the widest text with the manager's default font in the menu's own DC, so the
    // expected width matches how the menu measures it.
    HDC dc = menu->GetManager().GetPaintDC();
    HGDIOBJ old = SelectObject(dc, menu->GetManager().GetFont(-1));
    RECT text = {0, 0, 2000, 9999};
    DrawTextW(dc, L"A much wider row than the others", -1, &text, DT_VCENTER | DT_SINGLELINE | DT_CALCRECT);
    SelectObject(dc, old);
    RECT rc;
    GetWindowRect(menu->GetHWND(), &rc);
    // DrawText's measure may round a pixel differently in the menu's DC.
    EXPECT_NEAR(text.right + 30, rc.right - rc.left, 1) << "the widest text and its padding";
    for (int i = 0; i < root->GetCount(); ++i)
        EXPECT_EQ(wide->GetPos().right - wide->GetPos().left,
                  root->GetItemAt(i)->GetPos().right - root->GetItemAt(i)->GetPos().left)
            << "row " << i;
    // The separator row is expected to be 6 px tall whatever the other rows measure.
    EXPECT_EQ(6, Item(menu->GetManager(), L"sep")->GetPos().bottom -
                     Item(menu->GetManager(), L"sep")->GetPos().top);
    EXPECT_FALSE(Item(menu->GetManager(), L"sub1")->IsVisible());
}

TEST_F(MenuTest, ALeafClickPostsOneRecordAndClosesEveryMenu) {
    Open(100, 100);
    CMenuWnd* sub = OpenSubMenu();
    ASSERT_NE(nullptr, sub);
    HWND subWindow = sub->GetHWND();
    HWND menuWindow = menu->GetHWND();
    CMenuElementUI* open = Item(menu->GetManager(), L"open");
    // Two clicks before the windows are gone: the first closes, the second
    // finds its menu closing.
    PostClick(menuWindow, Center(open));
    PostClick(menuWindow, Center(open));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(menuWindow) && !IsWindow(subWindow); }));
    // Extra pumping lets any late WM_MENU_CLICK or WM_MENU_CLOSED arrive before the counts are
    // checked.
    Pump(50);
    ASSERT_EQ(1u, owner.clicks.size());
    EXPECT_EQ(L"open", owner.clicks[0].name);
    EXPECT_EQ(L"first", owner.clicks[0].userData);
    EXPECT_EQ(L"Open", owner.clicks[0].text);
    EXPECT_EQ(reinterpret_cast<LPARAM>(open), owner.clicks[0].item);
    EXPECT_EQ(0, owner.clicks[0].checked) << "no check-state table";
    ASSERT_EQ(1u, owner.closed.size());
    // One close message for the whole tree, carrying the top-level CMenuWnd, not one for each
    // menu.
    EXPECT_EQ(reinterpret_cast<WPARAM>(menu.get()), owner.closed[0]);
}

TEST_F(MenuTest, LongTextsAreCutToTheirFieldsAndChecksFollowTheTable) {
    SkinUI::CStringPtrTable checks;
    // 300 and 1500 characters, longer than the 255 and 1023 the record keeps for the name and the
    // text.
    std::wstring longName(300, L'n');
    std::wstring longText(1500, L't');
    std::wstring layout = L"<Window><Menu><MenuElement name=\"" + longName + L"\" text=\"" + longText +
                          L"\" checkitem=\"true\" ischeck=\"true\"/></Menu></Window>";
    menu = std::make_unique<CMenuWnd>();
    // The local checks table is passed to Init as the check-state table, so the item's state is
    // stored in it.
    menu->Init(nullptr, layout.c_str(), 50, 50, &owner.manager, &checks, 6);
    Pump(50);
    auto* item = static_cast<CMenuElementUI*>(menu->GetMenuRoot()->GetItemAt(0));
    ASSERT_NE(nullptr, item);
    EXPECT_TRUE(item->GetChecked()) << "ischeck stores the state in the table";
    // (5, 10) lies inside the only row, near its top-left, so no wait for layout is needed beyond
    // the short pump.
    PostClick(menu->GetHWND(), MAKELPARAM(5, 10));
    ASSERT_TRUE(PumpUntil([&] { return owner.clicks.size() == 1; }));
    EXPECT_EQ(longName.substr(0, 255), owner.clicks[0].name);
    EXPECT_EQ(longText.substr(0, 1023), owner.clicks[0].text);
    EXPECT_EQ(0, owner.clicks[0].checked) << "a click turns the check over";
    ASSERT_EQ(1, checks.GetCount());
    // The table is searched by the full 300-character name, while the stored state keeps only its
    // first 255 characters.
    auto* state = static_cast<SkinUI::TMenuCheckState*>(checks.Find(longName.c_str(), false));
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(longName.substr(0, 255), std::wstring(state->name));
    SkinUI::ClearMenuCheckStates();
    EXPECT_EQ(0, checks.GetCount());
    // Detaches the local table from the shared observer before the table leaves scope.
    GetMenuObserver().SetCheckStates(nullptr);
}

TEST_F(MenuTest, EscapeAndLeftCloseOneLevel) {
    // The same two-step close runs once for each key, with a fresh menu tree each time.
    for (UINT key : {VK_ESCAPE, VK_LEFT}) {
        Open(100, 100);
        CMenuWnd* sub = OpenSubMenu();
        ASSERT_NE(nullptr, sub) << key;
        UpdateWindow(menu->GetHWND());
        UpdateWindow(sub->GetHWND());
        // Screenshot names differ per key so the second pass does not overwrite the first.
        screenshot::SaveWindow(menu->GetHWND(), key == VK_ESCAPE ? "menu" : "menu-again");
        screenshot::SaveWindow(sub->GetHWND(), key == VK_ESCAPE ? "submenu" : "submenu-again");
        HWND subWindow = sub->GetHWND();
        RECT parent, child;
        GetWindowRect(menu->GetHWND(), &parent);
        GetWindowRect(subWindow, &child);
        EXPECT_EQ(parent.right, child.left) << "the submenu opens beside its menu";
        CMenuElementUI* more = Item(menu->GetManager(), L"more");
        // The key goes to the submenu window, and only that level is expected to close.
        PostMessageW(subWindow, WM_KEYDOWN, key, 0);
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(subWindow); })) << key;
        Pump(50);
        EXPECT_TRUE(IsWindow(menu->GetHWND())) << "the top-level menu stays";
        EXPECT_EQ(more, menu->GetManager().GetFocus()) << "the owner item has the focus back";
        EXPECT_EQ(nullptr, more->GetSubMenu());
        EXPECT_FALSE(Item(menu->GetManager(), L"sub1")->IsVisible()) << "the sub-items went back hidden";
        EXPECT_TRUE(owner.clicks.empty());

        HWND menuWindow = menu->GetHWND();
        PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(menuWindow); }));
        Pump(50);
        ASSERT_EQ(1u, owner.closed.size());
        EXPECT_EQ(reinterpret_cast<WPARAM>(menu.get()), owner.closed[0]);
        // The spy lives for the whole test, so its close log is emptied for the second key.
        owner.closed.clear();
    }
}

TEST_F(MenuTest, SubmenusTurnAtTheWorkAreaEdges) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    // The primary monitor's work area, excluding taskbars.
    const RECT work = info.rcWork;
    // Right and bottom edges: the menu's bottom right corner at the corner.
    Open(work.right, work.bottom, 24);
    CMenuWnd* sub = OpenSubMenu();
    ASSERT_NE(nullptr, sub);
    RECT parent, child;
    GetWindowRect(menu->GetHWND(), &parent);
    GetWindowRect(sub->GetHWND(), &child);
    RECT more = Item(menu->GetManager(), L"more")->GetPos();
    EXPECT_EQ(parent.left, child.right) << "opens to the left of its menu";
    // The submenu window's height less its 5 + 5 inset. For example, a 70 px window gives rows =
    // 60.
    const int rows = child.bottom - child.top - 10; // less the Default's inset
    // With parent.top 900, more.top 35 and rows 60, the submenu is expected at 875: raised from
    // its item's top by the height of its rows, so it does not run past the bottom.
    EXPECT_EQ(parent.top + more.top - rows, child.top) << "moved up by its own height";
    EXPECT_LE(child.bottom, work.bottom);
}

TEST_F(MenuTest, RightButtonAndContextMenuDoNothing) {
    Open(100, 100);
    LPARAM at = Center(Item(menu->GetManager(), L"open"));
    PostMessageW(menu->GetHWND(), WM_RBUTTONDOWN, MK_RBUTTON, at);
    PostMessageW(menu->GetHWND(), WM_RBUTTONUP, 0, at);
    // An lParam of -1 is how Windows marks a context-menu request that came from the keyboard
    // rather than a point.
    PostMessageW(menu->GetHWND(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(menu->GetHWND()), -1);
    Pump(100);
    EXPECT_TRUE(IsWindow(menu->GetHWND()));
    EXPECT_TRUE(owner.clicks.empty());
}

// The owner's window goes first: its menus go with it and nothing is sent
// to it afterwards.
TEST_F(MenuTest, AMenuOpenWhenItsOwnerClosesClosesFirstAndFrees) {
    Open(100, 100);
    CMenuWnd* sub = OpenSubMenu();
    ASSERT_NE(nullptr, sub);
    HWND subWindow = sub->GetHWND();
    HWND menuWindow = menu->GetHWND();
    ASSERT_EQ(&owner.manager, GetMenuObserver().GetOwnerManager());
    // DestroyWindow runs synchronously, so the checks that follow see the state right after the
    // owner is gone, with no pumping in between.
    DestroyWindow(owner.window);
    EXPECT_FALSE(IsWindow(menuWindow)) << "destroyed with its owner";
    EXPECT_FALSE(IsWindow(subWindow));
    EXPECT_EQ(nullptr, GetMenuObserver().GetOwnerManager()) << "the observer forgets the gone owner";
    EXPECT_TRUE(GetMenuObserver().GetReceivers().empty());
    // The CMenuWnd object outlives its window through the fixture's unique_ptr, so its manager can
    // still be queried.
    CMenuElementUI* more = Item(menu->GetManager(), L"more");
    EXPECT_EQ(nullptr, more->GetSubMenu());
    CMenuElementUI* sub1 = Item(menu->GetManager(), L"sub1");
    EXPECT_EQ(&menu->GetManager(), sub1->GetManager()) << "the sub-items are back with their item";
    Pump(50);
    EXPECT_TRUE(owner.clicks.empty());
}

// The focus moving between menu windows closes none; moving to a window that
// is no menu closes them all.
TEST_F(MenuTest, FocusLeavingTheMenusClosesEveryMenu) {
    Open(100, 100);
    CMenuWnd* sub = OpenSubMenu();
    ASSERT_NE(nullptr, sub);
    HWND subWindow = sub->GetHWND();
    HWND menuWindow = menu->GetHWND();
    // The focus moves between the two menu windows several times before anything is pumped, and
    // neither may close.
    SetFocus(menuWindow);
    SetFocus(subWindow);
    SetFocus(menuWindow);
    Pump(100);
    ASSERT_TRUE(IsWindow(menuWindow));
    ASSERT_TRUE(IsWindow(subWindow)) << "moving between menus closes nothing";
    // Moving the focus to the owner, a window that is no menu, is expected to close both menus and
    // post one close message.
    SetFocus(owner.window);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(menuWindow) && !IsWindow(subWindow); }));
    Pump(50);
    EXPECT_TRUE(owner.clicks.empty());
    ASSERT_EQ(1u, owner.closed.size());
    EXPECT_EQ(reinterpret_cast<WPARAM>(menu.get()), owner.closed[0]);
}

TEST_F(MenuTest, PointingAtALeafClosesTheOtherItemsSubmenuAndSelectsTheLeaf) {
    Open(100, 100);
    CMenuWnd* sub = OpenSubMenu();
    ASSERT_NE(nullptr, sub);
    HWND subWindow = sub->GetHWND();
    CMenuElementUI* open = Item(menu->GetManager(), L"open");
    // Pointing at "open", a row of the same menu that has no submenu, is expected to close the
    // submenu of "more" without closing the menu itself.
    PostMessageW(menu->GetHWND(), WM_MOUSEMOVE, 0, Center(open));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(subWindow); }));
    Pump(50);
    EXPECT_TRUE(IsWindow(menu->GetHWND())) << "the menu of the leaf stays";
    EXPECT_EQ(0, menu->GetMenuRoot()->GetCurSel()) << "the leaf is selected";
    EXPECT_EQ(nullptr, Item(menu->GetManager(), L"more")->GetSubMenu());
    EXPECT_TRUE(owner.clicks.empty());
    EXPECT_TRUE(owner.closed.empty());
}

// ---------------------------------------------------------------- mouse leave and edge placement

namespace {

// Same lookup as the edge test above: the work area of the monitor holding (0, 0), or the primary
// one.
RECT PrimaryWorkArea() {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

} // namespace

// The mouse leaving a menu window is posted on to the window it belongs to:
// the owner for the top-level menu, the menu above for a submenu.
TEST_F(MenuTest, MouseLeavingAMenuTellsItsParentWindow) {
    Open(100, 100);
    CMenuWnd* sub = OpenSubMenu();
    ASSERT_NE(nullptr, sub);
    struct Row {
        const char* label;
        HWND menuWindow;
        HWND parent;
        LPARAM lParam;
    };
    // The top-level row uses a nonzero lParam to show it is forwarded unchanged. The submenu row
    // uses 0.
    const Row rows[] = {
        {"top-level menu", menu->GetHWND(), owner.window, MAKELPARAM(7, 9)},
        {"submenu", sub->GetHWND(), menu->GetHWND(), 0},
    };
    for (const Row& row : rows) {
        // SendMessageW handles the leave synchronously, so any forwarded message is already queued
        // when it returns and can be read without pumping.
        SendMessageW(row.menuWindow, WM_MOUSELEAVE, 0, row.lParam);
        MSG msg = {};
        // Removes the message only if it was posted to the expected parent window.
        ASSERT_TRUE(
            PeekMessageW(&msg, row.parent, SkinUI::WM_MENU_MOUSELEAVE, SkinUI::WM_MENU_MOUSELEAVE, PM_REMOVE))
            << row.label;
        EXPECT_EQ(0u, msg.wParam) << row.label;
        EXPECT_EQ(row.lParam, msg.lParam) << row.label;
        // A second peek over all windows proves the notice was posted exactly once.
        EXPECT_FALSE(
            PeekMessageW(&msg, nullptr, SkinUI::WM_MENU_MOUSELEAVE, SkinUI::WM_MENU_MOUSELEAVE, PM_NOREMOVE))
            << row.label << ": posted once";
    }
    Pump(50);
    EXPECT_TRUE(IsWindow(menu->GetHWND())) << "leaving closes nothing";
    EXPECT_TRUE(IsWindow(sub->GetHWND())) << "leaving closes nothing";
}

// A submenu pushed up past the work area's top starts at its item's top
// again; one pushed left past its left edge opens right of its menu again.
TEST_F(MenuTest, SubmenusTurnBackAtTheTopAndLeftEdges) {
    const RECT work = PrimaryWorkArea();
    const int itemHeight = 30; // every item's fixed height, in layout units
    // Taller than the work area: no room below the item nor above it.
    const int tallCount = (work.bottom - work.top) / itemHeight + 2;
    std::wstring tall;
    for (int i = 0; i < tallCount; ++i)
        tall += L"<MenuElement name=\"t" + std::to_wstring(i) + L"\" text=\"T\"/>";
    // Wider than the room left of a menu at the work area's right edge.
    const int wideWidth = work.right - work.left - 50;
    const std::wstring wide = L"<MenuElement name=\"w\" width=\"" + std::to_wstring(wideWidth) + L"\"/>";
    struct Row {
        const char* label;
        std::wstring subItems;
        POINT anchor;
        DWORD flags;
        int rows;
        int width; // in layout units; 0: not checked
    };
    const Row rows[] = {
        {"top edge", tall, {work.left + 10, work.top + 100}, 6, tallCount, 0},
        {"left edge", wide, {work.right, work.top + 10}, 12, 1, wideWidth},
    };
    for (const Row& row : rows) {
        const std::wstring layout = L"<Window><Menu><MenuElement name=\"open\" text=\"Open\"/>"
                                    L"<MenuElement name=\"more\" text=\"More\">" +
                                    row.subItems + L"</MenuElement></Menu></Window>";
        menu = std::make_unique<CMenuWnd>();
        menu->Init(nullptr, layout.c_str(), row.anchor.x, row.anchor.y, &owner.manager, nullptr, row.flags);
        ASSERT_TRUE(PumpUntil([&] {
            CMenuUI* root = menu->GetMenuRoot();
            return root != nullptr && !IsRectEmpty(&root->GetItemAt(root->GetCount() - 1)->GetPos());
        })) << row.label;
        CMenuWnd* sub = OpenSubMenu();
        ASSERT_NE(nullptr, sub) << row.label;
        RECT parent, child;
        GetWindowRect(menu->GetHWND(), &parent);
        GetWindowRect(sub->GetHWND(), &child);
        const RECT more = Item(menu->GetManager(), L"more")->GetPos();
        // Expected sizes are in layout units and are scaled by the submenu's DPI scaler before
        // being compared with window pixels.
        const SkinUI::CDpiScaler& dpi = *sub->GetManager().GetDpiScaler();
        EXPECT_EQ(parent.top + more.top, child.top) << row.label << ": at its item's top";
        // The submenu's height is its rows alone: this layout has no Default, so there is no
        // inset.
        EXPECT_EQ(row.rows * dpi.Scale(itemHeight), child.bottom - child.top) << row.label;
        EXPECT_EQ(parent.right, child.left) << row.label << ": right of its menu";
        if (row.width != 0) {
            EXPECT_EQ(dpi.Scale(row.width), child.right - child.left) << row.label << ": without the gap";
        }
        // Closes the tree before the next row replaces the menu object.
        DestroyWindow(menu->GetHWND());
        Pump(20);
    }
}
