/*
 * Lays out a container's children one after another along one axis: as a column when vertical is
 * true, as a row otherwise. TAxis lets a single body of code serve both directions. For each call
 * it picks which rectangle edges, size member and child size rules count as along and which as
 * across. LayOutInLine first narrows the rectangle to the content area. It then measures each
 * visible, non-floating child to total the fixed lengths and count the stretching ones. Next it
 * measures again while placing each child with SetPos, and hands the totals to ProcessScrollBar
 * last.
 */
#include "CContainerUI.h"

#include "CDpiScaler.h"
#include "CPaintManagerUI.h"
#include "CScrollBarUI.h"

#include <algorithm>

namespace SkinUI {

namespace {

// One axis of a rectangle, a size or a child's size rules: the main axis is
// the one the children follow each other along, the cross axis the other.
struct TAxis {
    // True selects top, bottom, cy and the height rules; false selects left, right, cx and the
    // width rules.
    bool vertical;

    LONG& Start(RECT& rc) const { return vertical ? rc.top : rc.left; }
    LONG& End(RECT& rc) const { return vertical ? rc.bottom : rc.right; }
    LONG Start(const RECT& rc) const { return vertical ? rc.top : rc.left; }
    LONG End(const RECT& rc) const { return vertical ? rc.bottom : rc.right; }
    LONG& Of(SIZE& size) const { return vertical ? size.cy : size.cx; }
    int Fixed(CControlUI* c) const { return vertical ? c->GetFixedHeight() : c->GetFixedWidth(); }
    int Min(CControlUI* c) const { return vertical ? c->GetMinHeight() : c->GetMinWidth(); }
    int Max(CControlUI* c) const { return vertical ? c->GetMaxHeight() : c->GetMaxWidth(); }
    TAxis Other() const { return TAxis{!vertical}; }
};

} // namespace

// rc arrives by value and is narrowed locally. Floating children take no room in the line:
// measuring skips them, and placing gives them SetFloatPos instead.
void CContainerUI::LayOutInLine(RECT rc, bool vertical) {
    const TAxis main{vertical};
    const TAxis cross = main.Other();
    CScrollBarUI* mainBar = vertical ? verticalBar_ : horizontalBar_;
    CScrollBarUI* crossBar = vertical ? horizontalBar_ : verticalBar_;
    const bool mainBarShown = vertical ? VerticalBarShown() : HorizontalBarShown();
    const bool crossBarShown = vertical ? HorizontalBarShown() : VerticalBarShown();
    const int mainAlign = vertical ? childVAlign_ : childAlign_;
    const int mainCentre = vertical ? kAlignVCenter : kAlignCenter;
    const int mainFar = vertical ? kAlignBottom : kAlignRight;
    const int crossAlign = vertical ? childAlign_ : childVAlign_;
    const int crossCentre = vertical ? kAlignCenter : kAlignVCenter;
    const int crossFar = vertical ? kAlignRight : kAlignBottom;

    // Content rectangle: inside the scaled inset and beside visible bars.
    RECT inset = inset_;
    // Without a paint manager there is no DPI scaler to ask, so the inset is used unscaled.
    if (manager_ != nullptr)
        manager_->GetDpiScaler()->ScaleRect(&inset);
    rc.left += inset.left;
    rc.top += inset.top;
    rc.right -= inset.right;
    rc.bottom -= inset.bottom;
    if (VerticalBarShown())
        rc.right -= verticalBar_->GetFixedWidth();
    if (HorizontalBarShown())
        rc.bottom -= horizontalBar_->GetFixedHeight();

    // An empty container still reports a zero content size, so the bars are brought up to date
    // before returning.
    if (items_.IsEmpty()) {
        ProcessScrollBar(rc, 0, 0);
        return;
    }

    // The room across always takes in the cross bar's range; along the
    // axis only a vertical layout counts its bar's range as room.
    int availableMain = main.End(rc) - main.Start(rc);
    if (vertical && mainBarShown)
        availableMain += mainBar->GetScrollRange();
    int availableCross = cross.End(rc) - cross.Start(rc);
    if (crossBarShown)
        availableCross += crossBar->GetScrollRange();

    auto limits = [&](CControlUI* child, int mainRoom, int crossRoom) {
        // A fixed size below 1 counts as unset, so the child's maximum becomes the cap, and the
        // limit is the smaller of cap and room. Fixed width 0, max width 200 and room 150 give
        // 150.
        int fixedMain = main.Fixed(child) < 1 ? main.Max(child) : main.Fixed(child);
        int fixedCross = cross.Fixed(child) < 1 ? cross.Max(child) : cross.Fixed(child);
        SIZE limit{};
        main.Of(limit) = (std::min)(fixedMain, mainRoom);
        cross.Of(limit) = (std::min)(fixedCross, crossRoom);
        return limit;
    };

    // Measuring pass: the fixed sizes along the axis, the stretching
    // children and the largest size across.
    int measured = 0;
    int adjustable = 0;
    int fixedTotal = 0;
    int neededCross = 0;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = ChildAt(i);
        if (!child->IsVisible() || child->IsFloat())
            continue;
        RECT padding = child->GetPadding();
        SIZE size = child->MeasureSize(
            limits(child, availableMain, availableCross - cross.Start(padding) - cross.End(padding)));
        // A measured length of 0 marks a stretching child. It adds only its padding to fixedTotal
        // and is not clamped in this pass.
        if (main.Of(size) == 0) {
            ++adjustable;
        } else {
            // Max is applied after min, so when a child's minimum exceeds its maximum, the maximum
            // wins.
            main.Of(size) = (std::max)(main.Of(size), static_cast<LONG>(main.Min(child)));
            main.Of(size) = (std::min)(main.Of(size), static_cast<LONG>(main.Max(child)));
        }
        fixedTotal += main.Start(padding) + main.Of(size) + main.End(padding);
        cross.Of(size) = (std::max)(cross.Of(size), 0L);
        cross.Of(size) = (std::max)(cross.Of(size), static_cast<LONG>(cross.Min(child)));
        cross.Of(size) = (std::min)(cross.Of(size), static_cast<LONG>(cross.Max(child)));
        neededCross = (std::max)(
            neededCross, static_cast<int>(cross.Start(padding) + cross.Of(size) + cross.End(padding)));
        ++measured;
    }
    // One childPadding_ gap sits between each pair of measured children: three children add two
    // gaps.
    fixedTotal += childPadding_ * (measured - 1);

