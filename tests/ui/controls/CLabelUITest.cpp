/*
 * Exercises the plain label: how its measured size follows the font, the padding and a fixed or
 * automatic width and height, and how alignment attributes set its text style bits. It also checks
 * the interfaces and colours of a fresh label and the colour its text is drawn in. Size tests
 * attach labels to a test window so the default font's metrics are known, and render tests count
 * pixels of the expected colour in a bitmap.
 */
#include "CLabelUI.h"

#include "CPaintManagerUI.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using control_test::CountRgb;
using control_test::Dib;
using control_test::TestWindow;
using control_test::TextExtent;
using SkinUI::CLabelUI;

namespace {

// Height of the manager's default font, index -1, from its text metrics.
int FontHeight(SkinUI::CPaintManagerUI& manager) {
    return manager.GetFontInfo(-1)->metrics.tmHeight;
}

} // namespace

TEST(CLabelUITest, MeasuresSingleLineTextAsItsFontAndPaddingSay) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto& manager = window.Manager();
    // The rows expect a single line to measure the font height plus 8 when no vertical padding is
    // given.
    const int lineHeight = FontHeight(manager) + 8;
    const int textWidth = TextExtent(manager, -1, L"Start the game").cx;
    ASSERT_GT(textWidth, 0);
    struct Row {
        const char* label;
        // Up to three name and value pairs; unused entries stay null and are skipped.
        const wchar_t* attributes[3][2];
        SIZE expected;
    };
    // Measured against 400 by 300, a fixed width is kept, and top and bottom padding add to the
    // height (5 + 7 = 12). With autocalcwidth the width is the text's extent plus the left
    // padding, and with neither a width nor auto width it is 0, left to the layout.
    const Row rows[] = {
        {"width only: the font height plus 8", {{L"width", L"100"}}, {100, lineHeight}},
        {"width and vertical padding",
         {{L"width", L"100"}, {L"textpadding", L"0,5,0,7"}},
         {100, lineHeight + 12}},
        {"nothing fixed, no auto width: stretches", {{L"text", L"x"}}, {0, lineHeight}},
        {"auto width with left padding",
         {{L"autocalcwidth", L"true"}, {L"textpadding", L"20,0,0,0"}},
         {textWidth + 20, lineHeight}},
        {"both fixed", {{L"width", L"30"}, {L"height", L"40"}}, {30, 40}},
    };
    for (const Row& row : rows) {
        // A new label per row is attached as the root before any attribute is set.
        CLabelUI* label = new CLabelUI;
        manager.AttachRoot(label);
        label->SetText(L"Start the game");
        for (const auto& attribute : row.attributes) {
            if (attribute[0] != nullptr)
                label->SetAttribute(attribute[0], attribute[1]);
        }
        SIZE size = label->MeasureSize(SIZE{400, 300});
        EXPECT_EQ(row.expected.cx, size.cx) << row.label;
        EXPECT_EQ(row.expected.cy, size.cy) << row.label;
    }
}

TEST(CLabelUITest, AutoWidthFollowsANewText) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CLabelUI* label = new CLabelUI;
    window.Manager().AttachRoot(label);
    label->SetAttribute(L"autocalcwidth", L"true");
    label->SetText(L"ab");
    EXPECT_EQ(TextExtent(window.Manager(), -1, L"ab").cx, label->MeasureSize(SIZE{400, 300}).cx);
    label->SetText(L"a much longer text");
    EXPECT_EQ(TextExtent(window.Manager(), -1, L"a much longer text").cx,
              label->MeasureSize(SIZE{400, 300}).cx)
        << "the same available size measures again after a text change";
}

TEST(CLabelUITest, AutoHeightMeasuresWrappedText) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    CLabelUI* label = new CLabelUI;
    window.Manager().AttachRoot(label);
    label->SetAttribute(L"width", L"60");
    label->SetAttribute(L"multiline", L"true");
    label->SetAttribute(L"autocalcheight", L"true");
    label->SetText(L"one two three four five six seven");
    // At 60 pixels the seven words wrap, so the height covers at least two lines.
    SIZE size = label->MeasureSize(SIZE{400, 300});
    EXPECT_EQ(60, size.cx);
    EXPECT_GE(size.cy, 2 * FontHeight(window.Manager())) << "the text needs several lines at 60 pixels";
}

