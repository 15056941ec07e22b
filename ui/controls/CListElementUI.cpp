/*
 * Implements list rows. CListRowState holds what every row kind shares (index, selection flag, hot
 * flag and the owner's list interfaces) and implements selection, activation, mouse and key
 * handling, clipped invalidation and background drawing. CListElementUI, CListContainerElementUI
 * and the label and text rows forward their IListItemUI methods to it. Rows read colours, font,
 * padding and column rects from the owner's TListStyle, so a row without an owner draws and
 * measures little. Text rows add TRowLinks, the link rectangles collected while painting tagged
 * text, which later mouse events hit-test.
 */
#include "CListElementUI.h"

#include "AttributeValues.h"
#include "CClipGuard.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"
#include "CScrollBarUI.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

namespace {

bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

bool IsMouseEvent(const TUIEvent& event) {
    // Relies on the mouse event kinds forming one contiguous range from kEventMouseMove to
    // kEventScrollWheel.
    return event.type >= kEventMouseMove && event.type <= kEventScrollWheel;
}

void Notify(CControlUI& self, const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0) {
    // A row not yet attached to a window sends nothing.
    if (self.GetManager() != nullptr)
        self.GetManager()->SendNotify(&self, type, wParam, lParam, false);
}

// Text height of a row without a fixed height: the style's font and padding.
LONG TextRowHeight(CPaintManagerUI* manager, const TListStyle& style) {
    // A font 16 high with padding 2 and 2 gives 28; the padding is used unscaled.
    return style.textPadding.top + style.textPadding.bottom +
           manager->GetFontInfo(style.font)->metrics.tmHeight + 8;
}

void DrawStyledText(HDC dc, CPaintManagerUI* manager, const TListStyle& style, RECT rc, const wchar_t* text,
                    DWORD color) {
    // Makes the same choice as a label, tagged when the list shows HTML and plain otherwise; any
    // links found are discarded.
    if (style.showHtml) {
        int links = 0;
        CDrawEngine::DrawTaggedText(dc, manager, rc, text, color, nullptr, nullptr, links, style.font,
                                    style.textStyle);
    } else {
        CDrawEngine::DrawPlainText(dc, manager, rc, text, color, style.font, style.textStyle);
    }
}

} // namespace

// ---------------------------------------------------------------- shared row state

void CListRowState::SetRowOwner(CControlUI* owner) {
    // Either interface is null when the owner does not answer that name; most calls below then
    // skip the owner.
    owner_ = owner != nullptr ? static_cast<IListOwnerUI*>(owner->GetInterface(L"IListOwner")) : nullptr;
    list_ = owner != nullptr ? static_cast<IListUI*>(owner->GetInterface(L"IList")) : nullptr;
}

bool CListRowState::SelectRow(CControlUI& self, bool select) {
    if (!self.IsEnabled())
        return false;
    // Selecting first calls the owner's UnSelectItem for this index, before the early return, so a
    // repeated select still reaches the owner; deselecting only clears the flag and never tells
    // the owner.
    if (select && owner_ != nullptr)
        owner_->UnSelectItem(index_, true);
    if (selected_ == select)
        return true;
    selected_ = select;
    // The owner is told after the flag is set, so it already sees the row as selected.
    if (select && owner_ != nullptr)
        owner_->SelectItem(index_, false);
    self.Invalidate();
    return true;
}

bool CListRowState::SelectRowMulti(CControlUI& self, bool select) {
    if (!self.IsEnabled())
        return false;
    // Unlike SelectRow there is no prior unselect call, so other selected rows stay selected.
    if (selected_ == select)
        return true;
    selected_ = select;
    if (select && owner_ != nullptr)
        owner_->SelectMultiItem(index_, false);
    self.Invalidate();
    return true;
}

bool CListRowState::ActivateRow(CControlUI& self, bool allowed) {
    // itemactivate is sent only when the control's own Activate succeeded, and that result is
    // passed back.
    if (allowed)
        Notify(self, L"itemactivate");
    return allowed;
}

