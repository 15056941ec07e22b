/*
 * Holds child controls in items_, lays them out inside a content rectangle, paints them clipped
 * and routes hit tests and scroll input to them. The content rectangle is the control's position
 * minus the scaled inset and the width or height of any shown scroll bar. The container owns its
 * optional scroll bars. With autoDestroy_ on, it also frees removed children, either at once or
 * through the manager's delayed cleanup. ProcessScrollBar shows, hides or resizes the bars and
 * then calls SetPos again, so layout runs with the changed space. SetScrollPos shifts children by
 * the scroll delta instead of laying them out again.
 */
#include "CContainerUI.h"

#include "AttributeValues.h"
#include "CClipGuard.h"
#include "CDpiScaler.h"
#include "CPaintManagerUI.h"
#include "CScrollBarUI.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

namespace {

// IntersectRect reports FALSE for an empty overlap, so rectangles that only share an edge do not
// meet.
bool Meets(const RECT& a, const RECT& b) {
    RECT unused;
    return IntersectRect(&unused, &a, &b) != FALSE;
}

} // namespace

CContainerUI::CContainerUI() = default;

// Clearing delayedDestroy_ first makes RemoveAll delete auto-destroyed children at once rather
// than hand them to the manager's delayed cleanup.
CContainerUI::~CContainerUI() {
    delayedDestroy_ = false;
    RemoveAll();
    delete verticalBar_;
    verticalBar_ = nullptr;
    delete horizontalBar_;
    horizontalBar_ = nullptr;
}

const wchar_t* CContainerUI::GetClass() const {
    return L"ContainerUI";
}

// Names are compared case-insensitively; unknown names fall through to the base control.
void* CContainerUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"IContainer") == 0)
        return static_cast<IContainerUI*>(this);
    if (_wcsicmp(name, L"Container") == 0)
        return static_cast<CContainerUI*>(this);
    return CControlUI::GetInterface(name);
}

// An out-of-range index yields null rather than reading past the list.
CControlUI* CContainerUI::GetItemAt(int index) const {
    if (index < 0 || index >= items_.GetSize())
        return nullptr;
    return static_cast<CControlUI*>(items_[index]);
}

// Yields a negative value for a control that is not a child, which SetItemIndex and Remove rely
// on.
int CContainerUI::GetItemIndex(CControlUI* control) const {
    return items_.Find(control);
}

// The target must be an existing slot (0..count-1), unlike AddAt. The child is removed before it
// is inserted, so the list is one shorter at insert time. Example: [a,b,c] with a moved to 2
// becomes [b,c] and then [b,c,a].
bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
    int current = items_.Find(control);
    // Checked before the child leaves its place: a failed insert would drop it.
    if (current < 0 || index < 0 || index >= items_.GetSize())
        return false;
    RequestLayout();
    items_.Remove(current);
    return items_.InsertAt(index, control);
}

int CContainerUI::GetCount() const {
    return items_.GetSize();
}

bool CContainerUI::Add(CControlUI* control) {
    // Not the virtual AddAt: a subclass's Add and AddAt each add their own rules.
    return CContainerUI::AddAt(control, items_.GetSize());
}

// The index may equal the count, which appends. The child is initialized against the manager
// before insertion. Under a hidden container it starts with inherited visibility off.
bool CContainerUI::AddAt(CControlUI* control, int index) {
    if (control == nullptr || index < 0 || index > items_.GetSize())
        return false;
    if (manager_ != nullptr)
        manager_->InitControls(control, this);
    if (IsVisible())
        RequestLayout();
    else
        control->SetInheritedVisible(false);
    return items_.InsertAt(index, control);
}

// Without a manager the child is deleted at once, even when a delayed cleanup was asked for.
void CContainerUI::DestroyChild(CControlUI* control, bool delayed) {
    if (delayed && manager_ != nullptr)
        manager_->AddDelayedCleanup(control);
    else
        delete control;
}

// Fails for null or for a control that is not a child. A layout is requested even when the child
// is kept alive because autoDestroy_ is off.
bool CContainerUI::Remove(CControlUI* control) {
    int index = items_.Find(control);
    if (control == nullptr || index < 0)
        return false;
    RequestLayout();
    if (autoDestroy_)
        DestroyChild(control, delayedDestroy_);
    return items_.Remove(index);
}

// Goes through the virtual Remove, so a subclass's removal rules apply here as well.
bool CContainerUI::RemoveAt(int index) {
    CControlUI* control = GetItemAt(index);
    return control != nullptr && Remove(control);
}

