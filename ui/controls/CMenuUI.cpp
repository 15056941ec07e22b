/*
 * Implements cascading popup menus built on the list controls. A process-wide observer holds the
 * open menu windows as receivers, the owner paint manager that hears clicks, and a table of check
 * states keyed by item name. CMenuWnd::Init creates either a top-level window, which builds its
 * layout from a string and sits at an anchor point, or a submenu window. A submenu window borrows
 * the sub-items of the element that opened it, stands beside its parent window, and returns them
 * in OnFinalMessage. Elements open submenus on pointing, click or the right key, and a leaf click
 * posts WM_MENU_CLICK to the owner and broadcasts close-all.
 */
#include "CMenuUI.h"

#include "AttributeValues.h"
#include "CClipGuard.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CScrollBarUI.h"
#include "CShadowUI.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

namespace {

bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

// Copies as much of text as fits and always ends the field.
template <size_t N> void CopyCut(wchar_t (&field)[N], const wchar_t* text) {
    // With N of 4 and text "menu", only "men" is copied and index 3 gets the terminator; a null
    // text leaves an empty field.
    wcsncpy(field, text != nullptr ? text : L"", N - 1);
    field[N - 1] = L'\0';
}

// Membership is tested by asking for the "MenuElement" interface rather than the class name, so
// any control answering it counts.
bool IsMenuElement(CControlUI* control) {
    return control != nullptr && control->GetInterface(L"MenuElement") != nullptr;
}

// Uses the monitor holding the window, or the primary one when none does, and takes its work area
// rather than the full monitor rectangle.
RECT WorkAreaOf(HWND window) {
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// Falls back to 100 with no manager or a non-positive scale, so the MulDiv calls that divide by
// this value never divide by zero.
int DpiPercent(CPaintManagerUI* manager) {
    int scale = manager != nullptr ? manager->GetDpiScaler()->GetScale() : 100;
    return scale > 0 ? scale : 100;
}

// The check-state record of name, compared as stored.
TMenuCheckState* FindCheckState(const CWideString& name) {
    // Gives null when no table has been set or the name is empty, so unnamed items never have a
    // check state.
    CStringPtrTable* table = GetMenuObserver().GetCheckStates();
    if (table == nullptr || name.IsEmpty())
        return nullptr;
    return static_cast<TMenuCheckState*>(table->Find(name.GetData(), false));
}

} // namespace

// ---------------------------------------------------------------- observer

MenuObserverImpl& GetMenuObserver() {
    // A function-local static, so every menu in the process shares one observer, created on first
    // use.
    static MenuObserverImpl observer;
    return observer;
}

// Links both sides so the receiver's RemoveObserver can unlink later; nothing stops a second add,
// and RemoveReceiver erases one entry per call.
void MenuObserverImpl::AddReceiver(MenuReceiverImpl* receiver) {
    if (receiver == nullptr)
        return;
    receivers_.push_back(receiver);
    receiver->AddObserver(this);
}

void MenuObserverImpl::RemoveReceiver(MenuReceiverImpl* receiver) {
    auto found = std::find(receivers_.begin(), receivers_.end(), receiver);
    if (found != receivers_.end())
        receivers_.erase(found);
}

void MenuObserverImpl::Broadcast(int kind, HWND window) {
    // A receiver may leave while it hears the news: walk a copy.
    std::vector<MenuReceiverImpl*> receivers = receivers_;
    // Newest receivers hear first, and one already removed from the live list by an earlier
    // receiver is skipped.
    for (auto it = receivers.rbegin(); it != receivers.rend(); ++it) {
        if (std::find(receivers_.begin(), receivers_.end(), *it) != receivers_.end())
            (*it)->Receive(kind, window);
    }
}

void MenuObserverImpl::SetOwnerManager(CPaintManagerUI* manager) {
    if (manager == nullptr)
        return;
    // The window handle is kept so GetOwnerManager can notice when that window is gone; a null
    // manager leaves the old owner in place.
    owner_ = manager;
    ownerWindow_ = manager->GetPaintWindow();
}

CPaintManagerUI* MenuObserverImpl::GetOwnerManager() {
    // The owner is dropped lazily the first time it is asked for after its window died, and null
    // is returned from then on.
    if (owner_ != nullptr && (ownerWindow_ == nullptr || !IsWindow(ownerWindow_))) {
        owner_ = nullptr;
        ownerWindow_ = nullptr;
    }
    return owner_;
}

void MenuObserverImpl::SetCheckStates(CStringPtrTable* table) {
    checks_ = table;
}

CStringPtrTable* MenuObserverImpl::GetCheckStates() {
    return checks_;
}

void MenuReceiverImpl::AddObserver(MenuObserverImpl* observer) {
    observers_.push_back(observer);
}

// Unlinks from every observer joined through AddObserver; a second call finds an empty list and
// does nothing.
void MenuReceiverImpl::RemoveObserver() {
    for (MenuObserverImpl* observer : observers_)
        observer->RemoveReceiver(this);
    observers_.clear();
}

// The base receiver ignores every broadcast; CMenuWnd::Receive is the one that acts on the kinds.
bool MenuReceiverImpl::Receive(int /*kind*/, HWND /*window*/) {
    return false;
}

void ClearMenuCheckStates() {
    CStringPtrTable* table = GetMenuObserver().GetCheckStates();
    if (table == nullptr)
        return;
    // Deletes each record made with new in SetChecked, then empties the table; the table itself
    // stays set on the observer.
    for (int i = 0; i < table->GetCount(); ++i) {
        const wchar_t* key = table->GetKeyAt(i);
        if (key != nullptr)
            delete static_cast<TMenuCheckState*>(table->Find(key, false));
    }
    table->RemoveAll();
}

// ---------------------------------------------------------------- menu list

CMenuUI::CMenuUI() {
    // Menu lists show no column header.
    GetHeader()->SetVisible(false);
}

const wchar_t* CMenuUI::GetClass() const {
    return L"MenuUI";
}

void* CMenuUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"Menu"))
        return static_cast<CMenuUI*>(this);
    return CListUI::GetInterface(name);
}