void CListRowState::HideRow(CControlUI& self) {
    // Acts only on a row that is now hidden and was selected: the flag clears and the owner is
    // told to select index -1.
    if (self.IsVisible() || !selected_)
        return;
    selected_ = false;
    if (owner_ != nullptr)
        owner_->SelectItem(-1, false);
}

void CListRowState::InvalidateRow(CControlUI& self) {
    if (!self.IsVisible())
        return;
    CControlUI* parent = self.GetParent();
    auto* container =
        parent != nullptr ? static_cast<CContainerUI*>(parent->GetInterface(L"Container")) : nullptr;
    if (container == nullptr) {
        self.CControlUI::Invalidate();
        return;
    }
    // Only the part inside the parent's content area and every ancestor.
    RECT inner = container->GetPos();
    // With a container at 0,0,200,300, inset 5 on each side and a visible vertical bar 17 wide,
    // the inner area is 5,5,178,295; a row at 0,280,200,310 then repaints only 5,280,178,295.
    RECT inset = container->GetInset();
    inner.left += inset.left;
    inner.top += inset.top;
    inner.right -= inset.right;
    inner.bottom -= inset.bottom;
    CScrollBarUI* vertical = container->GetVerticalScrollBar();
    if (vertical != nullptr && vertical->IsVisible())
        inner.right -= vertical->GetFixedWidth();
    CScrollBarUI* horizontal = container->GetHorizontalScrollBar();
    if (horizontal != nullptr && horizontal->IsVisible())
        inner.bottom -= horizontal->GetFixedHeight();
    RECT area;
    if (!IntersectRect(&area, &self.GetPos(), &inner))
        return;
    // Each ancestor trims the area further; an empty intersection anywhere means nothing is on
    // screen, so nothing is invalidated.
    for (CControlUI* ancestor = parent->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
        if (!IntersectRect(&area, &area, &ancestor->GetPos()))
            return;
    }
    if (self.GetManager() != nullptr)
        self.GetManager()->Invalidate(area);
}

DWORD CListRowState::RowTextColor(const CControlUI& self) const {
    // Later checks win: disabled over selected over hot over normal.
    const TListStyle* style = owner_->GetListInfo();
    DWORD color = style->textColor;
    if ((rowState_ & kStateHot) != 0)
        color = style->hotTextColor;
    if (selected_)
        color = style->selectedTextColor;
    if (!self.IsEnabled())
        color = style->disabledTextColor;
    return color;
}

void CListRowState::DrawRowBk(CControlUI& self, HDC dc, const RECT& item) {
    if (owner_ == nullptr)
        return;
    const TListStyle* style = owner_->GetListInfo();
    // Odd rows of an alternating list get no base fill, so the list's own background shows; the
    // hot, selected and disabled colours still apply, each only when non-zero.
    const bool odd = style->alternateBk && index_ % 2 != 0;
    DWORD color = odd ? 0 : style->bkColor;
    if ((rowState_ & kStateHot) != 0 && style->hotBkColor != 0)
        color = style->hotBkColor;
    if (selected_ && style->selectedBkColor != 0)
        color = style->selectedBkColor;
    if (!self.IsEnabled() && style->disabledBkColor != 0)
        color = style->disabledBkColor;
    if (color != 0)
        CDrawEngine::FillColor(dc, item, self.AdjustColor(color));

    // Checked in the order disabled, selected, hot; the first non-empty image that draws ends the
    // loop.
    const CWideString* images[] = {!self.IsEnabled() ? &style->disabledImage : nullptr,
                                   selected_ ? &style->selectedImage : nullptr,
                                   (rowState_ & kStateHot) != 0 ? &style->hotImage : nullptr};
    for (const CWideString* image : images) {
        if (image != nullptr && !image->IsEmpty() && self.DrawImage(dc, image->GetData()))
            break;
    }

    CWideString own = self.GetBkImage();
    // The row's own image is skipped on odd alternating rows; the list's image is used only when
    // the row has no image of its own.
    if (!own.IsEmpty()) {
        if (!odd)
            self.DrawImage(dc, own.GetData());
    } else if (!style->bkImage.IsEmpty()) {
        self.DrawImage(dc, style->bkImage.GetData());
    }

    // A zero line colour means no lines; the row line sits on the bottom pixel row and each column
    // line on its column rect's right edge minus one.
    if (style->lineColor == 0)
        return;
    const DWORD line = self.AdjustColor(style->lineColor);
    if (style->showRowLine)
        CDrawEngine::DrawLine(dc, RECT{item.left, item.bottom - 1, item.right, item.bottom - 1}, 1, line);
    if (style->showColumnLine) {
        for (int i = 0; i < style->columns; ++i) {
            const LONG x = style->columnRects[i].right - 1;
            CDrawEngine::DrawLine(dc, RECT{x, item.top, x, item.bottom}, 1, line);
        }
    }
}

