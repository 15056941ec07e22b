/*
 * Lays out and drives a list control made of a header row of column items above a scrolling body
 * of rows. CListUI owns the header and the body as its two children. It routes each added control
 * to the header, the header's items or the body, and keeps row indices, the current row, the
 * selected-index vector and the expanded row in step as rows are inserted, removed or moved. The
 * body makes every row as wide as the widest row or the header, and shifts the header items
 * sideways when it scrolls. UpdateColumns then copies the header item positions into the shared
 * style's column rectangles. Header items handle hover, pressing and dragging their separator to
 * resize a column, while selection goes through the rows' Select and SelectMulti, which may call
 * back into the list.
 */
#include "CListUI.h"

#include "AttributeValues.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CScrollBarUI.h"
#include "ListStyleAttributes.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

namespace {

// Interface and class names are matched without regard to case.
bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

// Gives the row's list-item view, or null for a null control or one that does not answer to
// "ListItem".
IListItemUI* AsItem(CControlUI* control) {
    return control != nullptr ? static_cast<IListItemUI*>(control->GetInterface(L"ListItem")) : nullptr;
}

// The selection is kept in the order rows were selected, not sorted, so membership needs a linear
// scan.
bool Contains(const std::vector<int>& indices, int index) {
    return std::find(indices.begin(), indices.end(), index) != indices.end();
}

} // namespace

// ---------------------------------------------------------------- body

CListBodyUI::CListBodyUI(CListUI* owner) : owner_(owner) {}

// Lays rows out in two passes. The first measures each visible, non-float row and sums the fixed
// heights, counting rows that measured a height of 0 as stretching. The second places the rows,
// giving each stretching row an equal share of the room left over. Example: room 300, two rows of
// 40 with no padding and one stretching row gives fixedTotal 80 and a share of 220.
void CListBodyUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    RECT content = rc;
    RECT inset = GetInset();
    content.left += inset.left;
    content.top += inset.top;
    content.right -= inset.right;
    content.bottom -= inset.bottom;
    // With a fixed scroll bar, its width is reserved even while the bar is hidden, so the row
    // width stays the same whether or not the bar is showing.
    if (VerticalBarShown() || (verticalBar_ != nullptr && owner_->IsFixedScrollBar()))
        content.right -= verticalBar_->GetFixedWidth();
    if (HorizontalBarShown())
        content.bottom -= horizontalBar_->GetFixedHeight();
    const int available = content.right - content.left;
    const int padding = GetChildPadding();

    // Every row is as wide as the widest one and the header's columns, so a
    // horizontal bar scrolls them all as one table.
    int widest = available;
    CListHeaderUI* header = owner_->GetHeader();
    if (header != nullptr && header->GetCount() > 0)
        widest = (std::max)(widest, static_cast<int>(header->MeasureSize(SIZE{available, 0}).cx));
    std::vector<int> heights(static_cast<size_t>(items_.GetSize()), 0);
    int fixedTotal = 0;
    int stretching = 0;
    int placed = 0;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* row = GetItemAt(i);
        if (!row->IsVisible() || row->IsFloat())
            continue;
        RECT pad = row->GetPadding();
        SIZE size = row->MeasureSize(SIZE{available - pad.left - pad.right, 9999});
        widest = (std::max)(widest, static_cast<int>(size.cx + pad.left + pad.right));
        int height = size.cy;
        // A zero height marks a stretching row: it skips the min/max clamp here and takes the
        // share in the second pass.
        if (height == 0) {
            ++stretching;
        } else {
            height = (std::max)(height, row->GetMinHeight());
            height = (std::min)(height, row->GetMaxHeight());
        }
        heights[static_cast<size_t>(i)] = height;
        fixedTotal += pad.top + height + pad.bottom;
        ++placed;
    }
    // The padding goes between rows only, so n placed rows add n-1 gaps.
    if (placed > 1)
        fixedTotal += padding * (placed - 1);
    const int room = content.bottom - content.top;
    // The share is clamped at 0 when fixed rows already overflow, and integer division drops the
    // rest. Example: room 100, fixedTotal 30 and 3 stretching rows gives 23 each, leaving 1 pixel
    // unused.
    const int share = stretching > 0 ? (std::max)(0, (room - fixedTotal) / stretching) : 0;

    SIZE scroll = GetScrollPos();
    // Rows start above and left of the content by the scroll offset, so the visible window shows
    // the scrolled part of the table.
    int y = content.top - scroll.cy;
    const int x = content.left - scroll.cx;
    int needed = 0;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* row = GetItemAt(i);
        if (!row->IsVisible())
            continue;
        // Float rows are placed from their own float position and take no room in the flow.
        if (row->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        RECT pad = row->GetPadding();
        int height = heights[static_cast<size_t>(i)];
        if (height == 0)
            height = share;
        // Each row runs from x to x + widest, less its own side padding, so every row shares one
        // width.
        RECT placedRect = {x + pad.left, y + pad.top, x + widest - pad.right, y + pad.top + height};
        row->SetPos(placedRect, false);
        y += pad.top + height + pad.bottom + padding;
        needed += pad.top + height + pad.bottom + padding;
    }
    // Takes back the padding added after the last row; needed is the content height the scroll
    // bars work with.
    if (needed > 0)
        needed -= padding;
    ProcessScrollBar(content, widest, needed);
}

