#include "CHorizontalLayoutUI.h"

#include "AttributeValues.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CScrollBarUI.h"
#include "SeparatorDrag.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

CHorizontalLayoutUI::CHorizontalLayoutUI() = default;

const wchar_t* CHorizontalLayoutUI::GetClass() const {
    return L"HorizontalLayoutUI";
}

void* CHorizontalLayoutUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"HorizontalLayout") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

UINT CHorizontalLayoutUI::GetControlFlags() const {
    return IsEnabled() && separator_ != 0 ? kFlagSetCursor : 0;
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    rc = pos_;

    // Content rectangle: inside the scaled inset and beside visible bars.
    RECT inset = inset_;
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

    if (items_.IsEmpty()) {
        ProcessScrollBar(rc, 0, 0);
        return;
    }

    int availableWidth = rc.right - rc.left;
    int availableHeight = rc.bottom - rc.top;
    if (VerticalBarShown())
        availableHeight += verticalBar_->GetScrollRange();

    // Measuring pass: the fixed widths, the stretching children and the
    // tallest child.
    int measured = 0;
    int adjustable = 0;
    int fixedTotal = 0;
    int neededHeight = 0;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (!child->IsVisible() || child->IsFloat())
            continue;
        RECT padding = child->GetPadding();
        int fixedWidth = child->GetFixedWidth() < 1 ? child->GetMaxWidth() : child->GetFixedWidth();
        int fixedHeight = child->GetFixedHeight() < 1 ? child->GetMaxHeight() : child->GetFixedHeight();
        int widthLimit = (std::min)(fixedWidth, availableWidth);
        int heightLimit =
            (std::min)(fixedHeight, static_cast<int>(availableHeight - padding.top - padding.bottom));
        SIZE size = child->MeasureSize(SIZE{widthLimit, heightLimit});
        if (size.cx == 0) {
            ++adjustable;
        } else {
            size.cx = (std::max)(size.cx, static_cast<LONG>(child->GetMinWidth()));
            size.cx = (std::min)(size.cx, static_cast<LONG>(child->GetMaxWidth()));
        }
        fixedTotal += padding.left + size.cx + padding.right;
        size.cy = (std::max)(size.cy, 0L);
        size.cy = (std::max)(size.cy, static_cast<LONG>(child->GetMinHeight()));
        size.cy = (std::min)(size.cy, static_cast<LONG>(child->GetMaxHeight()));
        neededHeight = (std::max)(neededHeight, static_cast<int>(padding.top + size.cy + padding.bottom));
        ++measured;
    }
    fixedTotal += childPadding_ * (measured - 1);

    int expansion = 0;
    if (adjustable > 0)
        expansion = (std::max)(0, (availableWidth - fixedTotal) / adjustable);

    int x = rc.left;
    if (HorizontalBarShown()) {
        x -= horizontalBar_->GetScrollPos();
    } else if (adjustable == 0) {
        if (childAlign_ == kAlignCenter)
            x += (availableWidth - fixedTotal) / 2;
        else if (childAlign_ == kAlignRight)
            x += availableWidth - fixedTotal;
    }

    // Placing pass: the last stretching child takes what is left; heights
    // fill the layout unless limited.
    int remaining = availableWidth;
    int fixedLeft = fixedTotal;
    int placed = 0;
    int adjusted = 0;
    int neededWidth = 0;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (!child->IsVisible())
            continue;
        if (child->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        ++placed;
        RECT padding = child->GetPadding();
        remaining -= padding.left;
        int fixedWidth = child->GetFixedWidth() < 1 ? child->GetMaxWidth() : child->GetFixedWidth();
        int fixedHeight = child->GetFixedHeight() < 1 ? child->GetMaxHeight() : child->GetFixedHeight();
        int widthLimit = (std::min)(fixedWidth, remaining);
        int innerHeight = availableHeight - padding.top - padding.bottom;
        int heightLimit = (std::min)(fixedHeight, innerHeight);
        fixedLeft -= padding.left + padding.right;
        if (placed > 1)
            fixedLeft -= childPadding_;
        SIZE size = child->MeasureSize(SIZE{widthLimit, heightLimit});
        int width;
        if (size.cx == 0) {
            ++adjusted;
            width = expansion;
            if (adjusted == adjustable)
                width = (std::max)(0, remaining - static_cast<int>(padding.right) - fixedLeft);
            width = (std::max)(width, child->GetMinWidth());
            width = (std::min)(width, child->GetMaxWidth());
        } else {
            width = size.cx;
            width = (std::max)(width, child->GetMinWidth());
            width = (std::min)(width, child->GetMaxWidth());
            fixedLeft -= width;
        }
        int height = child->GetMaxHeight();
        if (height == 0)
            height = innerHeight;
        height = (std::max)(height, 0);
        height = (std::min)(height, heightLimit);
        height = (std::max)(height, child->GetMinHeight());

        int top;
        if (childVAlign_ == kAlignVCenter) {
            int middle = (rc.top + rc.bottom) / 2;
            if (VerticalBarShown())
                middle += verticalBar_->GetScrollRange() / 2 - verticalBar_->GetScrollPos();
            top = middle - height / 2;
        } else if (childVAlign_ == kAlignBottom) {
            int edge = rc.bottom;
            if (VerticalBarShown())
                edge += verticalBar_->GetScrollRange() - verticalBar_->GetScrollPos();
            top = edge - padding.bottom - height;
        } else {
            int edge = rc.top;
            if (VerticalBarShown())
                edge -= verticalBar_->GetScrollPos();
            top = edge + padding.top;
        }
        int left = x + padding.left;
        child->SetPos(RECT{left, top, left + width, top + height}, false);

        x += padding.left + width + padding.right + childPadding_;
        neededWidth += padding.left + width + padding.right;
        remaining -= width + padding.right + childPadding_;
    }
    neededWidth += childPadding_ * (measured - 1);
    ProcessScrollBar(rc, neededWidth, neededHeight);
}

