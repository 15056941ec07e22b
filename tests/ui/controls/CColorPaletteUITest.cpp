/*
 * Tests the colour palette control: its class and interface names, its height attributes, and how
 * clicks and drags in its field and bar pick hue, lightness and saturation. The Palette fixture
 * attaches a 360x240 palette under a container root, so the field's x maps to hue in degrees and
 * its y to lightness, and the bar's x maps to saturation. Colours are announced by a colorchanged
 * notification only on button-up, with the colour in wParam.
 */
#include "CColorPaletteUI.h"

#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::Dib;
using control_test::MakeEvent;
using control_test::Notification;
using control_test::TestWindow;
using SkinUI::CColorPaletteUI;

namespace {

// A palette 360 wide over a 200-row field and a 10-row bar below it, so
// one pixel is one degree of hue and one step of lightness.
struct Palette {
    Palette() {
        auto* root = new SkinUI::CContainerUI;
        window.Manager().AttachRoot(root);
        palette = new CColorPaletteUI;
        palette->SetName(L"colour");
        root->Add(palette);
        palette->SetPos(RECT{0, 0, 360, 240});
    }
    void Send(int type, POINT at) {
        SkinUI::TUIEvent event = MakeEvent(type, at);
        palette->DispatchEvent(event);
    }
    // Only colorchanged notifications, so anything else the palette sends is ignored.
    std::vector<Notification> Changes() {
        return control_test::OfType(window.Notifications().received, L"colorchanged");
    }
    // A 400x300 window, larger than the palette's 360x240 position.
    TestWindow window{400, 300};
    CColorPaletteUI* palette = nullptr;
};

} // namespace

TEST(CColorPaletteUITest, NamesAndAttributes) {
    CColorPaletteUI palette;
    EXPECT_EQ(std::wstring(L"ColorPaletteUI"), palette.GetClass());
    EXPECT_EQ(&palette, palette.GetInterface(L"ColorPalette"));
    EXPECT_EQ(nullptr, palette.GetInterface(L"colorpalette"));
    struct Row {
        const wchar_t* name;
        const wchar_t* value;
        // Expected field and bar heights after that single attribute.
        int palette, bar;
    };
    // barheight 300 is clamped to 150, and the upper-case name is ignored, leaving the default 10.
    const Row rows[] = {
        {L"palletheight", L"120", 120, 10},
        {L"barheight", L"40", 200, 40},
        {L"barheight", L"300", 200, 150},
        {L"BARHEIGHT", L"40", 200, 10},
    };
    for (const Row& row : rows) {
        CColorPaletteUI fresh;
        fresh.SetAttribute(row.name, row.value);
        EXPECT_EQ(row.palette, fresh.GetPaletteHeight()) << row.name << "=" << row.value;
        EXPECT_EQ(row.bar, fresh.GetBarHeight()) << row.name << "=" << row.value;
    }
}

// Starts at cyan; a click in the field announces the colour under it when
// the button comes up.
TEST(CColorPaletteUITest, ClicksAnnounceTheColourUnderThem) {
    Palette p;
    ASSERT_NE(nullptr, p.window.Handle());
    // Cyan with full alpha before any input.
    EXPECT_EQ(0xFF00FFFFu, p.palette->GetColor());
    struct Row {
        POINT at;
        DWORD colour;
    };
    // Lightness is picked as 200 minus y out of 200: y 100 gives one half and pure hues, y 0 gives
    // white, and x 60, y 150 gives hue 60 at lightness 50 of 200, i.e. red and green at 0x7F.
    const Row rows[] = {
        {{0, 100}, 0xFFFF0000}, {{120, 100}, 0xFF00FF00}, {{240, 100}, 0xFF0000FF},
        {{180, 0}, 0xFFFFFFFF}, {{60, 150}, 0xFF7F7F00},
    };
    for (const Row& row : rows) {
        p.window.Notifications().received.clear();
        p.Send(SkinUI::kEventButtonDown, row.at);
        // Pressing alone announces nothing.
        EXPECT_TRUE(p.Changes().empty());
        p.Send(SkinUI::kEventButtonUp, row.at);
        EXPECT_EQ((std::vector<Notification>{{L"colorchanged", L"colour", row.colour, 0}}), p.Changes())
            << row.at.x << "," << row.at.y << ": " << control_test::Describe(p.Changes());
    }
}