UINT CMenuUI::GetListType() {
    return kListTypeMenu;
}

bool CMenuUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CMenuUI::AddAt(CControlUI* control, int index) {
    // Non-menu controls are refused; the inserted element's own sub-items are hidden, since they
    // only show inside a submenu window, and an index at or past the end appends.
    if (!IsMenuElement(control))
        return false;
    for (CMenuElementUI* sub :
         static_cast<CMenuElementUI*>(control->GetInterface(L"MenuElement"))->SubItems())
        sub->SetInheritedVisible(false);
    return index >= GetCount() ? CListUI::Add(control) : CListUI::AddAt(control, index);
}

// Non-menu controls give false or -1 without reaching the base list.
bool CMenuUI::Remove(CControlUI* control) {
    return IsMenuElement(control) && CListUI::Remove(control);
}

bool CMenuUI::SetItemIndex(CControlUI* control, int index) {
    return IsMenuElement(control) && CListUI::SetItemIndex(control, index);
}

int CMenuUI::GetItemIndex(CControlUI* control) const {
    return IsMenuElement(control) ? CListUI::GetItemIndex(control) : -1;
}

// Two passes: the first finds the widest visible row and the total height, the second gives every
// visible row that width in layout units. At 150%, rows of 120 and 180 pixels make widest 180 and
// a fixed width of 120 for each row, and 180 by the summed heights is returned.
SIZE CMenuUI::MeasureSize(SIZE available) {
    int widest = 0;
    int height = 0;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = GetItemAt(i);
        if (!item->IsVisible())
            continue;
        SIZE size = item->MeasureSize(available);
        widest = (std::max)(widest, static_cast<int>(size.cx));
        height += size.cy;
    }
    // Every row as wide as the widest, kept in layout units.
    const int unscaled = MulDiv(widest, 100, DpiPercent(manager_));
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = GetItemAt(i);
        if (item->IsVisible())
            item->SetFixedWidth(unscaled);
    }
    return SIZE{widest, height};
}

// ---------------------------------------------------------------- menu item

CMenuElementUI::CMenuElementUI() {
    // Default 150 by 30; the linetype attribute treats a height of 30 as untouched.
    SetFixedWidth(150);
    SetFixedHeight(30);
}

CMenuElementUI::~CMenuElementUI() {
    // The open submenu lists the sub-items and calls back here when it goes:
    // it goes first.
    if (subMenu_ != nullptr && subMenu_->GetHWND() != nullptr)
        DestroyWindow(subMenu_->GetHWND());
}

const wchar_t* CMenuElementUI::GetClass() const {
    return L"MenuElementUI";
}

void* CMenuElementUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"MenuElement"))
        return static_cast<CMenuElementUI*>(this);
    return CListContainerElementUI::GetInterface(name);
}

bool CMenuElementUI::Remove(CControlUI* control) {
    // Only a direct child held by an open submenu is first handed back, so the submenu's list and
    // manager forget it before the base removal.
    if (subMenu_ != nullptr && IsMenuElement(control) && items_.Find(control) >= 0)
        subMenu_->ReleaseSubItem(static_cast<CMenuElementUI*>(control->GetInterface(L"MenuElement")));
    return CListContainerElementUI::Remove(control);
}

void CMenuElementUI::RemoveAll() {
    // Every sub-item goes back from the open submenu before the children are removed.
    if (subMenu_ != nullptr) {
        for (CMenuElementUI* sub : SubItems())
            subMenu_->ReleaseSubItem(sub);
    }
    CListContainerElementUI::RemoveAll();
}

std::vector<CMenuElementUI*> CMenuElementUI::SubItems() const {
    // Only direct children answering "MenuElement", in child order; the vector is a fresh snapshot
    // each call.
    std::vector<CMenuElementUI*> subs;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = ChildAt(i);
        if (IsMenuElement(child))
            subs.push_back(static_cast<CMenuElementUI*>(child->GetInterface(L"MenuElement")));
    }
    return subs;
}