// With autoDestroy_ off, the children only leave the list; whoever holds them still owns them.
void CContainerUI::RemoveAll() {
    if (autoDestroy_) {
        // Deleting a child may reach back into this list; take it first.
        CPointerArray children(items_);
        items_.Clear();
        for (int i = 0; i < children.GetSize(); ++i)
            DestroyChild(static_cast<CControlUI*>(children[i]), delayedDestroy_);
    }
    items_.Clear();
    RequestLayout();
}

// The inset is stored in unscaled units and scaled on each read; the padding and step size getters
// below work the same way.
RECT CContainerUI::GetInset() const {
    return ScaledRect(inset_);
}

void CContainerUI::SetInset(RECT inset) {
    inset_ = inset;
    RequestLayout();
}

int CContainerUI::GetChildPadding() const {
    return Scaled(childPadding_);
}

void CContainerUI::SetChildPadding(int padding) {
    childPadding_ = padding;
    RequestLayout();
}

int CContainerUI::GetChildAlign() const {
    return childAlign_;
}

void CContainerUI::SetChildAlign(int align) {
    childAlign_ = align;
    RequestLayout();
}

int CContainerUI::GetChildVAlign() const {
    return childVAlign_;
}

void CContainerUI::SetChildVAlign(int align) {
    childVAlign_ = align;
    RequestLayout();
}

bool CContainerUI::IsAutoDestroy() const {
    return autoDestroy_;
}

void CContainerUI::SetAutoDestroy(bool autoDestroy) {
    autoDestroy_ = autoDestroy;
}

bool CContainerUI::IsDelayedDestroy() const {
    return delayedDestroy_;
}

void CContainerUI::SetDelayedDestroy(bool delayed) {
    delayedDestroy_ = delayed;
}

bool CContainerUI::IsMouseChildEnabled() const {
    return mouseChild_;
}

void CContainerUI::SetMouseChildEnabled(bool enable) {
    mouseChild_ = enable;
}

// Clamps index into 0..count-1 and then looks for a visible, enabled list item. Forward scans
// index..end and gives -1 if none is found. Backward scans index..0, and if that finds nothing it
// returns the first selectable row from 0 forward. Example: rows 0 and 1 disabled, index 1,
// backward: nothing in 1..0, so row 2 is returned.
int CContainerUI::FindSelectable(int index, bool forward) const {
    int count = items_.GetSize();
    if (count == 0)
        return -1;
    if (index < 0)
        index = 0;
    if (index > count - 1)
        index = count - 1;
    auto selectable = [this](int i) {
        CControlUI* child = ChildAt(i);
        return child->GetInterface(L"ListItem") != nullptr && child->IsVisible() && child->IsEnabled();
    };
    if (forward) {
        for (int i = index; i < count; ++i) {
            if (selectable(i))
                return i;
        }
        return -1;
    }
    for (int i = index; i >= 0; --i) {
        if (selectable(i))
            return i;
    }
    return FindSelectable(0, true);
}

bool CContainerUI::VerticalBarShown() const {
    return verticalBar_ != nullptr && verticalBar_->IsVisible();
}

bool CContainerUI::HorizontalBarShown() const {
    return horizontalBar_ != nullptr && horizontalBar_->IsVisible();
}

// A bar that is missing or hidden reports 0 for its axis.
SIZE CContainerUI::GetScrollPos() const {
    SIZE pos = {0, 0};
    if (HorizontalBarShown())
        pos.cx = horizontalBar_->GetScrollPos();
    if (VerticalBarShown())
        pos.cy = verticalBar_->GetScrollPos();
    return pos;
}

SIZE CContainerUI::GetScrollRange() const {
    SIZE range = {0, 0};
    if (HorizontalBarShown())
        range.cx = horizontalBar_->GetScrollRange();
    if (VerticalBarShown())
        range.cy = verticalBar_->GetScrollRange();
    return range;
}

