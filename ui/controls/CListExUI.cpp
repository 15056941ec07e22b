/*
 * Implements an extended list whose header items can be resized by dragging a separator strip,
 * carry a check box and mark columns as editable, combo or checkable, together with text rows that
 * keep per-column strings, links and one shared check box. A button-up over a row cell asks the
 * list to show a floating rich edit or combo over that cell, recording the cell in editRow_ and
 * editColumn_. The list's Notify later writes the edit's text on its killfocus, or the combo's
 * text on listitemselect, back into that row. Check boxes talk through notifications: a header
 * toggle checks or unchecks every row, and a row toggle re-derives the header's state. AddAt,
 * RemoveAt, RemoveAll and SetItemIndex keep editRow_ pointing at the same row as rows move.
 */
#include "CListExUI.h"

#include "AttributeValues.h"
#include "CDpiScaler.h"
#include "CComboUI.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CRichEditUI.h"
#include "ListStyleAttributes.h"

#include <cwchar>

namespace SkinUI {

namespace {

// Case-insensitive, so an interface query for "listex" matches "ListEx" as well.
bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

// Only the word "true", in any case, counts; "1" or "yes" read as false.
bool IsTrue(const wchar_t* value) {
    return _wcsicmp(value, L"true") == 0;
}

// Relies on every mouse event sitting in one contiguous range of the event enum, from
// kEventMouseMove through kEventScrollWheel; an event added inside that range would be treated as
// a mouse event.
bool IsMouseEvent(const TUIEvent& event) {
    return event.type >= kEventMouseMove && event.type <= kEventScrollWheel;
}

// Sets or clears every bit of flag and leaves the rest alone, e.g. bits 0x05, flag 0x04, on false
// gives 0x01.
void SetFlag(UINT& bits, UINT flag, bool on) {
    bits = on ? bits | flag : bits & ~flag;
}

// The check-box rows every checkable item takes, between its own rows and its
// base class's.
template <class C> const CAttributeTable& CheckBoxAttributes(const CAttributeTable* base) {
    using B = TListCheckBox;
    // One static table per class C, built on the first call; the base passed on that first call is
    // the one kept, and later calls return the same table whatever base they pass.
    static const CAttributeTable table(
        base,
        {
            {L"checkboxwidth",
             +[](C& c, const wchar_t* v) {
                 // A negative value leaves the old width in place; zero is accepted.
                 int width = ParseAttributeInt(v);
                 if (width >= 0)
                     c.checkBox_.width = width;
             }},
            {L"checkboxheight",
             +[](C& c, const wchar_t* v) {
                 int height = ParseAttributeInt(v);
                 if (height >= 0)
                     c.checkBox_.height = height;
             }},
            {L"checkboxnormalimage", +[](C& c, const wchar_t* v) { c.checkBox_.images[B::kNormal] = v; }},
            {L"checkboxhotimage", +[](C& c, const wchar_t* v) { c.checkBox_.images[B::kHotImage] = v; }},
            {L"checkboxpushedimage",
             +[](C& c, const wchar_t* v) { c.checkBox_.images[B::kPushedImage] = v; }},
            {L"checkboxfocusedimage",
             +[](C& c, const wchar_t* v) { c.checkBox_.images[B::kFocusedImage] = v; }},
            {L"checkboxdisabledimage",
             +[](C& c, const wchar_t* v) { c.checkBox_.images[B::kDisabledImage] = v; }},
            {L"checkboxselectedimage", +[](C& c, const wchar_t* v) { c.checkBox_.images[B::kSelected] = v; }},
            {L"checkboxforeimage", +[](C& c, const wchar_t* v) { c.checkBox_.images[B::kFore] = v; }},
        });
    return table;
}

} // namespace

// ---------------------------------------------------------------- check box

RECT TListCheckBox::BoxAt(LONG left, const RECT& item) const {
    // Centres the box vertically in the item and starts it 6 pixels right of left, e.g. item top
    // 100, bottom 130, height 16 gives a box top of 107 and a bottom of 123.
    const LONG top = item.top + (item.bottom - item.top - height) / 2;
    return RECT{left + 6, top, left + 6 + width, top + height};
}

// Returns whether anything changed so callers invalidate only on a real change, and keeps the
// kChecked bit of state in step with checked.
bool TListCheckBox::SetChecked(bool check) {
    if (checked == check)
        return false;
    checked = check;
    SetFlag(state, kChecked, check);
    return true;
}

// A press inside the box sets kCaptured and kPushed; while captured, moves only track kPushed, and
// a release flips checked only if the pointer is still inside. Example: press inside, drag out
// (kPushed clears), release outside: no toggle and the capture ends. Returns true only on a
// toggle, and repaints whenever a state bit changed.
bool TListCheckBox::HandleEvent(CControlUI& self, const TUIEvent& event, bool inside) {
    const UINT before = state;
    bool toggled = false;
    switch (event.type) {
    case kEventMouseMove:
        // During a capture the hot bit is left as it was; only the pushed look follows the
        // pointer.
        if ((state & kCaptured) != 0)
            SetFlag(state, kPushed, inside);
        else
            SetFlag(state, kHot, inside);
        break;
    case kEventMouseLeave:
        state &= ~kHot;
        break;
    case kEventMouseEnter:
        if (inside)
            state |= kHot;
        break;
    case kEventButtonDown:
    case kEventDblClick:
        if (inside)
            state |= kCaptured | kPushed;
        break;
    case kEventButtonUp:
        // A release counts only after a press that started on the box, so pressing elsewhere and
        // releasing over the box toggles nothing.
        if ((state & kCaptured) == 0)
            break;
        if (inside) {
            SetChecked(!checked);
            toggled = true;
        }
        state &= ~(kCaptured | kPushed);
        break;
    default:
        break;
    }
    if (state != before || toggled)
        self.Invalidate();
    return toggled;
}

void TListCheckBox::Paint(CControlUI& self, HDC dc, const RECT& box) {
    state &= ~kPushed;
    const RECT& pos = self.GetPos();
    CWideString dest;
    // Images are placed with a dest attribute relative to the control's own position, e.g. control
    // left 200 and box left 206 give a dest left of 6.
    dest.FormatFixed(L"dest='%d,%d,%d,%d'", box.left - pos.left, box.top - pos.top, box.right - pos.left,
                     box.bottom - pos.top);
    // Returns false for an empty path or a failed draw, so the fallbacks below get their turn.
    auto draw = [&](int image) {
        return !images[image].IsEmpty() && self.DrawImage(dc, images[image].GetData(), dest.GetData());
    };
    // A checked box with a selected image draws it plus the foreground and skips the state images;
    // without a selected image it falls through to the unchecked look.
    if (checked && draw(kSelected)) {
        draw(kFore);
        return;
    }
    SetFlag(state, kFocused, self.IsFocused());
    SetFlag(state, kDisabled, !self.IsEnabled());
    // Priority is disabled, then hot, then focused; kPushed has no image of its own here.
    int image = -1;
    if ((state & kDisabled) != 0)
        image = kDisabledImage;
    else if ((state & kHot) != 0)
        image = kHotImage;
    else if ((state & kFocused) != 0)
        image = kFocusedImage;
    if (image >= 0 && draw(image))
        return;
    // The normal image is the last resort, and only if that fails is the foreground drawn alone.
    if (!draw(kNormal))
        draw(kFore);
}

// ---------------------------------------------------------------- header item

CListContainerHeaderItemUI::CListContainerHeaderItemUI() {
    // The drag code refuses any width at or below this minimum.
    SetMinWidth(16);
}

const wchar_t* CListContainerHeaderItemUI::GetClass() const {
    return L"ListContainerHeaderItem";
}

void* CListContainerHeaderItemUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"ListContainerHeaderItem"))
        return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