// Returns whether an owner took the event.
bool CListRowState::PassToOwner(TUIEvent& event) {
    if (owner_ == nullptr)
        return false;
    owner_->HandleEvent(event);
    return true;
}

// Returns true when the event is consumed, even for a disabled row, so callers stop there.
bool CListRowState::HandleRowEvent(CControlUI& self, TUIEvent& event) {
    switch (event.type) {
    case kEventDblClick:
        if (self.IsEnabled()) {
            self.Activate();
            self.Invalidate();
        }
        return true;
    case kEventKeyDown:
        if (event.key != VK_RETURN)
            return false;
        if (self.IsEnabled()) {
            self.Activate();
            self.Invalidate();
        }
        return true;
    case kEventRButtonDown:
        // A right click selects only when the list style allows it; otherwise it is consumed with
        // no change.
        if (owner_ == nullptr || !owner_->GetListInfo()->rightButtonSelects)
            return true;
        [[fallthrough]];
    case kEventButtonDown:
        if (!self.IsEnabled())
            return true;
        // A plain click makes this row the single selection; a Ctrl-click adds an unselected row
        // or drops a selected one.
        if ((event.keyState & kKeyStateControl) == 0) {
            static_cast<IListItemUI*>(self.GetInterface(L"ListItem"))->Select(true);
        } else if (!selected_) {
            static_cast<IListItemUI*>(self.GetInterface(L"ListItem"))->SelectMulti(true);
        } else if (owner_ != nullptr) {
            // The owner drops the row from its selection and clears the
            // row's flag; an owner that refuses keeps the row selected.
            owner_->UnSelectItem(index_, false);
        }
        return true;
    case kEventButtonUp:
        // itemclick goes out on release, after selection has happened on press.
        if (self.IsEnabled())
            Notify(self, L"itemclick");
        return true;
    case kEventMouseEnter:
        if (self.IsEnabled()) {
            rowState_ |= kStateHot;
            self.Invalidate();
        }
        return true;
    case kEventMouseLeave:
        if ((rowState_ & kStateHot) != 0) {
            rowState_ &= ~kStateHot;
            self.Invalidate();
        }
        return true;
    case kEventMouseMove:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- links of a row

int TRowLinks::At(POINT point) const {
    // Returns the first rect that contains the point, or -1 for none, so overlapping links resolve
    // to the lower index.
    for (int i = 0; i < count; ++i) {
        if (PtInRect(&rects[i], point))
            return i;
    }
    return -1;
}

bool TRowLinks::HandleEvent(CControlUI& self, const TUIEvent& event) {
    switch (event.type) {
    case kEventSetCursor:
        // The hand cursor is set only over a link; elsewhere the event continues.
        if (At(event.mouse) < 0)
            return false;
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return true;
    case kEventButtonUp:
        if (!self.IsEnabled() || At(event.mouse) < 0)
            return false;
        // The link's index within the row goes out as wParam.
        Notify(self, L"link", static_cast<WPARAM>(At(event.mouse)));
        return true;
    case kEventMouseMove:
        // Repaints only when the hovered link changes, and returns false so the row still gets its
        // hot handling.
        if (count > 0 && At(event.mouse) != hover) {
            hover = At(event.mouse);
            self.Invalidate();
        }
        return false;
    case kEventMouseLeave:
        if (count > 0 && hover >= 0) {
            hover = -1;
            self.Invalidate();
        }
        return false;
    default:
        return false;
    }
}

void TRowLinks::Found(int found) {
    // Slots past the last link found are emptied, so stale rects from an earlier paint cannot be
    // hit.
    for (int i = found; i < kMaxLinks; ++i) {
        rects[i] = RECT{0, 0, 0, 0};
        texts[i] = L"";
    }
    count = found;
}

// ---------------------------------------------------------------- control rows

CListElementUI::CListElementUI() = default;

UINT CListElementUI::GetControlFlags() const {
    return 4;
}

bool CListElementUI::Activate() {
    return ActivateRow(*this, CControlUI::Activate());
}

void CListElementUI::SetVisible(bool show) {
    CControlUI::SetVisible(show);
    HideRow(*this);
}

void CListElementUI::SetEnabled(bool enable) {
    CControlUI::SetEnabled(enable);
    // Disabling drops the hot flag; the selection flag is kept.
    if (!IsEnabled())
        rowState_ = 0;
}

void CListElementUI::Invalidate() {
    InvalidateRow(*this);
}

int CListElementUI::GetIndex() const {
    return index_;
}
void CListElementUI::SetIndex(int index) {
    index_ = index;
}
IListOwnerUI* CListElementUI::GetOwner() {
    return owner_;
}
void CListElementUI::SetOwner(CControlUI* owner) {
    SetRowOwner(owner);
}
bool CListElementUI::IsSelected() const {
    return selected_;
}
bool CListElementUI::Select(bool select) {
    return SelectRow(*this, select);
}
bool CListElementUI::SelectMulti(bool select) {
    return SelectRowMulti(*this, select);
}
bool CListElementUI::IsExpanded() const {
    return false;
}
bool CListElementUI::Expand(bool /*expand*/) {
    return false;
}

void CListElementUI::DrawItemBk(HDC dc, const RECT& item) {
    DrawRowBk(*this, dc, item);
}

const CAttributeTable& CListElementUI::Attributes() {
    using C = CListElementUI;
    // Any value selects the row; the value itself is not read.
    static const CAttributeTable table(&CControlUI::Attributes(),
                                       {
                                           {L"selected", +[](C& c, const wchar_t*) { c.Select(true); }},
                                       });
    return table;
}

const CAttributeTable& CListElementUI::GetAttributeTable() const {
    return Attributes();
}

const wchar_t* CListLabelElementUI::GetClass() const {
    return L"ListLabelElementUI";
}

void* CListLabelElementUI::GetInterface(const wchar_t* name) {
    // Both names return the same object, while ListItem returns its IListItemUI view.
    if (IsName(name, L"ListLabelElement") || IsName(name, L"ListElement"))
        return static_cast<CListLabelElementUI*>(this);
    if (IsName(name, L"ListItem"))
        return static_cast<IListItemUI*>(this);
    return CControlUI::GetInterface(name);
}

void CListLabelElementUI::HandleEvent(TUIEvent& event) {
    // With mouse input off, mouse events go to the owner, or to the base handler when there is no
    // owner.
    if (!mouseEnabled_ && IsMouseEvent(event)) {
        if (!PassToOwner(event))
            CControlUI::HandleEvent(event);
        return;
    }
    // Row behaviour comes first, then the owner, then the base control.
    if (HandleRowEvent(*this, event))
        return;
    if (!PassToOwner(event))
        CControlUI::HandleEvent(event);
}

SIZE CListLabelElementUI::MeasureSize(SIZE available) {
    // Without an owner there is no style to measure with, so the row takes no space; a width that
    // is not fixed fills the available width.
    if (owner_ == nullptr)
        return SIZE{0, 0};
    SIZE size = {GetFixedWidth(), GetFixedHeight()};
    if (size.cx == 0 && manager_ != nullptr)
        size.cx = available.cx;
    if (size.cy == 0 && manager_ != nullptr)
        size.cy = TextRowHeight(manager_, *owner_->GetListInfo());
    return size;
}

bool CListLabelElementUI::PaintContent(HDC dc, const RECT& /*paint*/, CControlUI* /*stopControl*/) {
    // The paint rect is ignored; the background and text cover the whole row.
    DrawItemBk(dc, pos_);
    DrawItemText(dc, pos_);
    return true;
}

void CListLabelElementUI::DrawItemText(HDC dc, const RECT& item) {
    CWideString text = GetText();
    if (text.IsEmpty() || owner_ == nullptr)
        return;
    const TListStyle& style = *owner_->GetListInfo();
    // Padding comes from the style, unscaled, inside the row's full width.
    RECT rc = {item.left + style.textPadding.left, item.top + style.textPadding.top,
               item.right - style.textPadding.right, item.bottom - style.textPadding.bottom};
    DrawStyledText(dc, manager_, style, rc, text.GetData(), RowTextColor(*this));
}

// ---------------------------------------------------------------- text row

const wchar_t* CListTextElementUI::GetClass() const {
    return L"ListTextElementUI";
}

void* CListTextElementUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"ListTextElement"))
        return static_cast<CListTextElementUI*>(this);
    return CListLabelElementUI::GetInterface(name);
}