// The bars may clamp the requested position, so the delta is taken from the position actually
// reached. Example: range 100, current 90, request 200 gives dy 10.
void CContainerUI::SetScrollPos(SIZE pos, bool notify) {
    int dx = 0;
    int dy = 0;
    if (VerticalBarShown()) {
        int old = verticalBar_->GetScrollPos();
        verticalBar_->SetScrollPos(pos.cy);
        dy = verticalBar_->GetScrollPos() - old;
    }
    if (HorizontalBarShown()) {
        int old = horizontalBar_->GetScrollPos();
        horizontalBar_->SetScrollPos(pos.cx);
        dx = horizontalBar_->GetScrollPos() - old;
    }
    if (dx == 0 && dy == 0)
        return;
    // One invalidation of the whole container: a child's own would cover its
    // old and new places, which for a long jump spans the view for every row
    // in between.
    for (int i = 0; i < items_.GetSize(); ++i) {
        // Float children are skipped: SetFloatPos places them against pos_, which scrolling does
        // not move.
        CControlUI* child = ChildAt(i);
        if (!child->IsVisible() || child->IsFloat())
            continue;
        RECT rc = child->GetPos();
        OffsetRect(&rc, -dx, -dy);
        // No per-child invalidation here; the whole container is invalidated once below.
        child->SetPos(rc, false);
    }
    Invalidate();
    if (verticalBar_ != nullptr && manager_ != nullptr && notify) {
        int line = verticalBar_->GetLineSize();
        SendNotify(L"scroll", static_cast<WPARAM>((verticalBar_->GetScrollPos() + line) / line), 0);
    }
}

// A size of zero or less is ignored. A stored 0 makes the line scrolls fall back to a default.
void CContainerUI::SetScrollStepSize(int size) {
    if (size > 0)
        scrollStepSize_ = size;
}

int CContainerUI::GetScrollStepSize() const {
    return Scaled(scrollStepSize_);
}

// With no step size set, the step is the default font height plus 8, or 8 without a manager.
// Example: tmHeight 16 gives 24.
void CContainerUI::LineUp() {
    int step = GetScrollStepSize();
    if (step == 0) {
        step = 8;
        if (manager_ != nullptr)
            step = manager_->GetDefaultFontInfo()->metrics.tmHeight + 8;
    }
    SIZE pos = GetScrollPos();
    pos.cy -= step;
    SetScrollPos(pos);
}

void CContainerUI::LineDown() {
    int step = GetScrollStepSize();
    if (step == 0) {
        step = 8;
        if (manager_ != nullptr)
            step = manager_->GetDefaultFontInfo()->metrics.tmHeight + 8;
    }
    SIZE pos = GetScrollPos();
    pos.cy += step;
    SetScrollPos(pos);
}

// One page is the control's height minus the unscaled top and bottom inset and any shown
// horizontal bar. Example: 300 tall, inset 10 and 10, bar 12 gives 268.
void CContainerUI::PageUp() {
    SIZE pos = GetScrollPos();
    int page = pos_.bottom - pos_.top - inset_.top - inset_.bottom;
    if (HorizontalBarShown())
        page -= horizontalBar_->GetFixedHeight();
    pos.cy -= page;
    SetScrollPos(pos);
}

void CContainerUI::PageDown() {
    SIZE pos = GetScrollPos();
    int page = pos_.bottom - pos_.top - inset_.top - inset_.bottom;
    if (HorizontalBarShown())
        page -= horizontalBar_->GetFixedHeight();
    pos.cy += page;
    SetScrollPos(pos);
}

void CContainerUI::HomeUp() {
    SIZE pos = GetScrollPos();
    pos.cy = 0;
    SetScrollPos(pos);
}

// UpdateWindow first runs any pending paint of the host window synchronously, so whatever that
// paint changes happens before the range is read.
void CContainerUI::EndDown() {
    if (manager_ != nullptr && manager_->GetPaintWindow() != nullptr)
        UpdateWindow(manager_->GetPaintWindow());
    SIZE pos = GetScrollPos();
    pos.cy = GetScrollRange().cy;
    SetScrollPos(pos);
}

// The horizontal line step has no font-based fallback: an unset step is 8.
void CContainerUI::LineLeft() {
    int step = GetScrollStepSize();
    if (step == 0)
        step = 8;
    SIZE pos = GetScrollPos();
    pos.cx -= step;
    SetScrollPos(pos);
}

void CContainerUI::LineRight() {
    int step = GetScrollStepSize();
    if (step == 0)
        step = 8;
    SIZE pos = GetScrollPos();
    pos.cx += step;
    SetScrollPos(pos);
}

void CContainerUI::PageLeft() {
    SIZE pos = GetScrollPos();
    int page = pos_.right - pos_.left - inset_.left - inset_.right;
    if (VerticalBarShown())
        page -= verticalBar_->GetFixedWidth();
    pos.cx -= page;
    SetScrollPos(pos);
}

void CContainerUI::PageRight() {
    SIZE pos = GetScrollPos();
    int page = pos_.right - pos_.left - inset_.left - inset_.right;
    if (VerticalBarShown())
        page -= verticalBar_->GetFixedWidth();
    pos.cx += page;
    SetScrollPos(pos);
}

void CContainerUI::HomeLeft() {
    SIZE pos = GetScrollPos();
    pos.cx = 0;
    SetScrollPos(pos);
}