UINT CListContainerHeaderItemUI::GetControlFlags() const {
    // Asks for set-cursor events only when the separator can be shown, so HandleEvent can show the
    // resize cursor over the strip.
    return IsEnabled() && sepWidth_ != 0 ? kFlagSetCursor : 0;
}

// The sign of sepWidth_ chooses the edge: with pos 0..100 and a scaled width of 4 the strip is
// 96..100, and with -4 it is 0..4 on the left.
RECT CListContainerHeaderItemUI::GetSeparatorRect() const {
    const int width = Scaled(sepWidth_);
    if (width < 0)
        return RECT{pos_.left, pos_.top, pos_.left - width, pos_.bottom};
    return RECT{pos_.right - width, pos_.top, pos_.right, pos_.bottom};
}

void CListContainerHeaderItemUI::SetChecked(bool check) {
    if (checkBox_.SetChecked(check))
        Invalidate();
}

void CListContainerHeaderItemUI::EndDrag() {
    // The parent relayout lets the neighbouring items take up the final width.
    buttonState_ &= ~kStateDragging;
    if (parent_ != nullptr)
        parent_->RequestParentLayout();
}

void CListContainerHeaderItemUI::HandleEvent(TUIEvent& event) {
    if (PassMouseToParent(event))
        return;
    // The check box sees the event before the separator and click logic, so a press on the box
    // also falls through below and, outside the strip, still sends listheaderclick.
    if (checkable_) {
        RECT box = GetCheckBoxRect();
        auto* header =
            parent_ != nullptr ? static_cast<CContainerUI*>(parent_->GetInterface(L"Container")) : nullptr;
        // wParam carries this item's index in its header container and lParam is 1 when checked;
        // nothing is sent when the parent does not answer "Container".
        if (checkBox_.HandleEvent(*this, event, PtInRect(&box, event.mouse) != FALSE) && header != nullptr)
            SendNotify(L"listheaditemchecked", static_cast<WPARAM>(header->GetItemIndex(this)),
                       checkBox_.checked ? 1 : 0);
    }
    // The separator strip, widened toward the inside, is where a drag starts.
    RECT strip = GetSeparatorRect();
    // Example: a right-edge strip of 96..100 becomes 92..100, giving the pointer 4 extra pixels on
    // the item's inner side.
    if (sepWidth_ >= 0)
        strip.left -= 4;
    else
        strip.right += 4;
    switch (event.type) {
    case kEventSetFocus:
    case kEventKillFocus:
        Invalidate();
        return;
    case kEventMouseMove:
        if ((buttonState_ & kStateDragging) != 0) {
            // For a left-edge separator, moving left grows the item. Example, right edge: last x
            // 100, now 110, width 100 gives a new width of 110.
            const int delta = sepWidth_ >= 0 ? event.mouse.x - lastMouse_.x : lastMouse_.x - event.mouse.x;
            const int width = pos_.right - pos_.left + delta;
            // A refused width leaves lastMouse_ unchanged, so the next delta is measured from the
            // last accepted position and the pointer has to come back past it.
            if (width > GetMinWidth()) {
                // Fixed sizes are kept in layout units.
                const int scale = manager_ != nullptr ? manager_->GetDpiScaler()->GetScale() : 100;
                // Converts pixels back to layout units, e.g. 150 pixels at scale 150 stores 100; a
                // scale of zero or below is read as 100.
                SetFixedWidth(MulDiv(width, 100, scale > 0 ? scale : 100));
                lastMouse_ = event.mouse;
                if (parent_ != nullptr)
                    parent_->RequestParentLayout();
            }
            // Moves during a drag end here and never reach the base class.
            return;
        }
        break;
    case kEventButtonDown:
    case kEventDblClick:
        // A disabled item ignores presses entirely, without passing them on.
        if (!IsEnabled())
            return;
        // Outside the strip a press is a header click; inside it starts a drag only when dragable_
        // is set, and otherwise does nothing.
        if (!PtInRect(&strip, event.mouse)) {
            buttonState_ |= kStatePushed;
            SendNotify(L"listheaderclick");
            Invalidate();
        } else if (dragable_) {
            buttonState_ |= kStateDragging;
            lastMouse_ = event.mouse;
        }
        return;
    case kEventButtonUp:
        // Releasing ends the drag wherever the pointer is.
        if ((buttonState_ & kStateDragging) != 0) {
            EndDrag();
        } else if ((buttonState_ & kStatePushed) != 0) {
            buttonState_ &= ~kStatePushed;
            Invalidate();
        }
        return;
    case kEventSetCursor:
        // Outside the strip the event falls through to the base class for its own cursor.
        if (IsEnabled() && dragable_ && PtInRect(&strip, event.mouse)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
            return;
        }
        break;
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
    CHorizontalLayoutUI::HandleEvent(event);
}

SIZE CListContainerHeaderItemUI::MeasureSize(SIZE /*available*/) {
    // A fixed height wins; otherwise the height is the default font height plus 14, e.g. tmHeight
    // 16 gives 30. Width is always the fixed width.
    if (GetFixedHeight() != 0 || manager_ == nullptr)
        return SIZE{GetFixedWidth(), GetFixedHeight()};
    return SIZE{GetFixedWidth(), static_cast<LONG>(manager_->GetDefaultFontInfo()->metrics.tmHeight + 14)};
}

void CListContainerHeaderItemUI::PaintStatusImage(HDC dc) {
    // The focused bit is refreshed on every paint; the normal image is drawn only when no state
    // image applies or the chosen one is empty, the separator image goes on top, and the check box
    // last.
    SetFlag(buttonState_, kStateFocused, IsFocused());
    const CWideString* image = nullptr;
    if ((buttonState_ & kStatePushed) != 0)
        image = &pushedImage_;
    else if ((buttonState_ & kStateHot) != 0)
        image = &hotImage_;
    else if ((buttonState_ & kStateFocused) != 0)
        image = &focusedImage_;
    if (image == nullptr || image->IsEmpty()) {
        if (!normalImage_.IsEmpty())
            DrawImage(dc, normalImage_.GetData());
    }
    if (image != nullptr && !image->IsEmpty())
        DrawImage(dc, image->GetData());
    if (!sepImage_.IsEmpty()) {
        RECT sep = GetSeparatorRect();
        sepImageModify_.FormatFixed(L"dest='%d,%d,%d,%d'", sep.left - pos_.left, sep.top - pos_.top,
                                    sep.right - pos_.left, sep.bottom - pos_.top);
        DrawImage(dc, sepImage_.GetData(), sepImageModify_.GetData());
    }
    if (checkable_)
        checkBox_.Paint(*this, dc, GetCheckBoxRect());
}

void CListContainerHeaderItemUI::PaintText(HDC dc) {
    // A colour left at 0 follows the window's default once, at the first paint.
    if (textColor_ == 0 && manager_ != nullptr)
        textColor_ = manager_->GetDefaultFontColor();
    CWideString text = GetText();
    if (text.IsEmpty())
        return;
    RECT padding = ScaledRect(textPadding_);
    RECT rc = {pos_.left + padding.left, pos_.top + padding.top, pos_.right - padding.right,
               pos_.bottom - padding.bottom};
    // Shifts the whole rectangle, right edge included, by the check box width so the text clears
    // the box.
    if (checkable_)
        OffsetRect(&rc, checkBox_.width, 0);
    const UINT style = textStyle_ | DT_SINGLELINE;
    if (showHtml_) {
        int links = 0;
        // The link count and link outputs are not kept; header text draws tags but tracks no
        // links.
        CDrawEngine::DrawTaggedText(dc, manager_, rc, text.GetData(), textColor_, nullptr, nullptr, links,
                                    font_, style);
    } else {
        CDrawEngine::DrawPlainText(dc, manager_, rc, text.GetData(), textColor_, font_, style);
    }
}

const CAttributeTable& CListContainerHeaderItemUI::Attributes() {
    using C = CListContainerHeaderItemUI;
    // Lookup chain: this item's rows, then the check-box rows, then the container's rows.
    static const CAttributeTable table(
        &CheckBoxAttributes<C>(&CContainerUI::Attributes()),
        {
            {L"dragable",
             +[](C& c, const wchar_t* v) {
                 // Turning dragging off mid-drag also clears the dragging bit, so later moves stop
                 // resizing.
                 c.dragable_ = IsTrue(v);
                 if (!c.dragable_)
                     c.buttonState_ &= ~kStateDragging;
             }},
            {L"sepwidth", +[](C& c, const wchar_t* v) { c.sepWidth_ = ParseAttributeInt(v); }},
            {L"align",
             +[](C& c, const wchar_t* v) {
                 // Matches substrings: "left" clears centre and right, while "center" and "right"
                 // only add their bits, so a value holding both words sets both.
                 if (std::wcsstr(v, L"left") != nullptr)
                     c.textStyle_ &= ~(DT_CENTER | DT_RIGHT);
                 if (std::wcsstr(v, L"center") != nullptr)
                     c.textStyle_ |= DT_CENTER;
                 if (std::wcsstr(v, L"right") != nullptr)
                     c.textStyle_ |= DT_RIGHT;
             }},
            {L"endellipsis",
             +[](C& c, const wchar_t* v) { SetFlag(c.textStyle_, DT_END_ELLIPSIS, IsTrue(v)); }},
            {L"font", +[](C& c, const wchar_t* v) { c.font_ = ParseAttributeInt(v); }},
            {L"textcolor", +[](C& c, const wchar_t* v) { SetListColor(c, c.textColor_, v); }},
            {L"textpadding",
             +[](C& c, const wchar_t* v) {
                 // Numbers missing from the value stay 0.
                 long p[4] = {};
                 ParseAttributeInts(v, p, 4);
                 c.textPadding_ = RECT{p[0], p[1], p[2], p[3]};
                 c.Invalidate();
             }},
            {L"showhtml",
             +[](C& c, const wchar_t* v) {
                 // Repaints only when the flag actually changes.
                 if (c.showHtml_ != IsTrue(v)) {
                     c.showHtml_ = IsTrue(v);
                     c.Invalidate();
                 }
             }},
            {L"normalimage", +[](C& c, const wchar_t* v) { c.normalImage_ = v, c.Invalidate(); }},
            {L"hotimage", +[](C& c, const wchar_t* v) { c.hotImage_ = v, c.Invalidate(); }},
            {L"pushedimage", +[](C& c, const wchar_t* v) { c.pushedImage_ = v, c.Invalidate(); }},
            {L"focusedimage", +[](C& c, const wchar_t* v) { c.focusedImage_ = v, c.Invalidate(); }},
            {L"sepimage", +[](C& c, const wchar_t* v) { c.sepImage_ = v, c.Invalidate(); }},
            {L"editable", +[](C& c, const wchar_t* v) { c.editable_ = IsTrue(v); }},
            {L"comboable", +[](C& c, const wchar_t* v) { c.comboable_ = IsTrue(v); }},
            {L"checkable", +[](C& c, const wchar_t* v) { c.checkable_ = IsTrue(v); }},
        });
    return table;
}

const CAttributeTable& CListContainerHeaderItemUI::GetAttributeTable() const {
    return Attributes();
}

// ---------------------------------------------------------------- row

CListTextExtElementUI::~CListTextExtElementUI() {
    // texts_ holds owned strings or null slots, one per column set so far.
    for (int i = 0; i < texts_.GetSize(); ++i)
        delete static_cast<CWideString*>(texts_[i]);
}

const wchar_t* CListTextExtElementUI::GetClass() const {
    return L"ListTextExElementUI";
}

void* CListTextExtElementUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"ListTextExElement"))
        return static_cast<CListTextExtElementUI*>(this);
    return CListLabelElementUI::GetInterface(name);
}

