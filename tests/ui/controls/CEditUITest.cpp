/*
 * Tests CEditUI without a native edit window: defaults, case rules of its attributes, measured
 * height and painted output. The Paint helper renders a control into a fresh white DIB of a given
 * size and returns every pixel's RGB, so two renders can be compared whole or their exact colours
 * counted with Count. Cases that depend on fonts make the edit part of a TestWindow whose manager
 * provides them.
 */
#include "CEditUI.h"

#include "CContainerUI.h"
#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using control_test::Dib;
using control_test::TestWindow;
using SkinUI::CEditUI;
using SkinUI::CLabelUI;

namespace {

struct Pixels {
    std::vector<DWORD> values;
    bool operator==(const Pixels& other) const { return values == other.values; }
};

// The control's position is set to the whole DIB before painting; pixels are gathered row by row
// with alpha masked off.
Pixels Paint(SkinUI::CControlUI& control, int width, int height) {
    Dib dib(width, height, 0xFFFFFFFF);
    control.SetPos(RECT{0, 0, width, height});
    control.Paint(dib.Dc(), RECT{0, 0, width, height}, nullptr);
    Pixels pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.values.push_back(dib.Pixel(x, y) & 0xFFFFFF);
    return pixels;
}

// Only exact RGB matches count, so blended glyph edges are left out.
int Count(const Pixels& pixels, DWORD rgb) {
    int n = 0;
    for (DWORD value : pixels.values)
        n += value == rgb ? 1 : 0;
    return n;
}

} // namespace

TEST(CEditUITest, FreshEdit) {
    CEditUI edit;
    EXPECT_EQ(std::wstring(L"EditUI"), edit.GetClass());
    EXPECT_EQ(&edit, edit.GetInterface(L"EDIT"));
    EXPECT_EQ(&edit, edit.GetInterface(L"Label"));
    EXPECT_EQ(255u, edit.GetMaxChar());
    EXPECT_EQ(L'*', edit.GetPasswordChar());
    EXPECT_EQ(0xFFBAC0C5u, edit.GetTipValueColor());
    EXPECT_EQ(0xFFFFFFFFu, edit.GetNativeBkColor());
    EXPECT_EQ(0xFFFFFFFFu, edit.GetBkColor());
    // Default text padding is 4,3,4,3; these numbers come back in the height and password cases.
    RECT padding = edit.GetTextPadding();
    EXPECT_EQ(4, padding.left);
    EXPECT_EQ(3, padding.top);
    EXPECT_EQ(4, padding.right);
    EXPECT_EQ(3, padding.bottom);
    EXPECT_EQ(nullptr, edit.GetNativeWindow());
}

TEST(CEditUITest, AttributeValueCase) {
    struct Row {
        const char* label;
        const wchar_t* name;
        const wchar_t* value;
        bool (*check)(const CEditUI&);
    };
    // Case rules differ: autoselall takes only lower-case "true", password and readonly take any
    // case, and the mixed-case name ReadOnly still matches.
    const Row rows[] = {
        {"autoselall TRUE stays off", L"autoselall", L"TRUE",
         [](const CEditUI& e) { return !e.IsAutoSelAll(); }},
        {"autoselall true", L"autoselall", L"true", [](const CEditUI& e) { return e.IsAutoSelAll(); }},
        {"password TRUE", L"password", L"TRUE", [](const CEditUI& e) { return e.IsPasswordMode(); }},
        {"readonly True", L"ReadOnly", L"True", [](const CEditUI& e) { return e.IsReadOnly(); }},
        {"numberonly", L"numberonly", L"true",
         [](const CEditUI& e) { return e.GetWindowStyles() == static_cast<DWORD>(ES_NUMBER); }},
        {"passwordchar takes the first character", L"passwordchar", L"#x",
         [](const CEditUI& e) { return e.GetPasswordChar() == L'#'; }},
        {"maxchar", L"maxchar", L"16", [](const CEditUI& e) { return e.GetMaxChar() == 16u; }},
        {"tip colour", L"tipvaluecolor", L"#FF112233",
         [](const CEditUI& e) { return e.GetTipValueColor() == 0xFF112233u; }},
        {"native background", L"nativebkcolor", L"#80FFFFFF",
         [](const CEditUI& e) { return e.GetNativeBkColor() == 0x80FFFFFFu; }},
    };
    for (const Row& row : rows) {
        CEditUI edit;
        edit.SetAttribute(row.name, row.value);
        EXPECT_TRUE(row.check(edit)) << row.label;
    }
    CEditUI edit;
    // numberonly adds ES_NUMBER to the window styles, and "false" removes it again, back to 0.
    edit.SetAttribute(L"numberonly", L"true");
    edit.SetAttribute(L"numberonly", L"false");
    EXPECT_EQ(0u, edit.GetWindowStyles());
}