RECT CHorizontalLayoutUI::GetSeparatorRect(bool useNew) const {
    RECT rc = (useNew && (dragState_ & kDragging) != 0) ? newPos_ : pos_;
    if (separator_ < 0)
        return RECT{rc.left, rc.top, rc.left - separator_, rc.bottom};
    if (separator_ > 0)
        return RECT{rc.right - separator_, rc.top, rc.right, rc.bottom};
    return RECT{0, 0, 0, 0};
}

void CHorizontalLayoutUI::HandleEvent(TUIEvent& event) {
    if (separator_ == 0) {
        CContainerUI::HandleEvent(event);
        return;
    }
    if (event.type == kEventButtonDown && IsEnabled()) {
        RECT strip = GetSeparatorRect(false);
        if (PtInRect(&strip, event.mouse)) {
            dragState_ |= kDragging;
            lastMouse_ = event.mouse;
            newPos_ = pos_;
            if (!immediate_ && manager_ != nullptr)
                manager_->AddPostPaint(this);
            return;
        }
    }
    if (event.type == kEventButtonUp && (dragState_ & kDragging) != 0) {
        dragState_ &= ~kDragging;
        pos_ = newPos_;
        if (!immediate_ && manager_ != nullptr)
            manager_->RemovePostPaint(this);
        RequestParentLayout();
        return;
    }
    if (event.type == kEventMouseMove && (dragState_ & kDragging) != 0) {
        int delta = event.mouse.x - lastMouse_.x;
        lastMouse_ = event.mouse;
        RECT moved = newPos_;
        if (!DragSpanEdge(moved.left, moved.right, event.mouse.x, delta, separator_, GetMinWidth(),
                          GetMaxWidth()))
            return;
        RECT oldStrip = GetSeparatorRect(true);
        newPos_ = moved;
        // The new width is in pixels; the fixed width is kept in layout units.
        int scale = manager_ != nullptr ? manager_->GetDpiScaler()->GetScale() : 100;
        fixedSize_.cx = MulDiv(moved.right - moved.left, 100, scale > 0 ? scale : 100);
        if (immediate_) {
            pos_ = newPos_;
            RequestParentLayout();
        } else if (manager_ != nullptr) {
            RECT area = oldStrip;
            RECT newStrip = GetSeparatorRect(true);
            RECT currentStrip = GetSeparatorRect(false);
            UnionRect(&area, &area, &newStrip);
            UnionRect(&area, &area, &currentStrip);
            manager_->Invalidate(area);
        }
        return;
    }
    if (event.type == kEventSetCursor) {
        RECT strip = GetSeparatorRect(false);
        if (IsEnabled() && PtInRect(&strip, event.mouse)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
            return;
        }
    }
    CContainerUI::HandleEvent(event);
}

const CAttributeTable& CHorizontalLayoutUI::Attributes() {
    using C = CHorizontalLayoutUI;
    static const CAttributeTable table(
        &CContainerUI::Attributes(),
        {
            {L"sepwidth", +[](C& c, const wchar_t* v) { c.separator_ = ParseAttributeInt(v); }},
            {L"sepimm",
             +[](C& c, const wchar_t* v) {
                 bool immediate = ParseAttributeBool(v);
                 if (immediate != c.immediate_ && !c.immediate_ && (c.dragState_ & kDragging) != 0 &&
                     c.manager_ != nullptr)
                     c.manager_->RemovePostPaint(&c);
                 c.immediate_ = immediate;
             }},
        });
    return table;
}

const CAttributeTable& CHorizontalLayoutUI::GetAttributeTable() const {
    return Attributes();
}

void CHorizontalLayoutUI::PaintOverlay(HDC dc, const RECT& /*paint*/) {
    if ((dragState_ & kDragging) != 0 && !immediate_)
        CDrawEngine::FillColor(dc, GetSeparatorRect(true), kDragLineColor);
}

} // namespace SkinUI
