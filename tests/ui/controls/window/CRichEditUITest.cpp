/*
 * Tests CRichEditUI inside a real, shown and active window: Tab handling, typing only while
 * focused, context-menu greying, menu commands, the tip text and a screenshot of Chinese text.
 * RichEditWindow lays out a floating rich edit above a floating button and feeds posted messages
 * through CPaintManagerUI::TranslateMessage before the usual translate and dispatch, so keys take
 * the same path as in the framework's loop. The context-menu test installs a hook through
 * CRichEditUI::SetMenuHookForTests, and RecordMenu stores each command's greyed state in g_menu.
 * Engine sends messages straight to the text services, bypassing the control and its focus checks.
 */
#include "CRichEditUI.h"

#include "CButtonUI.h"
#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "CTxtWinHost.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using control_test::OfType;
using control_test::TestWindow;
using SkinUI::CRichEditUI;

namespace {

// A shown, active window holding a rich edit above a button.
class RichEditWindow {
public:
    explicit RichEditWindow(bool wantTab = true, bool readOnly = false) {
        ShowWindow(window_.Handle(), SW_SHOW);
        // Made the foreground window so key messages and focus changes behave as for a window the
        // user is typing into.
        SetForegroundWindow(window_.Handle());
        // Font 1, which the edit selects through its font attribute.
        window_.Manager().AddFont(1, L"SimSun", 22, false, false, false);
        root_ = new SkinUI::CContainerUI;
        root_->SetAttribute(L"bkcolor", L"#FFFFFFFF");
        edit_ = new CRichEditUI;
        edit_->SetAttribute(L"wanttab", wantTab ? L"true" : L"false");
        edit_->SetAttribute(L"readonly", readOnly ? L"true" : L"false");
        edit_->SetAttribute(L"font", L"1");
        edit_->SetAttribute(L"bkcolor", L"#FFF4F7FB");
        edit_->SetAttribute(L"bordercolor", L"#FF7090C0");
        edit_->SetAttribute(L"bordersize", L"1");
        edit_->SetAttribute(L"textpadding", L"6,6,6,6");
        edit_->SetAttribute(L"vscrollbar", L"true");
        edit_->SetFloat(true);
        button_ = new SkinUI::CButtonUI;
        button_->SetFloat(true);
        root_->Add(edit_);
        root_->Add(button_);
        window_.Manager().AttachRoot(root_);
        // Positions are set by hand because both children float: the edit spans (10,10)-(300,150)
        // and the button (10,170)-(110,200).
        root_->SetPos(RECT{0, 0, 400, 300});
        edit_->SetPos(RECT{10, 10, 300, 150});
        button_->SetPos(RECT{10, 170, 110, 200});
        UpdateWindow(window_.Handle());
        // Runs the messages queued while building, so tests start with the window painted and
        // idle.
        Deliver();
    }

    CRichEditUI& Edit() { return *edit_; }
    SkinUI::CButtonUI& Button() { return *button_; }
    TestWindow& Window() { return window_; }
    HWND Handle() const { return window_.Handle(); }
    std::wstring Text() const { return edit_->GetText().GetData(); }

    // Delivers posted messages as the framework's message loop does.
    void Deliver() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A message the framework's TranslateMessage reports as handled is neither translated
            // nor dispatched again.
            if (!SkinUI::CPaintManagerUI::TranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
    }
    // A key press; the loop's translation makes its character.
    void Key(WORD key) {
        // The key-down is delivered first so ::TranslateMessage turns it into a WM_CHAR. With no
        // Shift held, 'A' arrives as "a".
        PostMessageW(window_.Handle(), WM_KEYDOWN, key, 1);
        Deliver();
        // The lParam has a repeat count of 1 and the previous-state and transition bits set, as
        // Windows sends a key release.
        PostMessageW(window_.Handle(), WM_KEYUP, key, 0xC0000001);
        Deliver();
    }
    // A character no key makes, as an input method hands it over.
    void Char(wchar_t ch) {
        PostMessageW(window_.Handle(), WM_CHAR, ch, 1);
        Deliver();
    }
    LRESULT Engine(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        LRESULT result = 0;
        // The result the text services report replaces the initial 0.
        edit_->GetHost()->GetTextServices()->TxSendMessage(message, wParam, lParam, &result);
        return result;
    }
    POINT ScreenPoint(int x, int y) const {
        POINT point = {x, y};
        // Client points are turned into screen points because WM_CONTEXTMENU carries screen
        // coordinates.
        ClientToScreen(window_.Handle(), &point);
        return point;
    }

private:
    TestWindow window_;
    SkinUI::CContainerUI* root_ = nullptr;
    CRichEditUI* edit_ = nullptr;
    SkinUI::CButtonUI* button_ = nullptr;
};

// The menu a right click opens: command -> greyed.
std::map<UINT, bool> g_menu;
int g_menuItems = 0;

void RecordMenu(HMENU menu) {
    g_menu.clear();
    // The count includes separators, which the context-menu test checks is 9.
    g_menuItems = GetMenuItemCount(menu);
    for (int i = 0; i < g_menuItems; ++i) {
        UINT id = GetMenuItemID(menu, i);
        // Skips items whose ID is 0 and those where GetMenuItemID returns -1, which it does for
        // submenus.
        if (id == static_cast<UINT>(-1) || id == 0)
            continue;
        g_menu[id] = (GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED) != 0;
    }
}

class MenuHook {
public:
    // Installs the recorder for the scope of one test. The destructor removes it so later tests
    // open the real menu.
    MenuHook() {
        g_menu.clear();
        CRichEditUI::SetMenuHookForTests(&RecordMenu);
    }
    ~MenuHook() { CRichEditUI::SetMenuHookForTests(nullptr); }
};

} // namespace