    int expansion = 0;
    // Each stretcher's share rounds down and never drops below 0. With 301 available and 120
    // fixed, two stretchers get 90 each here. The leftover pixel goes to the last stretcher when
    // placing.
    if (adjustable > 0)
        expansion = (std::max)(0, (availableMain - fixedTotal) / adjustable);

    int position = main.Start(rc);
    // A shown main bar shifts every child back by the scroll position and overrides alignment.
    // Alignment applies only when nothing stretches, since stretchers otherwise take the spare
    // length. Centring 120 pixels in 300 starts at 90.
    if (mainBarShown) {
        position -= mainBar->GetScrollPos();
    } else if (adjustable == 0) {
        if (mainAlign == mainCentre)
            position += (availableMain - fixedTotal) / 2;
        else if (mainAlign == mainFar)
            position += availableMain - fixedTotal;
    }

    // Placing pass: the last stretching child takes what is left.
    int remaining = availableMain;
    // fixedLeft is the fixed length still owed to children after the current one, so the last
    // stretcher leaves exactly that much.
    int fixedLeft = fixedTotal;
    int placed = 0;
    int adjusted = 0;
    int neededMain = 0;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = ChildAt(i);
        if (!child->IsVisible())
            continue;
        if (child->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        ++placed;
        RECT padding = child->GetPadding();
        // remaining is the length from the current child's near edge onward. The limit offered
        // here therefore shrinks as children are placed, and this second measure may differ from
        // the first.
        remaining -= main.Start(padding);
        const int innerCross = availableCross - cross.Start(padding) - cross.End(padding);
        SIZE limit = limits(child, remaining, innerCross);
        // The child's padding, and from the second placed child on the gap before it, come off
        // fixedLeft before its own length is known.
        fixedLeft -= main.Start(padding) + main.End(padding);
        if (placed > 1)
            fixedLeft -= childPadding_;
        SIZE size = child->MeasureSize(limit);
        int along;
        if (main.Of(size) == 0) {
            ++adjusted;
            along = expansion;
            // The last stretcher takes what is left after its trailing padding and the fixed
            // length still to come. Take 301 available, a 100-pixel fixed child first, 10-pixel
            // gaps, then two stretchers: the first gets 90 and the last gets 91, filling the line
            // exactly.
            if (adjusted == adjustable)
                along = (std::max)(0, remaining - static_cast<int>(main.End(padding)) - fixedLeft);
        } else {
            along = main.Of(size);
        }
        // Stretchers are clamped too, so a min or max can make one take more or less than its
        // share.
        along = (std::max)(along, main.Min(child));
        along = (std::min)(along, main.Max(child));
        // Only fixed children come off fixedLeft, because stretchers added no length to
        // fixedTotal.
        if (main.Of(size) != 0)
            fixedLeft -= along;

        // Across, a vertical layout sizes a child by its measure and a
        // horizontal one by its largest height; either fills the room when
        // that is 0.
        int across;
        if (vertical) {
            across = (std::max)(static_cast<int>(cross.Of(size)), 0);
            if (across == 0)
                across = innerCross;
        } else {
            across = cross.Max(child);
            if (across == 0)
                across = innerCross;
            across = (std::max)(across, 0);
        }
        // The cross limit caps the size first and the minimum is applied last, so a minimum larger
        // than the room wins.
        across = (std::min)(across, static_cast<int>(cross.Of(limit)));
        across = (std::max)(across, cross.Min(child));

        int crossStart;
        if (crossAlign == crossCentre) {
            int middle = (cross.Start(rc) + cross.End(rc)) / 2;
            // With a cross bar shown, centring is against the whole scrollable extent. The middle
            // is half of width plus scroll range from rc's start, moved back by the scroll
            // position.
            if (crossBarShown)
                middle += crossBar->GetScrollRange() / 2 - crossBar->GetScrollPos();
            crossStart = middle - across / 2;
        } else if (crossAlign == crossFar) {
            int edge = cross.End(rc);
            if (crossBarShown)
                edge += crossBar->GetScrollRange() - crossBar->GetScrollPos();
            crossStart = edge - cross.End(padding) - across;
        } else {
            int edge = cross.Start(rc);
            if (crossBarShown)
                edge -= crossBar->GetScrollPos();
            crossStart = edge + cross.Start(padding);
        }
        RECT placedRect{};
        main.Start(placedRect) = position + main.Start(padding);
        main.End(placedRect) = main.Start(placedRect) + along;
        cross.Start(placedRect) = crossStart;
        cross.End(placedRect) = crossStart + across;
        child->SetPos(placedRect, false);

        // position and remaining also step over the gap; the gaps are added to neededMain once,
        // after the loop.
        position += main.Start(padding) + along + main.End(padding) + childPadding_;
        neededMain += main.Start(padding) + along + main.End(padding);
        remaining -= along + main.End(padding) + childPadding_;
    }
    neededMain += childPadding_ * (measured - 1);
    // Both calls pass the horizontal extent before the vertical one, so the main and cross totals
    // swap places with the direction.
    if (vertical)
        ProcessScrollBar(rc, neededCross, neededMain);
    else
        ProcessScrollBar(rc, neededMain, neededCross);
}

} // namespace SkinUI
