#include <gtest/gtest.h>

#include "CDpiScaler.h"
#include "CPaintManagerUI.h"
#include "TImageStyle.h"

using SkinUI::CPaintManagerUI;
using SkinUI::TImageStyle;

namespace {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct ParseCase {
    const wchar_t* image;
    const wchar_t* modifier;
    const wchar_t* name;
    RECT dest;
    RECT source;
    RECT corner;
    DWORD mask;
    DWORD fade;
    bool gdiplus;
    bool hole;
};

} // namespace

TEST(TImageStyle, ParsesPairsByTheirQuoteAndSpaceRules) {
    const ParseCase cases[] = {
        // A bare file name is the image name; everything else initial.
        {L"img/logo.png", L"", L"img/logo.png", {}, {}, {}, 0, 255, true, false},
        {L"file='img/btn.png' source='0,0,24,24' corner='2,2,2,2'",
         L"",
         L"img/btn.png",
         {},
         {0, 0, 24, 24},
         {2, 2, 2, 2},
         0,
         255,
         true,
         false},
        // No space after the closing quote: the text ends there.
        {L"file='a.png'dest='0,0,1,1'", L"", L"a.png", {}, {}, {}, 0, 255, true, false},
        // Blanks around the equals sign are skipped.
        {L"file = 'a.png'", L"", L"a.png", {}, {}, {}, 0, 255, true, false},
        // Double quotes are no value: the whole text stays the name.
        {L"file=\"a.png\"", L"", L"file=\"a.png\"", {}, {}, {}, 0, 255, true, false},
        // A value never closed applies nothing of that pair.
        {L"file='a.png' fade='12", L"", L"a.png", {}, {}, {}, 0, 255, true, false},
        {L"file='a.png' mask='#FF00FF'", L"", L"a.png", {}, {}, {}, 0xFF00FF, 255, true, false},
        {L"file='a.png' mask='FF00FF'", L"", L"a.png", {}, {}, {}, 0xFF00FF, 255, true, false},
        {L"file='a.png' hole='TRUE'", L"", L"a.png", {}, {}, {}, 0, 255, true, true},
        {L"file='a.png' hole='yes'", L"", L"a.png", {}, {}, {}, 0, 255, true, false},
        // rotate switches GDI+ on after an earlier gdiplus='false'...
        {L"file='a.png' gdiplus='false' rotate='90'", L"", L"a.png", {}, {}, {}, 0, 255, true, false},
        // ...and a later gdiplus='false' switches it off again.
        {L"file='a.png' rotate='90' gdiplus='false'", L"", L"a.png", {}, {}, {}, 0, 255, false, false},
        // An empty value changes nothing.
        {L"file='a.png' dest=''", L"", L"a.png", {}, {}, {}, 0, 255, true, false},
        // Missing numbers read as 0; the reader stops at the end of the value.
        {L"file='a.png' corner='3,4'", L"", L"a.png", {}, {}, {3, 4, 0, 0}, 0, 255, true, false},
        // Keys are case-sensitive; unknown keys are ignored.
        {L"File='b.png' fade='7'", L"", L"File='b.png' fade='7'", {}, {}, {}, 0, 7, true, false},
        // The modifier's pairs override those of the image text.
        {L"file='a.png' fade='100' source='1,1,2,2'",
         L"fade='50' dest='4,4,28,28'",
         L"a.png",
         {4, 4, 28, 28},
         {1, 1, 2, 2},
         {},
         0,
         50,
         true,
         false},
        {L"file='a.png'", L"file='b.png'", L"b.png", {}, {}, {}, 0, 255, true, false},
    };
    for (const ParseCase& row : cases) {
        SCOPED_TRACE(testing::Message() << "image text: " << row.image << " modifier: " << row.modifier);
        TImageStyle style;
        style.Parse(row.image, row.modifier, nullptr);
        EXPECT_STREQ(row.image, style.drawText.GetData());
        EXPECT_STREQ(row.modifier, style.modifierText.GetData());
        EXPECT_STREQ(row.name, style.imageName.GetData());
        EXPECT_TRUE(SameRect(row.dest, style.dest));
        EXPECT_TRUE(SameRect(row.source, style.source));
        EXPECT_TRUE(SameRect(row.corner, style.corner));
        EXPECT_EQ(row.mask, style.mask);
        EXPECT_EQ(row.fade, style.fade);
        EXPECT_EQ(row.gdiplus, style.gdiplus);
        EXPECT_EQ(row.hole, style.hole);
    }
}