TEST(CEditUITest, HeightFollowsTheFont) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CEditUI* edit = new CEditUI;
    window.Manager().AttachRoot(edit);
    edit->SetAttribute(L"width", L"120");
    // The fixed width 120 comes back; with no fixed height the height is the font's tmHeight plus
    // 6, the default top and bottom padding of 3 each.
    SIZE size = edit->MeasureSize(SIZE{400, 300});
    EXPECT_EQ(120, size.cx);
    EXPECT_EQ(window.Manager().GetFontInfo(-1)->metrics.tmHeight + 6, size.cy);
    // A fixed height replaces the font-based value.
    edit->SetAttribute(L"height", L"30");
    EXPECT_EQ(30, edit->MeasureSize(SIZE{400, 300}).cy);
}

// The tip shows in its colour while the text is empty or equal to it.
TEST(CEditUITest, TipTextInTheTipColour) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    // Font 1 is a large Arial so the glyphs cover many pixels; more than 20 in one exact colour
    // shows text was drawn in it.
    window.Manager().AddFont(1, L"Arial", 28, true, false, false);
    CEditUI* edit = new CEditUI;
    window.Manager().AttachRoot(edit);
    edit->SetAttribute(L"font", L"1");
    edit->SetAttribute(L"textcolor", L"#FF000000");
    edit->SetAttribute(L"tipvalue", L"WWW");
    // 0xBAC0C5 is the default tip colour 0xFFBAC0C5 without its alpha.
    EXPECT_GT(Count(Paint(*edit, 120, 40), 0xBAC0C5), 20) << "empty: the tip in the default tip colour";
    edit->SetText(L"WWW");
    EXPECT_GT(Count(Paint(*edit, 120, 40), 0xBAC0C5), 20) << "a text equal to the tip";
    edit->SetAttribute(L"tipvaluecolor", L"#FFFF0000");
    edit->SetText(L"");
    EXPECT_GT(Count(Paint(*edit, 120, 40), 0xFF0000), 20);
    // A different text turns the tip off: no tip-coloured pixels remain and the black text colour
    // shows.
    edit->SetText(L"MMM");
    Pixels typed = Paint(*edit, 120, 40);
    EXPECT_EQ(0, Count(typed, 0xFF0000));
    EXPECT_GT(Count(typed, 0x000000), 20) << "a real text in the text colour";
}

// A password edit paints one password character per character, exactly as
// a label with that many password characters.
TEST(CEditUITest, PasswordPaintsMaskCharacters) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    window.Manager().AddFont(1, L"Arial", 28, true, false, false);
    // Edit and label share one root container so both reach the window's font 1.
    auto* root = new SkinUI::CContainerUI;
    window.Manager().AttachRoot(root);
    CEditUI* edit = new CEditUI;
    root->Add(edit);
    edit->SetAttribute(L"font", L"1");
    edit->SetAttribute(L"bkcolor", L"#00000000");
    edit->SetAttribute(L"password", L"true");
    edit->SetAttribute(L"passwordchar", L"#");
    edit->SetText(L"secret");
    CLabelUI* label = new CLabelUI;
    root->Add(label);
    label->SetAttribute(L"font", L"1");
    // The label gets the edit's default padding and six '#' for the six characters of "secret", so
    // the two renders should match pixel for pixel.
    label->SetTextPadding(RECT{4, 3, 4, 3});
    label->SetText(L"######");
    Pixels masked = Paint(*edit, 200, 40);
    EXPECT_TRUE(masked == Paint(*label, 200, 40));
    // With password off the edit paints "secret" itself, which must differ from the masked render.
    edit->SetAttribute(L"password", L"false");
    EXPECT_FALSE(masked == Paint(*edit, 200, 40)) << "the plain text differs from the mask";
}
