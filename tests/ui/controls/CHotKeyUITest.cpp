/*
 * Exercises the hot key control, a label-like control that shows a key combination as text and
 * picks a state image from its enabled and hover state. Expected texts are built from the system's
 * own key names through GetKeyNameTextW, so the checks hold under any keyboard layout.
 */
#include "CHotKeyUI.h"

#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::TestWindow;
using SkinUI::CHotKeyUI;

namespace {

// The system's name of a key, asked here with or without the extended bit.
std::wstring SystemKeyName(UINT key, bool extended) {
    // Builds the lParam that GetKeyNameTextW reads, with the scan code in bits 16 to 23 and, when
    // asked, the extended-key flag in bit 24. That flag is what separates the navigation keys from
    // their keypad twins.
    UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    wchar_t name[64] = {};
    GetKeyNameTextW(static_cast<LONG>((scan << 16) | (extended ? 1u << 24 : 0u)), name, 64);
    return name;
}

} // namespace

TEST(CHotKeyUITest, NamesDefaultsAndAttributes) {
    CHotKeyUI key;
    EXPECT_EQ(std::wstring(L"HotKeyUI"), key.GetClass());
    EXPECT_EQ(&key, key.GetInterface(L"HotKey"));
    // "HotKey" matches case-sensitively, while "Label" reaches the same object.
    EXPECT_EQ(nullptr, key.GetInterface(L"hotkey")) << "compared exactly";
    EXPECT_EQ(&key, key.GetInterface(L"Label"));
    RECT padding = key.GetTextPadding();
    // The default padding is 4, 3, 4, 3, and both colours are 0xFFFFFFFF before any attribute is
    // set.
    EXPECT_TRUE(padding.left == 4 && padding.top == 3 && padding.right == 4 && padding.bottom == 3);
    EXPECT_EQ(0xFFFFFFFFu, key.GetBkColor());
    EXPECT_EQ(0xFFFFFFFFu, key.GetNativeBkColor());
    key.SetAttribute(L"nativebkcolor", L"#FF203040");
    EXPECT_EQ(0xFF203040u, key.GetNativeBkColor());
    // The leading # is optional in a native background colour.
    key.SetAttribute(L"nativebkcolor", L"A0B0C0D0");
    EXPECT_EQ(0xA0B0C0D0u, key.GetNativeBkColor());
}

// Combination texts: modifiers in the order Ctrl, Shift, Alt, and the
// navigation keys by their own names, not the keypad's.
TEST(CHotKeyUITest, CombinationTextUsesTheSystemsKeyNames) {
    const std::wstring ctrl = SystemKeyName(VK_CONTROL, false);
    const std::wstring shift = SystemKeyName(VK_SHIFT, false);
    const std::wstring alt = SystemKeyName(VK_MENU, false);
    ASSERT_FALSE(ctrl.empty());
    struct Row {
        WORD hotKey;
        std::wstring expected;
    };
    // Each value holds the virtual key in the low byte and the HOTKEYF modifier flags in the high
    // byte. A value of 0 gives an empty text, and a key with no flags gives just its name.
    const Row rows[] = {
        {0, L""},
        {MAKEWORD('A', HOTKEYF_SHIFT | HOTKEYF_CONTROL),
         ctrl + L" + " + shift + L" + " + SystemKeyName('A', false)},
        {MAKEWORD(VK_F5, HOTKEYF_ALT | HOTKEYF_SHIFT),
         shift + L" + " + alt + L" + " + SystemKeyName(VK_F5, false)},
        {MAKEWORD('7', 0), SystemKeyName('7', false)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, std::wstring(CHotKeyUI::CombinationText(row.hotKey).GetData())) << row.hotKey;
    const UINT navigation[] = {VK_PRIOR, VK_NEXT,  VK_END,  VK_HOME,   VK_LEFT,
                               VK_UP,    VK_RIGHT, VK_DOWN, VK_INSERT, VK_DELETE};
    for (UINT key : navigation) {
        std::wstring own = SystemKeyName(key, true);
        EXPECT_EQ(own, std::wstring(CHotKeyUI::CombinationText(MAKEWORD(key, 0)).GetData())) << key;
        std::wstring keypad = SystemKeyName(key, false);
        // Only where the layout names the keypad key differently must the control's text differ
        // from the keypad name.
        if (keypad != own) {
            EXPECT_NE(keypad, std::wstring(CHotKeyUI::CombinationText(MAKEWORD(key, 0)).GetData())) << key;
        }
    }
}

// Disabled, the state is cleared and the disabled image drawn; enabled and
// hot, the hot one. Strips: red normal, green hot, blue disabled.
TEST(CHotKeyUITest, StateImages) {
    control_test::StripImage strips(10, 10, {0xFF0000, 0x00FF00, 0x0000FF});
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto* key = new CHotKeyUI;
    window.Manager().AttachRoot(key);
    key->ApplyAttributeList(L"normalimage=\"file='strips.bmp' source='0,0,10,10'\" "
                            L"hotimage=\"file='strips.bmp' source='10,0,20,10'\" "
                            L"disabledimage=\"file='strips.bmp' source='20,0,30,10'\"");
    key->SetPos(RECT{0, 0, 40, 20});
    // Paints the whole control into a fresh 40 by 20 bitmap and samples the centre, so each call
    // shows the current state.
    auto centre = [&] {
        Dib dib(40, 20);
        key->Paint(dib.Dc(), RECT{0, 0, 40, 20}, nullptr);
        return dib.Pixel(20, 10) & 0xFFFFFF;
    };
    EXPECT_EQ(0xFF0000u, centre());
    SkinUI::TUIEvent enter = MakeEvent(SkinUI::kEventMouseEnter, {20, 10});
    key->DispatchEvent(enter);
    EXPECT_EQ(0x00FF00u, centre());
    key->SetEnabled(false);
    // Disabling clears both the hot and the focused bits at once.
    EXPECT_EQ(0u, key->GetButtonState() & (CHotKeyUI::kStateHot | CHotKeyUI::kStateFocused));
    EXPECT_EQ(0x0000FFu, centre());
    SkinUI::TUIEvent again = MakeEvent(SkinUI::kEventMouseEnter, {20, 10});
    key->DispatchEvent(again);
    EXPECT_EQ(0u, key->GetButtonState() & CHotKeyUI::kStateHot) << "a disabled control does not turn hot";
}