bool CMenuElementUI::GetChecked() const {
    // Unchecked when there is no table, no name or no record for the name.
    TMenuCheckState* state = FindCheckState(GetName());
    return state != nullptr && state->checked;
}

void CMenuElementUI::SetChecked(bool checked) {
    // State is kept by name, so elements sharing a name share one record; nothing happens without
    // a table or a name, and the record's name is cut to its field size.
    CStringPtrTable* table = GetMenuObserver().GetCheckStates();
    CWideString name = GetName();
    if (table == nullptr || name.IsEmpty())
        return;
    TMenuCheckState* state = FindCheckState(name);
    if (state == nullptr) {
        state = new TMenuCheckState;
        CopyCut(state->name, name.GetData());
        table->Insert(name.GetData(), state);
    }
    state->checked = checked;
}

CMenuWnd* CMenuElementUI::ShowingWindow() const {
    // Finds the menu window through the root of this element's manager; null when that root is not
    // a menu list.
    CControlUI* root = manager_ != nullptr ? manager_->GetRoot() : nullptr;
    auto* menu = root != nullptr ? static_cast<CMenuUI*>(root->GetInterface(L"Menu")) : nullptr;
    return menu != nullptr ? menu->GetMenuWnd() : nullptr;
}

void CMenuElementUI::ShowSubMenu() {
    // One submenu per element; Init with this element as owner item makes a window whose creation
    // moves the sub-items into it, and the placement arguments given here are replaced by
    // PlaceSubMenu.
    if (subMenu_ != nullptr)
        return;
    subMenu_ = new CMenuWnd;
    // Closes menus opened from this element's window, such as a sibling's submenu, before the new
    // one opens.
    GetMenuObserver().Broadcast(kMenuCloseBelow, manager_ != nullptr ? manager_->GetPaintWindow() : nullptr);
    subMenu_->Init(this, L"", 0, 0, nullptr, nullptr, kMenuAlignLeft | kMenuAlignTop);
    // A window that could not be made leaves its object to be deleted here,
    // the sub-items hidden again; the next pointing tries again.
    if (subMenu_ != nullptr && subMenu_->GetHWND() == nullptr)
        subMenu_->OnFinalMessage(nullptr);
}

void CMenuElementUI::ShowSubItems() {
    for (CMenuElementUI* sub : SubItems()) {
        // Both visibility flags are set so the items show once moved into the submenu's list.
        sub->SetVisible(true);
        sub->SetInheritedVisible(true);
    }
}

void CMenuElementUI::OpenOrSelect() {
    ShowSubItems();
    if (owner_ == nullptr)
        return;
    // An item with sub-items is selected and opens its submenu, which itself closes the menus
    // below; a leaf first closes them and then takes the selection. Without an owner list only the
    // visibility changes.
    if (!SubItems().empty()) {
        owner_->SelectItem(index_, true);
        ShowSubMenu();
    } else {
        GetMenuObserver().Broadcast(kMenuCloseBelow,
                                    manager_ != nullptr ? manager_->GetPaintWindow() : nullptr);
        owner_->SelectItem(index_, true);
    }
}

void CMenuElementUI::ClickLeaf() {
    // Toggled before the message is built, so the posted checked value is the new state.
    SetChecked(!GetChecked());
    HWND window = manager_ != nullptr ? manager_->GetPaintWindow() : nullptr;
    CMenuWnd* showing = ShowingWindow();
    CPaintManagerUI* owner = GetMenuObserver().GetOwnerManager();
    // A click is posted only when this element has a window, its menu is not already closing, and
    // an owner manager is still alive.
    if (window != nullptr && (showing == nullptr || !showing->IsClosing()) && owner != nullptr) {
        auto* info = new TMenuClickInfo;
        CopyCut(info->name, GetName().GetData());
        CopyCut(info->userData, GetUserData().GetData());
        CopyCut(info->text, GetText().GetData());
        info->checked = GetChecked() ? 1 : 0;
        // The record belongs to whoever handles WM_MENU_CLICK once the post succeeds; it is
        // deleted here only when posting fails.
        if (!PostMessageW(owner->GetPaintWindow(), WM_MENU_CLICK, reinterpret_cast<WPARAM>(info),
                          reinterpret_cast<LPARAM>(this)))
            delete info;
    }
    // Every menu closes after a leaf click, posted or not.
    GetMenuObserver().Broadcast(kMenuCloseAll, window);
}

