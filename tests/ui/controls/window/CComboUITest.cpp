#include "CComboUI.h"

#include "CDrawEngine.h"
#include "CListElementUI.h"
#include "ControlTestSupport.h"
#include "CreateRefusingClass.h"
#include "HeapCheck.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CComboUI;

namespace {

// A shown window with one combo of three 30-pixel rows, "c0" selected.
struct ComboFixture {
    explicit ComboFixture(POINT at = POINT{100, 100}) {
        combo = new CComboUI;
        combo->SetName(L"combo");
        combo->SetAttribute(L"bkcolor", L"#FFE0E0E0");
        combo->SetAttribute(L"itemhotbkcolor", L"#FFE9F5FF");
        window.Manager().AttachRoot(combo);
        for (int i = 0; i < 3; ++i) {
            auto* row = new SkinUI::CListLabelElementUI;
            std::wstring name = L"c" + std::to_wstring(i);
            row->SetName(name.c_str());
            row->SetText((L"Choice " + std::to_wstring(i)).c_str());
            row->SetFixedHeight(30);
            combo->Add(row);
        }
        SetWindowPos(window.Handle(), nullptr, at.x, at.y, 200, 60, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
        combo->SetPos(RECT{10, 10, 130, 35});
        combo->SelectItem(0);
        window.Notifications().received.clear();
    }
    HWND Popup() const { return combo->GetDropDown() != nullptr ? combo->GetDropDown()->GetHWND() : nullptr; }
    bool Open() {
        combo->Activate();
        return window.PumpUntil([&] { return Popup() != nullptr && IsWindowVisible(Popup()); });
    }
    bool Closed() {
        return window.PumpUntil([&] { return combo->GetDropDown() == nullptr; });
    }
    // Under Xvfb the display activates the owner some time after it shows;
    // a pop-up opened before that loses the focus to it and closes.
    void WaitForTheOwnersActivation() {
        window.PumpUntil([&] { return GetActiveWindow() == window.Handle(); }, 2000);
    }
    // The combo is the window's root: the layout that an edit of its rows
    // asks for gives it the whole client area, and a combo that moves closes
    // its pop-up. Here it has that place from the start.
    void FillTheWindow() {
        RECT client;
        GetClientRect(window.Handle(), &client);
        combo->SetPos(client);
    }

    TestWindow window{200, 60};
    CComboUI* combo;
};

std::vector<std::wstring> Types(const std::vector<Notification>& list) {
    std::vector<std::wstring> types;
    for (const Notification& n : list) {
        if (n.type == L"predropdown" || n.type == L"dropdown" || n.type == L"itemselect")
            types.push_back(n.type);
    }
    return types;
}

} // namespace

TEST(CComboUITest, OpensBelowSizedToItsRows) {
    ComboFixture f;
    ASSERT_TRUE(f.Open());
    f.window.PumpUntil([&] { return !IsRectEmpty(&f.combo->GetItemAt(2)->GetPos()); });
    // The pop-up is layered, which Xvfb shows black: its tree is drawn into
    // a DIB for the picture instead, with no background colour, which would
    // be filled over the drawing.
    SkinUI::CControlUI* root = f.combo->GetDropDown()->GetManager().GetRoot();
    HBITMAP drawn = SkinUI::CDrawEngine::RenderControlToBitmap(&f.combo->GetDropDown()->GetManager(), root,
                                                               root->GetPos(), 0);
    screenshot::SaveDib(drawn, "open-combo", screenshot::Alpha::Opaque);
    DeleteObject(drawn);
    UpdateWindow(f.window.Handle());
    screenshot::SaveWindow(f.window.Handle(), "combo");
    f.combo->Activate();
    EXPECT_EQ((std::vector<std::wstring>{L"predropdown", L"dropdown", L"predropdown"}),
              Types(f.window.Notifications().received))
        << "a second activation opens nothing more";
    RECT popup;
    GetWindowRect(f.Popup(), &popup);
    POINT below = {10, 35};
    ClientToScreen(f.window.Handle(), &below);
    EXPECT_EQ(below.y, popup.top);
    EXPECT_EQ(below.x, popup.left);
    EXPECT_EQ(120, popup.right - popup.left);
    EXPECT_EQ(3 * 30 + 4, popup.bottom - popup.top);
    EXPECT_EQ(&f.combo->GetDropDown()->GetManager(), f.combo->GetItemAt(0)->GetManager())
        << "the rows are shown by the pop-up";
}

TEST(CComboUITest, OpensAboveAtTheBottomOfTheWorkArea) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    ComboFixture f(POINT{100, info.rcWork.bottom - 60});
    ASSERT_TRUE(f.Open());
    RECT popup;
    GetWindowRect(f.Popup(), &popup);
    POINT top = {10, 10};
    ClientToScreen(f.window.Handle(), &top);
    EXPECT_EQ(top.y, popup.bottom);
    EXPECT_EQ(top.y - 94, popup.top);
}