void CListTextExtElementUI::SetOwner(CControlUI* owner) {
    CListLabelElementUI::SetOwner(owner);
    // Stays null when the owner does not answer "List"; with no list, setting texts, measuring by
    // font and drawing columns all do nothing.
    ownerList_ = owner != nullptr ? static_cast<CListUI*>(owner->GetInterface(L"List")) : nullptr;
}

void CListTextExtElementUI::SetText(int column, const wchar_t* text) {
    // Ignored without a list or for a column outside the list's count. Example: with 3 columns and
    // no texts yet, SetText(2, L"a") grows texts_ to 3 null slots and fills slot 2.
    if (ownerList_ == nullptr || column < 0 || column >= ownerList_->GetListInfo()->columns)
        return;
    while (texts_.GetSize() < ownerList_->GetListInfo()->columns)
        texts_.Add(nullptr);
    auto* stored = static_cast<CWideString*>(texts_[column]);
    if (stored == nullptr) {
        // A null text for an unused column keeps the slot null, while for a used one it stores an
        // empty string.
        if (text == nullptr)
            return;
        texts_.SetAt(column, new CWideString(text));
    } else {
        const wchar_t* value = text != nullptr ? text : L"";
        // An unchanged text skips the repaint.
        if (*stored == value)
            return;
        *stored = value;
    }
    Invalidate();
}