void CMenuElementUI::HandleEvent(TUIEvent& event) {
    switch (event.type) {
    // The base handler runs first so the hot state is set; a submenu already open from this item
    // is left alone.
    case kEventMouseEnter:
        CListContainerElementUI::HandleEvent(event);
        if (subMenu_ == nullptr)
            OpenOrSelect();
        return;
    case kEventMouseLeave:
        // Only a leaf drops the selection, so an item whose submenu is open stays marked as the
        // path.
        if (SubItems().empty() && owner_ != nullptr)
            owner_->SelectItem(-1, true);
        CListContainerElementUI::HandleEvent(event);
        return;
    case kEventButtonUp:
        // A disabled item swallows the release entirely, without the base handler.
        if (!IsEnabled())
            return;
        CListContainerElementUI::HandleEvent(event);
        if (subMenu_ != nullptr)
            return;
        if (!SubItems().empty()) {
            ShowSubItems();
            ShowSubMenu();
        } else {
            ClickLeaf();
        }
        return;
    case kEventKeyDown:
        // The right key opens a submenu or selects a leaf and is not passed to the base handler;
        // other keys are.
        if (event.key == VK_RIGHT) {
            if (subMenu_ == nullptr)
                OpenOrSelect();
            return;
        }
        break;
    default:
        break;
    }
    CListContainerElementUI::HandleEvent(event);
}

SIZE CMenuElementUI::MeasureSize(SIZE available) {
    // Visible children are stacked, widest child wins; with none visible and an owner list and
    // manager, the text itself is measured.
    SIZE size = {0, 0};
    bool children = false;
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = ChildAt(i);
        if (!child->IsVisible())
            continue;
        children = true;
        SIZE childSize = child->MeasureSize(available);
        size.cx = (std::max)(size.cx, childSize.cx);
        size.cy += childSize.cy;
    }
    if (!children && owner_ != nullptr && manager_ != nullptr) {
        const TListStyle& style = *owner_->GetListInfo();
        RECT padding = ScaledRect(style.textPadding);
        // The text rectangle starts at the larger of the fixed and available widths minus the text
        // padding, and 9999 tall, so DT_CALCRECT can shrink it to the text.
        RECT rc = {0, 0, (std::max)(GetFixedWidth(), static_cast<int>(available.cx)), 9999};
        rc.left += padding.left;
        rc.right -= padding.right;
        CWideString text = GetText();
        HDC dc = manager_->GetPaintDC();
        if (style.showHtml) {
            int links = 0;
            CDrawEngine::DrawTaggedText(dc, manager_, rc, text.GetData(), 0, nullptr, nullptr, links,
                                        style.font, style.textStyle | DT_CALCRECT);
        } else {
            CDrawEngine::DrawPlainText(dc, manager_, rc, text.GetData(), 0, style.font,
                                       style.textStyle | DT_CALCRECT);
        }
        size.cx = rc.right - rc.left + padding.left + padding.right;
        size.cy = rc.bottom - rc.top + padding.top + padding.bottom;
    }
    // A fixed height overrides the measured one, while the fixed width only sets a minimum.
    if (GetFixedHeight() != 0)
        size.cy = GetFixedHeight();
    size.cx = (std::max)(static_cast<int>(size.cx), GetFixedWidth());
    // Kept as the fixed size, so a later layout gives the same place.
    const int percent = DpiPercent(manager_);
    // Stored in layout units: at 125% a size of 250 by 40 keeps 200 by 32.
    fixedSize_.cx = MulDiv(size.cx, 100, percent);
    fixedSize_.cy = MulDiv(size.cy, 100, percent);
    return size;
}

bool CMenuElementUI::PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) {
    RECT area;
    // Nothing to draw outside the paint rectangle, but painting of later controls goes on.
    if (!IntersectRect(&area, &paint, &pos_))
        return true;
    // A separator draws only a one-pixel line at the middle of its fixed height, inset by its
    // padding.
    if (line_) {
        const int middle = pos_.top + GetFixedHeight() / 2;
        RECT padding = ScaledRect(linePadding_);
        CDrawEngine::DrawLine(dc, RECT{pos_.left + padding.left, middle, pos_.right - padding.right, middle},
                              1, AdjustColor(lineColor_));
        return true;
    }
    CClipGuard clip;
    CClipGuard::ClipToRect(dc, area, clip);
    DrawItemBk(dc, pos_);
    DrawItemText(dc, pos_);

    const int percent = DpiPercent(manager_);
    const int width = MulDiv(pos_.right - pos_.left, 100, percent);
    const int height = MulDiv(pos_.bottom - pos_.top, 100, percent);
    // A check item shows its icon only while checked, so the icon serves as the check mark.
    if (!icon_.IsEmpty() && (!checkItem_ || GetChecked()) && owner_ != nullptr) {
        // The icon is centred in the left text padding and vertically in the row, in layout units:
        // padding 30 and icon 16 give a left of 7.
        const int left = (owner_->GetListInfo()->textPadding.left - iconSize_.cx) / 2;
        const int top = (height - iconSize_.cy) / 2;
        CWideString dest;
        dest.FormatFixed(L"dest='%d,%d,%d,%d'", left, top, left + iconSize_.cx, top + iconSize_.cy);
        DrawImage(dc, icon_.GetData(), dest.GetData());
    }
    if (expandArrow_ && manager_ != nullptr) {
        const wchar_t* arrow = manager_->GetDefaultAttributeList(L"ExplandIcon");
        if (arrow != nullptr) {
            // Integer division makes the margin 6; with width 200 and a 16-wide icon the arrow
            // spans 178 to 194 from the item's left.
            const int margin = 20 / 3;
            const SIZE image = {iconSize_.cx, iconSize_.cy};
            const int top = (height - image.cy) / 2;
            CWideString dest;
            dest.FormatFixed(L"dest='%d,%d,%d,%d'", width - image.cx - margin, top, width - margin,
                             top + image.cy);
            DrawImage(dc, arrow, dest.GetData());
        }
    }
    for (int i = 0; i < items_.GetSize(); ++i) {
        CControlUI* child = ChildAt(i);
        if (child == stopControl)
            return false;
        // Child menu elements are painted by their submenu window, not inside this row.
        if (IsMenuElement(child) || !child->IsVisible())
            continue;
        if (!child->Paint(dc, paint, stopControl))
            return false;
    }
    if (verticalBar_ != nullptr && verticalBar_->IsVisible() && !verticalBar_->Paint(dc, paint, stopControl))
        return false;
    if (horizontalBar_ != nullptr && horizontalBar_->IsVisible() &&
        !horizontalBar_->Paint(dc, paint, stopControl))
        return false;
    return true;
}

