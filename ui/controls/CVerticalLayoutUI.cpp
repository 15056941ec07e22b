#include "CVerticalLayoutUI.h"

#include "AttributeValues.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CScrollBarUI.h"
#include "SeparatorDrag.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

CVerticalLayoutUI::CVerticalLayoutUI() = default;

const wchar_t* CVerticalLayoutUI::GetClass() const {
    return L"VerticalLayoutUI";
}

void* CVerticalLayoutUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"VerticalLayout") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

UINT CVerticalLayoutUI::GetControlFlags() const {
    return IsEnabled() && separator_ != 0 ? kFlagSetCursor : 0;
}

void CVerticalLayoutUI::SetPos(RECT rc, bool invalidate) {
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
    if (HorizontalBarShown())
        availableWidth += horizontalBar_->GetScrollRange();
    int availableHeight = rc.bottom - rc.top;
    if (VerticalBarShown())
        availableHeight += verticalBar_->GetScrollRange();

    // Measuring pass: the fixed heights, the stretching children and the
    // widest child.
    int measured = 0;
    int adjustable = 0;
    int fixedTotal = 0;
    int neededWidth = 0;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (!child->IsVisible() || child->IsFloat())
            continue;
        RECT padding = child->GetPadding();
        int widthLimit = availableWidth - padding.left - padding.right;
        int fixedWidth = child->GetFixedWidth() < 1 ? child->GetMaxWidth() : child->GetFixedWidth();
        int fixedHeight = child->GetFixedHeight() < 1 ? child->GetMaxHeight() : child->GetFixedHeight();
        widthLimit = (std::min)(fixedWidth, widthLimit);
        int heightLimit = (std::min)(fixedHeight, availableHeight);
        SIZE size = child->MeasureSize(SIZE{widthLimit, heightLimit});
        if (size.cy == 0) {
            ++adjustable;
        } else {
            size.cy = (std::max)(size.cy, static_cast<LONG>(child->GetMinHeight()));
            size.cy = (std::min)(size.cy, static_cast<LONG>(child->GetMaxHeight()));
        }
        fixedTotal += padding.top + size.cy + padding.bottom;
        size.cx = (std::max)(size.cx, 0L);
        size.cx = (std::max)(size.cx, static_cast<LONG>(child->GetMinWidth()));
        size.cx = (std::min)(size.cx, static_cast<LONG>(child->GetMaxWidth()));
        neededWidth = (std::max)(neededWidth, static_cast<int>(padding.left + size.cx + padding.right));
        ++measured;
    }
    fixedTotal += childPadding_ * (measured - 1);

    int expansion = 0;
    if (adjustable > 0)
        expansion = (std::max)(0, (availableHeight - fixedTotal) / adjustable);

    int y = rc.top;
    if (VerticalBarShown()) {
        y -= verticalBar_->GetScrollPos();
    } else if (adjustable == 0) {
        if (childVAlign_ == kAlignVCenter)
            y += (availableHeight - fixedTotal) / 2;
        else if (childVAlign_ == kAlignBottom)
            y += availableHeight - fixedTotal;
    }

    // Placing pass: the last stretching child takes what is left.
    int remaining = availableHeight;
    int fixedLeft = fixedTotal;
    int placed = 0;
    int adjusted = 0;
    int neededHeight = 0;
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
        int widthLimit = availableWidth - padding.left - padding.right;
        remaining -= padding.top;
        int fixedWidth = child->GetFixedWidth() < 1 ? child->GetMaxWidth() : child->GetFixedWidth();
        int fixedHeight = child->GetFixedHeight() < 1 ? child->GetMaxHeight() : child->GetFixedHeight();
        widthLimit = (std::min)(fixedWidth, widthLimit);
        int heightLimit = (std::min)(fixedHeight, remaining);
        fixedLeft -= padding.top + padding.bottom;
        if (placed > 1)
            fixedLeft -= childPadding_;
        SIZE size = child->MeasureSize(SIZE{widthLimit, heightLimit});
        int height;
        if (size.cy == 0) {
            ++adjusted;
            height = expansion;
            if (adjusted == adjustable)
                height = (std::max)(0, remaining - static_cast<int>(padding.bottom) - fixedLeft);
            height = (std::max)(height, child->GetMinHeight());
            height = (std::min)(height, child->GetMaxHeight());
        } else {
            height = size.cy;
            height = (std::max)(height, child->GetMinHeight());
            height = (std::min)(height, child->GetMaxHeight());
            fixedLeft -= height;
        }
        int width = (std::max)(static_cast<int>(size.cx), 0);
        if (width == 0)
            width = availableWidth - padding.left - padding.right;
        width = (std::min)(width, widthLimit);
        width = (std::max)(width, child->GetMinWidth());

        int left;
        if (childAlign_ == kAlignCenter) {
            int middle = (rc.left + rc.right) / 2;
            if (HorizontalBarShown())
                middle += horizontalBar_->GetScrollRange() / 2 - horizontalBar_->GetScrollPos();
            left = middle - width / 2;
        } else if (childAlign_ == kAlignRight) {
            int edge = rc.right;
            if (HorizontalBarShown())
                edge += horizontalBar_->GetScrollRange() - horizontalBar_->GetScrollPos();
            left = edge - padding.right - width;
        } else {
            int edge = rc.left;
            if (HorizontalBarShown())
                edge -= horizontalBar_->GetScrollPos();
            left = edge + padding.left;
        }
        int top = y + padding.top;
        child->SetPos(RECT{left, top, left + width, top + height}, false);

        y += padding.top + height + padding.bottom + childPadding_;
        neededHeight += padding.top + height + padding.bottom;
        remaining -= height + padding.bottom + childPadding_;
    }
    neededHeight += childPadding_ * (measured - 1);
    ProcessScrollBar(rc, neededWidth, neededHeight);
}