UINT CListTextElementUI::GetControlFlags() const {
    return IsEnabled() && links_.count > 0 ? 6 : 4;
}

void CListTextElementUI::SetColumnText(int column, const wchar_t* text) {
    // Columns outside the style's maximum are ignored; the lists grow on demand, with new colours
    // set to 0.
    if (column < 0 || column >= TListStyle::kMaxColumns)
        return;
    if (static_cast<int>(columnTexts_.size()) <= column)
        columnTexts_.resize(static_cast<size_t>(column) + 1);
    columnTexts_[static_cast<size_t>(column)] = text;
    Invalidate();
}

void CListTextElementUI::SetColumnTextColor(int column, DWORD color) {
    if (column < 0 || column >= TListStyle::kMaxColumns)
        return;
    if (static_cast<int>(columnColors_.size()) <= column)
        columnColors_.resize(static_cast<size_t>(column) + 1, 0);
    columnColors_[static_cast<size_t>(column)] = color;
    Invalidate();
}

void CListTextElementUI::HandleEvent(TUIEvent& event) {
    if (!mouseEnabled_ && IsMouseEvent(event)) {
        // With mouse input off, mouse events go to the IList interface rather than to the owner.
        if (list_ != nullptr)
            list_->HandleEvent(event);
        else
            CListLabelElementUI::HandleEvent(event);
        return;
    }
    // Links see events first; only a set-cursor over a link and a release on one stop here.
    if (links_.HandleEvent(*this, event))
        return;
    CListLabelElementUI::HandleEvent(event);
}