// The sideways shift is taken from the position actually stored after the base call, not from the
// requested one.
void CListBodyUI::SetScrollPos(SIZE pos, bool notify) {
    const SIZE before = GetScrollPos();
    CContainerUI::SetScrollPos(pos, notify);
    const int dx = GetScrollPos().cx - before.cx;
    CListHeaderUI* header = owner_->GetHeader();
    if (dx == 0 || header == nullptr || header->GetCount() == 0)
        return;
    // The columns follow the rows sideways.
    for (int i = 0; i < header->GetCount(); ++i) {
        CControlUI* item = header->GetItemAt(i);
        if (!item->IsVisible() || item->IsFloat())
            continue;
        RECT rc = item->GetPos();
        OffsetRect(&rc, -dx, 0);
        item->SetPos(rc, true);
    }
    // Copies the moved header positions into the column rectangles the rows draw with, so the
    // cells stay under their headings.
    owner_->UpdateColumns();
}

// The step is read from the owning list, so a step size set on the list applies to the body's
// scrolling.
int CListBodyUI::GetScrollStepSize() const {
    return owner_->GetScrollStepSize();
}

void CListBodyUI::HandleEvent(TUIEvent& event) {
    // Relies on the mouse event types from move through wheel being contiguous. While the mouse is
    // disabled, all of them go to the list instead.
    if (!mouseEnabled_ && event.type >= kEventMouseMove && event.type <= kEventScrollWheel) {
        owner_->HandleEvent(event);
        return;
    }
    CVerticalLayoutUI::HandleEvent(event);
}

// ---------------------------------------------------------------- header

const wchar_t* CListHeaderUI::GetClass() const {
    return L"ListHeaderUI";
}

void* CListHeaderUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"ListHeader"))
        return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

// With scaleheader on, each visible item gets its scale percent of the header width, less the
// parent's vertical bar. Example: width 400 with scales 25 and 75 gives 100 and 300. An item that
// is not a ListHeaderItem gets no width.
void CListHeaderUI::SetPos(RECT rc, bool invalidate) {
    if (!scaleHeader_) {
        CHorizontalLayoutUI::SetPos(rc, invalidate);
        return;
    }
    CControlUI::SetPos(rc, invalidate);
    int width = rc.right - rc.left;
    auto* list =
        parent_ != nullptr ? static_cast<CContainerUI*>(parent_->GetInterface(L"Container")) : nullptr;
    if (list != nullptr && list->GetVerticalScrollBar() != nullptr &&
        list->GetVerticalScrollBar()->IsVisible())
        width -= list->GetVerticalScrollBar()->GetFixedWidth();
    int x = rc.left;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (!child->IsVisible() || child->IsFloat())
            continue;
        auto* item = static_cast<CListHeaderItemUI*>(child->GetInterface(L"ListHeaderItem"));
        int itemWidth = item != nullptr ? width * item->GetScale() / 100 : 0;
        child->SetPos(RECT{x, rc.top, x + itemWidth, rc.bottom}, false);
        x += itemWidth;
    }
}

// The width is the sum of each item's measured width or its minimum width, whichever is larger,
// and never less than available.cx.
SIZE CListHeaderUI::MeasureSize(SIZE available) {
    int minimum = 6;
    if (manager_ != nullptr)
        minimum += manager_->GetDefaultFontInfo()->metrics.tmHeight;
    int height = GetFixedHeight();
    int width = 0;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = GetItemAt(i);
        SIZE size = child->MeasureSize(available);
        if (height == 0)
            height = (std::max)(height, static_cast<int>(size.cy));
        width += (std::max)(static_cast<int>(size.cx), child->GetMinWidth());
    }
    // The font-based minimum of text height plus 6 applies only when no fixed height is set.
    if (GetFixedHeight() == 0)
        height = (std::max)(height, minimum);
    return SIZE{(std::max)(width, static_cast<int>(available.cx)), height};
}

const CAttributeTable& CListHeaderUI::Attributes() {
    using C = CListHeaderUI;
    static const CAttributeTable table(
        &CHorizontalLayoutUI::Attributes(),
        {
            {L"scaleheader", +[](C& c, const wchar_t* v) { c.scaleHeader_ = std::wcscmp(v, L"true") == 0; }},
        });
    return table;
}

const CAttributeTable& CListHeaderUI::GetAttributeTable() const {
    return Attributes();
}

// ---------------------------------------------------------------- header item

CListHeaderItemUI::CListHeaderItemUI() {
    // The minimum width also bounds separator dragging, which refuses any width at or below the
    // scaled minimum.
    SetMinWidth(16);
}

const wchar_t* CListHeaderItemUI::GetClass() const {
    return L"ListHeaderItemUI";
}

void* CListHeaderItemUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"ListHeaderItem"))
        return this;
    return CContainerUI::GetInterface(name);
}

UINT CListHeaderItemUI::GetControlFlags() const {
    // The set-cursor flag is asked for only while enabled with a nonzero separator width, so the
    // resize cursor can be shown over the separator.
    return IsEnabled() && sepWidth_ != 0 ? kFlagSetCursor : 0;
}

void CListHeaderItemUI::SetEnabled(bool enable) {
    CContainerUI::SetEnabled(enable);
    // Disabling drops hot, pushed and dragging together, so a disabled item neither draws pressed
    // nor keeps following the pointer.
    if (!IsEnabled())
        buttonState_ = 0;
}

// Gives the separator's grab area in window coordinates: a positive width puts it at the right
// edge, a negative one at the left, and 4 extra pixels widen it either way. Example: an item at
// 100..200 with scaled width 4 gives 192..200; with -4 it gives 100..108.
RECT CListHeaderItemUI::SeparatorStrip() const {
    int width = Scaled(sepWidth_);
    RECT rc = pos_;
    if (width >= 0)
        rc.left = rc.right - width - 4;
    else
        rc.right = rc.left - width + 4;
    return rc;
}

