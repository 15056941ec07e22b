/*
 * Exercises the slider: its class and interface names, attribute parsing, thumb placement in both
 * orientations, and the notifications sent by clicks, drags and the wheel. The event tests attach
 * one slider named "volume" as a test window's root, so every notification carries that sender and
 * a whole list can be compared at once. Events go through DispatchEvent. The tests then read the
 * value and the hot, pushed and captured bits of the button state alongside the notifications
 * received.
 */
#include "CSliderUI.h"

#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::Notification;
using control_test::Received;
using control_test::TestWindow;
using SkinUI::CSliderUI;

namespace {

// A horizontal slider 0..100 over 110 pixels with a 10-pixel thumb: one
// pixel per unit once past the thumb's first half.
CSliderUI* AttachSlider(TestWindow& window, const wchar_t* attributes = L"") {
    // Attributes are applied after the slider joins the manager and before SetPos, so thumb size
    // and range are already in effect when the slider is placed at 110 x 20.
    auto* slider = new CSliderUI;
    slider->SetName(L"volume");
    window.Manager().AttachRoot(slider);
    slider->ApplyAttributeList(attributes);
    slider->SetPos(RECT{0, 0, 110, 20});
    return slider;
}

// Builds an event at the given point, with an optional wParam, and routes it through the slider's
// full dispatch.
void Send(CSliderUI* slider, int type, POINT at, WPARAM wParam = 0) {
    SkinUI::TUIEvent event = MakeEvent(type, at, wParam);
    slider->DispatchEvent(event);
}

} // namespace

TEST(CSliderUITest, NamesAndAttributes) {
    CSliderUI slider;
    EXPECT_EQ(std::wstring(L"SliderUI"), slider.GetClass());
    // The interface lookup accepts an upper-case name and also answers for the progress bar that
    // the slider builds on.
    EXPECT_EQ(&slider, slider.GetInterface(L"SLIDER"));
    EXPECT_EQ(&slider, slider.GetInterface(L"Progress"));
    EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_SINGLELINE), slider.GetTextStyle());
    // sendmove is given as "TRUE" and still reads back as set.
    slider.ApplyAttributeList(L"thumbsize=\"14,8\" step=\"7\" sendmove=\"TRUE\" max=\"50\"");
    EXPECT_EQ(14, slider.GetThumbSize().cx);
    EXPECT_EQ(8, slider.GetThumbSize().cy);
    EXPECT_EQ(7, slider.GetStep());
    EXPECT_TRUE(slider.IsSendMove());
    EXPECT_EQ(50, slider.GetMaxValue()) << "the progress bar's attributes still apply";
}

// Thumb placement for both orientations, including the ranges that would
// divide by zero.
TEST(CSliderUITest, ThumbFollowsTheValue) {
    struct Row {
        const char* label;
        const wchar_t* attributes;
        RECT pos;
        RECT expected;
    };
    // Traced rows: a 10-pixel thumb runs on a 100-pixel track, so value 50 puts it at 50..60, and
    // on a 20-pixel height it sits at 5..15. Vertically the value counts up from the bottom, so 25
    // gives a top of 100 - 25 = 75. An empty or inverted range puts the thumb at the start, which
    // is the bottom for a vertical slider.
    const Row rows[] = {
        {"start", L"value=\"0\"", {0, 0, 110, 20}, {0, 5, 10, 15}},
        {"middle", L"value=\"50\"", {0, 0, 110, 20}, {50, 5, 60, 15}},
        {"end", L"value=\"100\"", {0, 0, 110, 20}, {100, 5, 110, 15}},
        {"vertical quarter", L"hor=\"false\" value=\"25\"", {0, 0, 20, 110}, {5, 75, 15, 85}},
        {"empty range", L"min=\"40\" max=\"40\"", {0, 0, 110, 20}, {0, 5, 10, 15}},
        {"inverted range", L"value=\"30\" min=\"60\" max=\"10\"", {0, 0, 110, 20}, {0, 5, 10, 15}},
        {"vertical empty range", L"hor=\"false\" min=\"5\" max=\"5\"", {0, 0, 20, 110}, {5, 100, 15, 110}},
    };
    for (const Row& row : rows) {
        CSliderUI slider;
        slider.ApplyAttributeList(row.attributes);
        slider.SetPos(row.pos);
        RECT thumb = slider.ComputeThumbRect();
        EXPECT_TRUE(EqualRect(&row.expected, &thumb) != FALSE)
            << row.label << ": " << thumb.left << "," << thumb.top << "," << thumb.right << ","
            << thumb.bottom;
    }
}

