/*
 * Lays children out in one column and, when the separator size is nonzero, also acts as a
 * splitter. A press inside the strip starts a drag. Each mouse move resizes a pending rectangle
 * through DragSpanEdge and records its height as the fixed size. In immediate mode every move is
 * applied at once and the parent lays out again. Otherwise PaintOverlay draws the strip at its
 * pending place, and the rectangle is applied only at button up.
 */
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
    LayOutInLine(pos_, true);
}

RECT CVerticalLayoutUI::GetSeparatorRect(bool useNew) const {
    RECT rc = (useNew && (dragState_ & kDragging) != 0) ? newPos_ : pos_;
    // A negative separator puts the strip at the top and a positive one at the bottom, clamped to
    // the rectangle: top 100, bottom 130 and separator -50 give a strip from 100 to 130, not to
    // 150.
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
        // A press inside the strip is consumed. Outside immediate mode the post-paint registration
        // lets PaintOverlay draw the moving strip.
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
        // The pending rectangle is committed before the parent is asked to lay out again, so that
        // layout sees the new size.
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
        // This is taken before newPos_ changes, so the repaint covers where the strip was drawn as
        // well as its new place.
        RECT oldStrip = GetSeparatorRect(true);
        newPos_ = moved;
        // The new height is in pixels; the fixed height is kept in layout units.
        int scale = manager_ != nullptr ? manager_->GetDpiScaler()->GetScale() : 100;
        // Example: a height of 150 pixels at scale 150 stores 100. A non-positive scale counts as
        // 100, so MulDiv never divides by zero.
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
                 // Switching to immediate mode in the middle of a drag drops the post-paint
                 // registration here, because button up skips that removal in immediate mode.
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