// A double click is treated like a press. Over the separator it starts a drag, and elsewhere it
// marks the item pushed and sends "headerclick".
void CListHeaderItemUI::HandleEvent(TUIEvent& event) {
    if (PassMouseToParent(event))
        return;
    switch (event.type) {
    case kEventSetFocus:
    case kEventKillFocus:
        Invalidate();
        return;
    case kEventButtonDown:
    case kEventDblClick: {
        if (!IsEnabled())
            return;
        RECT strip = SeparatorStrip();
        // A press on the separator never sends "headerclick", even when dragging is turned off.
        if (PtInRect(&strip, event.mouse)) {
            if (dragable_) {
                buttonState_ |= kStateDragging;
                lastMouse_ = event.mouse;
                // The drag starts from the current pixel width, and every later move adds to it.
                dragWidth_ = pos_.right - pos_.left;
            }
            return;
        }
        buttonState_ |= kStatePushed;
        SendNotify(L"headerclick");
        Invalidate();
        return;
    }
    case kEventMouseMove:
        // Moves during a drag are used up by the resize and never reach the container.
        if ((buttonState_ & kStateDragging) != 0) {
            DragSeparator(event.mouse);
            return;
        }
        break;
    case kEventButtonUp:
        // The width was already set move by move, so the release only ends the drag and lets the
        // parent's layout settle.
        if ((buttonState_ & kStateDragging) != 0) {
            buttonState_ &= ~kStateDragging;
            if (parent_ != nullptr)
                parent_->RequestParentLayout();
            return;
        }
        if ((buttonState_ & kStatePushed) != 0) {
            buttonState_ &= ~kStatePushed;
            Invalidate();
        }
        return;
    case kEventSetCursor: {
        RECT strip = SeparatorStrip();
        // The resize cursor is shown only over the separator of an enabled, draggable item;
        // otherwise base handling sets the cursor.
        if (IsEnabled() && dragable_ && PtInRect(&strip, event.mouse)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
            return;
        }
        break;
    }
    case kEventMouseEnter:
        if (IsEnabled()) {
            buttonState_ |= kStateHot;
            Invalidate();
        }
        return;
    case kEventMouseLeave:
        if (IsEnabled()) {
            buttonState_ &= ~kStateHot;
            Invalidate();
        }
        return;
    default:
        break;
    }
    CContainerUI::HandleEvent(event);
}

// Resizes by the pointer's move since the last accepted point, keeping dragWidth_ in pixels.
void CListHeaderItemUI::DragSeparator(POINT mouse) {
    // A separator on the left edge widens the column as it moves left.
    const int delta = sepWidth_ >= 0 ? mouse.x - lastMouse_.x : lastMouse_.x - mouse.x;
    const int width = dragWidth_ + delta;
    // A move that would reach the minimum width is ignored without updating lastMouse_, so the
    // column follows the pointer again once it comes back past the last accepted point.
    if (delta == 0 || width <= Scaled(GetMinWidth()))
        return;
    lastMouse_ = mouse;
    dragWidth_ = width;
    // Kept in layout units, like every fixed size.
    const int scale = manager_ != nullptr ? manager_->GetDpiScaler()->GetScale() : 100;
    // Converts pixels back to layout units. Example: at scale 150, a 150-pixel column is stored as
    // fixed width 100.
    SetFixedWidth(MulDiv(width, 100, scale > 0 ? scale : 100));
    if (parent_ != nullptr)
        parent_->RequestParentLayout();
}

// The width is always the fixed width; the height is the fixed height, or the default font height
// plus 14 when none is set and a manager is attached.
SIZE CListHeaderItemUI::MeasureSize(SIZE /*available*/) {
    if (GetFixedHeight() != 0 || manager_ == nullptr)
        return SIZE{GetFixedWidth(), GetFixedHeight()};
    return SIZE{GetFixedWidth(), static_cast<LONG>(manager_->GetDefaultFontInfo()->metrics.tmHeight + 14)};
}

void CListHeaderItemUI::PaintStatusImage(HDC dc) {
    // Picks the image in the order pushed, hot, focused, then normal, skipping any state whose
    // image is empty.
    const CWideString* image = &normalImage_;
    if ((buttonState_ & kStatePushed) != 0 && !pushedImage_.IsEmpty())
        image = &pushedImage_;
    else if ((buttonState_ & kStateHot) != 0 && !hotImage_.IsEmpty())
        image = &hotImage_;
    else if (IsFocused() && !focusedImage_.IsEmpty())
        image = &focusedImage_;
    if (!image->IsEmpty())
        DrawImage(dc, image->GetData());
    if (sepImage_.IsEmpty())
        return;
    // The strip is in window coordinates, so it is made relative to the item before being written
    // as the image's dest rectangle.
    RECT strip = SeparatorStrip();
    OffsetRect(&strip, -pos_.left, -pos_.top);
    sepImageModify_.FormatFixed(L"dest='%d,%d,%d,%d'", strip.left, strip.top, strip.right, strip.bottom);
    DrawImage(dc, sepImage_.GetData(), sepImageModify_.GetData());
}

void CListHeaderItemUI::PaintText(HDC dc) {
    // A text colour of 0 counts as unset. The first paint stores the manager's default into
    // textColor_, so later changes to the default are not picked up.
    if (textColor_ == 0 && manager_ != nullptr)
        textColor_ = manager_->GetDefaultFontColor();
    CWideString text = GetText();
    if (text.IsEmpty())
        return;
    // The padding is given in layout units and scaled to pixels before it narrows the text box.
    RECT padding = ScaledRect(textPadding_);
    RECT rc = {pos_.left + padding.left, pos_.top + padding.top, pos_.right - padding.right,
               pos_.bottom - padding.bottom};
    if (showHtml_) {
        // Tagged text can report links, but the header keeps no link count.
        int links = 0;
        CDrawEngine::DrawTaggedText(dc, manager_, rc, text.GetData(), textColor_, nullptr, nullptr, links,
                                    font_, textStyle_);
    } else {
        CDrawEngine::DrawPlainText(dc, manager_, rc, text.GetData(), textColor_, font_, textStyle_);
    }
}