void CContainerUI::EndRight() {
    if (manager_ != nullptr && manager_->GetPaintWindow() != nullptr)
        UpdateWindow(manager_->GetPaintWindow());
    SIZE pos = GetScrollPos();
    pos.cx = GetScrollRange().cx;
    SetScrollPos(pos);
}

// Passing false deletes that bar. Passing true creates it only if missing, with this container as
// owner and the manager's default bar attributes applied. An existing bar is left as it is. A
// layout is requested in every case.
void CContainerUI::EnableScrollBar(bool vertical, bool horizontal) {
    if (!vertical) {
        delete verticalBar_;
        verticalBar_ = nullptr;
    } else if (verticalBar_ == nullptr) {
        verticalBar_ = new CScrollBarUI;
        verticalBar_->SetOwner(this);
        verticalBar_->SetManager(manager_, nullptr, false);
        if (manager_ != nullptr) {
            const wchar_t* defaults = manager_->GetDefaultAttributeList(L"VScrollBar");
            if (defaults != nullptr)
                verticalBar_->ApplyAttributeList(defaults);
        }
    }
    if (!horizontal) {
        delete horizontalBar_;
        horizontalBar_ = nullptr;
    } else if (horizontalBar_ == nullptr) {
        horizontalBar_ = new CScrollBarUI;
        horizontalBar_->SetHorizontal(true);
        horizontalBar_->SetOwner(this);
        horizontalBar_->SetManager(manager_, nullptr, false);
        if (manager_ != nullptr) {
            const wchar_t* defaults = manager_->GetDefaultAttributeList(L"HScrollBar");
            if (defaults != nullptr)
                horizontalBar_->ApplyAttributeList(defaults);
        }
    }
    RequestLayout();
}

CScrollBarUI* CContainerUI::GetVerticalScrollBar() const {
    return verticalBar_;
}

CScrollBarUI* CContainerUI::GetHorizontalScrollBar() const {
    return horizontalBar_;
}

// Places a visible float child relative to pos_, not to the content rectangle, so inset and
// scrolling do not affect it. With align bits, center wins over right and vcenter over bottom, and
// other axes keep the fixed offset. Example: parent 200 wide, child 50, center gives x 75. Without
// align bits, the percents scale the parent size and the fixed offset is added. Example: parent
// 200, left and right percent 0.5, width 40, offset 10 gives left 110 and right 150 from
// pos_.left.
void CContainerUI::SetFloatPos(int index) {
    CControlUI* child = ChildAt(index);
    if (child == nullptr || !child->IsVisible() || !child->IsFloat())
        return;
    SIZE xy = child->GetFixedXY();
    int width = child->GetFixedWidth();
    int height = child->GetFixedHeight();
    UINT align = child->GetFloatAlign();
    int parentWidth = pos_.right - pos_.left;
    int parentHeight = pos_.bottom - pos_.top;
    RECT rc;
    if (align != 0) {
        int x = xy.cx;
        if ((align & kFloatAlignCenter) != 0)
            x = (parentWidth - width) / 2;
        else if ((align & kFloatAlignRight) != 0)
            x = parentWidth - width;
        int y = xy.cy;
        if ((align & kFloatAlignVCenter) != 0)
            y = (parentHeight - height) / 2;
        else if ((align & kFloatAlignBottom) != 0)
            y = parentHeight - height;
        rc = RECT{pos_.left + x, pos_.top + y, pos_.left + x + width, pos_.top + y + height};
    } else {
        TPercentInfo percent = child->GetFloatPercent();
        rc.left = pos_.left + static_cast<int>(parentWidth * percent.left) + xy.cx;
        rc.top = pos_.top + static_cast<int>(parentHeight * percent.top) + xy.cy;
        rc.right = pos_.left + static_cast<int>(parentWidth * percent.right) + width + xy.cx;
        rc.bottom = pos_.top + static_cast<int>(parentHeight * percent.bottom) + height + xy.cy;
    }
    child->SetPos(rc, false);
}