SIZE CListTextElementUI::MeasureSize(SIZE /*available*/) {
    // The width stays as fixed (0 when not fixed); the height comes from the text when it is not
    // fixed.
    SIZE size = {GetFixedWidth(), GetFixedHeight()};
    if (size.cy == 0 && manager_ != nullptr && owner_ != nullptr)
        size.cy = TextRowHeight(manager_, *owner_->GetListInfo());
    return size;
}

void CListTextElementUI::DrawItemText(HDC dc, const RECT& item) {
    if (list_ == nullptr)
        return;
    const TListStyle& style = *list_->GetListInfo();
    IListTextCallbackUI* callback = list_->GetTextCallback();
    // State passed to the callback: 3 disabled, 2 selected, 1 hot, 0 normal.
    const int state = !IsEnabled() ? 3 : selected_ ? 2 : (rowState_ & kStateHot) != 0 ? 1 : 0;
    int found = 0;
    for (int c = 0; c < style.columns; ++c) {
        const RECT& column = style.columnRects[c];
        // Each cell spans its column's horizontal extent and the row's vertical one, minus the
        // padding.
        RECT rc = {column.left + style.textPadding.left, item.top + style.textPadding.top,
                   column.right - style.textPadding.right, item.bottom - style.textPadding.bottom};
        const wchar_t* text = nullptr;
        CWideString ownText;
        DWORD color = 0;
        // A callback supplies both text and colour and bypasses the row's own texts.
        if (callback != nullptr) {
            text = callback->QueryCellText(this, index_, c);
            color = callback->QueryCellTextColor(this, index_, c, state);
        } else {
            if (c < static_cast<int>(columnTexts_.size())) {
                ownText = columnTexts_[static_cast<size_t>(c)];
                // Rows with resource text store keys, which are looked up in the registry at paint
                // time.
                if (IsResourceText())
                    ownText = CResourceRegistry::GetInstance().GetText(ownText.GetData());
                text = ownText.GetData();
            }
            DWORD own =
                c < static_cast<int>(columnColors_.size()) ? columnColors_[static_cast<size_t>(c)] : 0;
            // A column's own colour is used only in the normal state; hot, selected and disabled
            // rows use the style's colour.
            color = state == 0 && own != 0 ? own : RowTextColor(*this);
        }
        if (text == nullptr || *text == L'\0')
            continue;
        if (style.showHtml) {
            // Passes the remaining link capacity and the next free slots; the drawer fills them
            // and reports the count, so two links found in column 0 make column 1 start at slot 2.
            int links = kMaxLinks - found;
            CDrawEngine::DrawTaggedText(dc, manager_, rc, text, color, &links_.rects[found],
                                        &links_.texts[found], links, style.font, style.textStyle);
            found += links;
        } else {
            CDrawEngine::DrawPlainText(dc, manager_, rc, text, color, style.font, style.textStyle);
        }
    }
    // Links are rebuilt on every paint, so hit-testing uses the positions from the last paint.
    links_.Found(found);
}