const CAttributeTable& CListHeaderItemUI::Attributes() {
    using C = CListHeaderItemUI;
    // Extends the container's attributes with the header item's own keys, which replace the stored
    // value when set.
    static const CAttributeTable table(
        &CContainerUI::Attributes(),
        {
            {L"dragable", +[](C& c, const wchar_t* v) { c.dragable_ = std::wcscmp(v, L"true") == 0; }},
            {L"sepwidth", +[](C& c, const wchar_t* v) { c.sepWidth_ = ParseAttributeInt(v); }},
            {L"align", +[](C& c, const wchar_t* v) { SetListAlign(c.textStyle_, v); }},
            {L"endellipsis",
             +[](C& c, const wchar_t* v) {
                 // Only the exact value "true" sets the ellipsis; any other value clears it.
                 if (std::wcscmp(v, L"true") == 0)
                     c.textStyle_ |= DT_END_ELLIPSIS;
                 else
                     c.textStyle_ &= ~DT_END_ELLIPSIS;
             }},
            {L"font", +[](C& c, const wchar_t* v) { c.font_ = ParseAttributeInt(v); }},
            {L"textcolor", +[](C& c, const wchar_t* v) { SetListColor(c, c.textColor_, v); }},
            {L"textpadding",
             +[](C& c, const wchar_t* v) {
                 // The array starts zeroed, so four values give left, top, right and bottom
                 // padding in that order.
                 long p[4] = {};
                 ParseAttributeInts(v, p, 4);
                 c.textPadding_ = RECT{p[0], p[1], p[2], p[3]};
                 c.Invalidate();
             }},
            {L"showhtml", +[](C& c, const wchar_t* v) { c.showHtml_ = std::wcscmp(v, L"true") == 0; }},
            {L"normalimage", +[](C& c, const wchar_t* v) { c.normalImage_ = v; }},
            {L"hotimage", +[](C& c, const wchar_t* v) { c.hotImage_ = v; }},
            {L"pushedimage", +[](C& c, const wchar_t* v) { c.pushedImage_ = v; }},
            {L"focusedimage", +[](C& c, const wchar_t* v) { c.focusedImage_ = v; }},
            {L"sepimage", +[](C& c, const wchar_t* v) { c.sepImage_ = v; }},
            {L"scale", +[](C& c, const wchar_t* v) { c.scale_ = ParseAttributeInt(v); }},
        });
    return table;
}

const CAttributeTable& CListHeaderItemUI::GetAttributeTable() const {
    return Attributes();
}

// ---------------------------------------------------------------- list

CListUI::CListUI() {
    // The header is added before the body so it sits on top in the vertical layout. The base Add
    // is used directly because CListUI::Add would route a header control into its header branch.
    body_ = new CListBodyUI(this);
    header_ = new CListHeaderUI;
    CVerticalLayoutUI::Add(header_);
    CVerticalLayoutUI::Add(body_);
}

const wchar_t* CListUI::GetClass() const {
    return L"ListUI";
}

void* CListUI::GetInterface(const wchar_t* name) {
    // Each name gives a different base-class view of this object, so callers get the pointer
    // adjusted for that interface.
    if (IsName(name, L"List"))
        return static_cast<CListUI*>(this);
    if (IsName(name, L"IList"))
        return static_cast<IListUI*>(this);
    if (IsName(name, L"IListOwner"))
        return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(name);
}

UINT CListUI::GetControlFlags() const {
    return kFlagTabStop;
}

// Null when the body's control at that index does not answer to "ListItem".
IListItemUI* CListUI::ItemAt(int index) const {
    return AsItem(body_->GetItemAt(index));
}

// Rows and their bookkeeping.

bool CListUI::Add(CControlUI* control) {
    // A header control is put at index 0 and becomes header_ only while the current header has no
    // items. Header items join the header, list items are appended to the body with their owner
    // and index set, and any other control joins the list's own layout.
    if (control == nullptr)
        return false;
    if (control->GetInterface(L"ListHeader") != nullptr) {
        if (header_ != control && header_->GetCount() == 0) {
            CVerticalLayoutUI::Remove(header_);
            header_ = static_cast<CListHeaderUI*>(control);
        }
        // The column count stays capped at the style's limit, however many header items there are.
        style_.columns = (std::min)(header_->GetCount(), TListStyle::kMaxColumns);
        return CVerticalLayoutUI::AddAt(control, 0);
    }
    // Matched by substring, so any class whose name contains "ListHeaderItemUI" is treated as a
    // header item.
    if (std::wcsstr(control->GetClass(), L"ListHeaderItemUI") != nullptr) {
        bool added = header_->Add(control);
        style_.columns = (std::min)(header_->GetCount(), TListStyle::kMaxColumns);
        return added;
    }
    IListItemUI* item = AsItem(control);
    if (item != nullptr) {
        item->SetOwner(this);
        item->SetIndex(body_->GetCount());
        return body_->Add(control);
    }
    return CVerticalLayoutUI::Add(control);
}

// Inserts a row into the body, renumbers the rows after it and moves curSel_, expandedItem_ and
// the selected indices at or past index up by one. Example: selected {2,5} with an insert at 3
// becomes {2,6}.
bool CListUI::AddAt(CControlUI* control, int index) {
    if (control == nullptr)
        return false;
    // Header controls ignore the index and go through Add.
    if (control->GetInterface(L"ListHeader") != nullptr ||
        std::wcsstr(control->GetClass(), L"ListHeaderItemUI") != nullptr)
        return Add(control);
    if (!body_->AddAt(control, index))
        return false;
    IListItemUI* item = AsItem(control);
    if (item != nullptr) {
        item->SetOwner(this);
        item->SetIndex(index);
    }
    for (int i = index + 1; i < body_->GetCount(); ++i) {
        if (IListItemUI* later = ItemAt(i))
            later->SetIndex(i);
    }
    // An unset current row (-1) is left alone, since it is below any valid insert index.
    if (curSel_ >= index)
        curSel_ += 1;
    if (expandedItem_ >= index)
        expandedItem_ += 1;
    ShiftSelectedIndices(index, 1);
    return true;
}

