#include "CEditUI.h"

#include "CButtonUI.h"
#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"
#include "CreateRefusingClass.h"
#include "HeapCheck.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CEditUI;

namespace {

// A shown, active window with a page holding one edit and one button.
class EditFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, window_.Handle());
        ShowWindow(window_.Handle(), SW_SHOW);
        SetForegroundWindow(window_.Handle());
        root_ = new SkinUI::CContainerUI;
        window_.Manager().AttachRoot(root_);
        root_->SetPos(RECT{0, 0, 400, 300});
        page_ = new SkinUI::CContainerUI;
        root_->Add(page_);
        page_->SetPos(RECT{0, 0, 400, 300});
        edit_ = new CEditUI;
        edit_->SetName(L"edit");
        page_->Add(edit_);
        edit_->SetPos(RECT{10, 10, 210, 40});
        button_ = new SkinUI::CButtonUI;
        button_->SetName(L"button");
        root_->Add(button_);
        button_->SetPos(RECT{10, 50, 110, 80});
    }

    HWND StartEditing() {
        window_.Manager().SetFocus(edit_);
        return edit_->GetNativeWindow();
    }

    bool EndEditing() {
        window_.Manager().SetFocus(nullptr);
        return window_.PumpUntil([this] { return edit_->GetNativeWindow() == nullptr; });
    }

    std::vector<Notification> Received(const wchar_t* type) {
        std::vector<Notification> found;
        for (const Notification& item : window_.Notifications().received) {
            if (item.type == type)
                found.push_back(item);
        }
        return found;
    }

    std::wstring Text() const { return edit_->GetText().GetData(); }

    TestWindow window_;
    SkinUI::CContainerUI* root_ = nullptr;
    SkinUI::CContainerUI* page_ = nullptr;
    CEditUI* edit_ = nullptr;
    SkinUI::CButtonUI* button_ = nullptr;
};

void Type(HWND native, const std::wstring& text) {
    for (wchar_t ch : text)
        SendMessageW(native, WM_CHAR, ch, 1);
}

} // namespace

TEST_F(EditFixture, NativeControlCoversTheTextAreaWhileFocused) {
    edit_->SetResourceText(false);
    edit_->SetText(L"C:\\Games");
    HWND native = StartEditing();
    ASSERT_NE(nullptr, native);
    wchar_t className[64] = {};
    GetClassNameW(native, className, 64);
    EXPECT_EQ(std::wstring(L"EditWnd"), className);
    EXPECT_EQ(window_.Handle(), GetParent(native));
    EXPECT_TRUE(IsWindowVisible(native));
    EXPECT_EQ(native, GetFocus());
    wchar_t text[64] = {};
    GetWindowTextW(native, text, 64);
    EXPECT_EQ(std::wstring(L"C:\\Games"), text);

    // Inside the text padding, centred on the font's height.
    RECT rc = window_.Manager().GetChildWindowRect(native);
    int fontHeight = window_.Manager().GetFontInfo(-1)->metrics.tmHeight;
    EXPECT_EQ(14, rc.left);
    EXPECT_EQ(206, rc.right);
    EXPECT_EQ(fontHeight, rc.bottom - rc.top);
    EXPECT_EQ(13 + (24 - fontHeight) / 2, rc.top);

    EXPECT_TRUE(EndEditing());
    EXPECT_FALSE(IsWindow(native));
}

TEST_F(EditFixture, EveryKeystrokeIsCopiedBackAndAnnounced) {
    HWND native = StartEditing();
    ASSERT_NE(nullptr, native);
    Type(native, L"ab\x4E2D\x6587");
    EXPECT_EQ(L"ab\x4E2D\x6587", Text()) << "Chinese arrives through WM_CHAR like any character";
    std::vector<Notification> expected(4, Notification{L"textchanged", L"edit", 0, 0});
    EXPECT_EQ(expected, Received(L"textchanged"));

    SendMessageW(native, WM_KEYDOWN, VK_RETURN, 1);
    std::vector<Notification> returned = {{L"return", L"edit", 0, 0}};
    EXPECT_EQ(returned, Received(L"return"));
    SendMessageW(native, WM_KEYDOWN, VK_TAB, 1);
    EXPECT_EQ(native, GetFocus()) << "Tab is swallowed by the native control";
    EXPECT_EQ(L"ab\x4E2D\x6587", Text());
    EXPECT_TRUE(EndEditing());
    EXPECT_EQ(L"ab\x4E2D\x6587", Text()) << "the text outlives the native control";
}