const wchar_t* CListTextExtElementUI::GetText(int column) const {
    // Null for a column never set, out of range or beyond the slots grown so far.
    if (column < 0 || column >= texts_.GetSize() || texts_[column] == nullptr)
        return nullptr;
    return static_cast<CWideString*>(texts_[column])->GetData();
}

void CListTextExtElementUI::SetCheck(bool check) {
    if (checkBox_.SetChecked(check))
        Invalidate();
}

CListExUI* CListTextExtElementUI::OwnerListEx() const {
    // "ListEx" answers the list's IListUI part, not the class itself.
    if (ownerList_ == nullptr || ownerList_->GetInterface(L"ListEx") == nullptr)
        return nullptr;
    // Rows owned by a plain list get null here, and so get no check boxes or in-place editor.
    return static_cast<CListExUI*>(ownerList_);
}

// Horizontal edges come from the list's column rectangle, vertical edges from the row, each inset
// by the list's text padding. Example: column 0..100, padding 4,2,4,2, row 50..80 gives
// 4,52,96,78. Callers must have a list and a column in range.
RECT CListTextExtElementUI::CellRect(int column) const {
    const TListStyle& style = *ownerList_->GetListInfo();
    const RECT& edges = style.columnRects[column];
    return RECT{edges.left + style.textPadding.left, pos_.top + style.textPadding.top,
                edges.right - style.textPadding.right, pos_.bottom - style.textPadding.bottom};
}