// A focused rich edit that wants tabs gets the Tab key as text; one that
// does not lets the window move the focus on.
TEST(CRichEditUIWindowTest, TabReachesARichEditThatWantsIt) {
    for (bool wantTab : {true, false}) {
        RichEditWindow made(wantTab);
        ASSERT_NE(nullptr, made.Edit().GetHost());
        made.Window().Manager().SetFocus(&made.Edit());
        ASSERT_TRUE(made.Edit().IsFocused());
        made.Key('A');
        made.Key(VK_TAB);
        made.Key('B');
        if (wantTab) {
            EXPECT_EQ(L"a\tb", made.Text());
            EXPECT_TRUE(made.Edit().IsFocused());
        } else {
            // Without wanttab, Tab moves the focus to the button, so the following 'B' reaches the
            // button and not the text.
            EXPECT_EQ(L"a", made.Text()) << "keys after Tab go to the button";
            EXPECT_EQ(&made.Button(), made.Window().Manager().GetFocus());
        }
    }
}

// Typing reaches the engine only while the control has the focus, and each
// change of the engine is one "textchanged".
TEST(CRichEditUIWindowTest, TypingNeedsTheFocus) {
    RichEditWindow made;
    ASSERT_NE(nullptr, made.Edit().GetHost());
    made.Window().Manager().SetFocus(nullptr);
    ASSERT_FALSE(made.Edit().IsFocused());
    // Unfocused, the key reaches no engine and the text stays empty.
    made.Key('A');
    EXPECT_EQ(L"", made.Text());
    made.Window().Manager().SetFocus(&made.Edit());
    made.Key('A');
    // Arrives as a WM_CHAR with no key press, so it tests the path an input method uses.
    made.Char(L'汉');
    made.Key(VK_RETURN);
    // The engine ends a paragraph with a bare \r. Three changes (a, 汉, return) give three
    // textchanged notifications, and the unfocused key before them gives none.
    EXPECT_EQ(L"a汉\r", made.Text());
    EXPECT_EQ(3u, OfType(made.Window().Notifications().received, L"textchanged").size());
    made.Window().Manager().SetFocus(nullptr);
    made.Key('B');
    EXPECT_EQ(L"a汉\r", made.Text());
}

// The context menu greys what the engine's state does not allow.
TEST(CRichEditUIWindowTest, ContextMenuGreyedByState) {
    struct Row {
        const char* label;
        bool readOnly;
        bool select;
        bool edit;
        bool undoGrey, redoGrey, cutGrey, copyGrey, pasteGrey, clearGrey;
    };
    const Row rows[] = {
        {"fresh, nothing selected", false, false, false, true, true, true, true, false, true},
        {"a selection", false, true, false, true, true, false, false, false, false},
        {"after an edit", false, false, true, false, true, true, true, false, true},
        {"read-only with a selection", true, true, false, true, true, true, false, true, true},
    };
    MenuHook hook;
    for (const Row& row : rows) {
        RichEditWindow made(true, row.readOnly);
        ASSERT_NE(nullptr, made.Edit().GetHost());
        made.Edit().SetText(L"选择的文本");
        // Emptying the undo buffer makes SetText itself not undoable, so Undo is greyed unless the
        // row edits afterwards.
        made.Engine(EM_EMPTYUNDOBUFFER);
        if (row.edit) {
            // Position 5 is the end of the five-character text, so the typed 'x' is added after
            // it.
            made.Engine(EM_SETSEL, 5, 5);
            made.Engine(WM_CHAR, L'x', 1);
        }
        if (row.select)
            made.Engine(EM_SETSEL, 0, 2);
        else
            made.Engine(EM_SETSEL, 1, 1);
        // (100, 60) in client coordinates lies inside the edit, which spans (10,10)-(300,150).
        POINT at = made.ScreenPoint(100, 60);
        SendMessageW(made.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(made.Handle()),
                     MAKELPARAM(at.x, at.y));
        ASSERT_EQ(9, g_menuItems) << row.label;
        EXPECT_EQ(row.undoGrey, g_menu[CRichEditUI::kMenuUndo]) << row.label;
        EXPECT_EQ(row.redoGrey, g_menu[CRichEditUI::kMenuRedo]) << row.label;
        EXPECT_EQ(row.cutGrey, g_menu[CRichEditUI::kMenuCut]) << row.label;
        EXPECT_EQ(row.copyGrey, g_menu[CRichEditUI::kMenuCopy]) << row.label;
        EXPECT_EQ(row.pasteGrey, g_menu[CRichEditUI::kMenuPaste]) << row.label;
        EXPECT_EQ(row.clearGrey, g_menu[CRichEditUI::kMenuClear]) << row.label;
        EXPECT_FALSE(g_menu[CRichEditUI::kMenuSelectAll]) << row.label;
    }
    RichEditWindow made;
    // (50, 185) lies on the button, so a right click there must not open the edit's menu.
    POINT outside = made.ScreenPoint(50, 185);
    // Reset so a menu that never opens leaves 0 rather than the last row's 9.
    g_menuItems = 0;
    SendMessageW(made.Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(made.Handle()),
                 MAKELPARAM(outside.x, outside.y));
    EXPECT_EQ(0, g_menuItems) << "a right click over another control opens no menu";
}

