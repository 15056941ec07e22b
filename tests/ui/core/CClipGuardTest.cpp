/*
 * Checks CClipGuard's static helpers on a 40x40 canvas by painting red everywhere and reading
 * which pixels changed. ClipToRect and ClipToRoundRect narrow the clip and record the old one in a
 * guard. RestoreOldClip and ReapplyClip then switch between the old clip and the narrowed one, and
 * the end of the guard's scope gives the old clip back. The tests show that an elliptic clip comes
 * back only as its bounding rectangle.
 */
#include "CClipGuard.h"

#include <gtest/gtest.h>

#include "ImageTestSupport.h"

using image_test::Canvas;
using image_test::kWhite;
using SkinUI::CClipGuard;

namespace {

// Fills the whole 40x40 area, so the DC's clip alone decides which pixels change.
void Paint(HDC dc) {
    RECT all = {0, 0, 40, 40};
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, brush);
    DeleteObject(brush);
}

} // namespace

TEST(CClipGuard, NarrowsTheClipAndGivesBackTheBoundingRectangle) {
    Canvas canvas(40, 40, kWhite);
    HRGN ellipse = CreateEllipticRgn(0, 0, 40, 40);
    RECT bounds{};
    GetRgnBox(ellipse, &bounds);
    // The DC keeps its own copy of the region, so deleting the handle next leaves the clip in
    // place.
    SelectClipRgn(canvas.Dc(), ellipse);
    DeleteObject(ellipse);
    {
        CClipGuard guard;
        CClipGuard::ClipToRect(canvas.Dc(), {10, 10, 30, 30}, guard);
        Paint(canvas.Dc());
        // The rectangle's right and bottom edges are exclusive: 29 is painted and 30 is not.
        // (9,20) stays white although it lies inside the ellipse.
        EXPECT_NE(kWhite, canvas.At(10, 10));
        EXPECT_NE(kWhite, canvas.At(29, 29));
        EXPECT_EQ(kWhite, canvas.At(9, 20));
        EXPECT_EQ(kWhite, canvas.At(30, 20));

        CClipGuard::RestoreOldClip(canvas.Dc(), guard);
        canvas.Fill(kWhite);
        Paint(canvas.Dc());
        // With the old clip back, (5,20) lies inside the ellipse and is painted.
        EXPECT_NE(kWhite, canvas.At(5, 20));
        CClipGuard::ReapplyClip(canvas.Dc(), guard);
        canvas.Fill(kWhite);
        Paint(canvas.Dc());
        // Once the clip is reapplied, the narrowed rectangle shuts out (5,20) again.
        EXPECT_EQ(kWhite, canvas.At(5, 20));
    }
    // The ellipse comes back as its bounding rectangle: its corner is
    // paintable now.
    RECT box{};
    GetClipBox(canvas.Dc(), &box);
    EXPECT_TRUE(EqualRect(&bounds, &box));
    canvas.Fill(kWhite);
    Paint(canvas.Dc());
    // (1,1) lies outside the ellipse but inside its bounding box.
    EXPECT_NE(kWhite, canvas.At(1, 1));
}

TEST(CClipGuard, RoundRectClipCutsTheCorners) {
    Canvas canvas(40, 40, kWhite);
    {
        CClipGuard guard;
        CClipGuard::ClipToRoundRect(canvas.Dc(), {0, 0, 40, 40}, 20, 20, guard);
        Paint(canvas.Dc());
        // A corner radius of 20 on a 40-pixel square leaves the two far corners white, while the
        // middle of the top edge, (20,0), is painted.
        EXPECT_EQ(kWhite, canvas.At(0, 0));
        EXPECT_EQ(kWhite, canvas.At(39, 39));
        EXPECT_NE(kWhite, canvas.At(20, 20));
        EXPECT_NE(kWhite, canvas.At(20, 0));
    }
    canvas.Fill(kWhite);
    Paint(canvas.Dc());
    // The end of the guard's scope removes the rounded clip, so the corner paints again.
    EXPECT_NE(kWhite, canvas.At(0, 0));
}
