/*
 * Checks the scroll bar's button, track and thumb geometry, how it clamps range and position,
 * arrow stepping, thumb dragging and painting without images. The geometry and clamping cases use
 * a bare bar. The owner-scroll and drag cases attach a vertical layout to a test window, so the
 * bar moves real content and its timer fires through the window's message pump. Every case sets
 * attributes and range before SetPos, and reads rectangles only after the bar has been placed.
 */
#include "CScrollBarUI.h"

#include "CVerticalLayoutUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

using control_test::MakeEvent;
using control_test::TestWindow;
using SkinUI::CControlUI;
using SkinUI::CScrollBarUI;

namespace {

// Turns a rectangle into "left,top,right,bottom" text, so a failed comparison prints all four
// sides instead of an opaque struct.
std::string RectText(const RECT& rc) {
    return std::to_string(rc.left) + "," + std::to_string(rc.top) + "," + std::to_string(rc.right) + "," +
           std::to_string(rc.bottom);
}

} // namespace

TEST(CScrollBarUITest, GeometryTable) {
    struct Row {
        const char* label;
        const wchar_t* attributes;
        RECT position;
        RECT button1;
        RECT button2;
        RECT thumb;
    };
    // Tracing the first row: the 100-pixel bar leaves a 68-pixel track between two 16-pixel
    // buttons. The thumb gets 68 * 100 / (100 + 200) = 22 pixels, and the spare 46 pixels times
    // 100 / 200 put its top at 16 + 23 = 39. The horizontal row uses the same numbers at value
    // 200, so its thumb sits flush against the second button at 62..84. Hidden buttons collapse to
    // empty rectangles at the ends, and a 40-pixel bar leaves an 8-pixel track with no thumb.
    const Row rows[] = {
        {"range 200 at 100",
         L"range=\"200\" value=\"100\"",
         {0, 0, 16, 100},
         {0, 0, 16, 16},
         {0, 84, 16, 100},
         {0, 39, 16, 61}},
        {"range 0 fills the track", L"", {0, 0, 16, 100}, {0, 0, 16, 16}, {0, 84, 16, 100}, {0, 16, 16, 84}},
        {"no buttons: the track is the bar",
         L"showbutton1=\"false\" showbutton2=\"false\"",
         {0, 0, 16, 100},
         {0, 0, 0, 0},
         {0, 100, 0, 100},
         {0, 0, 16, 100}},
        {"too short for a thumb",
         L"range=\"50\"",
         {0, 0, 16, 40},
         {0, 0, 16, 16},
         {0, 24, 16, 40},
         {0, 0, 0, 0}},
        {"horizontal at the end",
         L"hor=\"true\" range=\"200\" value=\"200\"",
         {0, 0, 100, 16},
         {0, 0, 16, 16},
         {84, 0, 100, 16},
         {62, 0, 84, 16}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CScrollBarUI bar;
        bar.ApplyAttributeList(row.attributes);
        bar.SetPos(row.position);
        EXPECT_EQ(RectText(row.button1), RectText(bar.GetButton1Rect()));
        EXPECT_EQ(RectText(row.button2), RectText(bar.GetButton2Rect()));
        EXPECT_EQ(RectText(row.thumb), RectText(bar.GetThumbRect()));
    }
}

TEST(CScrollBarUITest, RangeAndPositionAreClamped) {
    CScrollBarUI bar;
    // A negative range reads back as zero. The position is kept within 0..range both when it is
    // set and when the range later shrinks below it.
    bar.SetScrollRange(-5);
    EXPECT_EQ(0, bar.GetScrollRange());
    bar.SetScrollRange(50);
    bar.SetScrollPos(80);
    EXPECT_EQ(50, bar.GetScrollPos());
    bar.SetScrollPos(-3);
    EXPECT_EQ(0, bar.GetScrollPos());
    bar.SetScrollPos(40);
    bar.SetScrollRange(30);
    EXPECT_EQ(30, bar.GetScrollPos()) << "a lower range lowers the position";
}

TEST(CScrollBarUITest, ArrowsScrollByALineAndAZeroLineCountsAsOne) {
    struct Row {
        const wchar_t* lineSize;
        int afterDown;
    };
    // Each row holds a linesize attribute and the position after one press on the second arrow;
    // zero and negative sizes step by one.
    const Row rows[] = {{L"8", 8}, {L"0", 1}, {L"-4", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lineSize);
        CScrollBarUI bar;
        bar.SetAttribute(L"linesize", row.lineSize);
        bar.SetScrollRange(100);
        bar.SetPos(RECT{0, 0, 16, 100});
        // y = 90 lies in the second button, at 84..100 on a 100-pixel bar. The press therefore
        // scrolls down one line and marks that button pushed until the release.
        SkinUI::TUIEvent down = MakeEvent(SkinUI::kEventButtonDown, {8, 90});
        bar.DispatchEvent(down);
        EXPECT_EQ(row.afterDown, bar.GetScrollPos());
        EXPECT_NE(0u, bar.GetButton2State() & CScrollBarUI::kStatePushed);
        SkinUI::TUIEvent up = MakeEvent(SkinUI::kEventButtonUp, {8, 90});
        bar.DispatchEvent(up);
        EXPECT_EQ(0u, bar.GetButton2State() & CScrollBarUI::kStatePushed);
        EXPECT_GE(bar.GetLineSize(), 1);
    }
}

TEST(CScrollBarUITest, OwnerScrollWithALineSizeOfZeroSendsALineNumber) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    SkinUI::CVerticalLayoutUI* list = new SkinUI::CVerticalLayoutUI;
    list->SetName(L"list");
    window.Manager().AttachRoot(list);
    list->SetAttribute(L"vscrollbar", L"true");
    list->GetVerticalScrollBar()->SetAttribute(L"linesize", L"0");
    CControlUI* tall = new CControlUI;
    tall->SetFixedHeight(400);
    list->Add(tall);
    list->SetPos(RECT{0, 0, 100, 100});
    // Notifications sent while attaching and laying out are dropped, so back() below is the one
    // caused by scrolling to position 5.
    window.Notifications().received.clear();
    list->SetScrollPos(SIZE{0, 5});
    ASSERT_FALSE(window.Notifications().received.empty());
    EXPECT_EQ(L"scroll", window.Notifications().received.back().type);
    EXPECT_EQ(6u, window.Notifications().received.back().wParam);
}