TEST(CSliderUITest, ClickAtTheFarEndSendsOneValueChangedOnRelease) {
    TestWindow window;
    CSliderUI* slider = AttachSlider(window);
    // Trace: 108 less half the thumb is 103, which clamps to the maximum of 100. The value changes
    // on the press, while the notification waits for the release.
    Send(slider, SkinUI::kEventButtonDown, {108, 10});
    EXPECT_EQ(100, slider->GetValue());
    EXPECT_TRUE(Received(window).empty()) << "nothing before the release";
    Send(slider, SkinUI::kEventButtonUp, {108, 10});
    EXPECT_EQ((std::vector<Notification>{{L"valuechanged", L"volume", 0, 0}}), Received(window))
        << control_test::Describe(Received(window));
    EXPECT_EQ(0u, slider->GetButtonState() & CSliderUI::kStateCaptured);
}

// A drag reports while moving only with sendmove; the value follows the
// mouse either way, and the release announces the final value.
TEST(CSliderUITest, DragReportsMovesOnlyWhenAsked) {
    for (bool sendMove : {false, true}) {
        TestWindow window;
        CSliderUI* slider = AttachSlider(window, sendMove ? L"sendmove=\"true\"" : L"");
        // The press at x = 5 is the zero point, so each move's value is its x minus 5: 35 gives 30
        // and 65 gives 60.
        Send(slider, SkinUI::kEventButtonDown, {5, 10});
        Send(slider, SkinUI::kEventMouseMove, {35, 10});
        EXPECT_EQ(30, slider->GetValue());
        Send(slider, SkinUI::kEventMouseMove, {65, 10});
        EXPECT_EQ(60, slider->GetValue());
        std::vector<Notification> expected;
        if (sendMove)
            expected = {{L"movevaluechanged", L"volume", 0, 0}, {L"movevaluechanged", L"volume", 0, 0}};
        EXPECT_EQ(expected, Received(window)) << "sendmove " << sendMove;
        Send(slider, SkinUI::kEventButtonUp, {65, 10});
        // One valuechanged follows the release whether or not moves were reported.
        expected.push_back({L"valuechanged", L"volume", 0, 0});
        EXPECT_EQ(expected, Received(window)) << "sendmove " << sendMove;
        EXPECT_EQ(60, slider->GetValue());
    }
}

TEST(CSliderUITest, WheelStepsAndAlwaysAnnounces) {
    TestWindow window;
    CSliderUI* slider = AttachSlider(window, L"step=\"30\" value=\"80\"");
    // Trace: SB_LINEUP adds the step, giving 80 + 30 = 110, which exceeds the maximum of 100 and
    // leaves the value unchanged. SB_LINEDOWN subtracts it, giving 80 - 30 = 50.
    Send(slider, SkinUI::kEventScrollWheel, {50, 10}, MAKEWPARAM(SB_LINEUP, 120));
    EXPECT_EQ(80, slider->GetValue()) << "110 is past the maximum and refused";
    Send(slider, SkinUI::kEventScrollWheel, {50, 10}, MAKEWPARAM(SB_LINEDOWN, -120));
    EXPECT_EQ(50, slider->GetValue());
    // Both wheel events announce a change, including the refused one.
    EXPECT_EQ(2u, control_test::OfType(Received(window), L"valuechanged").size());
    // A captured slider ignores the wheel's value but still announces.
    Send(slider, SkinUI::kEventButtonDown, {55, 10});
    Send(slider, SkinUI::kEventScrollWheel, {50, 10}, MAKEWPARAM(SB_LINEDOWN, -120));
    EXPECT_EQ(50, slider->GetValue());
    EXPECT_EQ(3u, control_test::OfType(Received(window), L"valuechanged").size());
}