const CAttributeTable& CMenuElementUI::Attributes() {
    using C = CMenuElementUI;
    // Built once and chained to the base element's table; each lambda is turned into a plain
    // function pointer by the unary plus.
    static const CAttributeTable table(
        &CListContainerElementUI::Attributes(),
        {
            {L"icon", +[](C& c, const wchar_t* v) { c.icon_ = v; }},
            {L"iconsize",
             +[](C& c, const wchar_t* v) {
                 // Values missing from the text stay 0.
                 long size[2] = {};
                 ParseAttributeInts(v, size, 2);
                 c.iconSize_ = SIZE{size[0], size[1]};
             }},
            {L"checkitem", +[](C& c, const wchar_t* v) { c.checkItem_ = std::wcscmp(v, L"true") == 0; }},
            {L"ischeck",
             +[](C& c, const wchar_t* v) {
                 // A layout default applies only when no record with the name exists, compared
                 // without case, so a state already in the table wins.
                 CStringPtrTable* table = GetMenuObserver().GetCheckStates();
                 CWideString name = c.GetName();
                 if (table == nullptr || name.IsEmpty())
                     return;
                 for (int i = 0; i < table->GetCount(); ++i) {
                     const wchar_t* key = table->GetKeyAt(i);
                     if (key != nullptr && _wcsicmp(key, name.GetData()) == 0)
                         return;
                 }
                 c.SetChecked(std::wcscmp(v, L"true") == 0);
             }},
            {L"linetype",
             +[](C& c, const wchar_t* v) {
                 // Only "true" acts: the item becomes a separator that takes no mouse input and is
                 // disabled, and a height of 0 or 30 becomes 6.
                 if (std::wcscmp(v, L"true") != 0)
                     return;
                 c.line_ = true;
                 if (c.fixedSize_.cy == 0 || c.fixedSize_.cy == 30)
                     c.SetFixedHeight(6);
                 c.SetMouseChildEnabled(false);
                 c.SetMouseEnabled(false);
                 c.SetEnabled(false);
             }},
            {L"expland", +[](C& c, const wchar_t* v) { c.expandArrow_ = std::wcscmp(v, L"true") == 0; }},
            {L"linecolor",
             +[](C& c, const wchar_t* v) {
                 DWORD color = 0;
                 // A colour that fails to parse keeps the previous line colour.
                 if (ParseAttributeColor(v, false, color))
                     c.lineColor_ = color;
             }},
            {L"linepadding",
             +[](C& c, const wchar_t* v) {
                 long p[4] = {};
                 ParseAttributeInts(v, p, 4);
                 c.linePadding_ = RECT{p[0], p[1], p[2], p[3]};
             }},
            {L"height", +[](C& c, const wchar_t* v) { c.SetFixedHeight(ParseAttributeInt(v)); }},
        });
    return table;
}

const CAttributeTable& CMenuElementUI::GetAttributeTable() const {
    return Attributes();
}

// ---------------------------------------------------------------- menu window

CMenuWnd::CMenuWnd() = default;

CMenuWnd::~CMenuWnd() {
    // A top-level menu belongs to its maker, who may delete it while its
    // window is open: the window goes with it.
    if (window_ != nullptr && IsWindow(window_))
        DestroyWindow(window_);
    // Unregistered after the window is gone, so broadcasts no longer reach this object.
    RemoveObserver();
}

const wchar_t* CMenuWnd::GetWindowClassName() const {
    return L"SkinMenuWnd";
}

UINT CMenuWnd::GetClassStyle() const {
    return 0;
}