RECT CListTextExtElementUI::GetCheckBoxRect(int column) const {
    CListExUI* list = OwnerListEx();
    // Non-checkable columns get an empty rectangle, which hit tests and painting skip.
    if (list == nullptr || column < 0 || column >= ownerList_->GetListInfo()->columns ||
        !list->IsColumnCheckable(column))
        return RECT{0, 0, 0, 0};
    // The box is placed from the column's unpadded left edge and centred on the row.
    return checkBox_.BoxAt(ownerList_->GetListInfo()->columnRects[column].left, pos_);
}

// Returns the first cell holding the point; the padding between cells gives -1.
int CListTextExtElementUI::ColumnAt(POINT point) const {
    if (ownerList_ == nullptr)
        return -1;
    for (int c = 0; c < ownerList_->GetListInfo()->columns; ++c) {
        RECT cell = CellRect(c);
        if (PtInRect(&cell, point))
            return c;
    }
    return -1;
}

int CListTextExtElementUI::CheckBoxAt(POINT point) const {
    if (ownerList_ == nullptr)
        return -1;
    for (int c = 0; c < ownerList_->GetListInfo()->columns; ++c) {
        RECT box = GetCheckBoxRect(c);
        if (PtInRect(&box, point))
            return c;
    }
    return -1;
}

void CListTextExtElementUI::HandleEvent(TUIEvent& event) {
    // With mouse input disabled, mouse events go to the owning list, or to the base class when
    // there is none, and nothing else here sees them.
    if (!mouseEnabled_ && IsMouseEvent(event)) {
        if (ownerList_ != nullptr)
            ownerList_->HandleEvent(event);
        else
            CListLabelElementUI::HandleEvent(event);
        return;
    }
    // An event the links fully handle goes no further.
    if (links_.HandleEvent(*this, event))
        return;

    CListExUI* list = OwnerListEx();
    const int boxColumn = CheckBoxAt(event.mouse);
    // The editor opens only when no box is under the pointer and the press did not start on a box;
    // the capture bit is still set here because the check box handles this event afterwards.
    if (event.type == kEventButtonUp && list != nullptr && boxColumn < 0 &&
        (checkBox_.state & TListCheckBox::kCaptured) == 0) {
        // The button down focused this row, so the focus is inside the list.
        CControlUI* focus = manager_ != nullptr ? manager_->GetFocus() : nullptr;
        if (focus == list || focus == this) {
            const int column = ColumnAt(event.mouse);
            if (column >= 0) {
                RECT cell = CellRect(column);
                // The cell shrinks by a pixel on each side and becomes list-relative, which Place
                // converts back.
                InflateRect(&cell, -1, -1);
                OffsetRect(&cell, -list->GetPos().left, -list->GetPos().top);
                // The list chooses edit, combo or nothing from the header item of that column.
                list->ShowInPlaceEditor(index_, column, cell, GetText(column));
            }
        }
    }
    // One state for the row: the box under the pointer, in whichever checkable
    // column, drives it.
    bool checkable = false;
    // The row's single box is live when any column is checkable; with no extended list the loop
    // never runs.
    for (int c = 0; list != nullptr && c < ownerList_->GetListInfo()->columns; ++c)
        checkable = checkable || list->IsColumnCheckable(c);
    if (checkable) {
        // A toggle needs the pointer over a box, so the notified column is that box's; 0 only
        // stands for events that cannot toggle. The row index goes in the low word and the column
        // in the high word, which Notify reads back.
        const int column = boxColumn >= 0 ? boxColumn : 0;
        if (checkBox_.HandleEvent(*this, event, boxColumn >= 0) && manager_ != nullptr)
            manager_->SendNotify(this, L"listitemchecked", MAKEWPARAM(index_, column),
                                 checkBox_.checked ? 1 : 0);
    }
    // The base class still handles the event afterwards, for selection and the like.
    CListLabelElementUI::HandleEvent(event);
}