TEST(CSliderUITest, EmptyRangeOrShortTrackNeverDividesByZero) {
    struct Row {
        const char* label;
        const wchar_t* attributes;
        int expected;
    };
    // In an empty range the value stays at the minimum whatever the mouse does. A 200-pixel thumb
    // on a 110-pixel slider leaves no usable track, so any point past the thumb's first half is
    // expected to map to the maximum.
    const Row rows[] = {
        {"empty range", L"min=\"20\" max=\"20\" value=\"20\"", 20},
        {"track shorter than the thumb: past the first half is the end", L"thumbsize=\"200,10\"", 100},
    };
    for (const Row& row : rows) {
        TestWindow window;
        CSliderUI* slider = AttachSlider(window, row.attributes);
        // The press, the move and the release each map the mouse to a value, so all three paths
        // meet the degenerate range or track.
        Send(slider, SkinUI::kEventButtonDown, {50, 10});
        Send(slider, SkinUI::kEventMouseMove, {52, 10});
        Send(slider, SkinUI::kEventButtonUp, {52, 10});
        EXPECT_EQ(row.expected, slider->GetValue()) << row.label;
    }
}

TEST(CSliderUITest, HotOverTheThumbAndClearedWhenDisabled) {
    TestWindow window;
    CSliderUI* slider = AttachSlider(window, L"value=\"50\"");
    // At value 50 the thumb covers x 50..60: x = 20 is beside it and x = 55 is on it. Hot tracks
    // the thumb only, not the whole slider.
    Send(slider, SkinUI::kEventMouseMove, {20, 10});
    EXPECT_EQ(0u, slider->GetButtonState() & CSliderUI::kStateHot) << "beside the thumb";
    Send(slider, SkinUI::kEventMouseMove, {55, 10});
    EXPECT_NE(0u, slider->GetButtonState() & CSliderUI::kStateHot);
    Send(slider, SkinUI::kEventButtonDown, {55, 10});
    // Disabling while pressed clears every state bit at once, not only hot.
    slider->SetEnabled(false);
    EXPECT_EQ(0u, slider->GetButtonState());
    Send(slider, SkinUI::kEventMouseMove, {55, 10});
    Send(slider, SkinUI::kEventButtonDown, {55, 10});
    EXPECT_EQ(0u, slider->GetButtonState()) << "a disabled slider is neither hot nor pushed";
    Send(slider, SkinUI::kEventMouseLeave, {200, 10});
    slider->SetEnabled(true);
    // Once re-enabled, a move back onto the thumb sets hot again, and the following leave clears
    // it.
    Send(slider, SkinUI::kEventMouseMove, {55, 10});
    Send(slider, SkinUI::kEventMouseLeave, {200, 10});
    EXPECT_EQ(0u, slider->GetButtonState() & CSliderUI::kStateHot);
}

// The thumb image of the state is drawn over the thumb's rectangle: strips
// of red (normal), green (hot) and blue (pushed), ten pixels each.
TEST(CSliderUITest, PaintsTheThumbImageOfItsState) {
    // Three 10 x 10 strips, one colour each; the source rectangles of the three thumb images
    // select them.
    control_test::StripImage strips(10, 10, {0xFF0000, 0x00FF00, 0x0000FF});
    TestWindow window;
    CSliderUI* slider = AttachSlider(window, L"value=\"50\" "
                                             L"thumbimage=\"file='strips.bmp' source='0,0,10,10'\" "
                                             L"thumbhotimage=\"file='strips.bmp' source='10,0,20,10'\" "
                                             L"thumbpushedimage=\"file='strips.bmp' source='20,0,30,10'\"");
    // Paints onto a fresh white bitmap and samples x together with x = 45. That point lies left of
    // the thumb in both placements, and it must stay white to show the image covers only the
    // thumb's rectangle.
    auto paintAt = [&](int x) {
        Dib dib(110, 20, 0xFFFFFFFF);
        slider->Paint(dib.Dc(), RECT{0, 0, 110, 20}, nullptr);
        return std::vector<DWORD>{dib.Pixel(x, 10) & 0xFFFFFF, dib.Pixel(45, 10) & 0xFFFFFF};
    };
    EXPECT_EQ((std::vector<DWORD>{0xFF0000u, 0xFFFFFFu}), paintAt(55)) << "normal";
    Send(slider, SkinUI::kEventMouseMove, {55, 10});
    EXPECT_EQ((std::vector<DWORD>{0x00FF00u, 0xFFFFFFu}), paintAt(55)) << "hot";
    // Pressing at 85 jumps the value to 85 - 5 = 80, moving the thumb to 80..90, so the pushed
    // image is sampled at its new place.
    Send(slider, SkinUI::kEventButtonDown, {85, 10});
    EXPECT_EQ(80, slider->GetValue());
    EXPECT_EQ((std::vector<DWORD>{0x0000FFu, 0xFFFFFFu}), paintAt(85)) << "pushed, moved to 80";
}