// ---------------------------------------------------------------- container row

CListContainerElementUI::CListContainerElementUI() = default;

const wchar_t* CListContainerElementUI::GetClass() const {
    return L"ListContainerElementUI";
}

void* CListContainerElementUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"ListContainerElement"))
        return static_cast<CListContainerElementUI*>(this);
    if (IsName(name, L"ListItem"))
        return static_cast<IListItemUI*>(this);
    return CHorizontalLayoutUI::GetInterface(name);
}

UINT CListContainerElementUI::GetControlFlags() const {
    return 4;
}

bool CListContainerElementUI::Activate() {
    return ActivateRow(*this, CControlUI::Activate());
}

void CListContainerElementUI::SetVisible(bool show) {
    CHorizontalLayoutUI::SetVisible(show);
    HideRow(*this);
}

void CListContainerElementUI::SetEnabled(bool enable) {
    CHorizontalLayoutUI::SetEnabled(enable);
    if (!IsEnabled())
        rowState_ = 0;
}

void CListContainerElementUI::Invalidate() {
    InvalidateRow(*this);
}

int CListContainerElementUI::GetIndex() const {
    return index_;
}
void CListContainerElementUI::SetIndex(int index) {
    index_ = index;
}
IListOwnerUI* CListContainerElementUI::GetOwner() {
    return owner_;
}
void CListContainerElementUI::SetOwner(CControlUI* owner) {
    SetRowOwner(owner);
}
bool CListContainerElementUI::IsSelected() const {
    return selected_;
}
bool CListContainerElementUI::Select(bool select) {
    return SelectRow(*this, select);
}
bool CListContainerElementUI::SelectMulti(bool select) {
    return SelectRowMulti(*this, select);
}
bool CListContainerElementUI::IsExpanded() const {
    return false;
}
bool CListContainerElementUI::Expand(bool /*expand*/) {
    return false;
}

void CListContainerElementUI::DrawItemBk(HDC dc, const RECT& item) {
    DrawRowBk(*this, dc, item);
}

