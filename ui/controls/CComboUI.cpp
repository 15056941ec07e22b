/*
 * A drop-down list whose rows are its own children but are never laid out or painted inside it.
 * Activate creates a CComboWnd, whose WM_CREATE moves the rows into a vertical layout under the
 * pop-up's own paint manager; ReturnRows hands them back with empty positions when it closes, and
 * OnFinalMessage deletes the window object and clears dropDown_. curSel_ is the selected row's
 * index, and each insert, removal or move renumbers the rows' own indices to match. CComboBoxUI
 * adds an arrow cut from a five-state strip and paints the selected row in the text area.
 */
#include "CComboUI.h"

#include "AttributeValues.h"
#include "CDrawEngine.h"
#include "CScrollBarUI.h"
#include "CShadowUI.h"
#include "ListStyleAttributes.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include <windowsx.h>

namespace SkinUI {

namespace {

bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

// Returns null both for a null control and for one without the ListItem interface.
IListItemUI* AsItem(CControlUI* control) {
    return control != nullptr ? static_cast<IListItemUI*>(control->GetInterface(L"ListItem")) : nullptr;
}

// Walks up from the hit control to any row; scroll bars are excluded so that clicking the pop-up's
// scroll bar does not close it.
bool IsOnRow(CControlUI* control) {
    if (control == nullptr || control->GetInterface(L"ScrollBar") != nullptr)
        return false;
    for (CControlUI* c = control; c != nullptr; c = c->GetParent()) {
        if (c->GetInterface(L"ListItem") != nullptr)
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- combo

CComboUI::CComboUI() {
    // This is the text style kept in the list style handed to rows, separate from textStyle_ used
    // for the combo's own text.
    style_.textStyle = DT_VCENTER;
}

CComboUI::~CComboUI() {
    // The pop-up holds the rows and calls back here when it goes.
    if (dropDown_ != nullptr && dropDown_->GetHWND() != nullptr)
        DestroyWindow(dropDown_->GetHWND());
}

const wchar_t* CComboUI::GetClass() const {
    return L"ComboUI";
}

void* CComboUI::GetInterface(const wchar_t* name) {
    // The casts give the pointer each interface's caller expects when it converts the void* back.
    if (IsName(name, L"Combo"))
        return static_cast<CComboUI*>(this);
    if (IsName(name, L"IListOwner"))
        return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(name);
}

UINT CComboUI::GetControlFlags() const {
    return kFlagTabStop | kFlagSetCursor;
}

bool CComboUI::Activate() {
    if (!CControlUI::Activate())
        return false;
    // predropdown goes out on each activation, even while the pop-up is open; dropdown only when a
    // new pop-up was made.
    SendNotify(L"predropdown");
    if (dropDown_ == nullptr) {
        dropDown_ = new CComboWnd;
        dropDown_->Init(this);
        // A window refused during its creation has freed its object and
        // cleared dropDown_ at its final message; one never made leaves its
        // object to be deleted here. The next activation tries again.
        if (dropDown_ != nullptr && dropDown_->GetHWND() == nullptr)
            dropDown_->OnFinalMessage(nullptr);
        if (dropDown_ == nullptr)
            return false;
        SendNotify(L"dropdown");
        Invalidate();
    }
    return true;
}

CWideString CComboUI::GetText() const {
    // Empty when no row sits at curSel_, as when nothing is selected.
    CControlUI* row = GetItemAt(curSel_);
    return row != nullptr ? row->GetText() : CWideString();
}

void CComboUI::SetPos(RECT rc, bool invalidate) {
    // An unchanged rectangle keeps an open pop-up open.
    if (EqualRect(&rc, &pos_))
        return;
    if (dropDown_ != nullptr)
        dropDown_->Close(1);
    // Rows are placed only inside the pop-up, so here they get empty rectangles, and the control's
    // SetPos is used rather than the container's so no layout of children runs.
    for (int i = 0; i < items_.GetSize(); ++i)
        ChildAt(i)->SetPos(RECT{0, 0, 0, 0}, false);
    CControlUI::SetPos(rc, invalidate);
}

void CComboUI::Move(SIZE offset, bool invalidate) {
    // The control's Move, not the container's, so the rows are not shifted.
    CControlUI::Move(offset, invalidate);
}

void CComboUI::SetEnabled(bool enable) {
    CContainerUI::SetEnabled(enable);
    // Disabling drops the hot, pushed, captured and focused bits.
    if (!IsEnabled())
        buttonState_ = 0;
}

SIZE CComboUI::MeasureSize(SIZE /*available*/) {
    if (GetFixedHeight() != 0 || manager_ == nullptr)
        return SIZE{GetFixedWidth(), GetFixedHeight()};
    // Without a fixed height, the default font's height plus 12: tmHeight 16 gives 28.
    return SIZE{GetFixedWidth(), static_cast<LONG>(manager_->GetDefaultFontInfo()->metrics.tmHeight + 12)};
}

bool CComboUI::PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) {
    // Only the control's own painting runs; rows are not painted inside the combo.
    return CControlUI::PaintContent(dc, paint, stopControl);
}

void CComboUI::PaintStatusImage(HDC dc) {
    // The focused bit is refreshed on each paint rather than on focus events.
    if (IsFocused())
        buttonState_ |= kStateFocused;
    else
        buttonState_ &= ~kStateFocused;
    if (!IsEnabled()) {
        if (!disabledImage_.IsEmpty())
            DrawImage(dc, disabledImage_.GetData());
        return;
    }
    const CWideString* image = nullptr;
    if ((buttonState_ & kStatePushed) != 0)
        image = &pushedImage_;
    else if ((buttonState_ & kStateHot) != 0)
        image = &hotImage_;
    else if ((buttonState_ & kStateFocused) != 0)
        image = &focusedImage_;
    // Pushed outranks hot, which outranks focused; an empty image or a failed draw falls back to
    // the normal image.
    if (image != nullptr && !image->IsEmpty() && DrawImage(dc, image->GetData()))
        return;
    if (!normalImage_.IsEmpty())
        DrawImage(dc, normalImage_.GetData());
}

RECT CComboUI::TextRect() const {
    RECT padding = ScaledRect(textPadding_);
    return RECT{pos_.left + padding.left, pos_.top + padding.top, pos_.right - padding.right,
                pos_.bottom - padding.bottom};
}

void CComboUI::PaintText(HDC dc) {
    if (manager_ == nullptr)
        return;
    // A colour of 0 is replaced by the manager's default and stored, so later paints skip the
    // lookup.
    if (textColor_ == 0)
        textColor_ = manager_->GetDefaultFontColor();
    if (disabledTextColor_ == 0)
        disabledTextColor_ = manager_->GetDefaultDisabledColor();
    CWideString text = GetText();
    if (text.IsEmpty())
        return;
    RECT rc = TextRect();
    const DWORD color = IsEnabled() ? textColor_ : disabledTextColor_;
    if (showHtml_) {
        int links = 0;
        // The link count filled in here is not used.
        CDrawEngine::DrawTaggedText(dc, manager_, rc, text.GetData(), color, nullptr, nullptr, links, font_,
                                    textStyle_);
    } else {
        CDrawEngine::DrawPlainText(dc, manager_, rc, text.GetData(), color, font_, textStyle_);
    }
}

// Rows.

bool CComboUI::Add(CControlUI* control) {
    if (IListItemUI* item = AsItem(control)) {
        item->SetOwner(this);
        // The new row's index is the count before the add, which is where the container appends
        // it.
        item->SetIndex(items_.GetSize());
    }
    return CContainerUI::Add(control);
}

bool CComboUI::AddAt(CControlUI* control, int index) {
    if (!CContainerUI::AddAt(control, index))
        return false;
    if (IListItemUI* item = AsItem(control)) {
        item->SetOwner(this);
        item->SetIndex(index);
    }
    // Each later row moves up one place. The selection follows: curSel_ 2 and an insert at 1 give
    // 3, while -1 stays -1.
    for (int i = index + 1; i < items_.GetSize(); ++i) {
        if (IListItemUI* later = AsItem(ChildAt(i)))
            later->SetIndex(i);
    }
    if (curSel_ >= index)
        curSel_ += 1;
    return true;
}

bool CComboUI::Remove(CControlUI* control) {
    int index = items_.Find(control);
    return index >= 0 && RemoveAt(index);
}

bool CComboUI::RemoveAt(int index) {
    CControlUI* control = GetItemAt(index);
    if (control == nullptr)
        return false;
    // The open pop-up lets go of the row first, so its layout and manager keep no pointer to it.
    if (dropDown_ != nullptr)
        dropDown_->ReleaseRow(control);
    if (!CContainerUI::Remove(control))
        return false;
    for (int i = index; i < items_.GetSize(); ++i) {
        if (IListItemUI* later = AsItem(ChildAt(i)))
            later->SetIndex(i);
    }
    // Removing the selected row clears curSel_ and selects, without focus, what FindSelectable
    // returns from the row before; removing row 1 with row 4 selected leaves row 3 selected.
    if (index == curSel_) {
        curSel_ = -1;
        SelectItem(FindSelectable(index - 1, false), false);
    } else if (index < curSel_) {
        curSel_ -= 1;
    }
    return true;
}

bool CComboUI::SetItemIndex(CControlUI* control, int index) {
    int old = items_.Find(control);
    if (old < 0)
        return false;
    CControlUI* current = GetItemAt(curSel_);
    if (!CContainerUI::SetItemIndex(control, index))
        return false;
    // Only rows between the old and the new place changed index; curSel_ then follows the control
    // that was selected.
    for (int i = (std::min)(old, index); i <= (std::max)(old, index) && i < items_.GetSize(); ++i) {
        if (IListItemUI* item = AsItem(ChildAt(i)))
            item->SetIndex(i);
    }
    if (current != nullptr)
        curSel_ = items_.Find(current);
    return true;
}

void CComboUI::RemoveAll() {
    // Cleared first, since every row goes away below.
    curSel_ = -1;
    if (dropDown_ != nullptr) {
        for (int i = 0; i < items_.GetSize(); ++i)
            dropDown_->ReleaseRow(ChildAt(i));
    }
    CContainerUI::RemoveAll();
}

// Selection.

UINT CComboUI::GetListType() {
    return kListTypeCombo;
}

TListStyle* CComboUI::GetListInfo() {
    return &style_;
}

int CComboUI::GetCurSel() const {
    return curSel_;
}

bool CComboUI::SelectItem(int index, bool takeFocus) {
    // Reselecting the current row returns true with no notification.
    if (index == curSel_)
        return true;
    const int previous = curSel_;
    if (curSel_ >= 0) {
        IListItemUI* current = AsItem(GetItemAt(curSel_));
        // A selected control that is not a list row makes the call fail and keeps curSel_.
        if (current == nullptr)
            return false;
        current->Select(false);
        curSel_ = -1;
    }
    // The old row is already deselected, so a negative index clears the selection while returning
    // false.
    if (index < 0 || items_.IsEmpty())
        return false;
    // An index past the end picks the last row: 7 with five rows gives 4.
    index = (std::min)(index, items_.GetSize() - 1);
    CControlUI* control = GetItemAt(index);
    IListItemUI* item = AsItem(control);
    // A disabled or non-row target leaves nothing selected and curSel_ at -1.
    if (control == nullptr || !control->IsEnabled() || item == nullptr)
        return false;
    curSel_ = index;
    // Focus moves to the row while the pop-up is open, so it tracks keyboard moves there.
    if (dropDown_ != nullptr || takeFocus)
        control->SetFocus();
    item->Select(true);
    SetUserData(control->GetUserData().GetData());
    if (manager_ != nullptr)
        SendNotify(L"itemselect", static_cast<WPARAM>(curSel_), static_cast<LPARAM>(previous));
    Invalidate();
    return true;
}

bool CComboUI::SelectMultiItem(int index, bool takeFocus) {
    return SelectItem(index, takeFocus);
}

bool CComboUI::UnSelectItem(int /*index*/, bool /*others*/) {
    // A combo selects one row at a time; unselecting is refused.
    return false;
}

void CComboUI::HandleEvent(TUIEvent& event) {
    if (PassMouseToParent(event))
        return;
    switch (event.type) {
    case kEventSetFocus:
    case kEventKillFocus:
        Invalidate();
        return;
    case kEventButtonDown:
        if (IsEnabled() && Activate())
            buttonState_ |= kStatePushed | kStateCaptured;
        return;
    case kEventButtonUp:
        if ((buttonState_ & kStateCaptured) != 0) {
            buttonState_ &= ~kStateCaptured;
            Invalidate();
        }
        return;
    case kEventMouseMove:
    case kEventContextMenu:
        return;
    case kEventKeyDown:
        switch (event.key) {
        case VK_UP:
        case VK_PRIOR:
            SelectItem(FindSelectable(curSel_ - 1, false));
            return;
        case VK_DOWN:
        case VK_NEXT:
            SelectItem(FindSelectable(curSel_ + 1, true));
            return;
        case VK_HOME:
            SelectItem(FindSelectable(0, false));
            return;
        case VK_END:
            // These keys come from the combo's own focus or are forwarded by the pop-up's
            // WM_KEYDOWN.
            SelectItem(FindSelectable(GetCount() - 1, true));
            return;
        case VK_F4:
            Activate();
            return;
        default:
            break;
        }
        break;
    case kEventScrollWheel:
        if (scrollSelect_) {
            // The pop-up's wheel handler encodes downward turns as SB_LINEDOWN in this low word.
            const bool down = LOWORD(event.wParam) == SB_LINEDOWN;
            SelectItem(FindSelectable(curSel_ + (down ? 1 : -1), down));
            return;
        }
        break;
    case kEventMouseEnter:
        // Hot is set only when the point lies inside the control.
        if (PtInRect(&pos_, event.mouse)) {
            buttonState_ |= kStateHot;
            Invalidate();
        }
        return;
    case kEventMouseLeave:
        buttonState_ &= ~kStateHot;
        Invalidate();
        return;
    default:
        break;
    }
    // Unhandled keys, wheel turns without scroll-select and other events reach the control's
    // handler.
    CControlUI::HandleEvent(event);
}

const CAttributeTable& CComboUI::Attributes() {
    using C = CComboUI;
    static const CAttributeTable table(
        &ListStyleAttributes<CComboUI>(&CContainerUI::Attributes()),
        {
            {L"align",
             +[](C& c, const wchar_t* v) {
                 // Words are matched as substrings and applied in this order, so a value naming
                 // both left and right ends right-aligned.
                 if (std::wcsstr(v, L"left") != nullptr)
                     c.textStyle_ &= ~(DT_CENTER | DT_RIGHT | DT_SINGLELINE);
                 if (std::wcsstr(v, L"center") != nullptr) {
                     c.textStyle_ &= ~DT_RIGHT;
                     c.textStyle_ |= DT_CENTER;
                 }
                 if (std::wcsstr(v, L"right") != nullptr) {
                     c.textStyle_ &= ~(DT_CENTER | DT_SINGLELINE);
                     c.textStyle_ |= DT_RIGHT;
                 }
             }},
            {L"valign",
             +[](C& c, const wchar_t* v) {
                 // Only the first of top, vcenter and bottom found counts; a value naming none
                 // leaves the style as it was.
                 UINT vertical = 0;
                 if (std::wcsstr(v, L"top") != nullptr)
                     vertical = DT_TOP;
                 else if (std::wcsstr(v, L"vcenter") != nullptr)
                     vertical = DT_VCENTER;
                 else if (std::wcsstr(v, L"bottom") != nullptr)
                     vertical = DT_BOTTOM;
                 else
                     return;
                 c.textStyle_ &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
                 // DrawText honours DT_VCENTER and DT_BOTTOM only with DT_SINGLELINE, so a
                 // vertical alignment also forces single-line text.
                 c.textStyle_ |= vertical | DT_SINGLELINE;
             }},
            {L"endellipsis",
             +[](C& c, const wchar_t* v) {
                 if (std::wcscmp(v, L"true") == 0)
                     c.textStyle_ |= DT_END_ELLIPSIS;
                 else
                     c.textStyle_ &= ~DT_END_ELLIPSIS;
             }},
            {L"wordbreak",
             +[](C& c, const wchar_t* v) {
                 if (std::wcscmp(v, L"true") == 0) {
                     c.textStyle_ &= ~DT_SINGLELINE;
                     c.textStyle_ |= DT_WORDBREAK | DT_EDITCONTROL;
                 } else {
                     c.textStyle_ &= ~(DT_WORDBREAK | DT_EDITCONTROL);
                     c.textStyle_ |= DT_SINGLELINE;
                 }
             }},
            {L"font", +[](C& c, const wchar_t* v) { c.font_ = ParseAttributeInt(v); }},
            {L"textcolor", +[](C& c, const wchar_t* v) { SetListColor(c, c.textColor_, v); }},
            {L"disabledtextcolor", +[](C& c, const wchar_t* v) { SetListColor(c, c.disabledTextColor_, v); }},
            {L"textpadding",
             +[](C& c, const wchar_t* v) {
                 // Numbers missing from the value stay 0.
                 long p[4] = {};
                 ParseAttributeInts(v, p, 4);
                 c.textPadding_ = RECT{p[0], p[1], p[2], p[3]};
                 c.Invalidate();
             }},
            {L"showhtml", +[](C& c, const wchar_t* v) { c.showHtml_ = std::wcscmp(v, L"true") == 0; }},
            {L"showshadow", +[](C& c, const wchar_t* v) { c.showShadow_ = std::wcscmp(v, L"true") == 0; }},
            {L"normalimage", +[](C& c, const wchar_t* v) { c.normalImage_ = v; }},
            {L"hotimage", +[](C& c, const wchar_t* v) { c.hotImage_ = v; }},
            {L"pushedimage", +[](C& c, const wchar_t* v) { c.pushedImage_ = v; }},
            {L"focusedimage", +[](C& c, const wchar_t* v) { c.focusedImage_ = v; }},
            {L"disabledimage", +[](C& c, const wchar_t* v) { c.disabledImage_ = v; }},
            {L"scrollselect",
             +[](C& c, const wchar_t* v) { c.scrollSelect_ = std::wcscmp(v, L"true") == 0; }},
            {L"dropbox", +[](C& c, const wchar_t* v) { c.dropBoxAttributes_ = v; }},
            {L"dropboxsize",
             +[](C& c, const wchar_t* v) {
                 long size[2] = {};
                 ParseAttributeInts(v, size, 2);
                 // A width of 0 lets the pop-up take the combo's width, as CComboWnd::Init shows.
                 c.dropBoxSize_ = SIZE{size[0], size[1]};
             }},
            {L"dropboxinset",
             +[](C& c, const wchar_t* v) {
                 long p[4] = {};
                 ParseAttributeInts(v, p, 4);
                 c.dropBoxInset_ = RECT{p[0], p[1], p[2], p[3]};
             }},
        });
    return table;
}

const CAttributeTable& CComboUI::GetAttributeTable() const {
    return Attributes();
}

// ---------------------------------------------------------------- combo box

const wchar_t* CComboBoxUI::GetClass() const {
    return L"ComboBoxUI";
}

void CComboBoxUI::PaintStatusImage(HDC dc) {
    if (arrowImage_.IsEmpty()) {
        CComboUI::PaintStatusImage(dc);
        return;
    }
    if (IsFocused())
        buttonState_ |= kStateFocused;
    else
        buttonState_ &= ~kStateFocused;
    // Strip positions: 0 normal, 1 hot, 2 pushed, 3 focused, 4 disabled; disabled wins over every
    // mouse state.
    int state = 0;
    if (!IsEnabled())
        state = 4;
    else if ((buttonState_ & kStatePushed) != 0)
        state = 2;
    else if ((buttonState_ & kStateHot) != 0)
        state = 1;
    else if ((buttonState_ & kStateFocused) != 0)
        state = 3;

    // The strip's source rectangle holds five arrows side by side.
    const wchar_t* text = arrowImage_.GetData();
    const wchar_t* source = std::wcsstr(text, L"source");
    const wchar_t* open = source != nullptr ? std::wcschr(source, L'\'') : nullptr;
    const wchar_t* close = open != nullptr ? std::wcschr(open + 1, L'\'') : nullptr;
    // Without a quoted source rectangle nothing is drawn and arrowWidth_ keeps its last value.
    if (close == nullptr)
        return;
    long rect[4] = {};
    ParseAttributeInts(std::wstring(open + 1, close).c_str(), rect, 4);
    // source='0,0,100,20' gives arrows 20 wide; pushed takes x 40 to 60, drawn at the right edge
    // inside the border.
    arrowWidth_ = (rect[2] - rect[0]) / 5;
    const LONG left = rect[0] + arrowWidth_ * state;
    const int border = GetBorderSize();
    const int width = pos_.right - pos_.left;
    const int height = pos_.bottom - pos_.top;
    CWideString replaced;
    replaced.FormatFixed(L"source='%d,%d,%d,%d' dest='%d,%d,%d,%d'", left, rect[1], left + arrowWidth_,
                         rect[3], width - border - arrowWidth_, border, width - border, height - border);
    // Text before source, the rebuilt source and dest, then everything after the closing quote, so
    // other image keys are kept.
    arrowDrawn_ = CWideString(std::wstring(text, source).c_str());
    arrowDrawn_ += replaced;
    arrowDrawn_ += close + 1;
    DrawImage(dc, arrowDrawn_.GetData());
}

void CComboBoxUI::PaintText(HDC dc) {
    RECT rc = TextRect();
    // The arrow's width, set by the last status paint, is kept clear of the text.
    rc.right -= arrowWidth_;
    CControlUI* row = GetItemAt(curSel_);
    if (row == nullptr)
        return;
    if (IListItemUI* item = AsItem(row)) {
        item->DrawItemText(dc, rc);
        return;
    }
    // Not a row: painted in the text's place for the moment.
    RECT old = row->GetPos();
    // The row's own position is put back after the paint.
    row->SetPos(rc, false);
    row->Paint(dc, rc, nullptr);
    row->SetPos(old, false);
}

const CAttributeTable& CComboBoxUI::Attributes() {
    using C = CComboBoxUI;
    static const CAttributeTable table(
        &CComboUI::Attributes(), {
                                     {L"arrowimage", +[](C& c, const wchar_t* v) { c.arrowImage_ = v; }},
                                 });
    return table;
}

const CAttributeTable& CComboBoxUI::GetAttributeTable() const {
    return Attributes();
}

// ---------------------------------------------------------------- pop-up

const wchar_t* CComboWnd::GetWindowClassName() const {
    return L"ComboWnd";
}

UINT CComboWnd::GetClassStyle() const {
    return 0;
}

void CComboWnd::Init(CComboUI* owner) {
    owner_ = owner;
    // The row selected on opening is what Escape restores.
    oldRow_ = owner->GetItemAt(owner->GetCurSel());
    oldRowGone_ = false;
    layout_ = nullptr;
    const RECT combo = owner->GetPos();
    const SIZE box = owner->GetDropBoxSize();
    RECT rc = {combo.left, combo.bottom, combo.right, combo.bottom + box.cy};
    if (box.cx > 0)
        rc.right = rc.left + box.cx;
    const SIZE available = {rc.right - rc.left, box.cy};
    int height = owner->GetDropBoxInset().top;
    // The pop-up shrinks to fit: top inset 1 and five visible rows of 20 give 101, and 101 + 4 =
    // 105 is below a box height of 150, so it is 105 high.
    for (int i = 0; i < owner->GetCount(); ++i) {
        CControlUI* row = owner->GetItemAt(i);
        if (row->IsVisible())
            height += row->MeasureSize(available).cy;
    }
    if (height + 4 < box.cy)
        rc.bottom = rc.top + height + 4;
    const int popupHeight = rc.bottom - rc.top;

    HWND parent = owner->GetManager() != nullptr ? owner->GetManager()->GetPaintWindow() : nullptr;
    MapWindowPoints(parent, HWND_DESKTOP, reinterpret_cast<POINT*>(&rc), 2);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(parent, MONITOR_DEFAULTTOPRIMARY), &info);
    // When the bottom passes the monitor's work area, the pop-up keeps its height and moves above
    // the combo.
    if (rc.bottom > info.rcWork.bottom) {
        POINT top = {combo.left, combo.top};
        ClientToScreen(parent, &top);
        rc.bottom = top.y;
        rc.top = top.y - popupHeight;
    }
    HWND window = Create(parent, nullptr, WS_POPUP, WS_EX_TOOLWINDOW, rc);
    // Activate detects the missing window and deletes this object.
    if (window == nullptr)
        return;
    ::ShowWindow(window, SW_SHOW);
    HWND top = window;
    // Walks to the top-level window and asks it to draw its frame active, so the owner keeps its
    // active look while the pop-up holds focus.
    for (HWND up = GetParent(top); up != nullptr; up = GetParent(top))
        top = up;
    ::SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
}

void CComboWnd::EnsureVisible(int index) {
    // Does nothing with no selection or before WM_CREATE has made the layout.
    if (owner_->GetCurSel() < 0 || layout_ == nullptr)
        return;
    CControlUI* row = owner_->GetItemAt(index);
    if (row == nullptr)
        return;
    RECT area = layout_->GetPos();
    CScrollBarUI* horizontal = layout_->GetHorizontalScrollBar();
    if (horizontal != nullptr && horizontal->IsVisible())
        area.bottom -= horizontal->GetFixedHeight();
    RECT item = row->GetPos();
    int dy = 0;
    // A negative dy scrolls up: visible area 0 to 100 and a row at 110 to 130 give dy 30 downward.
    if (item.top < area.top)
        dy = item.top - area.top;
    else if (item.bottom > area.bottom)
        dy = item.bottom - area.bottom;
    if (dy != 0) {
        SIZE pos = layout_->GetScrollPos();
        layout_->SetScrollPos(SIZE{pos.cx, pos.cy + dy});
    }
}

void CComboWnd::ReturnRows() {
    for (int i = 0; i < owner_->GetCount(); ++i) {
        CControlUI* row = owner_->GetItemAt(i);
        // Each row returns to the combo's manager with the combo as parent and an empty position.
        row->SetManager(owner_->GetManager(), owner_, false);
        row->SetPos(RECT{0, 0, 0, 0}, false);
    }
}

void CComboWnd::ReleaseRow(CControlUI* row) {
    // Once the opening row is gone, Escape no longer restores a selection.
    if (row == oldRow_) {
        oldRow_ = nullptr;
        oldRowGone_ = true;
    }
    if (layout_ != nullptr)
        layout_->Remove(row);
    manager_.ForgetSubtree(row);
    row->SetManager(owner_->GetManager(), owner_, false);
}

LRESULT CComboWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        // The pop-up gets its own manager over its window; the layout first takes the owner
        // manager's VerticalLayout defaults, then a fixed look, then the combo's dropbox
        // attributes, which override both.
        manager_.SetForceSharedResources(true);
        manager_.Init(window_);
        manager_.SetLayered(true);
        layout_ = new CVerticalLayoutUI;
        layout_->SetManager(&manager_, nullptr, true);
        if (CPaintManagerUI* comboManager = owner_->GetManager()) {
            if (const wchar_t* defaults = comboManager->GetDefaultAttributeList(L"VerticalLayout"))
                layout_->ApplyAttributeList(defaults);
        }
        layout_->SetInset(RECT{1, 1, 1, 1});
        layout_->SetBkColor(0xFFFFFFFF);
        layout_->SetBorderColor(0xFFC6C7D2);
        layout_->SetBorderSize(1);
        // Auto-destroy is turned off on the layout that borrows the combo's rows.
        layout_->SetAutoDestroy(false);
        layout_->EnableScrollBar();
        layout_->ApplyAttributeList(owner_->GetDropBoxAttributes().GetData());
        // Adding the rows here moves them from the combo into the pop-up's layout.
        for (int i = 0; i < owner_->GetCount(); ++i)
            layout_->Add(owner_->GetItemAt(i));
        CShadowUI* shadow = manager_.GetShadow();
        if (shadow != nullptr && owner_->GetManager() != nullptr &&
            owner_->GetManager()->GetShadow() != nullptr)
            shadow->CopyShadow(owner_->GetManager()->GetShadow());
        if (shadow != nullptr) {
            shadow->ShowShadow(owner_->IsShowShadow());
            shadow->Create(&manager_);
        }
        manager_.AttachRoot(layout_);
        manager_.AddNotifier(this);
        return 0;
    }
    case WM_KILLFOCUS:
        // Focus moving to any other window closes the pop-up; posting lets the current message
        // finish first.
        if (reinterpret_cast<HWND>(wParam) != window_)
            ::PostMessageW(window_, WM_CLOSE, 0, 0);
        break;
    case WM_CLOSE:
        ReturnRows();
        owner_->SetFocus();
        break;
    case WM_KEYDOWN: {
        switch (wParam) {
        case VK_RETURN:
            ::PostMessageW(window_, WM_KILLFOCUS, 0, 0);
            return 0;
        case VK_ESCAPE:
            RestoreSelection();
            ::PostMessageW(window_, WM_KILLFOCUS, 0, 0);
            return 0;
        default: {
            TUIEvent event = {};
            event.type = kEventKeyDown;
            event.key = static_cast<WORD>(wParam);
            event.timestamp = GetTickCount();
            // Other keys go to the combo as key-down events, then the new selection is scrolled
            // into view.
            owner_->DispatchEvent(event);
            EnsureVisible(owner_->GetCurSel());
            return 0;
        }
        }
    }
    case WM_LBUTTONDOWN: {
        POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Remembered so a release closes the pop-up only when both press and release fell on a
        // row; the manager still gets the message below.
        pressedOnRow_ = IsOnRow(manager_.FindControlAt(point));
        break;
    }
    case WM_LBUTTONUP: {
        POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (pressedOnRow_ && IsOnRow(manager_.FindControlAt(point)))
            ::PostMessageW(window_, WM_KILLFOCUS, 0, 0);
        break;
    }
    case WM_MOUSEWHEEL: {
        TUIEvent event = {};
        event.type = kEventScrollWheel;
        // Only the wheel's direction is kept, one line per message whatever the delta.
        event.wParam = MAKEWPARAM(GET_WHEEL_DELTA_WPARAM(wParam) < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
        event.lParam = lParam;
        event.timestamp = GetTickCount();
        if (owner_->IsScrollSelect()) {
            owner_->DispatchEvent(event);
            EnsureVisible(owner_->GetCurSel());
        } else {
            layout_->DispatchEvent(event);
        }
        return 0;
    }
    default:
        break;
    }
    LRESULT result = 0;
    // The pop-up's manager sees every message not returned above before the window's default
    // handling.
    if (manager_.MessageHandler(message, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

void CComboWnd::Notify(tagTNotifyUI& msg) {
    if (msg.type == L"windowinit")
        EnsureVisible(owner_->GetItemIndex(oldRow_));
}

void CComboWnd::RestoreSelection() {
    if (oldRowGone_)
        return;
    const int index = owner_->GetItemIndex(oldRow_);
    owner_->SelectItem(index, true);
    EnsureVisible(index);
}

void CComboWnd::OnFinalMessage(HWND /*window*/) {
    // Also when the window went with its owner, without WM_CLOSE.
    ReturnRows();
    // Clearing dropDown_ lets the next Activate make a new pop-up; the pushed bit set on the press
    // ends here.
    owner_->dropDown_ = nullptr;
    owner_->buttonState_ &= ~CComboUI::kStatePushed;
    owner_->Invalidate();
    // Nothing may touch this object after the delete.
    delete this;
}

} // namespace SkinUI