// rc is the area left for content and the needed sizes are the content's extent. A bar that must
// appear gets range needed minus available, with position 0. Example: 200 tall, 350 needed gives
// range 150. SetPos then runs again so the bar's space is taken from the layout.
void CContainerUI::ProcessScrollBar(RECT rc, int neededWidth, int neededHeight) {
    if (horizontalBar_ != nullptr) {
        int width = rc.right - rc.left;
        if (width < neededWidth && !horizontalBar_->IsVisible()) {
            horizontalBar_->SetVisible(true);
            horizontalBar_->SetScrollRange(neededWidth - width);
            horizontalBar_->SetScrollPos(0);
            SetPos(pos_, true);
        } else if (horizontalBar_->IsVisible()) {
            int range = neededWidth - width;
            if (range < 1) {
                horizontalBar_->SetVisible(false);
                horizontalBar_->SetScrollPos(0);
                horizontalBar_->SetScrollRange(0);
                SetPos(pos_, true);
            } else {
                horizontalBar_->SetPos(
                    RECT{rc.left, rc.bottom, rc.right, rc.bottom + horizontalBar_->GetFixedHeight()}, true);
                if (horizontalBar_->GetScrollRange() != range) {
                    int old = horizontalBar_->GetScrollPos();
                    horizontalBar_->SetScrollRange(range);
                    // If the new range clamped the position down, children are laid out again to
                    // follow the bar.
                    if (horizontalBar_->GetScrollPos() < old)
                        SetPos(pos_, true);
                }
            }
        }
    }
    if (verticalBar_ != nullptr) {
        int height = rc.bottom - rc.top;
        // Same steps as the horizontal bar, with the vertical bar placed just past rc's right
        // edge.
        if (height < neededHeight && !verticalBar_->IsVisible()) {
            verticalBar_->SetVisible(true);
            verticalBar_->SetScrollRange(neededHeight - height);
            verticalBar_->SetScrollPos(0);
            SetPos(pos_, true);
        } else if (verticalBar_->IsVisible()) {
            int range = neededHeight - height;
            if (range < 1) {
                verticalBar_->SetVisible(false);
                verticalBar_->SetScrollPos(0);
                verticalBar_->SetScrollRange(0);
                SetPos(pos_, true);
            } else {
                verticalBar_->SetPos(
                    RECT{rc.right, rc.top, rc.right + verticalBar_->GetFixedWidth(), rc.bottom}, true);
                if (verticalBar_->GetScrollRange() != range) {
                    int old = verticalBar_->GetScrollPos();
                    verticalBar_->SetScrollRange(range);
                    if (verticalBar_->GetScrollPos() < old)
                        SetPos(pos_, true);
                }
            }
        }
    }
}

CControlUI* CContainerUI::FindSubControl(const wchar_t* name) {
    return manager_ != nullptr ? manager_->FindSubControlByName(this, name) : nullptr;
}

// Children and bars get the manager before the container itself does.
void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    for (int i = 0; i < items_.GetSize(); ++i)
        ChildAt(i)->SetManager(manager, this, init);
    if (verticalBar_ != nullptr)
        verticalBar_->SetManager(manager, this, init);
    if (horizontalBar_ != nullptr)
        horizontalBar_->SetManager(manager, this, init);
    CControlUI::SetManager(manager, parent, init);
}

// Gives the full scrollable extent: the content rectangle shifted by the scroll position and grown
// by the range. Example: pos_ 0..200, no inset, vertical pos 30, range 100 gives top -30 and
// bottom 270, that is 300 tall.
RECT CContainerUI::GetClientPos() const {
    RECT rc = pos_;
    RECT inset = GetInset();
    rc.left += inset.left;
    rc.top += inset.top;
    rc.right -= inset.right;
    rc.bottom -= inset.bottom;
    if (VerticalBarShown()) {
        rc.top -= verticalBar_->GetScrollPos();
        rc.bottom -= verticalBar_->GetScrollPos();
        rc.bottom += verticalBar_->GetScrollRange();
        rc.right -= verticalBar_->GetFixedWidth();
    }
    if (HorizontalBarShown()) {
        rc.left -= horizontalBar_->GetScrollPos();
        rc.right -= horizontalBar_->GetScrollPos();
        rc.right += horizontalBar_->GetScrollRange();
        rc.bottom -= horizontalBar_->GetFixedHeight();
    }
    return rc;
}

// The visible content area, without any scroll offset.
RECT CContainerUI::ContentRect() const {
    RECT rc = pos_;
    RECT inset = GetInset();
    rc.left += inset.left;
    rc.top += inset.top;
    rc.right -= inset.right;
    rc.bottom -= inset.bottom;
    if (VerticalBarShown())
        rc.right -= verticalBar_->GetFixedWidth();
    if (HorizontalBarShown())
        rc.bottom -= horizontalBar_->GetFixedHeight();
    return rc;
}