// Moves every selected index at or past `from` by delta, so the selection keeps naming the same
// rows after an insert or removal.
void CListUI::ShiftSelectedIndices(int from, int delta) {
    for (int& selected : selected_) {
        if (selected >= from)
            selected += delta;
    }
}

// Removes only the first match; callers check Contains before adding, so an index is recorded
// once.
void CListUI::DropSelectedIndex(int index) {
    auto found = std::find(selected_.begin(), selected_.end(), index);
    if (found != selected_.end())
        selected_.erase(found);
}

// Body rows are removed by index so the selection and index bookkeeping in RemoveAt runs; a
// control found in neither the header nor the body is removed from the list's own layout.
bool CListUI::Remove(CControlUI* control) {
    if (control == nullptr)
        return false;
    if (control->GetInterface(L"ListHeader") != nullptr)
        return CVerticalLayoutUI::Remove(control);
    if (std::wcsstr(control->GetClass(), L"ListHeaderItemUI") != nullptr) {
        bool removed = header_->Remove(control);
        style_.columns = (std::min)(header_->GetCount(), TListStyle::kMaxColumns);
        return removed;
    }
    int index = body_->GetItemIndex(control);
    if (index < 0)
        return CVerticalLayoutUI::Remove(control);
    return RemoveAt(index);
}

// Example: with selected {1,4}, removing row 1 leaves {3}, while removing row 2 leaves {1,3}.
bool CListUI::RemoveAt(int index) {
    if (!body_->RemoveAt(index))
        return false;
    for (int i = index; i < body_->GetCount(); ++i) {
        if (IListItemUI* later = ItemAt(i))
            later->SetIndex(i);
    }
    // The selected indices follow the rows, so the selection keeps naming them.
    DropSelectedIndex(index);
    ShiftSelectedIndices(index + 1, -1);
    if (expandedItem_ == index)
        expandedItem_ = -1;
    else if (expandedItem_ > index)
        expandedItem_ -= 1;
    // Removing the current row clears it and asks the body for a selectable row, starting from the
    // one before it.
    if (index == curSel_) {
        curSel_ = -1;
        SelectItem(body_->FindSelectable(index - 1, false), false);
    } else if (index < curSel_) {
        curSel_ -= 1;
    }
    return true;
}

// The list's records are cleared before the rows go, so no index outlives its row.
void CListUI::RemoveAll() {
    curSel_ = -1;
    expandedItem_ = -1;
    selected_.clear();
    body_->RemoveAll();
}

CControlUI* CListUI::GetItemAt(int index) const {
    return body_->GetItemAt(index);
}

// A header control gets its index within the header, and any other control its index within the
// body.
int CListUI::GetItemIndex(CControlUI* control) const {
    if (control != nullptr && (control->GetInterface(L"ListHeader") != nullptr ||
                               std::wcsstr(control->GetClass(), L"ListHeaderItemUI") != nullptr))
        return header_->GetItemIndex(control);
    return body_->GetItemIndex(control);
}

// Moves a row while the selection follows the rows: the current and selected rows are held as
// pointers across the move and looked up again afterwards. Returns true when the row is already at
// index and false for a control not in the body.
bool CListUI::SetItemIndex(CControlUI* control, int index) {
    int old = body_->GetItemIndex(control);
    if (old < 0 || old == index)
        return old >= 0;
    CControlUI* current = body_->GetItemAt(curSel_);
    std::vector<CControlUI*> selectedRows;
    for (int selected : selected_)
        selectedRows.push_back(body_->GetItemAt(selected));
    if (!body_->SetItemIndex(control, index))
        return false;
    // Only rows between the old and new positions shift. Example: moving row 5 to 2 renumbers rows
    // 2 through 5.
    for (int i = (std::min)(old, index); i <= (std::max)(old, index) && i < body_->GetCount(); ++i) {
        if (IListItemUI* item = ItemAt(i))
            item->SetIndex(i);
    }
    if (current != nullptr)
        curSel_ = body_->GetItemIndex(current);
    for (size_t i = 0; i < selectedRows.size(); ++i)
        selected_[i] = body_->GetItemIndex(selectedRows[i]);
    return true;
}

int CListUI::GetCount() const {
    return body_->GetCount();
}

// The body takes the rows' spacing and scrolling.