// A drag moves nothing by itself: the content follows on the bar's timer.
TEST(CScrollBarUITest, ThumbDragMovesTheContentOnTheTimer) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    SkinUI::CVerticalLayoutUI* list = new SkinUI::CVerticalLayoutUI;
    window.Manager().AttachRoot(list);
    list->SetAttribute(L"vscrollbar", L"true");
    CScrollBarUI* bar = list->GetVerticalScrollBar();
    bar->ApplyAttributeList(L"showbutton1=\"false\" showbutton2=\"false\"");
    CControlUI* tall = new CControlUI;
    tall->SetFixedHeight(300);
    list->Add(tall);
    list->SetPos(RECT{0, 0, 100, 100});
    // 300 pixels of content in a 100-pixel view leave a range of 300 - 100 = 200.
    ASSERT_EQ(200, bar->GetScrollRange());
    // Track 100, thumb 100 * 100 / 300 = 33: the free length is 67.
    RECT thumb = bar->GetThumbRect();
    ASSERT_EQ(33, thumb.bottom - thumb.top);

    // With no buttons the thumb occupies the top 33 pixels of the bar, so a press at y = 10
    // captures the thumb instead of paging.
    SkinUI::TUIEvent press = MakeEvent(SkinUI::kEventButtonDown, {90, 10});
    bar->DispatchEvent(press);
    EXPECT_NE(0u, bar->GetThumbState() & CScrollBarUI::kStateCaptured);
    SkinUI::TUIEvent move = MakeEvent(SkinUI::kEventMouseMove, {90, 20});
    bar->DispatchEvent(move);
    EXPECT_EQ(0, bar->GetScrollPos()) << "the move alone scrolls nothing";

    // 10 pixels of 67 over a range of 200.
    EXPECT_TRUE(window.PumpUntil([&] { return bar->GetScrollPos() != 0; }));
    // Trace: 10 * 200 / 67 = 29.85, truncated to 29. The child moves up by the same 29 pixels.
    EXPECT_EQ(29, bar->GetScrollPos());
    EXPECT_EQ(-29, tall->GetPos().top);

    SkinUI::TUIEvent release = MakeEvent(SkinUI::kEventButtonUp, {90, 20});
    bar->DispatchEvent(release);
    EXPECT_EQ(0u, bar->GetThumbState() & CScrollBarUI::kStateCaptured);
    // KillTimer reports false because the release has already removed the drag timer.
    EXPECT_FALSE(window.Manager().KillTimer(bar, CScrollBarUI::kDragTimerId))
        << "the release stopped the timer";
}

TEST(CScrollBarUITest, PaintsAFallbackFrameWithoutImages) {
    control_test::Dib dib(20, 100);
    CScrollBarUI bar;
    bar.SetScrollRange(100);
    bar.SetPos(RECT{0, 0, 16, 100});
    // No images are set, so the bar draws its built-in frame. The pixel checks mask off the top
    // byte and compare only the colour channels.
    bar.Paint(dib.Dc(), RECT{0, 0, 20, 100}, nullptr);
    EXPECT_EQ(0x85E4FFu, dib.Pixel(0, 8) & 0xFFFFFF) << "first button's frame";
    EXPECT_EQ(0xFFFFFFu, dib.Pixel(8, 8) & 0xFFFFFF) << "inside the frame";
}