void CMenuWnd::Init(CMenuElementUI* ownerItem, const wchar_t* layout, int x, int y,
                    CPaintManagerUI* ownerManager, CStringPtrTable* checkStates, DWORD flags) {
    // Set before Create because creating the window delivers WM_CREATE, and OnCreate reads these
    // fields.
    anchor_ = POINT{x, y};
    layout_ = layout != nullptr ? layout : L"";
    ownerItem_ = ownerItem;
    flags_ = flags;
    subRoot_ = nullptr;
    closing_ = false;
    ownerManager_ = ownerManager;
    MenuObserverImpl& observer = GetMenuObserver();
    // Only a top-level menu sets the owner manager and check table; a null table keeps the one
    // already set.
    if (ownerItem_ == nullptr) {
        observer.SetOwnerManager(ownerManager);
        if (checkStates != nullptr)
            observer.SetCheckStates(checkStates);
    }
    observer.AddReceiver(this);
    // A submenu's parent is the window of the item that opened it, which CMenuWnd::Receive relies
    // on when walking ancestors.
    HWND parent = nullptr;
    if (ownerItem_ != nullptr && ownerItem_->GetManager() != nullptr)
        parent = ownerItem_->GetManager()->GetPaintWindow();
    else if (ownerManager != nullptr)
        parent = ownerManager->GetPaintWindow();
    // On failure the object stays registered and no window shows; ShowSubMenu checks for this.
    HWND window = Create(parent, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, RECT{0, 0, 0, 0});
    if (window == nullptr)
        return;
    ::ShowWindow(window, SW_SHOW);
    // The topmost ancestor is told it is active so its caption stays active while the popup holds
    // focus.
    HWND top = window;
    for (HWND up = GetParent(top); up != nullptr; up = GetParent(top))
        top = up;
    ::SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
}

CMenuUI* CMenuWnd::GetMenuRoot() {
    CControlUI* root = manager_.GetRoot();
    return root != nullptr ? static_cast<CMenuUI*>(root->GetInterface(L"Menu")) : nullptr;
}