// Every visible non-float child gets the same rectangle: the scrolled content area's top-left
// corner, with size clamped to the child's min and max. Children therefore overlap; subclasses
// with real layouts override this. An empty container only places itself.
void CContainerUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    if (items_.IsEmpty())
        return;
    RECT content = ContentRect();
    if (VerticalBarShown()) {
        content.top -= verticalBar_->GetScrollPos();
        content.bottom += verticalBar_->GetScrollRange() - verticalBar_->GetScrollPos();
    }
    if (HorizontalBarShown()) {
        content.left -= horizontalBar_->GetScrollPos();
        content.right += horizontalBar_->GetScrollRange() - horizontalBar_->GetScrollPos();
    }
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = ChildAt(i);
        if (!child->IsVisible())
            continue;
        if (child->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        int width = content.right - content.left;
        int height = content.bottom - content.top;
        width = (std::max)(width, child->GetMinWidth());
        width = (std::min)(width, child->GetMaxWidth());
        height = (std::max)(height, child->GetMinHeight());
        height = (std::min)(height, child->GetMaxHeight());
        child->SetPos(RECT{content.left, content.top, content.left + width, content.top + height}, false);
    }
}

// Bars and visible children are moved without their own invalidation; only the container's own
// move honors invalidate.
void CContainerUI::Move(SIZE offset, bool invalidate) {
    CControlUI::Move(offset, invalidate);
    if (VerticalBarShown())
        verticalBar_->Move(offset, false);
    if (HorizontalBarShown())
        horizontalBar_->Move(offset, false);
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = ChildAt(i);
        if (child->IsVisible())
            child->Move(offset, false);
    }
}

// Children get the container's effective visibility, so a container hidden through an ancestor
// keeps its children hidden.
void CContainerUI::SetVisible(bool show) {
    if (visible_ == show)
        return;
    CControlUI::SetVisible(show);
    for (int i = 0; i < items_.GetSize(); ++i)
        ChildAt(i)->SetInheritedVisible(IsVisible());
}

void CContainerUI::SetInheritedVisible(bool show) {
    CControlUI::SetInheritedVisible(show);
    for (int i = 0; i < items_.GetSize(); ++i)
        ChildAt(i)->SetInheritedVisible(IsVisible());
}

// Every child is set to the same state, so a child disabled on its own is enabled again when the
// container is enabled.
void CContainerUI::SetEnabled(bool enable) {
    if (enabled_ == enable)
        return;
    enabled_ = enable;
    for (int i = 0; i < items_.GetSize(); ++i)
        ChildAt(i)->SetEnabled(enable);
    Invalidate();
}

// The bars follow the container's mouse flag.
void CContainerUI::SetMouseEnabled(bool enable) {
    if (verticalBar_ != nullptr)
        verticalBar_->SetMouseEnabled(enable);
    if (horizontalBar_ != nullptr)
        horizontalBar_->SetMouseEnabled(enable);
    CControlUI::SetMouseEnabled(enable);
}

// With kFindHitTest, data must point to a POINT, and points outside pos_ end the search. Under
// kFindUpdateTest, a container accepted by proc yields null for its whole subtree. The search
// order is: self (with kFindMeFirst), the vertical bar, the horizontal bar, the children (last
// first with kFindTopFirst), then self.
CControlUI* CContainerUI::FindControl(FindControlProc proc, void* data, UINT flags) {
    if ((flags & kFindVisible) != 0 && !IsVisible())
        return nullptr;
    if ((flags & kFindEnabled) != 0 && !IsEnabled())
        return nullptr;
    bool hitTest = (flags & kFindHitTest) != 0;
    if (hitTest && !PtInRect(&pos_, *static_cast<POINT*>(data)))
        return nullptr;
    if ((flags & kFindUpdateTest) != 0 && proc(this, data) != nullptr)
        return nullptr;
    // A container with mouse input off is never a hit itself, but its children still are while
    // mouseChild_ is on.
    bool selfAllowed = !hitTest || mouseEnabled_;
    if ((flags & kFindMeFirst) != 0 && selfAllowed) {
        CControlUI* result = proc(this, data);
        if (result != nullptr)
            return result;
    }
    if (selfAllowed) {
        CControlUI* result = nullptr;
        if (verticalBar_ != nullptr)
            result = verticalBar_->FindControl(proc, data, flags);
        if (result == nullptr && horizontalBar_ != nullptr)
            result = horizontalBar_->FindControl(proc, data, flags);
        if (result != nullptr)
            return result;
    }
    if (!hitTest || mouseChild_) {
        RECT content = ContentRect();
        int count = items_.GetSize();
        bool reverse = (flags & kFindTopFirst) != 0;
        for (int n = 0; n < count; ++n) {
            CControlUI* child = ChildAt(reverse ? count - 1 - n : n);
            CControlUI* result = child->FindControl(proc, data, flags);
            if (result == nullptr)
                continue;
            // A hit inside a non-float child counts only if the point is in the content rectangle,
            // so parts scrolled under the inset or bars cannot be hit.
            if (!hitTest || result->IsFloat() || PtInRect(&content, *static_cast<POINT*>(data)))
                return result;
        }
    }
    if ((flags & kFindMeFirst) == 0 && selfAllowed)
        return proc(this, data);
    return nullptr;
}