TEST(CComboUITest, EscapeRestoresAndReturnKeeps) {
    struct Row {
        UINT key;
        int expected;
    };
    for (Row row : {Row{VK_ESCAPE, 0}, Row{VK_RETURN, 2}}) {
        ComboFixture f;
        f.WaitForTheOwnersActivation();
        ASSERT_TRUE(f.Open());
        HWND popup = f.Popup();
        PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
        ASSERT_TRUE(f.window.PumpUntil([&] { return f.combo->GetCurSel() == 2; })) << row.key;
        PostMessageW(popup, WM_KEYDOWN, row.key, 0);
        ASSERT_TRUE(f.Closed()) << row.key;
        EXPECT_FALSE(IsWindow(popup));
        EXPECT_EQ(row.expected, f.combo->GetCurSel()) << row.key;
        EXPECT_EQ(&f.window.Manager(), f.combo->GetItemAt(0)->GetManager()) << "the rows came back";
        EXPECT_EQ(f.combo, f.combo->GetItemAt(0)->GetParent());
        EXPECT_EQ(0u, f.combo->GetButtonState() & CComboUI::kStatePushed);
    }
}

TEST(CComboUITest, ClickingARowSelectsAndCloses) {
    ComboFixture f;
    ASSERT_TRUE(f.Open());
    ASSERT_TRUE(f.window.PumpUntil([&] { return !IsRectEmpty(&f.combo->GetItemAt(1)->GetPos()); }))
        << "the pop-up lays its rows out";
    RECT row = f.combo->GetItemAt(1)->GetPos();
    LPARAM at = MAKELPARAM(row.left + 5, row.top + 5);
    PostMessageW(f.Popup(), WM_MOUSEMOVE, 0, at);
    PostMessageW(f.Popup(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(f.Popup(), WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(f.Closed());
    EXPECT_EQ(1, f.combo->GetCurSel());
}

// The owner window goes while the pop-up is open: the pop-up goes first and
// hands the rows back.
TEST(CComboUITest, OwnerClosingWithThePopupOpenFreesInOrder) {
    auto f = std::make_unique<ComboFixture>();
    ASSERT_TRUE(f->Open());
    HWND popup = f->Popup();
    DestroyWindow(f->window.Handle());
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(nullptr, f->combo->GetDropDown());
    EXPECT_EQ(&f->window.Manager(), f->combo->GetItemAt(0)->GetManager());
}

// The focus going to another window closes the pop-up; going to the pop-up
// itself keeps it.
TEST(CComboUITest, FocusLeavingForAnotherWindowCloses) {
    ComboFixture f;
    f.WaitForTheOwnersActivation();
    ASSERT_TRUE(f.Open());
    HWND popup = f.Popup();
    SetFocus(popup);
    f.window.PumpUntil([] { return false; }, 100);
    ASSERT_TRUE(IsWindow(popup)) << "the focus on the pop-up itself keeps it open";
    SetFocus(f.window.Handle());
    ASSERT_TRUE(f.Closed());
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(0, f.combo->GetCurSel()) << "closing by focus keeps the selection";
    EXPECT_EQ(&f.window.Manager(), f.combo->GetItemAt(0)->GetManager());
}

// The wheel on the closed combo and on its pop-up moves the selection, one
// row per notch, unless "scrollselect" is off.
TEST(CComboUITest, WheelMovesTheSelectionWithScrollSelect) {
    struct Row {
        const char* label;
        bool open;
        const wchar_t* scrollselect;
        std::vector<int> notches; // -1 down, +1 up
        int expected;
        size_t selects; // one "itemselect" per row the selection moved to
    };
    const Row rows[] = {
        {"closed: down twice", false, L"true", {-1, -1}, 2, 2},
        {"closed: down past the end keeps the last", false, L"true", {-1, -1, -1}, 2, 2},
        {"closed: up from the first keeps it", false, L"true", {+1}, 0, 0},
        {"closed without scrollselect", false, L"false", {-1}, 0, 0},
        {"open: down then up", true, L"true", {-1, -1, +1}, 1, 3},
        {"open without scrollselect", true, L"false", {-1, -1}, 0, 0},
    };
    for (const Row& row : rows) {
        ComboFixture f;
        f.combo->SetAttribute(L"scrollselect", row.scrollselect);
        if (row.open) {
            ASSERT_TRUE(f.Open()) << row.label;
        }
        for (int notch : row.notches) {
            if (row.open) {
                PostMessageW(f.Popup(), WM_MOUSEWHEEL, MAKEWPARAM(0, notch * WHEEL_DELTA), 0);
            } else {
                SkinUI::TUIEvent wheel =
                    control_test::MakeEvent(SkinUI::kEventScrollWheel, POINT{20, 20},
                                            MAKEWPARAM(notch < 0 ? SB_LINEDOWN : SB_LINEUP, 0));
                f.combo->DispatchEvent(wheel);
            }
        }
        f.window.PumpUntil([] { return false; }, row.open ? 200 : 0);
        EXPECT_EQ(row.expected, f.combo->GetCurSel()) << row.label;
        std::vector<std::wstring> selects;
        for (const std::wstring& type : Types(f.window.Notifications().received)) {
            if (type == L"itemselect")
                selects.push_back(type);
        }
        EXPECT_EQ(row.selects, selects.size()) << row.label;
    }
}

// Rows removed while the pop-up shows them, the last one pointed at and
// selected: they leave the pop-up at once, so its paint, hit tests and mouse
// never reach them after the delayed cleanup frees them.
TEST(CComboUITest, RowsRemovedWhileThePopupIsOpenLeaveItBeforeItFreesThem) {
    struct Row {
        const char* label;
        void (*remove)(CComboUI* combo);
        int left;
    };
    const Row rows[] = {
        {"Remove", [](CComboUI* combo) { combo->Remove(combo->GetItemAt(1)); }, 2},
        {"RemoveAt", [](CComboUI* combo) { combo->RemoveAt(1); }, 2},
        {"RemoveAll", [](CComboUI* combo) { combo->RemoveAll(); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ComboFixture f;
        f.WaitForTheOwnersActivation();
        f.FillTheWindow();
        ASSERT_TRUE(f.Open());
        ASSERT_TRUE(f.window.PumpUntil([&] { return !IsRectEmpty(&f.combo->GetItemAt(2)->GetPos()); }));
        HWND popup = f.Popup();
        SkinUI::CPaintManagerUI& popupManager = f.combo->GetDropDown()->GetManager();
        RECT place = f.combo->GetItemAt(1)->GetPos();
        LPARAM at = MAKELPARAM(place.left + 5, place.top + 5);
        PostMessageW(popup, WM_MOUSEMOVE, 0, at);
        PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
        ASSERT_TRUE(f.window.PumpUntil([&] { return f.combo->GetCurSel() == 1; }));
        SkinUI::CControlUI* removed = f.combo->GetItemAt(1);
        ASSERT_EQ(removed, popupManager.GetFocus());

        row.remove(f.combo);
        ASSERT_TRUE(IsWindow(popup));
        auto* list = static_cast<SkinUI::CContainerUI*>(popupManager.GetRoot());
        EXPECT_EQ(row.left, list->GetCount());
        EXPECT_NE(removed, popupManager.GetFocus());
        EXPECT_EQ(nullptr, popupManager.FindControl(L"c1"));
        ASSERT_TRUE(f.window.PumpUntil([&] { return f.window.Manager().FindControl(L"c1") == nullptr; }))
            << "the delayed cleanup frees the row";
        ASSERT_TRUE(IsWindow(popup));

        // The pop-up is used as before with the rows gone.
        PostMessageW(popup, WM_MOUSEMOVE, 0, MAKELPARAM(place.left + 6, place.top + 6));
        PostMessageW(popup, WM_MOUSEMOVE, 0, MAKELPARAM(place.left + 5, place.bottom + 20));
        PostMessageW(popup, WM_KEYDOWN, VK_UP, 0);
        f.window.PumpUntil([] { return false; }, 100);
        ASSERT_TRUE(IsWindow(popup)) << "removing rows leaves the pop-up open";
        POINT point = {place.left + 5, place.top + 5};
        SkinUI::CControlUI* hit = popupManager.FindControlAt(point);
        EXPECT_TRUE(hit == nullptr || hit == list || list->GetItemIndex(hit) >= 0)
            << "only what it still shows";
        HBITMAP drawn = SkinUI::CDrawEngine::RenderControlToBitmap(&popupManager, list, list->GetPos(), 0);
        EXPECT_NE(nullptr, drawn);
        DeleteObject(drawn);

        PostMessageW(popup, WM_KILLFOCUS, 0, 0);
        ASSERT_TRUE(f.Closed());
        EXPECT_EQ(row.left, f.combo->GetCount());
        for (int i = 0; i < f.combo->GetCount(); ++i) {
            EXPECT_EQ(&f.window.Manager(), f.combo->GetItemAt(i)->GetManager()) << "row " << i;
        }
        EXPECT_TRUE(AllHeapsValid());
    }
}

// A pop-up whose window cannot be made is freed at once and opens nothing;
// the combo is not left pushed and opens once windows can be made again.
TEST(CComboUITest, APopupThatCannotBeMadeFreesItsObjectAndOpensNextTime) {
    ComboFixture f;
    f.window.Notifications().received.reserve(256);
    const int tries = 20;
    {
        control_test::RefusedWindowClass refused(L"ComboWnd");
        const SIZE_T before = BusyHeapBytes();
        for (int i = 0; i < tries; ++i) {
            SkinUI::TUIEvent down = control_test::MakeEvent(SkinUI::kEventButtonDown, POINT{20, 20});
            f.combo->DispatchEvent(down);
            ASSERT_EQ(nullptr, f.combo->GetDropDown()) << "try " << i;
        }
        const long long growth = static_cast<long long>(BusyHeapBytes()) - static_cast<long long>(before);
        EXPECT_EQ(tries, refused.Refused());
        if (!HeapChecksOn()) {
            EXPECT_LT(growth, static_cast<long long>(tries * sizeof(SkinUI::CComboWnd) / 2))
                << "no window object is left behind: grew by " << growth << " bytes";
        }
        EXPECT_FALSE(f.combo->Activate());
        EXPECT_EQ(0u, f.combo->GetButtonState() & CComboUI::kStatePushed);
        EXPECT_EQ(&f.window.Manager(), f.combo->GetItemAt(0)->GetManager());
    }
    std::vector<std::wstring> types = Types(f.window.Notifications().received);
    EXPECT_EQ(std::vector<std::wstring>(tries + 1, L"predropdown"), types) << "no dropdown announced";
    ASSERT_TRUE(f.Open());
    EXPECT_EQ(L"dropdown", Types(f.window.Notifications().received).back());
    PostMessageW(f.Popup(), WM_KILLFOCUS, 0, 0);
    ASSERT_TRUE(f.Closed());
}

// A pop-up refused at WM_CREATE ends inside CreateWindowExW, and its final
// message frees it and clears the combo's pointer before Create returns: the
// combo opens nothing, touches the freed pop-up no more, and opens next time.
TEST(CComboUITest, APopupRefusedAtItsCreationFreesItselfBeforeCreateReturns) {
    ComboFixture f;
    {
        CreateRefusingClass refusing(SkinUI::CPaintManagerUI::GetInstance(), L"ComboWnd",
                                     &SkinUI::CWindowWnd::WindowProc);
        ASSERT_TRUE(refusing.Registered());
        SkinUI::TUIEvent down = control_test::MakeEvent(SkinUI::kEventButtonDown, POINT{20, 20});
        f.combo->DispatchEvent(down);
        EXPECT_EQ(1, refusing.Refused());
        EXPECT_EQ(nullptr, f.combo->GetDropDown());
        EXPECT_EQ(0u, f.combo->GetButtonState() & CComboUI::kStatePushed);
        EXPECT_EQ(&f.window.Manager(), f.combo->GetItemAt(0)->GetManager());
        EXPECT_TRUE(AllHeapsValid());
    }
    EXPECT_EQ(std::vector<std::wstring>{L"predropdown"}, Types(f.window.Notifications().received))
        << "no dropdown announced";
    ASSERT_TRUE(f.Open());
    PostMessageW(f.Popup(), WM_KILLFOCUS, 0, 0);
    ASSERT_TRUE(f.Closed());
}

// Escape goes back to the row selected at opening even when rows were
// inserted, moved or removed meanwhile; when that row itself went, it keeps
// the current selection. Opened on c1, the selection moved by one key.
TEST(CComboUITest, EscapeRestoresTheRowSelectedAtOpeningWhereverItIsNow) {
    struct Row {
        const char* label;
        UINT key;
        void (*edit)(CComboUI* combo);
        const wchar_t* expected;
    };
    const Row rows[] = {
        {"a row inserted before it", VK_DOWN,
         [](CComboUI* combo) {
             auto* row = new SkinUI::CListLabelElementUI;
             row->SetName(L"new");
             combo->AddAt(row, 0);
         },
         L"c1"},
        {"moved to the front", VK_DOWN, [](CComboUI* combo) { combo->SetItemIndex(combo->GetItemAt(1), 0); },
         L"c1"},
        {"a row before it removed", VK_DOWN, [](CComboUI* combo) { combo->RemoveAt(0); }, L"c1"},
        {"itself removed: the current row stays", VK_UP, [](CComboUI* combo) { combo->RemoveAt(1); }, L"c0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ComboFixture f;
        f.WaitForTheOwnersActivation();
        f.FillTheWindow();
        f.combo->SelectItem(1);
        ASSERT_TRUE(f.Open());
        HWND popup = f.Popup();
        const int moved = row.key == VK_DOWN ? 2 : 0;
        PostMessageW(popup, WM_KEYDOWN, row.key, 0);
        ASSERT_TRUE(f.window.PumpUntil([&] { return f.combo->GetCurSel() == moved; }));

        row.edit(f.combo);
        ASSERT_TRUE(IsWindow(popup)) << "the edit leaves the pop-up open";
        PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
        ASSERT_TRUE(f.Closed());
        SkinUI::CControlUI* selected = f.combo->GetItemAt(f.combo->GetCurSel());
        ASSERT_NE(nullptr, selected);
        EXPECT_EQ(std::wstring(row.expected), selected->GetName().GetData());
    }
}