TEST(CColorPaletteUITest, DragsStopAtTheFieldAndClampTheBar) {
    Palette p;
    ASSERT_NE(nullptr, p.window.Handle());
    p.Send(SkinUI::kEventButtonDown, {120, 100});
    p.Send(SkinUI::kEventMouseMove, {130, 100});
    EXPECT_EQ(130, p.palette->GetHue());
    // Both moves leave the field, one to the right and one below.
    p.Send(SkinUI::kEventMouseMove, {500, 100});
    p.Send(SkinUI::kEventMouseMove, {130, 400});
    EXPECT_EQ(130, p.palette->GetHue()) << "outside the field the last colour stays";
    EXPECT_EQ(100, p.palette->GetLightness());
    // Releasing outside still announces the last colour picked inside: hue 130 at full saturation
    // and lightness one half.
    p.Send(SkinUI::kEventButtonUp, {500, 100});
    ASSERT_EQ(1u, p.Changes().size());
    EXPECT_EQ(static_cast<WPARAM>(0xFF000000 | CColorPaletteUI::HslToRgb(130 / 360.0, 1, 0.5)),
              p.Changes()[0].wParam);

    // y 235 lies in the bar; x 90 of 360 gives saturation 90 * 200 / 360 = 50.
    p.Send(SkinUI::kEventButtonDown, {90, 235});
    EXPECT_EQ(50, p.palette->GetSaturation());
    // Bar drags clamp rather than stop: left of 0 gives 0, and far right gives 200 even with y
    // back above the bar.
    p.Send(SkinUI::kEventMouseMove, {-40, 235});
    EXPECT_EQ(0, p.palette->GetSaturation());
    p.Send(SkinUI::kEventMouseMove, {900, 100});
    EXPECT_EQ(200, p.palette->GetSaturation());
    p.Send(SkinUI::kEventButtonUp, {900, 100});
    p.Send(SkinUI::kEventMouseMove, {10, 235});
    EXPECT_EQ(200, p.palette->GetSaturation()) << "no drag once the button is up";
}

// Black is drawn as red 1 in the field and the bar, while the announced
// colour for lightness 0 is black.
TEST(CColorPaletteUITest, BlackIsDrawnAsRedOneButAnnouncedAsBlack) {
    Palette p;
    ASSERT_NE(nullptr, p.window.Handle());
    Dib dib(360, 240);
    p.palette->Paint(dib.Dc(), RECT{0, 0, 360, 240}, nullptr);
    EXPECT_EQ(0x010000u, dib.Pixel(100, 199) & 0xFFFFFF) << "the field's lowest row";
    // Row y of the field shows lightness (199 - y) / 200.
    EXPECT_EQ(0x00FFFFu, dib.Pixel(180, 99) & 0xFFFFFF) << "cyan at hue 180, lightness one half";
    // Saturation 0 at the bar's left end gives grey at the current lightness of one half.
    EXPECT_EQ(0x7F7F7Fu, dib.Pixel(0, 235) & 0xFFFFFF) << "the bar's grey end";
    // Press on the last field row, then drag one row lower to reach lightness 0.
    p.Send(SkinUI::kEventButtonDown, {100, 200 - 1});
    p.Send(SkinUI::kEventMouseMove, {100, 200});
    EXPECT_EQ(0, p.palette->GetLightness());
    Dib dark(360, 240);
    p.palette->Paint(dark.Dc(), RECT{0, 0, 360, 240}, nullptr);
    EXPECT_EQ(0x010000u, dark.Pixel(180, 235) & 0xFFFFFF) << "a bar at lightness 0";
    p.Send(SkinUI::kEventButtonUp, {100, 200});
    ASSERT_EQ(1u, p.Changes().size());
    EXPECT_EQ(0xFF000000u, p.Changes()[0].wParam);
}