SIZE CListTextExtElementUI::MeasureSize(SIZE /*available*/) {
    // A fixed height wins; otherwise the height is padding plus font height plus 8, e.g. padding 2
    // and 2 with tmHeight 16 gives 28.
    SIZE size = {GetFixedWidth(), GetFixedHeight()};
    if (size.cy == 0 && manager_ != nullptr && ownerList_ != nullptr) {
        const TListStyle& style = *ownerList_->GetListInfo();
        size.cy = style.textPadding.top + style.textPadding.bottom +
                  manager_->GetFontInfo(style.font)->metrics.tmHeight + 8;
    }
    return size;
}

bool CListTextExtElementUI::PaintContent(HDC dc, const RECT& paint, CControlUI* /*stopControl*/) {
    RECT area;
    // A row outside the paint area draws nothing, and painting always carries on.
    if (!IntersectRect(&area, &paint, &pos_))
        return true;
    // Order matters: background first, then boxes, then text on top.
    DrawItemBk(dc, pos_);
    if (ownerList_ != nullptr) {
        for (int c = 0; c < ownerList_->GetListInfo()->columns; ++c) {
            RECT box = GetCheckBoxRect(c);
            if (!IsRectEmpty(&box))
                checkBox_.Paint(*this, dc, box);
        }
    }
    DrawItemText(dc, pos_);
    return true;
}

// Callback text, when a callback is set, replaces the stored texts; checkable columns start their
// text after the box. Links from every column share the kMaxLinks slots: if column 0 finds 3,
// column 1 may write up to 5 starting at slot 3.
void CListTextExtElementUI::DrawItemText(HDC dc, const RECT& /*item*/) {
    if (ownerList_ == nullptr)
        return;
    CListExUI* list = OwnerListEx();
    const TListStyle& style = *ownerList_->GetListInfo();
    IListTextCallbackUI* callback = ownerList_->GetTextCallback();
    const UINT textStyle = style.textStyle | DT_SINGLELINE;
    int found = 0;
    for (int c = 0; c < style.columns; ++c) {
        RECT rc = CellRect(c);
        if (list != nullptr && list->IsColumnCheckable(c))
            rc.left += checkBox_.width;
        const wchar_t* text = callback != nullptr ? callback->QueryCellText(this, index_, c) : GetText(c);
        if (text == nullptr || *text == L'\0')
            continue;
        // Every column uses the one colour that matches the row's state.
        const DWORD color = RowTextColor(*this);
        if (style.showHtml) {
            int links = kMaxLinks - found;
            CDrawEngine::DrawTaggedText(dc, manager_, rc, text, color, &links_.rects[found],
                                        &links_.texts[found], links, style.font, textStyle);
            found += links;
        } else {
            CDrawEngine::DrawPlainText(dc, manager_, rc, text, color, style.font, textStyle);
        }
    }
    // Clears the link slots this paint did not fill, so stale rectangles do not catch clicks.
    links_.Found(found);
}

const CAttributeTable& CListTextExtElementUI::Attributes() {
    // Adds the check-box rows on top of the plain list row's rows, with no rows of its own.
    static const CAttributeTable table(
        &CheckBoxAttributes<CListTextExtElementUI>(&CListElementUI::Attributes()), {});
    return table;
}

const CAttributeTable& CListTextExtElementUI::GetAttributeTable() const {
    return Attributes();
}

// ---------------------------------------------------------------- list

CListExUI::~CListExUI() {
    // A window that was told to notify the list must not reach it once freed.
    if (manager_ != nullptr)
        manager_->RemoveNotifier(this);
}

const wchar_t* CListExUI::GetClass() const {
    return L"XListUI";
}

void* CListExUI::GetInterface(const wchar_t* name) {
    // Returns the IListUI part; OwnerListEx uses it only as a non-null test before casting.
    if (IsName(name, L"ListEx"))
        return static_cast<IListUI*>(this);
    return CListUI::GetInterface(name);
}

// Null without a header, past its last item, or for an item that is not a header item.
CListContainerHeaderItemUI* CListExUI::HeaderItemAt(int column) const {
    CControlUI* item = GetHeader() != nullptr ? GetHeader()->GetItemAt(column) : nullptr;
    return item != nullptr
               ? static_cast<CListContainerHeaderItemUI*>(item->GetInterface(L"ListContainerHeaderItem"))
               : nullptr;
}

// Every column flag comes from the header item; the row is not consulted.
bool CListExUI::IsColumnEditable(int column, int /*row*/) const {
    CListContainerHeaderItemUI* item = HeaderItemAt(column);
    return item != nullptr && item->IsEditable();
}

bool CListExUI::IsColumnCombo(int column, int /*row*/) const {
    CListContainerHeaderItemUI* item = HeaderItemAt(column);
    return item != nullptr && item->IsComboable();
}

bool CListExUI::IsColumnCheckable(int column) const {
    CListContainerHeaderItemUI* item = HeaderItemAt(column);
    return item != nullptr && item->IsCheckable();
}

IListExComboFiller* CListExUI::GetComboFiller() const {
    return comboFiller_;
}

void CListExUI::SetComboFiller(IListExComboFiller* filler) {
    comboFiller_ = filler;
}

