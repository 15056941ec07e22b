// The group box, the rolling text and the ring.
#include "CGroupBoxUI.h"
#include "CRingUI.h"
#include "CRollTextUI.h"

#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

using control_test::CountRgb;
using control_test::Dib;
using control_test::TestWindow;
using control_test::TextExtent;
using SkinUI::CGroupBoxUI;
using SkinUI::CRingUI;
using SkinUI::CRollTextUI;

// The group box must report its own class name and answer both its own interface name and
// "VerticalLayout", so it can be handled as a vertical layout. Its default inset is 20 on the
// left, right and bottom and 25 on top. Text attributes must parse, and the default text style
// must be one centered line.
TEST(CGroupBoxUITest, NamesInsetAndAttributes) {
    CGroupBoxUI box;
    EXPECT_EQ(std::wstring(L"GroupBoxUI"), box.GetClass());
    EXPECT_EQ(&box, box.GetInterface(L"groupbox"));
    EXPECT_EQ(&box, box.GetInterface(L"VerticalLayout"));
    RECT inset = box.GetInset();
    EXPECT_TRUE((inset.left == 20 && inset.top == 25 && inset.right == 20 && inset.bottom == 20));
    // The disabled color has no leading '#' and must still parse to the same ARGB value,
    // 0xFF405060.
    box.ApplyAttributeList(L"textcolor=\"#FF102030\" disabledtextcolor=\"FF405060\" font=\"2\"");
    EXPECT_EQ(0xFF102030u, box.GetTextColor());
    EXPECT_EQ(0xFF405060u, box.GetDisabledTextColor());
    EXPECT_EQ(2, box.GetFont());
    EXPECT_EQ(static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE), box.GetTextStyle());
}

// The frame runs 5 pixels inside the box; a title 15 pixels further in hides
// the frame line behind its background.
TEST(CGroupBoxUITest, TitleCoversTheFrameLine) {
    // The border color without its alpha byte. Pixels read from the DIB are masked to 24 bits
    // before they are compared with it.
    const DWORD kFrame = 0x00A000;
    // The first pass has an empty title, where the top frame line must run unbroken. The second
    // pass has a title, whose background must break the line.
    for (const wchar_t* title : {L"", L"Settings"}) {
        TestWindow window;
        ASSERT_NE(nullptr, window.Handle());
        window.Manager().AddFont(1, L"Arial", 16, false, false, false);
        auto* box = new CGroupBoxUI;
        window.Manager().AttachRoot(box);
        box->ApplyAttributeList(L"bkcolor=\"#FFFFFFFF\" bordercolor=\"#FF00A000\" bordersize=\"1\" "
                                L"textcolor=\"#FFC00000\" font=\"1\"");
        box->SetText(title);
        box->SetPos(RECT{0, 0, 200, 100});
        Dib dib(200, 100);
        box->Paint(dib.Dc(), RECT{0, 0, 200, 100}, nullptr);
        // The frame sits 5 pixels inside the box and is 1 pixel wide. With a height of 100 the
        // bottom line lands on row 100 - 5 - 1 = 94, and the left line lands on column 5.
        EXPECT_EQ(kFrame, dib.Pixel(100, 94) & 0xFFFFFF) << "bottom line";
        EXPECT_EQ(kFrame, dib.Pixel(5, 50) & 0xFFFFFF) << "left line";
        EXPECT_EQ(0xFFFFFFu, dib.Pixel(3, 50) & 0xFFFFFF) << "outside the frame";
        // The strip is always measured on "Settings", even in the empty-title pass, so both passes
        // compare the same span of the top line.
        SIZE extent = TextExtent(window.Manager(), 1, L"Settings");
        // This is a one-pixel-high strip on the frame's top row, y = 5, under where the title lies
        // from x = 20. It is trimmed 2 pixels at each end. For example, a 60-pixel extent gives x
        // from 22 to 78, which is 56 pixels.
        RECT overTitle = {22, 5, 20 + extent.cx - 2, 6};
        if (*title == 0) {
            // With no title, every pixel of the strip is the frame color, and the title's red
            // appears nowhere in the box.
            EXPECT_EQ(overTitle.right - overTitle.left, CountRgb(dib, overTitle, kFrame)) << "plain frame";
            EXPECT_EQ(0, CountRgb(dib, RECT{0, 0, 200, 100}, 0xC00000));
        } else {
            EXPECT_EQ(0, CountRgb(dib, overTitle, kFrame)) << "the title's background hides the line";
            // More than 10 red pixels inside the title's box show that the text itself was drawn,
            // not just its background.
            EXPECT_GT(CountRgb(dib, RECT{20, 0, 20 + extent.cx, extent.cy}, 0xC00000), 10);
            // Four pixels past the title's right end, the top row carries the frame color again.
            EXPECT_EQ(kFrame, dib.Pixel(20 + extent.cx + 4, 5) & 0xFFFFFF) << "the line resumes after it";
        }
    }
}

