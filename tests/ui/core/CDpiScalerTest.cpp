/*
 * Checks how CDpiScaler turns a DPI into a percent and scales values, rectangles and sizes by that
 * percent. SetScale takes a DPI and returns the percent it keeps, and GetDpi works the DPI back
 * out from that percent. Scale multiplies by the percent and rounds to the nearest integer.
 * Rectangles scale their origin and their extent separately, so adjoining rectangles share a
 * scaled edge.
 */
#include "CDpiScaler.h"

#include <gtest/gtest.h>

using SkinUI::CDpiScaler;
using SkinUI::CUIRect;

TEST(CDpiScalerTest, NewScalerChangesNothing) {
    CDpiScaler scaler;
    // A new scaler stands at 100 percent and 96 DPI, so Scale returns every value unchanged.
    EXPECT_EQ(100, scaler.GetScale());
    EXPECT_EQ(96, scaler.GetDpi());
    for (int value : {0, 1, 15, -7, 1280, 730})
        EXPECT_EQ(value, scaler.Scale(value));
    const RECT design{3, 4, 50, 61};
    RECT rect = scaler.ScaledRect(design);
    EXPECT_TRUE(::EqualRect(&rect, &design));
}

TEST(CDpiScalerTest, ScaleRoundsToNearest) {
    struct Row {
        int dpi;
        int percent;
        int value;
        int scaled;
    };
    // Rounding, traced: 15 at 150 percent is 22.5 and gives 23, while -15 gives -23, so halves
    // round away from zero. 3 at 75 percent is 2.25 and gives 2.
    const Row rows[] = {
        {144, 150, 15, 23}, {144, 150, -15, -23}, {144, 150, 1, 2}, {120, 125, 1, 1},  {120, 125, 3, 4},
        {120, 125, 4, 5},   {120, 125, 2, 3},     {168, 175, 2, 4}, {192, 200, 7, 14}, {96, 100, 1280, 1280},
        {72, 75, 3, 2},     {100, 104, 25, 26},   {144, 150, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "dpi " << row.dpi << ", value " << row.value);
        CDpiScaler scaler;
        // SetScale returns the percent it keeps, which is DPI times 100 over 96: 144 gives 150 and
        // 100 gives 104.
        EXPECT_EQ(row.percent, scaler.SetScale(row.dpi));
        EXPECT_EQ(row.percent, scaler.GetScale());
        EXPECT_EQ(row.scaled, scaler.Scale(row.value));
    }
}

TEST(CDpiScalerTest, DpiComesBackFromThePercent) {
    struct Row {
        int dpi;
        int backDpi;
    };
    // 100 DPI is 104 percent, which is 99.84 DPI again.
    const Row rows[] = {{96, 96}, {120, 120}, {144, 144}, {192, 192}, {100, 100}, {97, 97}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dpi);
        CDpiScaler scaler;
        scaler.SetScale(row.dpi);
        EXPECT_EQ(row.backDpi, scaler.GetDpi());
    }
}

TEST(CDpiScalerTest, RectanglesScaleByOriginAndExtent) {
    CDpiScaler scaler;
    scaler.SetScale(120);

    // Left 1.25 rounds to 1, width 3.75 to 4.
    RECT scaled = scaler.ScaledRect(RECT{1, 1, 4, 4});
    EXPECT_EQ(1, scaled.left);
    EXPECT_EQ(1, scaled.top);
    EXPECT_EQ(5, scaled.right);
    EXPECT_EQ(5, scaled.bottom);

    // Neighbours of width 2 stay equally wide (3 each); scaling the edge 4
    // on its own would give 5 and leave the second only 2 wide.
    RECT first{0, 0, 2, 2};
    RECT second{2, 0, 4, 2};
    scaler.ScaleRect(&first);
    scaler.ScaleRect(&second);
    EXPECT_EQ(3, first.right);
    EXPECT_EQ(3, second.left);
    EXPECT_EQ(6, second.right);

    // CUIRect takes left, top, right and bottom. Width 20 and height 40 scale to 25 and 50, and
    // left 12.5 rounds to 13.
    CUIRect ui(10, 20, 30, 60);
    scaler.ScaleUIRect(&ui);
    EXPECT_EQ(13, ui.left);
    EXPECT_EQ(25, ui.top);
    EXPECT_EQ(25, ui.GetWidth());
    EXPECT_EQ(50, ui.GetHeight());

    // 3.75 rounds to 4 and 8.75 to 9. In place, -3 becomes -3.75 and rounds to -4.
    SIZE size = scaler.ScaledSize(SIZE{3, 7});
    EXPECT_EQ(4, size.cx);
    EXPECT_EQ(9, size.cy);
    SIZE inPlace{-3, 100};
    scaler.ScaleSize(&inPlace);
    EXPECT_EQ(-4, inPlace.cx);
    EXPECT_EQ(125, inPlace.cy);
}
