/*
 * Exercises the fade button, whose hover effect is a pair of timer-driven animations that
 * cross-fade its normal image into its hot image and back. Each test sends mouse enter or leave
 * events to a Fader and advances one animation by feeding it timer ticks. It then reads the fade
 * value, the running state and the frame counters, or paints into a bitmap and samples the centre
 * pixel. A paint shows the value the last tick left, so events, ticks and paints must come in that
 * order.
 */
#include "CFadeButtonUI.h"

#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::StripImage;
using control_test::TestWindow;
using SkinUI::CFadeButtonUI;

namespace {

// Normal red, hot green, cut from one strip file.
const wchar_t kNormal[] = L"file='strips.bmp' source='0,0,10,10'";
const wchar_t kHot[] = L"file='strips.bmp' source='10,0,20,10'";

// Hosts one button as the root of a test window's manager, placed at 20 by 20 pixels so every
// event point and paint rectangle below falls inside it.
struct Fader {
    Fader() {
        button = new CFadeButtonUI;
        button->SetName(L"fader");
        window.Manager().AttachRoot(button);
        button->SetPos(RECT{0, 0, 20, 20});
    }
    void Send(int type) {
        // The point (5, 5) lies inside the button, so enter and leave arrive as real hover
        // changes.
        SkinUI::TUIEvent event = MakeEvent(type, {5, 5});
        button->DispatchEvent(event);
    }
    void Tick(int id, int times = 1) { control_test::SendTimer(button, id, times); }
    // 0xRRGGBB at the middle, painted over black.
    DWORD Paint() {
        // The black fill makes any pixel the button leaves unpainted read as 0.
        Dib dib(20, 20, 0xFF000000);
        button->Paint(dib.Dc(), RECT{0, 0, 20, 20}, nullptr);
        return dib.Pixel(10, 10) & 0xFFFFFF;
    }

    TestWindow window;
    CFadeButtonUI* button;
};

int Red(DWORD colour) {
    return static_cast<int>((colour >> 16) & 0xFF);
}
int Green(DWORD colour) {
    return static_cast<int>((colour >> 8) & 0xFF);
}

} // namespace

TEST(CFadeButtonUITest, Identity) {
    CFadeButtonUI button;
    EXPECT_STREQ(L"FadeButtonUI", button.GetClass());
    // "FadeButton" matches only with this exact case, while "Button" yields the base-class
    // pointer.
    EXPECT_EQ(&button, button.GetInterface(L"FadeButton"));
    EXPECT_EQ(nullptr, button.GetInterface(L"fadebutton")) << "the name is matched as written";
    EXPECT_EQ(static_cast<SkinUI::CButtonUI*>(&button), button.GetInterface(L"Button"));
    button.SetAttribute(L"normalimage", L"n.png");
    EXPECT_EQ(std::wstring(L"n.png"), button.GetNormalImage().GetData());
}

// The value after each tick of a 30-frame fade: frame 0 gives 10 in place of 0.
TEST(CFadeButtonUITest, FadeValuesFollowTheFrames) {
    Fader f;
    f.Send(SkinUI::kEventMouseEnter);
    ASSERT_TRUE(f.button->IsAnimationRunning(CFadeButtonUI::kFadeInId));
    EXPECT_EQ(0, f.button->GetFadeValue());
    struct Row {
        int ticks;
        int value;
    };
    // Ticks add up row by row: tick 1 shows frame 0 as 10, and after that k ticks show frame k − 1
    // as (k − 1) × 255 / 30 rounded down. For example, 16 ticks give 15 × 255 / 30 = 127 and 30
    // ticks give 246, and tick 31 ends the fade at 255.
    const Row rows[] = {{1, 10}, {1, 8}, {13, 119}, {1, 127}, {14, 246}, {1, 255}};
    int done = 0;
    for (const Row& row : rows) {
        f.Tick(CFadeButtonUI::kFadeInId, row.ticks);
        done += row.ticks;
        EXPECT_EQ(row.value, f.button->GetFadeValue()) << "after " << done << " ticks";
    }
    EXPECT_FALSE(f.button->IsAnimationRunning(CFadeButtonUI::kFadeInId)) << "31 ticks end 30 frames";
}