void CListContainerElementUI::DrawItemText(HDC dc, const RECT& item) {
    CWideString text = GetText();
    if (text.IsEmpty() || owner_ == nullptr)
        return;
    const TListStyle& style = *owner_->GetListInfo();
    RECT padding = ScaledRect(style.textPadding);
    RECT rc = {item.left + padding.left, item.top + padding.top, item.right - padding.right,
               item.bottom - padding.bottom};
    DrawStyledText(dc, manager_, style, rc, text.GetData(), RowTextColor(*this));
}

void CListContainerElementUI::SetPos(RECT rc, bool invalidate) {
    // A row without an owner keeps its old position.
    if (owner_ == nullptr)
        return;
    const bool inList = owner_->GetListType() == IListOwnerUI::kListTypeList;
    const int width = GetFixedWidth();
    if (inList && width > 0) {
        // Rows of a fixed width fill the list's width as a grid.
        const int columns = (rc.right - rc.left) / width;
        if (columns > 0) {
            const int height = rc.bottom - rc.top;
            const int i = (std::max)(index_, 0);
            // A list 400 wide with rows fixed at 100 gives four rows per line; row 6 lands in slot
            // 2, 200 from the left.
            const int left = rc.left + (i % columns) * width;
            const int top = rc.top - (i - i / columns) * height;
            rc = RECT{left, top, left + width, top + height};
        }
    }
    CHorizontalLayoutUI::SetPos(rc, invalidate);
    // Only rows of a list with a visible header line their children up with the header.
    if (!inList || list_ == nullptr)
        return;
    CListHeaderUI* header = list_->GetHeader();
    if (header == nullptr || !header->IsVisible())
        return;
    // Covers only as many pairs as there are both header items and children.
    const int count = (std::min)(header->GetCount(), items_.GetSize());
    // Child j takes header column j's left and right edges and keeps its own top and bottom.
    for (int j = 0; j < count; ++j) {
        RECT column = header->GetItemAt(j)->GetPos();
        // A column whose left and right are both zero has not been placed yet and is skipped.
        if (column.left == 0 && column.right == 0)
            continue;
        CControlUI* child = GetItemAt(j);
        RECT placed = child->GetPos();
        placed.left = column.left;
        placed.right = column.right;
        child->SetPos(placed, false);
    }
}

void CListContainerElementUI::HandleEvent(TUIEvent& event) {
    if (!mouseEnabled_ && IsMouseEvent(event)) {
        if (!PassToOwner(event))
            CHorizontalLayoutUI::HandleEvent(event);
        return;
    }
    if (HandleRowEvent(*this, event))
        return;
    switch (event.type) {
    case kEventContextMenu:
        // The context menu is reported only when the row enables it; otherwise the event passes
        // on.
        if (IsContextMenuEnabled()) {
            SendNotify(L"menu", event.wParam, event.lParam);
            return;
        }
        break;
    case kEventTimer:
        // Timer events are always turned into a notification and not passed on.
        SendNotify(L"timer", event.wParam, event.lParam);
        return;
    default:
        break;
    }
    if (!PassToOwner(event))
        CControlUI::HandleEvent(event);
}

bool CListContainerElementUI::PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) {
    RECT area;
    // With nothing visible to repaint, the call returns true without drawing the children.
    if (!IntersectRect(&area, &paint, &pos_))
        return true;
    {
        // The clip is scoped to the braces, so only the background is clipped to the visible part;
        // the children paint afterwards through the base class.
        CClipGuard clip;
        CClipGuard::ClipToRect(dc, area, clip);
        DrawItemBk(dc, pos_);
    }
    return CHorizontalLayoutUI::PaintContent(dc, paint, stopControl);
}

const CAttributeTable& CListContainerElementUI::Attributes() {
    using C = CListContainerElementUI;
    // Built on CContainerUI's table, whereas CListElementUI builds on CControlUI's.
    static const CAttributeTable table(&CContainerUI::Attributes(),
                                       {
                                           {L"selected", +[](C& c, const wchar_t*) { c.Select(true); }},
                                       });
    return table;
}

const CAttributeTable& CListContainerElementUI::GetAttributeTable() const {
    return Attributes();
}

} // namespace SkinUI