// A repaint-timer tick must not end the roll. Only a tick of the end timer sends one "textrollend"
// notification, carrying the control's name and zero parameters.
TEST(CRollTextUITest, NamesAndTimers) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto* roll = new CRollTextUI;
    roll->SetName(L"news");
    window.Manager().AttachRoot(roll);
    EXPECT_EQ(std::wstring(L"RollTextUI"), roll->GetClass());
    EXPECT_EQ(roll, roll->GetInterface(L"ROLLTEXT"));
    EXPECT_EQ(roll, roll->GetInterface(L"Label"));
    control_test::SendTimer(roll, CRollTextUI::kRepaintTimerId);
    EXPECT_TRUE(control_test::OfType(window.Notifications().received, L"textrollend").empty());
    // The end timer is set for a minute so that, within the test, only the simulated tick below
    // reaches the control.
    window.Manager().SetTimer(roll, CRollTextUI::kRollEndTimerId, 60000);
    control_test::SendTimer(roll, CRollTextUI::kRollEndTimerId);
    EXPECT_EQ((std::vector<control_test::Notification>{{L"textrollend", L"news", 0, 0}}),
              control_test::OfType(window.Notifications().received, L"textrollend"));
    // Zero timers are left to kill, so handling the end tick removed the end timer.
    EXPECT_EQ(0, control_test::KillControlTimers(window.Handle())) << "the end timer is killed";
}

// The first paint measures; every later one moves the text 5 pixels to the
// left, starting just beyond the right edge, and the offset wraps once the
// text has left on the left. New text or a new position measures again.
TEST(CRollTextUITest, RollsFromTheRightAndMeasuresAgainAfterChanges) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    window.Manager().AddFont(1, L"Arial", 20, true, false, false);
    auto* roll = new CRollTextUI;
    window.Manager().AttachRoot(roll);
    roll->ApplyAttributeList(L"font=\"1\" textcolor=\"#FF0000FF\"");
    roll->SetText(L"NEWS");
    roll->SetPos(RECT{0, 0, 100, 30});
    const int extent = TextExtent(window.Manager(), 1, L"NEWS").cx;
    // Paints into a fresh 100x30 DIB and returns the leftmost column holding any blue text pixel,
    // or -1 if the text is not visible.
    auto paint = [&] {
        Dib dib(100, 30);
        roll->Paint(dib.Dc(), RECT{0, 0, 100, 30}, nullptr);
        int leftmost = -1;
        for (int x = 0; x < 100 && leftmost < 0; ++x)
            if (CountRgb(dib, RECT{x, 0, x + 1, 30}, 0x0000FF) > 0)
                leftmost = x;
        return leftmost;
    };
    // The first paint only measures the text, so no column is blue.
    EXPECT_EQ(-1, paint()) << "the measuring paint draws nothing";
    EXPECT_EQ(extent, roll->GetTextExtent());
    // The first drawing paint places the text at x = 100, just past the right edge of the
    // 100-pixel-wide control.
    EXPECT_EQ(-1, paint()) << "the text starts beyond the right edge";
    // Nine more drawing paints, ten in all, step the text left by 5 pixels each.
    for (int i = 0; i < 9; ++i)
        paint();
    // The eleventh paint drew at offset 45: the text from 55.
    int left = paint();
    // The range 50 to 60 leaves room for the glyphs' side bearings around the expected start at
    // 55.
    EXPECT_GE(left, 50);
    EXPECT_LE(left, 60);
    EXPECT_EQ(55, roll->GetRollOffset());
    // Keeps painting until the offset wraps back to 0. Every paint in between must leave the
    // leftmost blue column within the control.
    while (roll->GetRollOffset() != 0)
        ASSERT_LE(paint(), 100);
    // New text clears the measured extent, so the next paint measures again.
    roll->SetText(L"OTHER");
    EXPECT_EQ(0, roll->GetTextExtent());
    paint();
    EXPECT_EQ(TextExtent(window.Manager(), 1, L"OTHER").cx, roll->GetTextExtent());
    // A new position also clears the extent, even though the text is unchanged.
    roll->SetPos(RECT{0, 0, 90, 30});
    EXPECT_EQ(0, roll->GetTextExtent());
}