TEST(TImageStyle, ReadsTheRemainingKeys) {
    TImageStyle style;
    style.Parse(L"res='132' restype='PNG' rotate='45' xtiled='true' ytiled='True' hsl='TRUE' size='16,12' "
                L"align='right vcenter' padding='1,2,3,4'",
                nullptr, nullptr);
    EXPECT_STREQ(L"132", style.imageName.GetData());
    EXPECT_STREQ(L"PNG", style.resourceType.GetData());
    EXPECT_EQ(45u, style.rotate);
    EXPECT_TRUE(style.xTiled);
    EXPECT_TRUE(style.yTiled);
    EXPECT_TRUE(style.hsl);
    EXPECT_EQ(16, style.size.cx);
    EXPECT_EQ(12, style.size.cy);
    EXPECT_STREQ(L"right vcenter", style.align.GetData());
    EXPECT_TRUE(SameRect(RECT{1, 2, 3, 4}, style.padding));
}

TEST(TImageStyle, ParsingAgainStartsFromTheInitialValues) {
    TImageStyle style;
    style.Parse(L"file='a.png' fade='10' hole='true' restype='PNG'", nullptr, nullptr);
    style.Parse(L"b.png", nullptr, nullptr);
    EXPECT_STREQ(L"b.png", style.imageName.GetData());
    EXPECT_EQ(255u, style.fade);
    EXPECT_FALSE(style.hole);
    EXPECT_TRUE(style.resourceType.IsEmpty());
}

TEST(TImageStyle, OnlyTheDestinationIsScaledByTheWindowsDpi) {
    CPaintManagerUI manager;
    manager.GetDpiScaler()->SetScale(144); // 150 percent
    TImageStyle style;
    style.Parse(L"file='a.png' dest='2,3,10,20' source='2,3,10,20' corner='2,3,10,20' padding='2,3,10,20'",
                L"", &manager);
    // Origin and extent scale separately: left 3, top 5 (4.5 rounds up),
    // width 8 -> 12, height 17 -> 26 (25.5 rounds up).
    EXPECT_TRUE(SameRect(RECT{3, 5, 15, 31}, style.dest));
    EXPECT_TRUE(SameRect(RECT{2, 3, 10, 20}, style.source));
    EXPECT_TRUE(SameRect(RECT{2, 3, 10, 20}, style.corner));
    EXPECT_TRUE(SameRect(RECT{2, 3, 10, 20}, style.padding));

    TImageStyle unscaled;
    unscaled.Parse(L"file='a.png'", L"dest='4,4,28,28'", nullptr);
    EXPECT_TRUE(SameRect(RECT{4, 4, 28, 28}, unscaled.dest));
}

TEST(TImageStyle, TheWindowCachesOneStylePerPairOfTexts) {
    CPaintManagerUI manager;
    EXPECT_EQ(nullptr, manager.GetDrawInfo(L"", L""));
    EXPECT_EQ(nullptr, manager.GetDrawInfo(nullptr, nullptr));

    TImageStyle* first = manager.GetDrawInfo(L"file='a.png'", L"dest='0,0,5,5'");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, manager.GetDrawInfo(L"file='a.png'", L"dest='0,0,5,5'"));
    EXPECT_TRUE(SameRect(RECT{0, 0, 5, 5}, first->dest));

    TImageStyle* other = manager.GetDrawInfo(L"file='a.png'", L"dest='0,0,6,6'");
    EXPECT_NE(first, other);
    // The key is the two texts joined: a modifier alone is a style too.
    TImageStyle* modifierOnly = manager.GetDrawInfo(L"", L"file='m.png'");
    ASSERT_NE(nullptr, modifierOnly);
    EXPECT_STREQ(L"m.png", modifierOnly->imageName.GetData());

    // Another window parses its own.
    CPaintManagerUI second;
    EXPECT_NE(first, second.GetDrawInfo(L"file='a.png'", L"dest='0,0,5,5'"));
}
