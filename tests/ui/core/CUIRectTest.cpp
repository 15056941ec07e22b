/*
 * Tests CUIRect sizes, moves and joins, and that CUIRect and CUIPoint have the layout of RECT and
 * POINT so Win32 calls accept them directly.
 */
#include "CUIRect.h"

#include <gtest/gtest.h>

using SkinUI::CUIPoint;
using SkinUI::CUIRect;

namespace {

void ExpectRect(const RECT& actual, int left, int top, int right, int bottom) {
    EXPECT_EQ(left, actual.left);
    EXPECT_EQ(top, actual.top);
    EXPECT_EQ(right, actual.right);
    EXPECT_EQ(bottom, actual.bottom);
}

} // namespace

TEST(CUIRectTest, ChangesAndSizes) {
    CUIRect rect(10, 20, 110, 70);
    EXPECT_EQ(100, rect.GetWidth());
    EXPECT_EQ(50, rect.GetHeight());

    // Each side moves inward by the amounts: left 10+5=15, right 110-5=105; negative amounts move
    // them back out.
    rect.Deflate(5, 10);
    ExpectRect(rect, 15, 30, 105, 60);
    rect.Deflate(-5, -10);
    ExpectRect(rect, 10, 20, 110, 70);
    rect.Offset(-20, 5);
    ExpectRect(rect, -10, 25, 90, 75);
    rect.MoveToOrigin();
    ExpectRect(rect, 0, 0, 100, 50);

    // Empty rectangles join like any other: the origin of an empty one still counts.
    rect.Join(CUIRect());
    // The empty rectangle's origin 0,0 already lies inside, so nothing changes; the next join
    // extends only left and bottom.
    ExpectRect(rect, 0, 0, 100, 50);
    rect.Join(RECT{-5, 10, 20, 80});
    ExpectRect(rect, -5, 0, 100, 80);

    ExpectRect(CUIRect(), 0, 0, 0, 0);
    ExpectRect(CUIRect(RECT{1, 2, 3, 4}), 1, 2, 3, 4);
}

TEST(CUIRectTest, PassesAsAPlatformRect) {
    static_assert(sizeof(CUIRect) == sizeof(RECT), "CUIRect must keep RECT's layout");
    static_assert(sizeof(CUIPoint) == sizeof(POINT), "CUIPoint must keep POINT's layout");
    CUIRect a(0, 0, 10, 10);
    CUIRect b(5, 5, 20, 20);
    CUIRect both;
    // IntersectRect and PtInRect take CUIRect and CUIPoint where RECT and POINT are expected,
    // relying on the size checks above.
    ASSERT_TRUE(::IntersectRect(&both, &a, &b));
    ExpectRect(both, 5, 5, 10, 10);

    CUIPoint origin;
    EXPECT_EQ(0, origin.x);
    EXPECT_EQ(0, origin.y);
    EXPECT_TRUE(::PtInRect(&a, CUIPoint(3, 4)));
}