int CListUI::GetChildPadding() const {
    // The list forwards spacing and scrolling to the body, where the rows actually live.
    return body_->GetChildPadding();
}
void CListUI::SetChildPadding(int padding) {
    body_->SetChildPadding(padding);
}
void CListUI::SetDelayedDestroy(bool delayed) {
    CVerticalLayoutUI::SetDelayedDestroy(delayed);
    body_->SetDelayedDestroy(delayed);
}
SIZE CListUI::GetScrollPos() const {
    return body_->GetScrollPos();
}
SIZE CListUI::GetScrollRange() const {
    return body_->GetScrollRange();
}
void CListUI::SetScrollPos(SIZE pos, bool notify) {
    body_->SetScrollPos(pos, notify);
}
void CListUI::SetScrollStepSize(int size) {
    // The step size stays on the list itself; the body reads it back through its own
    // GetScrollStepSize.
    CVerticalLayoutUI::SetScrollStepSize(size);
}
int CListUI::GetScrollStepSize() const {
    return CVerticalLayoutUI::GetScrollStepSize();
}
void CListUI::LineUp() {
    body_->LineUp();
}
void CListUI::LineDown() {
    body_->LineDown();
}
void CListUI::PageUp() {
    body_->PageUp();
}
void CListUI::PageDown() {
    body_->PageDown();
}
void CListUI::HomeUp() {
    body_->HomeUp();
}
void CListUI::EndDown() {
    body_->EndDown();
}
void CListUI::LineLeft() {
    body_->LineLeft();
}
void CListUI::LineRight() {
    body_->LineRight();
}
void CListUI::PageLeft() {
    body_->PageLeft();
}
void CListUI::PageRight() {
    body_->PageRight();
}
void CListUI::HomeLeft() {
    body_->HomeLeft();
}
void CListUI::EndRight() {
    body_->EndRight();
}
void CListUI::EnableScrollBar(bool vertical, bool horizontal) {
    body_->EnableScrollBar(vertical, horizontal);
}
CScrollBarUI* CListUI::GetVerticalScrollBar() const {
    return body_->GetVerticalScrollBar();
}
CScrollBarUI* CListUI::GetHorizontalScrollBar() const {
    return body_->GetHorizontalScrollBar();
}

// Selection.

UINT CListUI::GetListType() {
    return kListTypeList;
}

TListStyle* CListUI::GetListInfo() {
    // Hands out the list's own style, so rows and attribute setters change the one shared copy.
    return &style_;
}

// Gives the earliest row still selected, which may differ from curSel_. Example: select 4, then
// add 2 in multi mode, and curSel_ is 2 while this returns 4.
int CListUI::GetCurSel() const {
    return selected_.empty() ? -1 : selected_.front();
}

// Clears every selection first, so this always leaves at most one row selected; a negative index
// only clears.
bool CListUI::SelectItem(int index, bool takeFocus) {
    UnSelectAllItems();
    if (index < 0)
        return false;
    CControlUI* control = body_->GetItemAt(index);
    IListItemUI* item = AsItem(control);
    if (item == nullptr)
        return false;
    // A row not yet selected answers by calling back here, which records it
    // and sends the one "itemselect"; this call then finds it current.
    if (!item->Select(true))
        return false;
    // previous is -1 unless the row's Select called back and already made index current, so the
    // notice below is sent only when no callback sent it.
    int previous = curSel_;
    curSel_ = index;
    if (!Contains(selected_, index))
        selected_.push_back(index);
    // curSel_ must be set first, because EnsureVisible does nothing while it is negative.
    EnsureVisible(index);
    if (takeFocus)
        control->SetFocus();
    if (manager_ != nullptr && previous != index)
        SendNotify(L"itemselect", static_cast<WPARAM>(index), 0);
    return true;
}

// Adds one row to the selection without clearing others, or falls back to SelectItem when
// multi-select is off. Returns false for a row already selected.
bool CListUI::SelectMultiItem(int index, bool takeFocus) {
    if (!multiSelect_)
        return SelectItem(index, takeFocus);
    if (index < 0)
        return false;
    CControlUI* control = body_->GetItemAt(index);
    IListItemUI* item = AsItem(control);
    if (item == nullptr || Contains(selected_, index))
        return false;
    if (!item->SelectMulti(true))
        return false;
    // SelectMulti may already have recorded the row through a callback, so the check avoids a
    // second entry and a second notice.
    if (!Contains(selected_, index)) {
        curSel_ = index;
        selected_.push_back(index);
        EnsureVisible(index);
        SendNotify(L"itemselect", static_cast<WPARAM>(index), 0);
    }
    if (takeFocus)
        control->SetFocus();
    return true;
}

// Works only in multi-select mode. With `others`, it clears every selected row except index,
// walking a copy because DropSelectedIndex changes selected_. Disabled rows stay selected.
bool CListUI::UnSelectItem(int index, bool others) {
    if (!multiSelect_)
        return false;
    if (others) {
        std::vector<int> current = selected_;
        for (auto it = current.rbegin(); it != current.rend(); ++it) {
            if (*it == index)
                continue;
            CControlUI* control = body_->GetItemAt(*it);
            IListItemUI* item = AsItem(control);
            if (item == nullptr || !control->IsEnabled() || !item->SelectMulti(false))
                continue;
            DropSelectedIndex(*it);
        }
        return true;
    }
    CControlUI* control = body_->GetItemAt(index);
    IListItemUI* item = AsItem(control);
    if (item == nullptr || !control->IsEnabled())
        return false;
    // A row that cleared its own flag asks here to be dropped as well.
    if (!item->IsSelected() && !Contains(selected_, index))
        return false;
    if (!item->SelectMulti(false))
        return false;
    DropSelectedIndex(index);
    // Clearing the current row leaves curSel_ unset; no other row is made current.
    if (curSel_ == index)
        curSel_ = -1;
    return true;
}

// The record is cleared before calling the rows and again after, so anything a row's callback adds
// meanwhile is dropped. Disabled rows keep their own selected flag.
void CListUI::UnSelectAllItems() {
    std::vector<int> current = selected_;
    selected_.clear();
    curSel_ = -1;
    for (int index : current) {
        CControlUI* control = body_->GetItemAt(index);
        IListItemUI* item = AsItem(control);
        if (item != nullptr && control->IsEnabled())
            item->SelectMulti(false);
    }
    selected_.clear();
    curSel_ = -1;
}

