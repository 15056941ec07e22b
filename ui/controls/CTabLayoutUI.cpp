/*
 * Keeps one child page shown and tracks its index in current_, which every add, insert, move and
 * removal adjusts so that it keeps naming the same page. New pages are hidden unless no page is
 * current yet. SelectItem makes the chosen page the only visible one, focuses it, lays it out and
 * sends "tabselect" with the new and old indices. SetPos gives the inset content area to the
 * current page alone and places floating children by their own float rules.
 */
#include "CTabLayoutUI.h"

#include "AttributeValues.h"
#include "CPaintManagerUI.h"

#include <algorithm>
#include <cwchar>

namespace SkinUI {

CTabLayoutUI::CTabLayoutUI() = default;

const wchar_t* CTabLayoutUI::GetClass() const {
    return L"TabLayoutUI";
}

void* CTabLayoutUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"TabLayout") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) {
    if (!CContainerUI::Add(control))
        return false;
    // The first visible page added while nothing is current becomes current; every other page is
    // hidden, so at most one added page shows.
    if (current_ == -1 && control->IsVisible())
        current_ = GetItemIndex(control);
    else
        control->SetVisible(false);
    return true;
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
    if (!CContainerUI::AddAt(control, index))
        return false;
    if (current_ == -1 && control->IsVisible()) {
        current_ = GetItemIndex(control);
    } else {
        control->SetVisible(false);
        // Inserting at or before the current page pushes it one place right: with current_ 2, an
        // insert at 1 makes it 3.
        if (current_ >= 0 && index <= current_)
            ++current_;
    }
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
    if (control == nullptr)
        return false;
    // The index is read before the base removal, after which the control is no longer found.
    int index = GetItemIndex(control);
    if (!CContainerUI::Remove(control))
        return false;
    // Losing the current page falls back to page 0 and shows it; removing an earlier page shifts
    // the index down, so current 3 with page 1 removed becomes 2.
    if (index == current_) {
        if (GetCount() == 0) {
            current_ = -1;
        } else {
            current_ = 0;
            GetItemAt(0)->SetVisible(true);
        }
        RequestParentLayout();
    } else if (index < current_) {
        --current_;
    }
    return true;
}

// The page shown stays current wherever the move leaves it: the index names
// the page laid out, and a later removal finds it.
bool CTabLayoutUI::SetItemIndex(CControlUI* control, int index) {
    // The current page is held by pointer because the move can change every index between the old
    // and new places.
    CControlUI* current = GetItemAt(current_);
    if (!CContainerUI::SetItemIndex(control, index))
        return false;
    if (current != nullptr)
        current_ = GetItemIndex(current);
    return true;
}

void CTabLayoutUI::RemoveAll() {
    // Reset first so nothing is left naming a page the base class is about to drop.
    current_ = -1;
    CContainerUI::RemoveAll();
    RequestParentLayout();
}

bool CTabLayoutUI::SelectItem(int index, bool /*forward*/) {
    // The qualified call runs this class's one-argument version directly rather than through
    // virtual dispatch, and the direction is ignored.
    return CTabLayoutUI::SelectItem(index);
}

bool CTabLayoutUI::SelectItem(CControlUI* page) {
    int index = GetItemIndex(page);
    if (index < 0)
        return false;
    return SelectItem(index);
}

bool CTabLayoutUI::SelectItem(int index) {
    // Out-of-range indices fail; reselecting the current page succeeds without hiding, layout or
    // notification.
    if (index < 0 || index >= GetCount())
        return false;
    if (index == current_)
        return true;
    int old = current_;
    current_ = index;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* page = GetItemAt(i);
        if (i == index) {
            page->SetVisible(true);
            page->SetFocus();
            // SetPos sizes only the page at current_, so it runs after current_ changes to lay out
            // the page just shown.
            SetPos(pos_, true);
        } else {
            page->SetVisible(false);
        }
    }
    RequestParentLayout();
    // The notification needs a manager; lParam is -1 when no page was current before.
    if (manager_ != nullptr) {
        manager_->SetNextTabControl(true);
        SendNotify(L"tabselect", static_cast<WPARAM>(current_), static_cast<LPARAM>(old));
    }
    return true;
}

void CTabLayoutUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    RECT content = pos_;
    content.left += inset_.left;
    content.top += inset_.top;
    content.right -= inset_.right;
    content.bottom -= inset_.bottom;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (!child->IsVisible())
            continue;
        if (child->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        // Visible pages other than the current one get no new position.
        if (i != current_)
            continue;
        RECT padding = child->GetPadding();
        RECT area = content;
        area.left += padding.left;
        area.top += padding.top;
        area.right -= padding.right;
        area.bottom -= padding.bottom;
        int availableWidth = area.right - area.left;
        int availableHeight = area.bottom - area.top;
        SIZE size = child->MeasureSize(SIZE{availableWidth, availableHeight});
        // A measured size of zero means fill the area; min is applied before max, so with 300
        // available, min 100 and max 250 the page gets 250.
        int width = size.cx != 0 ? static_cast<int>(size.cx) : (std::max)(availableWidth, 0);
        width = (std::max)(width, child->GetMinWidth());
        width = (std::min)(width, child->GetMaxWidth());
        int height = size.cy != 0 ? static_cast<int>(size.cy) : (std::max)(availableHeight, 0);
        height = (std::max)(height, child->GetMinHeight());
        height = (std::min)(height, child->GetMaxHeight());
        child->SetPos(RECT{area.left, area.top, area.left + width, area.top + height}, true);
    }
}

const CAttributeTable& CTabLayoutUI::Attributes() {
    static const CAttributeTable table(
        &CContainerUI::Attributes(),
        {
            // The name goes on to the base classes, which keep it as a custom
            // attribute.
            {L"selectedid", +[](CTabLayoutUI& c, const wchar_t* v) { c.SelectItem(ParseAttributeInt(v)); },
             TAttribute::kAlsoBase},
        });
    return table;
}

const CAttributeTable& CTabLayoutUI::GetAttributeTable() const {
    return Attributes();
}

} // namespace SkinUI