// Created once and cached, then reused; the default RichEdit attributes are applied first so the
// settings after them win. It is added through the vertical layout's Add rather than the list's
// own.
CRichEditUI* CListExUI::MakeEdit() const {
    if (inPlaceEdit_ != nullptr)
        return inPlaceEdit_;
    auto* self = const_cast<CListExUI*>(this);
    inPlaceEdit_ = new CRichEditUI;
    inPlaceEdit_->SetName(L"ListEx_Edit");
    if (manager_ != nullptr) {
        if (const wchar_t* defaults = manager_->GetDefaultAttributeList(L"RichEdit"))
            inPlaceEdit_->ApplyAttributeList(defaults);
    }
    inPlaceEdit_->SetBkColor(0xFFFFFFFF);
    inPlaceEdit_->SetRichText(false);
    inPlaceEdit_->SetMultiLine(false);
    inPlaceEdit_->SetWantReturn(true);
    inPlaceEdit_->SetFloat(true);
    inPlaceEdit_->SetAttribute(L"autohscroll", L"true");
    self->CVerticalLayoutUI::Add(inPlaceEdit_);
    return inPlaceEdit_;
}

// Same pattern as the edit: created once, defaults first, then floated over the list.
CComboBoxUI* CListExUI::MakeCombo() const {
    if (inPlaceCombo_ != nullptr)
        return inPlaceCombo_;
    auto* self = const_cast<CListExUI*>(this);
    inPlaceCombo_ = new CComboBoxUI;
    inPlaceCombo_->SetName(L"ListEx_Combo");
    if (manager_ != nullptr) {
        if (const wchar_t* defaults = manager_->GetDefaultAttributeList(L"Combo"))
            inPlaceCombo_->ApplyAttributeList(defaults);
    }
    inPlaceCombo_->SetFloat(true);
    self->CVerticalLayoutUI::Add(inPlaceCombo_);
    return inPlaceCombo_;
}

namespace {

// Puts a floating child of the list on a rectangle given relative to the list.
void Place(CControlUI* control, const RECT& listPos, const RECT& cell) {
    // The fixed offset and size are list-relative, while SetPos takes screen-space coordinates,
    // e.g. list at 10,20 and cell 5,30,105,54 gives 15,50,115,74. A zero cell parks the control at
    // the list's corner with no size.
    control->SetFixedXY(SIZE{cell.left, cell.top});
    control->SetFixedWidth(cell.right - cell.left);
    control->SetFixedHeight(cell.bottom - cell.top);
    RECT at = cell;
    OffsetRect(&at, listPos.left, listPos.top);
    control->SetPos(at, true);
}

} // namespace

void CListExUI::HideEdit() const {
    // No-op before the edit is first needed.
    if (inPlaceEdit_ == nullptr)
        return;
    Place(inPlaceEdit_, pos_, RECT{0, 0, 0, 0});
    inPlaceEdit_->SetVisible(false);
}

void CListExUI::ParkCombo() const {
    // Parking gives the combo zero size but leaves its visibility as it was.
    if (inPlaceCombo_ != nullptr)
        Place(inPlaceCombo_, pos_, RECT{0, 0, 0, 0});
}

CControlUI* CListExUI::GetInPlaceEdit() const {
    // Parking the combo means only one editor covers a cell at a time.
    CRichEditUI* edit = MakeEdit();
    ParkCombo();
    return edit;
}

CControlUI* CListExUI::GetInPlaceCombo() const {
    CComboBoxUI* combo = MakeCombo();
    // The edit is shrunk to nothing here but not hidden.
    if (inPlaceEdit_ != nullptr)
        Place(inPlaceEdit_, pos_, RECT{0, 0, 0, 0});
    return combo;
}

// A negative column just hides the edit. When a column is both editable and combo, the edit wins;
// either way the cell is recorded for Notify.
void CListExUI::ShowInPlaceEditor(int row, int column, RECT cell, const wchar_t* text) {
    if (column < 0) {
        HideEdit();
        return;
    }
    bool comboShown = false;
    if (IsColumnEditable(column, row) && GetInPlaceEdit() != nullptr) {
        editRow_ = row;
        editColumn_ = column;
        inPlaceEdit_->SetVisible(true);
        Place(inPlaceEdit_, pos_, cell);
        int textHeight = 0;
        if (manager_ != nullptr)
            textHeight =
                CDrawEngine::MeasureText(manager_->GetPaintDC(), manager_, L"TTT", GetListInfo()->font).cy;
        // Centres the text vertically, e.g. a 24 pixel cell with 16 pixel text gives a top padding
        // of 4.
        inPlaceEdit_->SetTextPadding(RECT{2, (cell.bottom - cell.top - textHeight) / 2, 2, 0});
        inPlaceEdit_->SetText(text != nullptr ? text : L"");
        inPlaceEdit_->SetFocus();
    } else if (IsColumnCombo(column, row) && GetInPlaceCombo() != nullptr) {
        // The old items are cleared before the filler, if any, adds this cell's choices.
        inPlaceCombo_->RemoveAll();
        editRow_ = row;
        editColumn_ = column;
        inPlaceCombo_->SetText(text != nullptr ? text : L"");
        if (comboFiller_ != nullptr)
            comboFiller_->FillCombo(inPlaceCombo_, row, column);
        Place(inPlaceCombo_, pos_, cell);
        inPlaceCombo_->SetVisible(true);
        comboShown = true;
    } else {
        HideEdit();
    }
    // Every path except the combo one leaves the combo parked.
    if (!comboShown)
        ParkCombo();
}