// Relies on mouse events lying between kEventMouseMove and kEventScrollWheel in the event enum.
// Returns true only when it forwarded the event because mouse input is off.
bool CContainerUI::PassMouseToParent(TUIEvent& event) {
    if (mouseEnabled_ || event.type < kEventMouseMove || event.type > kEventScrollWheel)
        return false;
    if (parent_ != nullptr)
        parent_->HandleEvent(event);
    else
        CContainerUI::HandleEvent(event);
    return true;
}

// Forwards mouse events when mouse input is off, records focus changes, and turns navigation keys
// and the wheel into scrolling.
void CContainerUI::HandleEvent(TUIEvent& event) {
    if (!mouseEnabled_ && event.type >= kEventMouseMove && event.type <= kEventScrollWheel) {
        if (parent_ != nullptr)
            parent_->HandleEvent(event);
        else
            CControlUI::HandleEvent(event);
        return;
    }
    if (event.type == kEventSetFocus) {
        focused_ = true;
        return;
    }
    if (event.type == kEventKillFocus) {
        focused_ = false;
        return;
    }
    // Only one axis scrolls: horizontal is used only when no usable vertical bar is shown.
    bool vertical = VerticalBarShown() && verticalBar_->IsEnabled();
    bool horizontal = !vertical && HorizontalBarShown() && horizontalBar_->IsEnabled();
    if (vertical || horizontal) {
        if (event.type == kEventKeyDown) {
            switch (event.key) {
            case VK_PRIOR:
                vertical ? PageUp() : PageLeft();
                return;
            case VK_NEXT:
                vertical ? PageDown() : PageRight();
                return;
            case VK_END:
                vertical ? EndDown() : EndRight();
                return;
            case VK_HOME:
                vertical ? HomeUp() : HomeLeft();
                return;
            case VK_UP:
                vertical ? LineUp() : LineLeft();
                return;
            case VK_DOWN:
                vertical ? LineDown() : LineRight();
                return;
            default:
                break;
            }
        } else if (event.type == kEventScrollWheel) {
            // A wheel code of 0 scrolls up or left and 1 scrolls down or right; other codes go to
            // the base control.
            switch (LOWORD(event.wParam)) {
            case 0:
                vertical ? LineUp() : LineLeft();
                return;
            case 1:
                vertical ? LineDown() : LineRight();
                return;
            default:
                break;
            }
        }
    }
    CControlUI::HandleEvent(event);
}

// Chains to the base control's table for attributes not listed here.
const CAttributeTable& CContainerUI::Attributes() {
    using C = CContainerUI;
    static const CAttributeTable table(
        &CControlUI::Attributes(),
        {
            {L"inset",
             +[](C& c, const wchar_t* v) {
                 long p[4];
                 // Values are read in left, top, right, bottom order.
                 ParseAttributeInts(v, p, 4);
                 c.SetInset(RECT{p[0], p[1], p[2], p[3]});
             }},
            {L"mousechild", +[](C& c, const wchar_t* v) { c.SetMouseChildEnabled(ParseAttributeBool(v)); }},
            {L"vscrollbar",
             +[](C& c, const wchar_t* v) {
                 c.EnableScrollBar(ParseAttributeBool(v), c.horizontalBar_ != nullptr);
             }},
            {L"vscrollbarstyle",
             +[](C& c, const wchar_t* v) {
                 // The style name is kept, the bar is created if needed, and the manager's style
                 // of that name is applied. If there is none, the value itself is applied as an
                 // attribute list.
                 c.verticalBarStyle_ = v;
                 c.EnableScrollBar(true, c.horizontalBar_ != nullptr);
                 const wchar_t* style = c.manager_ != nullptr ? c.manager_->GetStyle(v) : nullptr;
                 c.verticalBar_->ApplyAttributeList(style != nullptr ? style : v);
             }},
            {L"hscrollbar",
             +[](C& c, const wchar_t* v) {
                 c.EnableScrollBar(c.verticalBar_ != nullptr, ParseAttributeBool(v));
             }},
            {L"hscrollbarstyle",
             +[](C& c, const wchar_t* v) {
                 c.horizontalBarStyle_ = v;
                 c.EnableScrollBar(c.verticalBar_ != nullptr, true);
                 const wchar_t* style = c.manager_ != nullptr ? c.manager_->GetStyle(v) : nullptr;
                 c.horizontalBar_->ApplyAttributeList(style != nullptr ? style : v);
             }},
            {L"childpadding", +[](C& c, const wchar_t* v) { c.SetChildPadding(ParseAttributeInt(v)); }},
            {L"childalign",
             +[](C& c, const wchar_t* v) {
                 // Unknown values leave the alignment unchanged. Both alignments set the field
                 // directly, without the layout request that SetChildAlign makes.
                 if (std::wcscmp(v, L"left") == 0)
                     c.childAlign_ = kAlignLeft;
                 else if (std::wcscmp(v, L"center") == 0)
                     c.childAlign_ = kAlignCenter;
                 else if (std::wcscmp(v, L"right") == 0)
                     c.childAlign_ = kAlignRight;
             },
             TAttribute::kExactCase},
            {L"childvalign",
             +[](C& c, const wchar_t* v) {
                 if (std::wcscmp(v, L"top") == 0)
                     c.childVAlign_ = kAlignTop;
                 else if (std::wcscmp(v, L"vcenter") == 0)
                     c.childVAlign_ = kAlignVCenter;
                 else if (std::wcscmp(v, L"bottom") == 0)
                     c.childVAlign_ = kAlignBottom;
             },
             TAttribute::kExactCase},
            {L"scrollstepsize", +[](C& c, const wchar_t* v) { c.SetScrollStepSize(ParseAttributeInt(v)); }},
        });
    return table;
}

