/*
 * Drives a CHotKeyUI through the native editor that gets created when the control takes focus. The
 * fixture shows the test window and brings it to the front. It floats the hot-key control and a
 * button inside a container root. Tests then send WM_KEYDOWN straight to the native window and
 * read back the recorded key, the modifiers, the text and the notifications.
 */
#include "CHotKeyUI.h"

#include "CButtonUI.h"
#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

using control_test::TestWindow;
using SkinUI::CHotKeyUI;

namespace {

// Each test gets a fresh shown window, a fresh control tree and an empty notification list,
// because gtest builds a new fixture for every test.
class HotKeyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion here makes gtest skip the test body, so nothing below runs with a null
        // window handle.
        ASSERT_NE(nullptr, window_.Handle());
        ShowWindow(window_.Handle(), SW_SHOW);
        SetForegroundWindow(window_.Handle());
        // The root, the hot-key control and the button are all created with new, and the fixture
        // keeps only raw pointers that it never deletes.
        auto* root = new SkinUI::CContainerUI;
        root->SetAttribute(L"bkcolor", L"#FFF0F0F0");
        window_.Manager().AttachRoot(root);
        key_ = new CHotKeyUI;
        key_->SetName(L"shortcut");
        key_->ApplyAttributeList(L"float=\"true\" pos=\"10,10,250,36\" nativebkcolor=\"#FFFFF0C0\"");
        root->Add(key_);
        // The button serves only as a place to move focus to, and moving focus there is how the
        // first test closes the editor.
        button_ = new SkinUI::CButtonUI;
        button_->ApplyAttributeList(L"float=\"true\" pos=\"10,50,110,80\"");
        root->Add(button_);
        UpdateWindow(window_.Handle());
    }
    void TearDown() override {
        // Press writes modifier bits into the thread's keyboard state, so zeroing all 256 entries
        // stops a held Ctrl or Shift from reaching the next test.
        BYTE keys[256] = {};
        SetKeyboardState(keys);
    }

    // Presses the modifiers and then the key in the native control, the
    // modifiers also held in the thread's keyboard state.
    void Press(HWND native, UINT key, std::initializer_list<UINT> held) {
        // The state array builds up as the loop runs. For Ctrl then Shift, Ctrl is marked down
        // (high bit 0x80) before its key-down, and both are marked before Shift's key-down, as
        // with real held keys.
        BYTE keys[256] = {};
        for (UINT modifier : held) {
            keys[modifier] = 0x80;
            SetKeyboardState(keys);
            KeyDown(native, modifier);
        }
        // A key of 0 sends only the modifiers, which is how the lone-modifier test uses it.
        if (key != 0)
            KeyDown(native, key);
        // The predicate is never true, so this simply pumps messages for the whole timeout of 50
        // and lets anything the control posted arrive.
        window_.PumpUntil([] { return false; }, 50);
    }
    static void KeyDown(HWND native, UINT key) {
        // lParam follows the WM_KEYDOWN layout: a repeat count of 1 in the low word and the scan
        // code in bits 16 to 23.
        UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
        SendMessageW(native, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
    }
    // The list is never cleared in these tests, so the count covers every notification of that
    // type since SetUp.
    size_t Count(const wchar_t* type) {
        return control_test::OfType(window_.Notifications().received, type).size();
    }

    TestWindow window_{300, 100};
    CHotKeyUI* key_ = nullptr;
    SkinUI::CButtonUI* button_ = nullptr;
};

} // namespace

// Ctrl+Shift+A typed into the open editor names the three keys in order and
// sends "textchanged"; Return sends "return" and leaves it open; focus loss
// closes it by a posted message.
TEST_F(HotKeyFixture, RecordsACombinationAndClosesOnFocusLoss) {
    // Manager focus is what opens the native editor, so the handle is read only after it.
    window_.Manager().SetFocus(key_);
    HWND native = key_->GetNativeWindow();
    ASSERT_NE(nullptr, native);
    Press(native, 'A', {VK_CONTROL, VK_SHIFT});
    EXPECT_EQ('A', key_->GetVirtualKey());
    EXPECT_EQ(HOTKEYF_CONTROL | HOTKEYF_SHIFT, key_->GetModifiers());
    // The expected text comes from KeyName rather than literal strings, so it follows whatever
    // names KeyName gives. The names are joined with " + " in press order.
    std::wstring expected = std::wstring(CHotKeyUI::KeyName(VK_CONTROL, false).GetData()) + L" + " +
                            CHotKeyUI::KeyName(VK_SHIFT, false).GetData() + L" + " +
                            CHotKeyUI::KeyName('A', false).GetData();
    EXPECT_EQ(expected, std::wstring(key_->GetText().GetData()));
    EXPECT_GE(Count(L"textchanged"), 1u);
    UpdateWindow(native);
    screenshot::SaveWindow(window_.Handle(), "hot-key-ctrl-shift-a");

    // Return is sent with lParam 1, a repeat count and no scan code.
    SendMessageW(native, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(1u, Count(L"return"));
    window_.PumpUntil([] { return false; }, 50);
    EXPECT_EQ(native, key_->GetNativeWindow()) << "return does not close";

    // Both the manager focus and the Win32 focus move away from the editor. Its close arrives as a
    // posted message, so the check that follows polls instead of testing at once.
    window_.Manager().SetFocus(button_);
    SetFocus(window_.Handle());
    EXPECT_TRUE(window_.PumpUntil([this] { return key_->GetNativeWindow() == nullptr; }));
    EXPECT_FALSE(IsWindow(native));
}

TEST_F(HotKeyFixture, ModifiersAloneShowNoKey) {
    window_.Manager().SetFocus(key_);
    HWND native = key_->GetNativeWindow();
    ASSERT_NE(nullptr, native);
    // The control's text only changes on EN_CHANGE: with nothing recorded yet
    // a lone modifier leaves no virtual key.
    Press(native, 0, {VK_CONTROL});
    // With no key recorded, both the virtual key and the modifiers stay 0.
    EXPECT_EQ(0, key_->GetVirtualKey());
    EXPECT_EQ(0, key_->GetModifiers());
    // The expected string is the control's text for an empty hot key.
    EXPECT_EQ(std::wstring(L"无"), key_->GetText().GetData());
}