// Hidden and disabled rows are skipped, curSel_ ends on the last row selected, and no "itemselect"
// notices are sent.
void CListUI::SelectAllItems() {
    for (int i = 0; i < body_->GetCount(); ++i) {
        CControlUI* control = body_->GetItemAt(i);
        IListItemUI* item = AsItem(control);
        if (item == nullptr || !control->IsVisible() || !control->IsEnabled())
            continue;
        if (!item->SelectMulti(true))
            continue;
        curSel_ = i;
        if (!Contains(selected_, i))
            selected_.push_back(i);
    }
}

int CListUI::GetSelectItemCount() const {
    return static_cast<int>(selected_.size());
}

// Walks the selection in the order rows were selected, not row order. A negative index starts at
// the first entry; -1 means the end of the selection or an index that is not selected.
int CListUI::GetNextSelItem(int index) const {
    if (selected_.empty())
        return -1;
    if (index < 0)
        return selected_.front();
    auto found = std::find(selected_.begin(), selected_.end(), index);
    if (found == selected_.end() || found + 1 == selected_.end())
        return -1;
    return *(found + 1);
}

void CListUI::SetMultiSelect(bool multi) {
    multiSelect_ = multi;
    // Leaving multi-select drops the whole selection, not just the extra rows.
    if (!multi)
        UnSelectAllItems();
}

bool CListUI::IsMultiSelect() const {
    return multiSelect_;
}

// In single-expand mode, the expanded row is collapsed first even when expand is false, so
// ExpandItem(any, false) collapses it. With multiexpanding on, a false call changes no row and
// only asks for layout.
bool CListUI::ExpandItem(int index, bool expand) {
    if (expandedItem_ >= 0 && !style_.multiExpandable) {
        if (IListItemUI* item = ItemAt(expandedItem_))
            item->Expand(false);
        expandedItem_ = -1;
    }
    if (expand) {
        CControlUI* control = body_->GetItemAt(index);
        IListItemUI* item = AsItem(control);
        if (item == nullptr || !control->IsVisible())
            return false;
        // The index is recorded before Expand and reset if the row refuses.
        expandedItem_ = index;
        if (!item->Expand(true)) {
            expandedItem_ = -1;
            return false;
        }
    }
    RequestLayout();
    return true;
}

int CListUI::GetExpandedItem() const {
    return expandedItem_;
}

CListHeaderUI* CListUI::GetHeader() const {
    return header_;
}

CContainerUI* CListUI::GetList() const {
    return body_;
}

IListTextCallbackUI* CListUI::GetTextCallback() const {
    return callback_;
}

void CListUI::SetTextCallback(IListTextCallbackUI* callback) {
    callback_ = callback;
}

// The plain list has no in-place editing; CListExUI overrides these four queries to supply its
// editor and combo.
bool CListUI::IsColumnEditable(int /*column*/, int /*row*/) const {
    return false;
}

CControlUI* CListUI::GetInPlaceEdit() const {
    return nullptr;
}

bool CListUI::IsColumnCombo(int /*column*/, int /*row*/) const {
    return false;
}

CControlUI* CListUI::GetInPlaceCombo() const {
    return nullptr;
}

// Scrolling and layout.

void CListUI::ScrollBy(int dx, int dy) {
    // Scrolls relative to the body's current position and notifies.
    if (dx == 0 && dy == 0)
        return;
    SIZE pos = body_->GetScrollPos();
    body_->SetScrollPos(SIZE{pos.cx + dx, pos.cy + dy}, true);
}

// Scrolls just enough to bring the row inside the body's inset area above the horizontal bar. For
// a row taller than the area, the bottom check runs last and wins. Example: area 0..100 with a row
// at 90..130 gives dy 30.
void CListUI::EnsureVisible(int index) {
    if (curSel_ < 0)
        return;
    CControlUI* row = body_->GetItemAt(index);
    if (row == nullptr)
        return;
    RECT body = body_->GetPos();
    RECT inset = body_->GetInset();
    body.left += inset.left;
    body.top += inset.top;
    body.right -= inset.right;
    body.bottom -= inset.bottom;
    CScrollBarUI* horizontal = body_->GetHorizontalScrollBar();
    if (horizontal != nullptr && horizontal->IsVisible())
        body.bottom -= horizontal->GetFixedHeight();
    RECT rc = row->GetPos();
    int dy = 0;
    if (rc.top < body.top)
        dy = rc.top - body.top;
    if (rc.bottom > body.bottom)
        dy = rc.bottom - body.bottom;
    ScrollBy(0, dy);
}

// Hidden or float header items keep whatever column rectangle they had before.
void CListUI::UpdateColumns() {
    style_.columns = (std::min)(header_->GetCount(), TListStyle::kMaxColumns);
    for (int i = 0; i < style_.columns; ++i) {
        CControlUI* item = header_->GetItemAt(i);
        if (!item->IsVisible() || item->IsFloat())
            continue;
        style_.columnRects[i] = item->GetPos();
    }
}

// Lays out the children, refreshes the column rectangles, then lays the body out again so the rows
// are placed with the current columns.
void CListUI::SetPos(RECT rc, bool invalidate) {
    CVerticalLayoutUI::SetPos(rc, invalidate);
    if (!header_->IsVisible() && header_->GetCount() > 0) {
        // A hidden header still gives the columns: it is laid out on a strip
        // of no height with its items shown for the moment.
        for (int i = 0; i < header_->GetCount(); ++i)
            header_->GetItemAt(i)->SetInheritedVisible(true);
        // Laid out on a zero-height strip at the top, so the items get widths but take no room.
        header_->SetPos(RECT{pos_.left, pos_.top, pos_.right, pos_.top}, false);
        UpdateColumns();
        for (int i = 0; i < header_->GetCount(); ++i)
            header_->GetItemAt(i)->SetInheritedVisible(false);
    } else {
        UpdateColumns();
    }
    // Re-applies the body's own rectangle only to run its row layout again after the columns
    // changed.
    body_->SetPos(body_->GetPos(), false);
}