// The menu's commands act on the engine only while the control is focused.
TEST(CRichEditUIWindowTest, MenuCommandsNeedTheFocus) {
    RichEditWindow made;
    ASSERT_NE(nullptr, made.Edit().GetHost());
    made.Edit().SetText(L"清空我");
    made.Window().Manager().SetFocus(nullptr);
    // Select All then Clear, sent as commands while nothing is focused.
    SendMessageW(made.Handle(), WM_COMMAND, CRichEditUI::kMenuSelectAll, 0);
    SendMessageW(made.Handle(), WM_COMMAND, CRichEditUI::kMenuClear, 0);
    EXPECT_EQ(L"清空我", made.Text()) << "unfocused: left alone";
    made.Window().Manager().SetFocus(&made.Edit());
    SendMessageW(made.Handle(), WM_COMMAND, CRichEditUI::kMenuSelectAll, 0);
    SendMessageW(made.Handle(), WM_COMMAND, CRichEditUI::kMenuClear, 0);
    EXPECT_EQ(L"", made.Text());
    // Undo brings back the text the Clear removed, showing the clear went through the engine's
    // undo history.
    SendMessageW(made.Handle(), WM_COMMAND, CRichEditUI::kMenuUndo, 0);
    EXPECT_EQ(L"清空我", made.Text());
}

// For people: a rich edit with Chinese text in a real window.
TEST(CRichEditUIWindowTest, ChineseTextScreenshot) {
    RichEditWindow made;
    ASSERT_NE(nullptr, made.Edit().GetHost());
    made.Edit().SetText(L"维尔萨里昂启动器\r富文本编辑框：中文输入与显示\rRich edit with 中文 text");
    made.Window().Manager().SetFocus(&made.Edit());
    InvalidateRect(made.Handle(), nullptr, TRUE);
    UpdateWindow(made.Handle());
    EXPECT_FALSE(screenshot::SaveWindow(made.Handle(), "richedit-chinese").empty());
}

// A click in the text focuses the control; the tip shows only while the
// control is empty and unfocused.
TEST(CRichEditUIWindowTest, ClickFocusesAndHidesTheTip) {
    RichEditWindow made;
    ASSERT_NE(nullptr, made.Edit().GetHost());
    made.Edit().SetAttribute(L"tipvalue", L"请输入内容");
    made.Edit().SetAttribute(L"tipvaluecolor", L"#FFFF0000");
    made.Window().Manager().SetFocus(nullptr);
    // Paints only the edit into a 400×300 DIB and counts pure red pixels inside its rectangle. The
    // mask drops the top byte so only the colour is compared.
    auto tipPixels = [&made] {
        control_test::Dib dib(400, 300);
        made.Edit().Paint(dib.Dc(), RECT{0, 0, 400, 300}, nullptr);
        int n = 0;
        for (int y = 10; y < 150; ++y)
            for (int x = 10; x < 300; ++x)
                n += (dib.Pixel(x, y) & 0xFFFFFF) == 0xFF0000 ? 1 : 0;
        return n;
    };
    EXPECT_GT(tipPixels(), 10) << "empty and unfocused";
    // Sent directly, so the click is handled before the next check with no pumping.
    SendMessageW(made.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 60));
    SendMessageW(made.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(100, 60));
    EXPECT_TRUE(made.Edit().IsFocused());
    EXPECT_EQ(0, tipPixels()) << "focused";
    made.Window().Manager().SetFocus(nullptr);
    // Unfocused again, but no longer empty, so the tip must still stay hidden.
    made.Edit().SetText(L"x");
    EXPECT_EQ(0, tipPixels()) << "not empty";
}
