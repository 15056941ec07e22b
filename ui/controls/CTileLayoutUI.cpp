/*
 * Lays out children as a grid: the column count comes from itemSize_ width when set, else from
 * columns_, and each column gets an equal share of the width. Rows are as tall as their tallest
 * member, every child is sized within its cell and centred in it, and cells are spaced by
 * childPadding_. Scroll positions shift the grid, and the height reached by the last cell goes to
 * ProcessScrollBar as the content height.
 */
#include "CTileLayoutUI.h"

#include "AttributeValues.h"
#include "CScrollBarUI.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

namespace {

// The low bound is applied first, so when low exceeds high the result is high.
int Clamp(int value, int low, int high) {
    value = (std::max)(value, low);
    return (std::min)(value, high);
}

} // namespace

CTileLayoutUI::CTileLayoutUI() = default;

const wchar_t* CTileLayoutUI::GetClass() const {
    return L"TileLayoutUI";
}

void* CTileLayoutUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"TileLayout") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

void CTileLayoutUI::SetItemSize(SIZE size) {
    if (itemSize_.cx == size.cx && itemSize_.cy == size.cy)
        return;
    itemSize_ = size;
    RequestLayout();
}

void CTileLayoutUI::SetColumns(int columns) {
    // Counts below 1 are ignored and keep the previous value.
    if (columns < 1)
        return;
    columns_ = columns;
    RequestLayout();
}

const CAttributeTable& CTileLayoutUI::Attributes() {
    using C = CTileLayoutUI;
    static const CAttributeTable table(
        &CContainerUI::Attributes(),
        {
            {L"itemsize",
             +[](C& c, const wchar_t* v) {
                 // The value holds two integers, width then height.
                 long p[2];
                 ParseAttributeInts(v, p, 2);
                 c.SetItemSize(SIZE{p[0], p[1]});
             }},
            {L"columns", +[](C& c, const wchar_t* v) { c.SetColumns(ParseAttributeInt(v)); }},
        });
    return table;
}

const CAttributeTable& CTileLayoutUI::GetAttributeTable() const {
    return Attributes();
}

void CTileLayoutUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    RECT area = pos_;
    area.left += inset_.left;
    area.top += inset_.top;
    area.right -= inset_.right;
    area.bottom -= inset_.bottom;
    if (VerticalBarShown())
        area.right -= verticalBar_->GetFixedWidth();
    if (HorizontalBarShown())
        area.bottom -= horizontalBar_->GetFixedHeight();

    // With no children the scroll bars are still processed, with zero content size.
    if (items_.IsEmpty()) {
        ProcessScrollBar(area, 0, 0);
        return;
    }

    int width = area.right - area.left;
    // A set item width overrides columns_: 500 pixels with items 120 wide gives 4 columns of 125;
    // a width under one item falls back to 1 column.
    if (itemSize_.cx >= 1)
        columns_ = width / itemSize_.cx;
    if (columns_ == 0)
        columns_ = 1;
    int cellWidth = width / columns_;
    if (HorizontalBarShown())
        cellWidth = (horizontalBar_->GetScrollRange() + width) / columns_;

    // Gaps between columns are split, each neighbour giving half; outer edges get no gap.
    int half = childPadding_ / 2;
    int y = area.top;
    if (VerticalBarShown())
        y -= verticalBar_->GetScrollPos();
    int rowStart = area.left;
    if (HorizontalBarShown())
        rowStart -= horizontalBar_->GetScrollPos();
    int x = rowStart;
    int rowHeight = 0;
    int placed = 0;
    int neededHeight = 0;

    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (!child->IsVisible())
            continue;
        if (child->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        int cellRight = x + cellWidth;
        int column = placed % columns_;
        // At each row start the next columns_ visible, non-floating children are measured to find
        // the row height before any is placed.
        if (column == 0) {
            // The row is as tall as its tallest member.
            int rowX = x;
            int member = 0;
            for (int j = i; j < items_.GetSize() && member < columns_; ++j) {
                CControlUI* next = GetItemAt(j);
                if (!next->IsVisible() || next->IsFloat())
                    continue;
                RECT padding = next->GetPadding();
                int memberRight = rowX + cellWidth;
                bool edge = member == 0 || member == columns_ - 1;
                // The width offered is the cell less horizontal padding and a half gap on an edge
                // column or a full one inside.
                int limit = memberRight - padding.right - padding.left - rowX - (edge ? half : childPadding_);
                limit = Clamp(limit, next->GetMinWidth(), next->GetMaxWidth());
                SIZE size = next->MeasureSize(SIZE{limit, 9999});
                int height = Clamp(size.cy, next->GetMinHeight(), next->GetMaxHeight());
                rowHeight = (std::max)(rowHeight, static_cast<int>(padding.top + height + padding.bottom));
                rowX = memberRight;
                ++member;
            }
        }
        RECT padding = child->GetPadding();
        RECT cell;
        cell.left = x + padding.left + (column != 0 ? half : 0);
        cell.right = cellRight - padding.right - (column != columns_ - 1 ? half : 0);
        cell.top = y + padding.top;
        // The cell bottom is the row bottom, not reduced by bottom padding.
        cell.bottom = y + rowHeight;
        ++placed;

        SIZE size = child->MeasureSize(SIZE{cell.right - cell.left, cell.bottom - cell.top});
        if (size.cx == 0)
            size.cx = cell.right - cell.left;
        if (size.cy == 0)
            size.cy = cell.bottom - cell.top;
        size.cx = Clamp(size.cx, child->GetMinWidth(), child->GetMaxWidth());
        size.cy = Clamp(size.cy, child->GetMinHeight(), child->GetMaxHeight());
        // Centring: a 60-wide child in a cell from 10 to 110 gets left (10 + 110 - 60) / 2 = 30.
        int left = (cell.left + cell.right - size.cx) / 2;
        int top = (cell.top + cell.bottom - size.cy) / 2;
        child->SetPos(RECT{left, top, left + size.cx, top + size.cy}, true);

        x = cellRight;
        // After every columns_ placed children the next row starts at the left, below this row and
        // one childPadding_.
        if (placed % columns_ == 0) {
            x = rowStart;
            y += childPadding_ + rowHeight;
            rowHeight = 0;
        }
        // The height reached is kept in unscrolled terms by adding the scroll position back.
        neededHeight = cell.bottom - area.top;
        if (VerticalBarShown())
            neededHeight += verticalBar_->GetScrollPos();
    }
    ProcessScrollBar(area, 0, neededHeight);
}

} // namespace SkinUI