void CListUI::Move(SIZE offset, bool invalidate) {
    CVerticalLayoutUI::Move(offset, invalidate);
    // A hidden header is moved here as well, so its items' positions, which give the column
    // rectangles, follow the list.
    if (!header_->IsVisible())
        header_->Move(offset, false);
}

void CListUI::HandleEvent(TUIEvent& event) {
    // While the mouse is disabled, mouse events go to the parent, or to base handling when there
    // is none.
    if (!mouseEnabled_ && event.type >= kEventMouseMove && event.type <= kEventScrollWheel) {
        if (parent_ != nullptr)
            parent_->HandleEvent(event);
        else
            CVerticalLayoutUI::HandleEvent(event);
        return;
    }
    switch (event.type) {
    case kEventSetFocus:
        focused_ = true;
        return;
    case kEventKillFocus:
        focused_ = false;
        return;
    case kEventKeyDown:
        switch (event.key) {
        case VK_RETURN:
            // Return activates only the current row, not every selected one.
            if (curSel_ >= 0 && body_->GetItemAt(curSel_) != nullptr)
                body_->GetItemAt(curSel_)->Activate();
            return;
        case VK_PRIOR:
            PageUp();
            return;
        case VK_NEXT:
            PageDown();
            return;
        case VK_HOME:
            SelectItem(body_->FindSelectable(0, false), true);
            return;
        case VK_END:
            SelectItem(body_->FindSelectable(body_->GetCount() - 1, true), true);
            return;
        // Up and Down collapse the selection onto the row next to its topmost or bottommost entry,
        // clamped to the list. Example: with {3,7} selected, Up selects 2 and Down selects 8.
        case VK_UP: {
            if (selected_.empty())
                return;
            int first = *std::min_element(selected_.begin(), selected_.end());
            UnSelectAllItems();
            SelectItem((std::max)(first - 1, 0), true);
            return;
        }
        case VK_DOWN: {
            if (body_->GetCount() == 0)
                return;
            // With nothing selected, -1 + 1 makes Down select row 0.
            int last = selected_.empty() ? -1 : *std::max_element(selected_.begin(), selected_.end());
            UnSelectAllItems();
            SelectItem((std::min)(last + 1, body_->GetCount() - 1), true);
            return;
        }
        case 'A':
            // Ctrl+A selects all only in multi-select mode; otherwise the key falls through to
            // base handling.
            if (multiSelect_ && (event.keyState & kKeyStateControl) != 0) {
                SelectAllItems();
                return;
            }
            break;
        default:
            break;
        }
        break;
    case kEventScrollWheel: {
        const bool down = LOWORD(event.wParam) == SB_LINEDOWN;
        // The wheel moves the selection only when scrollselect is on in single-select mode;
        // otherwise it just scrolls a line.
        if (!scrollSelect_ || multiSelect_) {
            down ? LineDown() : LineUp();
            return;
        }
        int target =
            down ? body_->FindSelectable(curSel_ + 1, true) : body_->FindSelectable(curSel_ - 1, false);
        SelectItem(target, true);
        return;
    }
    default:
        break;
    }
    CVerticalLayoutUI::HandleEvent(event);
}

const CAttributeTable& CListUI::Attributes() {
    using C = CListUI;
    // Stacks the shared list-style attributes on the vertical layout's attributes, then adds the
    // list's own keys.
    static const CAttributeTable table(
        &ListStyleAttributes<CListUI>(&CVerticalLayoutUI::Attributes()),
        {
            {L"header",
             +[](C& c, const wchar_t* v) { c.header_->SetVisible(std::wcscmp(v, L"hidden") != 0); }},
            {L"headerbkimage", +[](C& c, const wchar_t* v) { c.header_->SetBkImage(v); }},
            {L"scrollselect", +[](C& c, const wchar_t* v) { c.scrollSelect_ = ParseAttributeBool(v); }},
            {L"fixedscrollbar",
             +[](C& c, const wchar_t* v) {
                 // Invalidates the list so the reserved bar space is applied on the next layout.
                 c.fixedScrollBar_ = ParseAttributeBool(v);
                 c.Invalidate();
             }},
            {L"multiexpanding",
             +[](C& c, const wchar_t* v) { c.style_.multiExpandable = ParseAttributeBool(v); }},
            {L"multiselect", +[](C& c, const wchar_t* v) { c.SetMultiSelect(std::wcscmp(v, L"true") == 0); },
             TAttribute::kExactCase},
            {L"itemrselected",
             +[](C& c, const wchar_t* v) {
                 bool on = std::wcscmp(v, L"true") == 0;
                 // Layout is requested only when the setting actually changes.
                 if (on != c.style_.rightButtonSelects) {
                     c.style_.rightButtonSelects = on;
                     c.RequestLayout();
                 }
             },
             TAttribute::kExactCase},
            // The rows' scrolling and spacing belong to the body.
            {L"vscrollbar", +[](C& c, const wchar_t* v) { c.body_->SetAttribute(L"vscrollbar", v); }},
            {L"hscrollbar", +[](C& c, const wchar_t* v) { c.body_->SetAttribute(L"hscrollbar", v); }},
            {L"vscrollbarstyle",
             +[](C& c, const wchar_t* v) { c.body_->SetAttribute(L"vscrollbarstyle", v); }},
            {L"hscrollbarstyle",
             +[](C& c, const wchar_t* v) { c.body_->SetAttribute(L"hscrollbarstyle", v); }},
            {L"childpadding", +[](C& c, const wchar_t* v) { c.SetChildPadding(ParseAttributeInt(v)); }},
        });
    return table;
}

const CAttributeTable& CListUI::GetAttributeTable() const {
    return Attributes();
}

} // namespace SkinUI
