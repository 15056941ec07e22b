/*
 * Drives a floating slider in a real test window with synchronous mouse messages and checks both
 * its value and the notifications it sends. The slider sits at x 20 to 230, and its 10-pixel thumb
 * is drawn from three strips of one generated bitmap. The press and the drag change the value at
 * once. The single "valuechanged" notification is expected only after the button is released, so
 * the test pumps messages before comparing.
 */
#include "CSliderUI.h"

#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <vector>

using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CSliderUI;

// The mouse through the window's own messages: press at a quarter, drag to
// three quarters, release; the value follows and one "valuechanged" comes.
TEST(CSliderUIWindowTest, MouseDragThroughTheWindow) {
    control_test::StripImage strips(10, 16, {0x2060C0, 0x40A0F0, 0x103060});
    TestWindow window(260, 60);
    ASSERT_NE(nullptr, window.Handle());
    auto* slider = new CSliderUI;
    slider->SetName(L"slider");
    auto* root = new SkinUI::CContainerUI;
    root->SetAttribute(L"bkcolor", L"#FFFFFFFF");
    window.Manager().AttachRoot(root);
    root->Add(slider);
    slider->ApplyAttributeList(L"bkcolor=\"#FFD0D0D0\" forecolor=\"#FF80B0E0\" thumbsize=\"10,16\" "
                               L"thumbimage=\"file='strips.bmp' source='0,0,10,16'\" "
                               L"thumbhotimage=\"file='strips.bmp' source='10,0,20,16'\" "
                               L"thumbpushedimage=\"file='strips.bmp' source='20,0,30,16'\"");
    slider->ApplyAttributeList(L"float=\"true\" pos=\"20,20,230,40\"");
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.Handle());
    // The mouse coordinates below assume the float layout has already put the slider's left edge
    // at 20.
    ASSERT_EQ(20, slider->GetPos().left);

    // 200 pixels of track for 100 units.
    SendMessageW(window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(75, 30));
    // SendMessageW runs the window procedure before it returns, so the value can be read at once.
    // x 75 is 55 pixels into the control; less half the 10-pixel thumb, that is 50 of 200 track
    // pixels, giving 25. x 175 likewise gives 150 of 200, giving 75.
    EXPECT_EQ(25, slider->GetValue());
    SendMessageW(window.Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(175, 30));
    EXPECT_EQ(75, slider->GetValue());
    // Nothing is reported while dragging.
    EXPECT_TRUE(control_test::OfType(window.Notifications().received, L"valuechanged").empty());
    UpdateWindow(window.Handle());
    screenshot::SaveWindow(window.Handle(), "slider-dragged");
    SendMessageW(window.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(175, 30));
    // The list is filtered again on every call, so the pump condition sees notifications that
    // arrive while it runs.
    auto changed = [&] { return control_test::OfType(window.Notifications().received, L"valuechanged"); };
    // After the limit of 2000 the pump gives up; the exact comparison below then reports whatever
    // did arrive.
    window.PumpUntil([&] { return !changed().empty(); }, 2000);
    EXPECT_EQ((std::vector<Notification>{{L"valuechanged", L"slider", 0, 0}}), changed())
        << control_test::Describe(window.Notifications().received);
    EXPECT_EQ(75, slider->GetValue());
}
