/*
 * Lays out its children in a row and, when sepwidth is non-zero, turns a strip at one edge into a
 * handle for dragging the control's width. A press inside the strip starts a drag. Each mouse move
 * shifts the dragged edge within the min and max width and updates the fixed width. Release
 * commits newPos_ and asks the parent to lay out again. With sepimm on, every move is applied at
 * once; otherwise the control registers for post-paint and PaintOverlay draws the strip at its
 * pending place until release.
 */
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
    // Only an enabled control with a separator asks for set-cursor events.
    return IsEnabled() && separator_ != 0 ? kFlagSetCursor : 0;
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    // The children are placed inside pos_ once the base SetPos has stored the new rect.
    LayOutInLine(pos_, false);
}

RECT CHorizontalLayoutUI::GetSeparatorRect(bool useNew) const {
    // During a drag, useNew measures the strip at the pending rect instead of the committed one.
    RECT rc = (useNew && (dragState_ & kDragging) != 0) ? newPos_ : pos_;
    // Example: with pos left 100 and right 300, sepwidth -4 gives the strip 100..104 on the left
    // edge, and 4 gives 296..300 on the right.
    if (separator_ < 0)
        return RECT{rc.left, rc.top, rc.left - separator_, rc.bottom};
    if (separator_ > 0)
        return RECT{rc.right - separator_, rc.top, rc.right, rc.bottom};
    return RECT{0, 0, 0, 0};
}

void CHorizontalLayoutUI::HandleEvent(TUIEvent& event) {
    // Without a separator the control behaves as a plain container.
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
            // This registration is undone at release, or earlier by the sepimm setter when
            // immediate mode is turned on mid-drag.
            if (!immediate_ && manager_ != nullptr)
                manager_->AddPostPaint(this);
            return;
        }
    }
    if (event.type == kEventButtonUp && (dragState_ & kDragging) != 0) {
        dragState_ &= ~kDragging;
        // Commits the pending rect; the parent layout then settles the siblings.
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
        // Example: 300 pixels at scale 150 give MulDiv(300,100,150) = 200 layout units. A scale of
        // 0 or below is treated as 100.
        fixedSize_.cx = MulDiv(moved.right - moved.left, 100, scale > 0 ? scale : 100);
        if (immediate_) {
            pos_ = newPos_;
            RequestParentLayout();
        } else if (manager_ != nullptr) {
            // The union covers the strip's old pending place, its new one and the committed edge,
            // so the old line is erased and the new one drawn.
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
                 // Only a switch from off to on during a drag needs this. PaintOverlay stops
                 // drawing in immediate mode, and release skips RemovePostPaint once immediate_ is
                 // true, so the registration would otherwise stay behind.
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