TEST_F(EditFixture, ReadOnlyAndDigitsOnly) {
    edit_->SetAttribute(L"readonly", L"true");
    HWND native = StartEditing();
    ASSERT_NE(nullptr, native);
    EXPECT_NE(0, GetWindowLongPtrW(native, GWL_STYLE) & ES_READONLY);
    Type(native, L"xy");
    EXPECT_TRUE(Received(L"textchanged").empty());
    EXPECT_EQ(L"", Text());
    edit_->SetReadOnly(false);
    EXPECT_EQ(0, GetWindowLongPtrW(native, GWL_STYLE) & ES_READONLY) << "the open control follows";
    ASSERT_TRUE(EndEditing());

    edit_->SetAttribute(L"numberonly", L"true");
    native = StartEditing();
    ASSERT_NE(nullptr, native);
    EXPECT_NE(0, GetWindowLongPtrW(native, GWL_STYLE) & ES_NUMBER);
    Type(native, L"1x2");
    EXPECT_EQ(L"12", Text());
    EXPECT_EQ(2u, Received(L"textchanged").size());
}

TEST_F(EditFixture, MaxCharAndPasswordReachTheNativeControl) {
    edit_->SetAttribute(L"maxchar", L"3");
    edit_->SetAttribute(L"password", L"true");
    HWND native = StartEditing();
    ASSERT_NE(nullptr, native);
    EXPECT_NE(0, GetWindowLongPtrW(native, GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(L'*', static_cast<wchar_t>(SendMessageW(native, EM_GETPASSWORDCHAR, 0, 0)));
    Type(native, L"12345");
    EXPECT_EQ(L"123", Text());
}

// A hidden page hides its edit at once: the editing ends and Tab cannot
// bring the focus back to the invisible edit.
TEST_F(EditFixture, HiddenPageEndsEditingAndTabSkipsTheEdit) {
    HWND native = StartEditing();
    ASSERT_NE(nullptr, native);
    page_->SetVisible(false);
    EXPECT_FALSE(edit_->IsVisible());
    EXPECT_TRUE(window_.PumpUntil([this] { return edit_->GetNativeWindow() == nullptr; }));
    EXPECT_NE(edit_, window_.Manager().GetFocus());
    // Before the first layout the move waits for the next paint.
    window_.Manager().SetNextTabControl(true);
    EXPECT_TRUE(window_.PumpUntil([this] { return window_.Manager().GetFocus() != nullptr; }));
    EXPECT_EQ(button_, window_.Manager().GetFocus());
    window_.Manager().SetNextTabControl(true);
    EXPECT_EQ(button_, window_.Manager().GetFocus()) << "the only visible tab stop";
    EXPECT_EQ(nullptr, edit_->GetNativeWindow());
}

TEST_F(EditFixture, HidingTheEditItselfEndsEditing) {
    ASSERT_NE(nullptr, StartEditing());
    edit_->SetVisible(false);
    EXPECT_TRUE(window_.PumpUntil([this] { return edit_->GetNativeWindow() == nullptr; }));
}

// The background brush of the native control: copied from the window under
// it for a translucent colour, solid for an opaque one; either is deleted
// with the control.
TEST_F(EditFixture, BackgroundBrushesAreFreedWithTheNativeControl) {
    const wchar_t* colours[] = {L"#FFFFFFFF", L"#80FFFFFF"};
    for (const wchar_t* colour : colours) {
        edit_->SetAttribute(L"nativebkcolor", colour);
        HWND native = StartEditing();
        ASSERT_NE(nullptr, native);
        HDC dc = GetDC(native);
        auto brush = reinterpret_cast<HBRUSH>(SendMessageW(window_.Handle(), WM_CTLCOLOREDIT,
                                                           reinterpret_cast<WPARAM>(dc),
                                                           reinterpret_cast<LPARAM>(native)));
        ReleaseDC(native, dc);
        ASSERT_NE(nullptr, brush) << colour;
        EXPECT_EQ(OBJ_BRUSH, static_cast<int>(GetObjectType(brush))) << colour;
        ASSERT_TRUE(EndEditing()) << colour;
        EXPECT_EQ(0, static_cast<int>(GetObjectType(brush))) << colour << ": the brush went with the control";
    }
}

BOOL CALLBACK CountWindow(HWND, LPARAM data) {
    ++*reinterpret_cast<int*>(data);
    return TRUE;
}

int CountWindows(HWND parent) {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    EnumChildWindows(parent, CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// GetGuiResources answers 0 under Wine, so the windows of the thread are
// counted and every background brush handed out is checked as well.
TEST_F(EditFixture, HundredEditingCyclesLeakNoHandles) {
    edit_->SetAttribute(L"nativebkcolor", L"#80FFFFFF");
    // A first cycle makes the window class and the system's caches.
    ASSERT_NE(nullptr, StartEditing());
    ASSERT_TRUE(EndEditing());
    HANDLE process = GetCurrentProcess();
    DWORD gdiBefore = GetGuiResources(process, GR_GDIOBJECTS);
    DWORD userBefore = GetGuiResources(process, GR_USEROBJECTS);
    int windowsBefore = CountWindows(window_.Handle());
    for (int i = 0; i < 100; ++i) {
        HWND native = StartEditing();
        ASSERT_NE(nullptr, native) << "cycle " << i;
        Type(native, L"7");
        UpdateWindow(native);
        HDC dc = GetDC(native);
        auto brush = reinterpret_cast<HBRUSH>(SendMessageW(window_.Handle(), WM_CTLCOLOREDIT,
                                                           reinterpret_cast<WPARAM>(dc),
                                                           reinterpret_cast<LPARAM>(native)));
        ReleaseDC(native, dc);
        ASSERT_EQ(OBJ_BRUSH, static_cast<int>(GetObjectType(brush))) << "cycle " << i;
        ASSERT_TRUE(EndEditing()) << "cycle " << i;
        ASSERT_EQ(0, static_cast<int>(GetObjectType(brush))) << "cycle " << i;
    }
    EXPECT_EQ(windowsBefore, CountWindows(window_.Handle()));
    EXPECT_EQ(gdiBefore, GetGuiResources(process, GR_GDIOBJECTS));
    EXPECT_EQ(userBefore, GetGuiResources(process, GR_USEROBJECTS));
    std::cout << "GDI objects " << gdiBefore << ", USER objects " << userBefore << ", windows of the thread "
              << windowsBefore << " before and after 100 cycles\n";
}

// The removal, the focus loss and the native control's end in every order:
// the native control closes and never reaches into the freed edit (a fault
// there ends the test program).
TEST_F(EditFixture, DeletingTheEditWhileEditingClosesTheNativeControl) {
    enum class Then { kNothing, kFocusMoves, kNativeCloses };
    struct Case {
        const char* name;
        bool delayed;
        bool removeHolder;
        Then then;
    };
    const Case cases[] = {
        {"deferred delete", true, false, Then::kNothing},
        {"deferred delete, focus moves before it runs", true, false, Then::kFocusMoves},
        {"deferred delete, native control closed before it runs", true, false, Then::kNativeCloses},
        {"immediate delete", false, false, Then::kNothing},
        {"deferred delete of the container holding the edit", true, true, Then::kNothing},
        {"immediate delete of the container holding the edit", false, true, Then::kNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* holder = new SkinUI::CContainerUI;
        page_->Add(holder);
        holder->SetPos(RECT{0, 0, 400, 45});
        edit_ = new CEditUI;
        edit_->SetName(L"edit");
        holder->Add(edit_);
        edit_->SetPos(RECT{10, 10, 210, 40});
        ASSERT_EQ(edit_, window_.Manager().FindControl(L"edit"));
        HWND native = StartEditing();
        ASSERT_NE(nullptr, native);

        SkinUI::CContainerUI* container = c.removeHolder ? page_ : holder;
        container->SetDelayedDestroy(c.delayed);
        container->Remove(c.removeHolder ? static_cast<SkinUI::CControlUI*>(holder) : edit_);
        edit_ = nullptr;
        EXPECT_EQ(nullptr, window_.Manager().GetFocus()) << "a removed control keeps no focus";
        if (c.then == Then::kFocusMoves)
            window_.Manager().SetFocus(button_);
        else if (c.then == Then::kNativeCloses)
            SendMessageW(native, WM_CLOSE, 0, 0);

        EXPECT_TRUE(window_.PumpUntil([native] { return !IsWindow(native); }));
        // The edit is freed (its name leaves the manager) and no native
        // control was made again for it on the way.
        EXPECT_TRUE(window_.PumpUntil([this] { return window_.Manager().FindControl(L"edit") == nullptr; }));
        EXPECT_EQ(nullptr, FindWindowExW(window_.Handle(), nullptr, L"EditWnd", nullptr));
        if (!c.removeHolder) {
            EXPECT_TRUE(page_->Remove(holder));
        }
    }
}

// An edit taken out of its window while the user types in it: until its
// deferred deletion runs it takes no keys and announces nothing, and its
// end leaves every heap consistent (run once more under Wine's heap checks).
TEST_F(EditFixture, RemovingAFocusedEditWhileTypingFreesItSilently) {
    HWND native = StartEditing();
    ASSERT_NE(nullptr, native);
    Type(native, L"ab");
    ASSERT_EQ(2u, Received(L"textchanged").size());

    page_->SetDelayedDestroy(true);
    page_->Remove(edit_);
    edit_ = nullptr;
    EXPECT_NE(native, GetFocus()) << "the keyboard leaves the removed edit at once";
    // Keys that still reach its native control before it closes.
    if (IsWindow(native)) {
        Type(native, L"cd");
        SendMessageW(native, WM_KEYDOWN, VK_RETURN, 1);
    }
    EXPECT_EQ(2u, Received(L"textchanged").size()) << "a removed edit announces nothing";
    EXPECT_TRUE(Received(L"return").empty());

    EXPECT_TRUE(window_.PumpUntil([native] { return !IsWindow(native); }));
    EXPECT_TRUE(window_.PumpUntil([this] { return window_.Manager().FindControl(L"edit") == nullptr; }));
    EXPECT_EQ(2u, Received(L"textchanged").size());
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; ++i)
        EXPECT_TRUE(HeapValidate(heaps[i], 0, nullptr)) << "heap " << i;
}

// A native control refused at WM_CREATE ends inside CreateWindowExW, and its
// final message frees the window object before Create returns: nothing of it
// is touched afterwards (run once more under Wine's heap checks), and the
// next focus opens a native control again.
TEST_F(EditFixture, ANativeControlRefusedAtItsCreationFreesItsObjectBeforeCreateReturns) {
    {
        CreateRefusingClass refusing(SkinUI::CPaintManagerUI::GetInstance(), L"EditWnd",
                                     &SkinUI::CWindowWnd::ControlProc, WC_EDITW);
        ASSERT_TRUE(refusing.Registered());
        EXPECT_EQ(nullptr, StartEditing());
        EXPECT_EQ(1, refusing.Refused());
        EXPECT_TRUE(AllHeapsValid());
    }
    window_.Manager().SetFocus(button_);
    HWND native = StartEditing();
    ASSERT_NE(nullptr, native);
    EXPECT_TRUE(EndEditing());
}