void CMenuWnd::PlaceMenu() {
    // Measures against the monitor work area and reads the size back from the manager after
    // setting it as the initial size.
    CMenuUI* root = GetMenuRoot();
    if (root == nullptr || window_ == nullptr)
        return;
    RECT work = WorkAreaOf(window_);
    SIZE size = root->MeasureSize(SIZE{work.right - work.left, work.bottom - work.top});
    manager_.SetInitSize(size.cx, size.cy);
    size = manager_.GetInitSize();
    RECT rc = {anchor_.x, anchor_.y, anchor_.x + size.cx, anchor_.y + size.cy};
    // Right alignment puts the menu's right edge at the anchor, bottom alignment its bottom edge:
    // anchor 500,400 with size 200 by 300 and both flags gives 300,100 to 500,400.
    if ((flags_ & kMenuAlignRight) != 0) {
        rc.left = anchor_.x - size.cx;
        rc.right = anchor_.x;
    }
    if ((flags_ & kMenuAlignBottom) != 0) {
        rc.top = anchor_.y - size.cy;
        rc.bottom = anchor_.y;
    }
    RECT inset = root->GetInset();
    SetForegroundWindow(window_);
    MoveWindow(window_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
    // The shown height adds the root list's top and bottom inset to the measured height.
    SetWindowPos(window_, HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left,
                 rc.bottom - rc.top + inset.top + inset.bottom, SWP_SHOWWINDOW);
}

void CMenuWnd::MoveToPoint(int x, int y) {
    anchor_ = POINT{x, y};
    PlaceMenu();
}

void CMenuWnd::Close(UINT code) {
    // Does nothing once the window is gone; the close is posted, and closing_ is set at once so a
    // click during the wait is not posted.
    if (window_ == nullptr || !IsWindow(window_))
        return;
    ::PostMessageW(window_, WM_CLOSE, code, 0);
    closing_ = true;
}

bool CMenuWnd::Receive(int kind, HWND window) {
    // Close-all closes every menu; close-below closes this window only when the given window is
    // among its ancestors. With top T, submenu S1 under T and S2 under S1, close-below for T
    // closes S1 and S2 but not T.
    if (kind == kMenuCloseAll) {
        Close(1);
    } else if (kind == kMenuCloseBelow && window_ != nullptr) {
        for (HWND up = GetParent(window_); up != nullptr; up = GetParent(up)) {
            if (up == window) {
                Close(1);
                break;
            }
        }
    }
    return true;
}

void CMenuWnd::Notify(tagTNotifyUI& msg) {
    // Only click, value-change and check-click notices are forwarded, and none once the owner
    // window is gone.
    CPaintManagerUI* owner = GetMenuObserver().GetOwnerManager();
    if (owner == nullptr)
        return;
    if (msg.type == L"click" || msg.type == L"valuechanged" || msg.type == L"checkclick")
        owner->SendNotify(msg, false);
}

CControlUI* CMenuWnd::CreateControl(const wchar_t* tag) {
    // Menu tags in a layout map to the two menu classes; any other tag gives null here.
    if (IsName(tag, L"Menu"))
        return new CMenuUI;
    if (IsName(tag, L"MenuElement"))
        return new CMenuElementUI;
    return nullptr;
}

void CMenuWnd::FinishCreate(CMenuUI* root, bool shadowOn) {
    // The root learns its window so ShowingWindow can find it; the shadow takes back the shown
    // state saved before placement.
    if (root != nullptr)
        root->SetMenuWnd(this);
    if (CShadowUI* shadow = manager_.GetShadow()) {
        shadow->ShowShadow(shadowOn);
        shadow->Create(&manager_);
    }
}

LRESULT CMenuWnd::OnCreate() {
    CShadowUI* shadow = manager_.GetShadow();
    // A top-level menu builds its controls from the layout text with the owner's DPI scale,
    // keeping the shadow hidden while the root is attached and placed.
    if (ownerItem_ == nullptr) {
        manager_.Init(window_);
        if (ownerManager_ != nullptr)
            manager_.GetDpiScaler()->SetScale(ownerManager_->GetDpiScaler()->GetScale());
        CLayoutBuilder builder;
        CControlUI* root = builder.Create(layout_.GetData(), nullptr, this, &manager_);
        const bool shadowOn = shadow != nullptr && shadow->IsShowShadow();
        if (shadow != nullptr)
            shadow->ShowShadow(false);
        manager_.AttachRoot(root);
        manager_.AddNotifier(this);
        PlaceMenu();
        FinishCreate(GetMenuRoot(), shadowOn);
        return 0;
    }

    // A submenu window loses any caption and clips siblings and children; SWP_FRAMECHANGED makes
    // the new style take effect.
    LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(WS_CAPTION);
    style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    SetWindowLongPtrW(window_, GWL_STYLE, style);
    RECT client;
    GetClientRect(window_, &client);
    SetWindowPos(window_, nullptr, client.left, client.top, client.right - client.left,
                 client.bottom - client.top, SWP_FRAMECHANGED);

    CPaintManagerUI* ownerManager = ownerItem_->GetManager();
    manager_.Init(window_);
    manager_.GetDpiScaler()->SetScale(ownerManager->GetDpiScaler()->GetScale());
    // The submenu's root is a fresh menu list sharing the owner's resources and taking the owner
    // manager's default "Menu" attributes.
    subRoot_ = new CMenuUI;
    manager_.SetForceSharedResources(true);
    subRoot_->SetManager(&manager_, nullptr, true);
    if (const wchar_t* defaults = ownerManager->GetDefaultAttributeList(L"Menu"))
        subRoot_->ApplyAttributeList(defaults);
    subRoot_->GetList()->SetAutoDestroy(false);
    // The sub-items move into this list; they go back when it closes.
    for (CMenuElementUI* sub : ownerItem_->SubItems()) {
        sub->SetOwner(subRoot_);
        subRoot_->Add(sub);
    }
    // Shadow settings and layering follow the owner's window so the cascade looks alike.
    if (shadow != nullptr && ownerManager->GetShadow() != nullptr)
        shadow->CopyShadow(ownerManager->GetShadow());
    const bool shadowOn = shadow != nullptr && shadow->IsShowShadow();
    if (shadow != nullptr)
        shadow->ShowShadow(false);
    manager_.SetLayered(ownerManager->IsLayered());
    manager_.AttachRoot(subRoot_);
    manager_.AddNotifier(this);
    PlaceSubMenu();
    FinishCreate(subRoot_, shadowOn);
    return 0;
}

void CMenuWnd::PlaceSubMenu() {
    // Size is the summed heights and widest sub-item; the window starts against the parent
    // window's right edge with its top at the item's top in screen coordinates.
    RECT work = WorkAreaOf(window_);
    const SIZE available = {work.right - work.left, work.bottom - work.top};
    int height = 0;
    int width = 0;
    for (CMenuElementUI* sub : ownerItem_->SubItems()) {
        SIZE size = sub->MeasureSize(available);
        height += size.cy;
        width = (std::max)(width, static_cast<int>(size.cx));
    }
    HWND ownerWindow = ownerItem_->GetManager()->GetPaintWindow();
    RECT parent;
    GetWindowRect(ownerWindow, &parent);
    RECT item = ownerItem_->GetPos();
    POINT itemTop = {item.left, item.top};
    ClientToScreen(ownerWindow, &itemTop);
    RECT rc = {parent.right, itemTop.y, parent.right + 2 + width, itemTop.y + height};

    // Keep going the way the cascade goes: up or left when an open menu
    // already lies that way.
    for (MenuReceiverImpl* receiver : GetMenuObserver().GetReceivers()) {
        // Receivers before the parent's own window are examined; when one lies below or right of
        // the parent, the cascade is turned up or left.
        auto* other = static_cast<CMenuWnd*>(receiver);
        if (other->window_ == ownerWindow)
            break;
        if (other->window_ == nullptr || other == this)
            continue;
        RECT q;
        GetWindowRect(other->window_, &q);
        bool turned = false;
        if (q.top >= parent.bottom) {
            rc.bottom = parent.top;
            rc.top = parent.top - height;
            turned = true;
        }
        if (q.left >= parent.right) {
            rc.left = parent.left - width;
            rc.right = parent.left;
            turned = true;
        }
        if (turned)
            break;
    }

    // Work-area checks come after: with bottom 1080, item top 1000 and height 200, the bottom 1200
    // overflows and the menu moves to 800 through 1000. A top or left then falling outside reverts
    // to below the item or right of the parent.
    if (rc.bottom > work.bottom) {
        rc.bottom = rc.top;
        rc.top = rc.top - height;
    }
    if (rc.right > work.right) {
        rc.left = parent.left - width;
        rc.right = parent.left;
    }
    if (rc.top < work.top) {
        rc.top = itemTop.y;
        rc.bottom = rc.top + height;
    }
    if (rc.left < work.left) {
        rc.left = parent.right;
        rc.right = parent.right + width;
    }
    // As for a top-level menu, the height grows by the root's top and bottom inset.
    RECT inset = subRoot_->GetInset();
    MoveWindow(window_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top + inset.top + inset.bottom,
               FALSE);
}

LRESULT CMenuWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return OnCreate();
    case WM_SIZE:
        // The window region is rounded with the manager's corner size, one pixel larger than the
        // window each way.
        if (wParam != SIZE_MINIMIZED) {
            RECT rc;
            GetWindowRect(window_, &rc);
            SIZE corner = manager_.GetRoundCorner();
            HRGN region = CreateRoundRectRgn(0, 0, rc.right - rc.left + 1, rc.bottom - rc.top + 1, corner.cx,
                                             corner.cy);
            SetWindowRgn(window_, region, TRUE);
        }
        break;
    case WM_KILLFOCUS: {
        // Focus moving to any other menu window keeps the cascade open; anywhere else closes every
        // menu.
        HWND next = reinterpret_cast<HWND>(wParam);
        bool toMenu = false;
        for (MenuReceiverImpl* receiver : GetMenuObserver().GetReceivers()) {
            if (next != nullptr && static_cast<CMenuWnd*>(receiver)->window_ == next)
                toMenu = true;
        }
        if (!toMenu)
            GetMenuObserver().Broadcast(kMenuCloseAll, window_);
        break;
    }
    case WM_CLOSE:
        // A submenu gives its owner item back its manager, position and focus; a top-level menu
        // posts WM_MENU_CLOSED with itself to its parent. Both go on to the manager and default
        // handling.
        if (ownerItem_ != nullptr) {
            ownerItem_->SetManager(ownerItem_->GetManager(), ownerItem_->GetParent(), false);
            ownerItem_->SetPos(ownerItem_->GetPos(), false);
            ownerItem_->SetFocus();
        } else if (HWND parent = GetParent(window_)) {
            ::PostMessageW(parent, WM_MENU_CLOSED, reinterpret_cast<WPARAM>(this), 0);
        }
        break;
    case WM_KEYDOWN:
        // Escape and the left key close only this window, stepping back one level.
        if (wParam == VK_ESCAPE || wParam == VK_LEFT)
            Close(1);
        break;
    case WM_MOUSELEAVE:
        if (HWND parent = GetParent(window_))
            ::PostMessageW(parent, WM_MENU_MOUSELEAVE, 0, lParam);
        break;
    // Right-button and context-menu messages are swallowed before the manager sees them.
    case WM_CONTEXTMENU:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return 0;
    default:
        break;
    }
    LRESULT result = 0;
    // Anything the paint manager does not handle goes to the default window procedure.
    if (manager_.MessageHandler(message, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

void CMenuWnd::ReleaseSubItem(CMenuElementUI* sub) {
    // The item leaves the submenu's list and manager and is attached again under its owner item in
    // the owner's manager.
    if (subRoot_ != nullptr)
        subRoot_->Remove(sub);
    manager_.ForgetSubtree(sub);
    sub->SetManager(ownerItem_->GetManager(), ownerItem_, false);
    sub->SetOwner(ownerItem_->GetParent());
}

void CMenuWnd::OnFinalMessage(HWND /*window*/) {
    RemoveObserver();
    // A top-level menu is only unregistered here; its maker deletes it.
    if (ownerItem_ == nullptr)
        return;
    // Also when the window went without WM_CLOSE (its owner was destroyed):
    // the sub-items must not keep this manager.
    ownerItem_->SetManager(ownerItem_->GetManager(), ownerItem_->GetParent(), false);
    for (CMenuElementUI* sub : ownerItem_->SubItems()) {
        sub->SetOwner(ownerItem_->GetParent());
        sub->SetVisible(false);
        sub->SetInheritedVisible(false);
    }
    // Clearing the owner's pointer lets the next pointing open a new submenu; this object is
    // deleted right after.
    ownerItem_->subMenu_ = nullptr;
    ownerItem_->Invalidate();
    delete this;
}

} // namespace SkinUI