RECT CVerticalLayoutUI::GetSeparatorRect(bool useNew) const {
    RECT rc = (useNew && (dragState_ & kDragging) != 0) ? newPos_ : pos_;
    if (separator_ < 0)
        return RECT{rc.left, rc.top, rc.right, (std::min)(rc.top - separator_, rc.bottom)};
    if (separator_ > 0)
        return RECT{rc.left, (std::max)(rc.bottom - separator_, rc.top), rc.right, rc.bottom};
    return RECT{0, 0, 0, 0};
}

void CVerticalLayoutUI::HandleEvent(TUIEvent& event) {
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
        int delta = event.mouse.y - lastMouse_.y;
        lastMouse_ = event.mouse;
        RECT moved = newPos_;
        if (!DragSpanEdge(moved.top, moved.bottom, event.mouse.y, delta, separator_, GetMinHeight(),
                          GetMaxHeight()))
            return;
        RECT oldStrip = GetSeparatorRect(true);
        newPos_ = moved;
        // The new height is in pixels; the fixed height is kept in layout units.
        int scale = manager_ != nullptr ? manager_->GetDpiScaler()->GetScale() : 100;
        fixedSize_.cy = MulDiv(moved.bottom - moved.top, 100, scale > 0 ? scale : 100);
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
            ::SetCursor(::LoadCursorW(nullptr, IDC_SIZENS));
            return;
        }
    }
    CContainerUI::HandleEvent(event);
}

const CAttributeTable& CVerticalLayoutUI::Attributes() {
    using C = CVerticalLayoutUI;
    static const CAttributeTable table(
        &CContainerUI::Attributes(),
        {
            {L"sepheight", +[](C& c, const wchar_t* v) { c.separator_ = ParseAttributeInt(v); }},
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

const CAttributeTable& CVerticalLayoutUI::GetAttributeTable() const {
    return Attributes();
}

void CVerticalLayoutUI::PaintOverlay(HDC dc, const RECT& /*paint*/) {
    if ((dragState_ & kDragging) != 0 && !immediate_)
        CDrawEngine::FillColor(dc, GetSeparatorRect(true), kDragLineColor);
}

} // namespace SkinUI
