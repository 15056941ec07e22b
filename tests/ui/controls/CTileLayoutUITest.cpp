/*
 * Checks how the tile layout divides its width into columns, either from an item size or from a
 * column count, and places children cell by cell and row by row.
 */
#include "CTileLayoutUI.h"

#include <gtest/gtest.h>

using SkinUI::CControlUI;
using SkinUI::CTileLayoutUI;

TEST(CTileLayoutUITest, ColumnsFromTheItemWidth) {
    CTileLayoutUI tiles;
    tiles.SetAttribute(L"itemsize", L"100,40");
    for (int i = 0; i < 4; ++i)
        tiles.Add(new CControlUI);
    // Trace: 350 / 100 gives 3 columns, each 350 / 3 = 116 wide, so the children start at 0, 116
    // and 232 and the fourth wraps.
    tiles.SetPos(RECT{0, 0, 350, 300});
    EXPECT_EQ(3, tiles.GetColumns());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        RECT pos = tiles.GetItemAt(i)->GetPos();
        EXPECT_EQ(116 * i, pos.left);
        EXPECT_EQ(116, pos.right - pos.left);
    }
    EXPECT_EQ(0, tiles.GetItemAt(3)->GetPos().left) << "the fourth child starts the next row";
}

TEST(CTileLayoutUITest, SmallChildrenAreCentredInTheirCells) {
    CTileLayoutUI tiles;
    tiles.SetAttribute(L"columns", L"2");
    tiles.SetAttribute(L"columns", L"0");
    EXPECT_EQ(2, tiles.GetColumns()) << "below 1 is ignored";
    CControlUI* tall = new CControlUI;
    tall->SetFixedHeight(60);
    CControlUI* small = new CControlUI;
    small->SetFixedWidth(20);
    small->SetFixedHeight(20);
    CControlUI* next = new CControlUI;
    next->SetFixedHeight(10);
    tiles.Add(tall);
    tiles.Add(small);
    tiles.Add(next);
    tiles.SetAttribute(L"childpadding", L"10");
    // Trace: two 100-pixel columns with padding 10 give cells 0..95 and 105..200. The 20-pixel
    // child centres at 105 + (95 - 20) / 2 = 142, and at (60 - 20) / 2 = 20 within the 60-pixel
    // row. The next row begins at 60 + 10 = 70.
    tiles.SetPos(RECT{0, 0, 200, 200});

    // The second cell runs from 100 plus half the padding to 200; the row is
    // as tall as its tallest child.
    RECT pos = small->GetPos();
    EXPECT_EQ(142, pos.left);
    EXPECT_EQ(20, pos.top);
    EXPECT_EQ(20, pos.right - pos.left);
    EXPECT_EQ(95, tall->GetPos().right) << "the first cell loses half the padding on its inner side";
    EXPECT_EQ(70, next->GetPos().top) << "the second row starts below the tallest of the first plus the padding";
}