void CListExUI::HandleEvent(TUIEvent& event) {
    // Presses and wheel turns on the list close both editors before the base class handles them.
    if (event.type == kEventButtonDown || event.type == kEventScrollWheel) {
        HideEdit();
        ParkCombo();
    }
    CListUI::HandleEvent(event);
}

void CListExUI::Notify(tagTNotifyUI& msg) {
    CControlUI* sender = msg.sender;
    if (sender == nullptr)
        return;
    // Acts only for items of this list's header. Each row's SetCheck only repaints and sends
    // nothing, so this does not echo back as listitemchecked.
    if (msg.type == L"listheaditemchecked") {
        if (GetHeader()->GetItemIndex(sender) < 0)
            return;
        for (int i = 0; i < GetCount(); ++i) {
            if (auto* row =
                    static_cast<CListTextExtElementUI*>(GetItemAt(i)->GetInterface(L"ListTextExElement")))
                row->SetCheck(msg.lParam != 0);
        }
        return;
    }
    if (msg.type == L"listitemchecked") {
        if (GetItemIndex(sender) < 0)
            return;
        // Rows that are not text-ex rows count as checked. Example: three rows with one unchecked
        // leaves the header unchecked; the loop stops at the first unchecked row. The header's
        // SetChecked only repaints, so no listheaditemchecked follows.
        CListContainerHeaderItemUI* header = HeaderItemAt(HIWORD(msg.wParam));
        if (header == nullptr)
            return;
        bool all = msg.lParam != 0;
        for (int i = 0; all && i < GetCount(); ++i) {
            auto* row = static_cast<CListTextExtElementUI*>(GetItemAt(i)->GetInterface(L"ListTextExElement"));
            all = row == nullptr || row->IsChecked();
        }
        if (all)
            header->SetChecked(true);
        else if (header->IsChecked())
            header->SetChecked(false);
        return;
    }
    // Editor notifications matter only while a cell is recorded.
    if (editRow_ < 0 || editColumn_ < 0)
        return;
    if (sender == inPlaceEdit_ && msg.type == L"killfocus") {
        auto* row =
            GetItemAt(editRow_) != nullptr
                ? static_cast<CListTextExtElementUI*>(GetItemAt(editRow_)->GetInterface(L"ListTextExElement"))
                : nullptr;
        // The column is saved and the cell cleared before writing, so notifications raised by
        // SetText or HideEdit find no cell and write nothing.
        const int column = editColumn_;
        editRow_ = editColumn_ = -1;
        if (row != nullptr)
            row->SetText(column, inPlaceEdit_->GetText().GetData());
        HideEdit();
    } else if (sender == inPlaceCombo_ && msg.type == L"listitemselect" && msg.lParam >= 0) {
        auto* row =
            GetItemAt(editRow_) != nullptr
                ? static_cast<CListTextExtElementUI*>(GetItemAt(editRow_)->GetInterface(L"ListTextExElement"))
                : nullptr;
        if (row != nullptr)
            row->SetText(editColumn_, inPlaceCombo_->GetText().GetData());
        ParkCombo();
    } else if (msg.type == L"scroll" && (inPlaceEdit_ != nullptr || inPlaceCombo_ != nullptr)) {
        HideEdit();
        ParkCombo();
    }
}

// The edited cell follows its row as rows come and go; a row that leaves
// while edited takes the edit with it, writing nothing.

void CListExUI::DropEdit() {
    // The cell is cleared before hiding, so a killfocus raised by hiding the edit returns early
    // and writes nothing.
    editRow_ = editColumn_ = -1;
    HideEdit();
    ParkCombo();
}

bool CListExUI::AddAt(CControlUI* control, int index) {
    if (!CListUI::AddAt(control, index))
        return false;
    // An insert at or before the edited row pushes it down, e.g. editing row 3 and inserting at 1
    // makes it 4.
    if (editRow_ >= 0 && GetItemIndex(control) >= 0 && GetItemIndex(control) <= editRow_)
        editRow_ += 1;
    return true;
}

bool CListExUI::RemoveAt(int index) {
    // Removing the edited row drops the edit first, writing nothing.
    if (index >= 0 && index == editRow_)
        DropEdit();
    if (!CListUI::RemoveAt(index))
        return false;
    // Rows after the removed one move up, e.g. removing 1 while editing 4 makes it 3.
    if (editRow_ > index)
        editRow_ -= 1;
    return true;
}

void CListExUI::RemoveAll() {
    if (editRow_ >= 0)
        DropEdit();
    CListUI::RemoveAll();
}

bool CListExUI::SetItemIndex(CControlUI* control, int index) {
    // The edited control is remembered so its new index can be looked up after the move, e.g.
    // editing row 2 and moving row 0 to 5 leaves the edit on row 1.
    CControlUI* edited = editRow_ >= 0 ? GetItemAt(editRow_) : nullptr;
    if (!CListUI::SetItemIndex(control, index))
        return false;
    if (edited != nullptr)
        editRow_ = GetItemIndex(edited);
    return true;
}

} // namespace SkinUI