const CAttributeTable& CContainerUI::GetAttributeTable() const {
    return Attributes();
}

// A false return means stopControl was reached and painting must stop; it is passed up through
// children and bars. Nothing outside pos_ is drawn, and true is returned so siblings still paint.
bool CContainerUI::PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) {
    RECT area;
    if (!IntersectRect(&area, &paint, &pos_))
        return true;
    CClipGuard outer;
    CClipGuard::ClipToRect(dc, area, outer);
    CControlUI::PaintContent(dc, paint, stopControl);
    return PaintChildren(dc, paint, stopControl) && PaintScrollBars(dc, paint, stopControl);
}

// When the dirty area misses the content rectangle, only float children, which are placed against
// pos_, can need drawing, and no inner clip is set.
bool CContainerUI::PaintChildren(HDC dc, const RECT& paint, CControlUI* stopControl) {
    if (items_.IsEmpty())
        return true;
    RECT content = ContentRect();
    RECT childArea;
    if (!IntersectRect(&childArea, &paint, &content)) {
        for (int i = 0; i < items_.GetSize(); ++i) {
            CControlUI* child = ChildAt(i);
            if (child == stopControl)
                return false;
            if (!child->IsVisible() || !child->IsFloat())
                continue;
            if (!Meets(paint, child->GetPos()) || !Meets(pos_, child->GetPos()))
                continue;
            if (!child->Paint(dc, paint, stopControl))
                return false;
        }
        return true;
    }
    CClipGuard inner;
    CClipGuard::ClipToRect(dc, childArea, inner);
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = ChildAt(i);
        // Reaching stopControl stops before it is drawn, so everything earlier in the list has
        // been painted.
        if (child == stopControl)
            return false;
        if (!child->IsVisible())
            continue;
        if (!child->IsFloat()) {
            if (!Meets(paint, child->GetPos()) || !Meets(content, child->GetPos()))
                continue;
            if (!child->Paint(dc, paint, stopControl))
                return false;
        } else {
            if (!Meets(paint, child->GetPos()) || !Meets(pos_, child->GetPos()))
                continue;
            // A float child may draw over the inset.
            CClipGuard::RestoreOldClip(dc, inner);
            bool go = child->Paint(dc, paint, stopControl);
            CClipGuard::ReapplyClip(dc, inner);
            if (!go)
                return false;
        }
    }
    return true;
}

// Bars are painted after the children, so they sit on top of any child that extends under them.
bool CContainerUI::PaintScrollBars(HDC dc, const RECT& paint, CControlUI* stopControl) {
    for (CScrollBarUI* bar : {verticalBar_, horizontalBar_}) {
        if (bar == nullptr || !bar->IsVisible())
            continue;
        if (bar == stopControl)
            return false;
        if (!Meets(paint, bar->GetPos()))
            continue;
        if (!bar->Paint(dc, paint, stopControl))
            return false;
    }
    return true;
}

} // namespace SkinUI