// Keyword rules of the alignment attributes, applied in sequence to a fresh
// label (style 0x24: vertical centre, single line).
TEST(CLabelUITest, AlignmentKeywordsAndTheirCase) {
    struct Row {
        const char* label;
        const wchar_t* attributes[3][2];
        UINT expected;
    };
    // Align keywords are case-sensitive, yet wordbreak takes TRUE while multiline treats True as
    // false and so keeps single-line set.
    const Row rows[] = {
        {"right then left", {{L"align", L"right"}, {L"align", L"left"}}, DT_VCENTER | DT_SINGLELINE},
        {"Center with a capital is no keyword", {{L"align", L"Center"}}, DT_VCENTER | DT_SINGLELINE},
        {"center", {{L"align", L"center"}}, DT_CENTER | DT_VCENTER | DT_SINGLELINE},
        {"center then right",
         {{L"align", L"center"}, {L"align", L"right"}},
         DT_RIGHT | DT_VCENTER | DT_SINGLELINE},
        {"bottom turns a word-breaking label single-line (edit control stays)",
         {{L"wordbreak", L"true"}, {L"valign", L"bottom"}},
         DT_BOTTOM | DT_SINGLELINE | DT_EDITCONTROL},
        {"valign center holds none of the words", {{L"valign", L"center"}}, DT_VCENTER | DT_SINGLELINE},
        {"align bottom changes nothing", {{L"align", L"bottom"}}, DT_VCENTER | DT_SINGLELINE},
        {"valign top", {{L"valign", L"top"}}, DT_SINGLELINE},
        {"wordbreak true", {{L"wordbreak", L"TRUE"}}, DT_VCENTER | DT_WORDBREAK | DT_EDITCONTROL},
        {"multiline True with a capital sets single line",
         {{L"wordbreak", L"true"}, {L"multiline", L"True"}},
         DT_VCENTER | DT_WORDBREAK | DT_EDITCONTROL | DT_SINGLELINE},
        {"multiline true", {{L"multiline", L"true"}}, DT_VCENTER | DT_WORDBREAK},
        {"endellipsis and noprefix",
         {{L"endellipsis", L"true"}, {L"noprefix", L"true"}},
         DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX},
    };
    // A fresh label per row starts from the default style, and its attributes apply in order.
    for (const Row& row : rows) {
        CLabelUI label;
        for (const auto& attribute : row.attributes) {
            if (attribute[0] != nullptr)
                label.SetAttribute(attribute[0], attribute[1]);
        }
        EXPECT_EQ(row.expected, label.GetTextStyle()) << row.label;
    }
}

TEST(CLabelUITest, FreshLabelAndItsInterfaces) {
    CLabelUI label;
    EXPECT_EQ(std::wstring(L"LabelUI"), label.GetClass());
    // Unlike the other controls' names, "LABEL" in capitals still matches here.
    EXPECT_EQ(&label, label.GetInterface(L"LABEL"));
    EXPECT_EQ(&label, label.GetInterface(L"Control"));
    EXPECT_EQ(-1, label.GetFont());
    // An enabled label reports only the set-cursor flag, and disabling clears it.
    EXPECT_EQ(SkinUI::CControlUI::kFlagSetCursor, label.GetControlFlags());
    label.SetEnabled(false);
    EXPECT_EQ(0u, label.GetControlFlags());
    label.SetAttribute(L"textcolor", L"#FF102030");
    label.SetAttribute(L"disabledtextcolor", L"FF405060");
    EXPECT_EQ(0xFF102030u, label.GetTextColor());
    EXPECT_EQ(0xFF405060u, label.GetDisabledTextColor());
    // A leading blank makes the value unreadable, so the previous colour stays.
    label.SetAttribute(L"textcolor", L" #FF000001");
    EXPECT_EQ(0xFF102030u, label.GetTextColor()) << "no blanks are skipped before a label colour";
}

// Render tests: big text, and the pixels of the expected colour counted.
TEST(CLabelUITest, DrawsInTheDefaultColourAndKeepsIt) {
    TestWindow window;
    ASSERT_NE(nullptr, window.Handle());
    auto& manager = window.Manager();
    manager.AddFont(1, L"Arial", 28, true, false, false);
    // ARGB 0xFF0000FF paints as pure blue, 0x0000FF, in the bitmap.
    manager.SetDefaultFontColor(0xFF0000FF);
    CLabelUI* label = new CLabelUI;
    manager.AttachRoot(label);
    label->SetAttribute(L"font", L"1");
    label->SetText(L"WWW");
    label->SetPos(RECT{0, 0, 120, 40});
    Dib dib(120, 40);
    label->Paint(dib.Dc(), RECT{0, 0, 120, 40}, nullptr);
    EXPECT_GT(CountRgb(dib, RECT{0, 0, 120, 40}, 0x0000FF), 20) << "drawn in the window's default colour";
    // Painting also fixes the label's text colour to that default.
    EXPECT_EQ(0xFF0000FFu, label->GetTextColor());

    // A later change to the window's default doesn't reach a label that has already taken the
    // first one.
    manager.SetDefaultFontColor(0xFFFF0000);
    Dib second(120, 40);
    label->Paint(second.Dc(), RECT{0, 0, 120, 40}, nullptr);
    EXPECT_GT(CountRgb(second, RECT{0, 0, 120, 40}, 0x0000FF), 20) << "the first default stays";
    EXPECT_EQ(0, CountRgb(second, RECT{0, 0, 120, 40}, 0xFF0000));

    // A disabled label switches to its disabled colour even though the normal colour was fixed
    // earlier.
    label->SetEnabled(false);
    label->SetAttribute(L"disabledtextcolor", L"#FF00FF00");
    Dib disabled(120, 40);
    label->Paint(disabled.Dc(), RECT{0, 0, 120, 40}, nullptr);
    EXPECT_GT(CountRgb(disabled, RECT{0, 0, 120, 40}, 0x00FF00), 20)
        << "a disabled label uses its disabled colour";
    EXPECT_EQ(0, CountRgb(disabled, RECT{0, 0, 120, 40}, 0x0000FF));
}