// Interface names are matched case-sensitively ("Ring", not "RING"), and the ring also answers as
// a Label. Each timer tick adds 36 degrees. After 360 the next tick gives 36, so 360 itself is a
// reachable angle and ten ticks make one full turn.
TEST(CRingUITest, NamesAndTenOrientations) {
    CRingUI ring;
    EXPECT_EQ(std::wstring(L"RingUI"), ring.GetClass());
    EXPECT_EQ(&ring, ring.GetInterface(L"Ring"));
    EXPECT_EQ(nullptr, ring.GetInterface(L"RING")) << "compared exactly";
    EXPECT_EQ(&ring, ring.GetInterface(L"Label"));
    float seen[12] = {};
    for (float& angle : seen) {
        control_test::SendTimer(&ring, CRingUI::kTimerId);
        angle = ring.GetAngle();
    }
    const float expected[12] = {36, 72, 108, 144, 180, 216, 252, 288, 324, 360, 36, 72};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(expected[i], seen[i]) << "tick " << i + 1;
}

// A red-left, blue-right image: half a turn puts blue on the left. Loading
// starts the 100 ms timer; a new image is loaded again; a missing one draws
// nothing and starts nothing.
TEST(CRingUITest, TurnsItsImageAndLoadsOnFirstPaint) {
    // An image made of a red strip and a blue strip, written as strips.bmp so that bkimage below
    // can load it.
    control_test::StripImage strips(20, 40, {0xFF0000, 0x0000FF});
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto* ring = new CRingUI;
    window.Manager().AttachRoot(ring);
    ring->SetPos(RECT{0, 0, 40, 40});
    ring->SetAttribute(L"bkimage", L"strips.bmp");
    auto leftPixel = [&] {
        Dib dib(40, 40);
        ring->Paint(dib.Dc(), RECT{0, 0, 40, 40}, nullptr);
        return dib.Pixel(5, 20) & 0xFFFFFF;
    };
    // Setting bkimage does not load the image; loading waits for the first paint.
    EXPECT_FALSE(ring->IsImageLoaded());
    // Column 5 on row 20 lies in the left half of the 40x40 control, where the unturned image
    // shows red.
    EXPECT_EQ(0xFF0000u, leftPixel());
    EXPECT_TRUE(ring->IsImageLoaded());
    // Five ticks of 36 degrees make 180, which swaps the two halves.
    control_test::SendTimer(ring, CRingUI::kTimerId, 5);
    EXPECT_EQ(0x0000FFu, leftPixel()) << "turned by 180 degrees";
    // A new bkimage clears the loaded flag even before any paint.
    ring->SetAttribute(L"bkimage", L"missing.bmp");
    EXPECT_FALSE(ring->IsImageLoaded());
    // The missing file draws nothing, so the DIB's untouched white shows, and the flag stays
    // cleared after the paint.
    EXPECT_EQ(0xFFFFFFu, leftPixel());
    EXPECT_FALSE(ring->IsImageLoaded());
    // Only the successful load of strips.bmp started the ring's timer; the failed load added none.
    EXPECT_EQ(1, control_test::KillControlTimers(window.Handle())) << "one timer from the one load";
}
