/*
 * Builds a window with a three-page banner and a fading image button, drives both animations by
 * hand-sent timer ticks instead of real time, then checks item positions, the fade value and
 * sampled pixels before saving a screenshot. The controls, the strip bitmap and the window are set
 * up first, the window is painted once, and then the selection and the mouse-enter start the
 * animations that the timer calls advance.
 */
#include "CBannerLayoutUI.h"
#include "CFadeButtonUI.h"
#include "CHorizontalLayoutUI.h"
#include "CLabelUI.h"
#include "ControlTestSupport.h"
#include "Screenshot.h"
#include "WindowPixels.h"

#include <gtest/gtest.h>

#include <string>

using control_test::MakeEvent;
using control_test::StripImage;
using control_test::TestWindow;
using SkinUI::CBannerLayoutUI;
using SkinUI::CFadeButtonUI;

// A shown window, never activated, caught with its banner two ticks into a
// slide and its button half-way through a fade; kept for people to look at.
TEST(AnimatedControlsTest, BannerMidSlideAndFadingButtonOnScreen) {
    // One 60 by 40 cell per colour, side by side, so the normal image takes source 0..60 and the
    // hot image 60..120 of the same bitmap.
    StripImage image(60, 40, {0xC02020, 0x2040E0});
    TestWindow window(480, 200);
    ASSERT_NE(nullptr, window.Handle());
    auto* root = new SkinUI::CHorizontalLayoutUI;
    root->SetAttribute(L"bkcolor", L"#FFFFFFFF");
    window.Manager().AttachRoot(root);
    auto* banner = new CBannerLayoutUI;
    banner->ApplyAttributeList(L"width=\"336\" height=\"189\"");
    root->Add(banner);
    const wchar_t* pages[][2] = {
        {L"#FFE0A030", L"Banner one"}, {L"#FF30A060", L"Banner two"}, {L"#FF6040C0", L"Banner three"}};
    for (const auto& page : pages) {
        auto* label = new SkinUI::CLabelUI;
        label->SetFixedHeight(189);
        label->SetAttribute(L"bkcolor", page[0]);
        label->SetAttribute(L"textcolor", L"#FFFFFFFF");
        label->SetAttribute(L"align", L"center");
        label->SetText(page[1]);
        banner->Add(label);
    }
    auto* fade = new CFadeButtonUI;
    fade->ApplyAttributeList(L"width=\"120\" height=\"40\" padding=\"12,20,0,0\"");
    fade->SetNormalImage(L"file='strips.bmp' source='0,0,60,40'");
    fade->SetHotImage(L"file='strips.bmp' source='60,0,120,40'");
    root->Add(fade);

    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.Handle());
    // The second argument is false here, so the page change is left to the slide timer sent below
    // rather than finished at once.
    ASSERT_TRUE(banner->SelectItem(1, false));
    SkinUI::TUIEvent enter = MakeEvent(SkinUI::kEventMouseEnter, {400, 30});
    fade->DispatchEvent(enter);
    // The layout the selection asked for, and the fade's first paint.
    UpdateWindow(window.Handle());
    // Two slide ticks and sixteen fade ticks fix the frame: the asserts below pin what those
    // counts give, so changing either count changes every expected number.
    control_test::SendTimer(banner, CBannerLayoutUI::kSelectionSlideId, 2);
    control_test::SendTimer(fade, CFadeButtonUI::kFadeInId, 16);
    InvalidateRect(window.Handle(), nullptr, FALSE);
    UpdateWindow(window.Handle());

    // Each page is as wide as the banner, 336 pixels, so with the old page shifted to -134 the new
    // one starts at -134 + 336 = 202.
    ASSERT_EQ(-134, banner->GetItemAt(0)->GetPos().left);
    ASSERT_EQ(202, banner->GetItemAt(1)->GetPos().left);
    ASSERT_EQ(127, fade->GetFadeValue());
    const RECT button = fade->GetPos();
    WindowPixels pixels(window.Handle());
    // x = 5 lies inside the old page's span of -134..202, x = 330 inside the new page from 202 on,
    // and x = 400 lies past the banner's 336-pixel width.
    EXPECT_EQ(0xE0A030u, pixels.At(5, 180)) << "the old page's right part";
    EXPECT_EQ(0x30A060u, pixels.At(330, 180)) << "the new page coming in";
    EXPECT_EQ(0xFFFFFFu, pixels.At(400, 180)) << "beside the banner";
    const DWORD mid = pixels.At((button.left + button.right) / 2, button.bottom - 3);
    // Dark red at 128 of 255 over white, then blue at 127 over it.
    auto crossFade = [](int from, int to) {
        // Worked for red, from 0xC0 = 192 to 0x20 = 32: first = 96.38 + 127 = 223.38, then 15.94 +
        // 112.13 gives 128, checked within 8.
        const double first = from * 128 / 255.0 + 255 * 127 / 255.0;
        return static_cast<int>(to * 127 / 255.0 + first * 128 / 255.0);
    };
    EXPECT_NEAR(crossFade(0xC0, 0x20), static_cast<int>((mid >> 16) & 0xFF), 8) << std::hex << mid;
    EXPECT_NEAR(crossFade(0x20, 0xE0), static_cast<int>(mid & 0xFF), 8) << std::hex << mid;
    EXPECT_FALSE(screenshot::SaveWindow(window.Handle(), "banner-mid-slide-and-fading-button").empty());
}