TEST(CFadeButtonUITest, EnterAndLeaveRestartTheOtherFade) {
    Fader f;
    // A leave with no enter before it still starts the fade-out.
    f.Send(SkinUI::kEventMouseLeave);
    ASSERT_TRUE(f.button->IsAnimationRunning(CFadeButtonUI::kFadeOutId));
    f.Tick(CFadeButtonUI::kFadeOutId, 5);
    // Entering mid fade-out stops it and starts the fade-in from value 0, not from where the
    // fade-out stood.
    f.Send(SkinUI::kEventMouseEnter);
    EXPECT_FALSE(f.button->IsAnimationRunning(CFadeButtonUI::kFadeOutId));
    EXPECT_TRUE(f.button->IsAnimationRunning(CFadeButtonUI::kFadeInId));
    EXPECT_EQ(0, f.button->GetFadeValue());
    f.Tick(CFadeButtonUI::kFadeInId, 3);

    // A second enter while fading in goes to the button and leaves the fade.
    f.Send(SkinUI::kEventMouseEnter);
    EXPECT_EQ(3, f.button->GetCurrentFrame(CFadeButtonUI::kFadeInId));
    EXPECT_NE(0u, f.button->GetButtonState() & SkinUI::CButtonUI::kStateHot);

    // Leaving stops the fade-in and restarts the fade-out at frame 0.
    f.Send(SkinUI::kEventMouseLeave);
    EXPECT_FALSE(f.button->IsAnimationRunning(CFadeButtonUI::kFadeInId));
    EXPECT_EQ(0, f.button->GetCurrentFrame(CFadeButtonUI::kFadeOutId));
}

TEST(CFadeButtonUITest, DisabledButtonNeverFades) {
    Fader f;
    // Disabled before any event, so neither hover event may start an animation or set the hot bit.
    f.button->SetEnabled(false);
    f.Send(SkinUI::kEventMouseEnter);
    f.Send(SkinUI::kEventMouseLeave);
    EXPECT_FALSE(f.button->IsAnimationRunning(CFadeButtonUI::kFadeInId));
    EXPECT_FALSE(f.button->IsAnimationRunning(CFadeButtonUI::kFadeOutId));
    EXPECT_EQ(0u, f.button->GetButtonState() & SkinUI::CButtonUI::kStateHot);
}

// Render tests: red normal, green hot, over black.
TEST(CFadeButtonUITest, PaintsTheCrossFade) {
    StripImage image(10, 10, {0xFF0000, 0x00FF00});
    Fader f;
    f.button->SetNormalImage(kNormal);
    f.button->SetHotImage(kHot);
    EXPECT_EQ(0xFF0000u, f.Paint()) << "resting on the normal image";

    f.Send(SkinUI::kEventMouseEnter);
    // No tick has run yet, so the value is still 0 and the paint is all normal image.
    EXPECT_EQ(0xFF0000u, f.Paint()) << "the first paint of a fade-in shows where it starts";
    f.Tick(CFadeButtonUI::kFadeInId, 16);
    ASSERT_EQ(127, f.button->GetFadeValue());
    // Red at 128 of 255, then green at 127 over it.
    const DWORD mid = f.Paint();
    // Red 255 drawn at 128 and then covered by green at 127 keeps about 128 × (255 − 127) / 255 ≈
    // 64 of red; the tolerance of 4 absorbs blending rounding.
    EXPECT_NEAR(64, Red(mid), 4) << std::hex << mid;
    EXPECT_NEAR(127, Green(mid), 4) << std::hex << mid;
    f.Tick(CFadeButtonUI::kFadeInId, 15);
    ASSERT_FALSE(f.button->IsAnimationRunning(CFadeButtonUI::kFadeInId));
    EXPECT_EQ(0x00FF00u, f.Paint()) << "resting on the hot image";

    f.Send(SkinUI::kEventMouseLeave);
    EXPECT_EQ(0x00FF00u, f.Paint()) << "the first paint of a fade-out";
    // After 25 of the fade-out's 31 ticks the hot image is mostly gone, so red is high and green
    // low.
    f.Tick(CFadeButtonUI::kFadeOutId, 25);
    const DWORD late = f.Paint();
    EXPECT_GT(Red(late), 180) << std::hex << late;
    EXPECT_LT(Green(late), 60) << std::hex << late;
    // Six more ticks make 31, which ends the fade-out on the plain normal image.
    f.Tick(CFadeButtonUI::kFadeOutId, 6);
    EXPECT_EQ(0xFF0000u, f.Paint());
}

TEST(CFadeButtonUITest, NoNormalImageDrawsNoStateImage) {
    StripImage image(10, 10, {0xFF0000, 0x00FF00});
    Fader f;
    f.button->SetHotImage(kHot);
    f.Send(SkinUI::kEventMouseEnter);
    // Without a normal image nothing is drawn, not even the hot image during the fade, so the
    // black fill stays.
    EXPECT_EQ(0u, f.Paint());
    f.Tick(CFadeButtonUI::kFadeInId, 10);
    EXPECT_EQ(0u, f.Paint());
}
