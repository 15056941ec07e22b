/*
 * Provides option buttons that carry a selected state, and check boxes built on them. An option
 * with a group name registers itself with its paint manager under that name when it is given a
 * manager or a group, and unregisters when it leaves the group or is destroyed. Select uses that
 * registry to clear every other member, which makes grouped options act as radio buttons; only the
 * option that becomes selected sends "selectchanged". Each paint override uses the selected image,
 * colour or font while selected and falls back to the button's drawing otherwise. The check box
 * changes the notification's wParam and can toggle on the mouse press.
 */
#include "COptionUI.h"

#include "AttributeValues.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CPointerArray.h"

#include <cwchar>

namespace SkinUI {

namespace {

// Case-insensitive, so "option" and "OPTION" both match in GetInterface.
bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

} // namespace

COptionUI::COptionUI() = default;

COptionUI::~COptionUI() {
    // Unregisters from the group so the manager's member list does not keep a pointer to a
    // destroyed option.
    if (!group_.IsEmpty() && manager_ != nullptr)
        manager_->RemoveOptionGroup(group_.GetData(), this);
}

const wchar_t* COptionUI::GetClass() const {
    return L"OptionUI";
}

void* COptionUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"Option"))
        return this;
    return CButtonUI::GetInterface(name);
}

bool COptionUI::Activate() {
    if (!CButtonUI::Activate())
        return false;
    // A grouped option only ever selects itself on activation, so clicking the selected radio
    // keeps it selected; an ungrouped option flips between selected and cleared.
    Select(group_.IsEmpty() ? !selected_ : true, true);
    return true;
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CButtonUI::SetManager(manager, parent, init);
    // Registration happens only when init is true; a call with init false leaves the group list
    // unchanged.
    if (init && !group_.IsEmpty() && manager_ != nullptr)
        manager_->AddOptionGroup(group_.GetData(), this);
}

void COptionUI::SetGroup(const wchar_t* group) {
    // A null group means "no group", so null on an option that already has no group changes
    // nothing.
    if (group == nullptr) {
        if (group_.IsEmpty())
            return;
    } else if (group_ == group) {
        // Returning on the same name prevents adding the option to its group a second time.
        return;
    }
    // Leaves the old group before joining the new one, so an option is never a member of two
    // groups.
    if (!group_.IsEmpty() && manager_ != nullptr)
        manager_->RemoveOptionGroup(group_.GetData(), this);
    group_ = group != nullptr ? group : L"";
    if (!group_.IsEmpty() && manager_ != nullptr)
        manager_->AddOptionGroup(group_.GetData(), this);
}

WPARAM COptionUI::SelectChangedParam() const {
    return 0;
}

void COptionUI::Select(bool selected, bool notify) {
    // The early return on an unchanged state also ends the recursion: a member that is already
    // cleared returns at once when the loop below clears it.
    if (selected == selected_)
        return;
    selected_ = selected;
    if (selected)
        state_ |= kStateSelected;
    else
        state_ &= ~kStateSelected;
    // Without a manager there is no group to clear and no notification, only the state change and
    // a repaint.
    if (manager_ != nullptr) {
        if (!group_.IsEmpty()) {
            // A grouped option being cleared repaints and stops here without notifying, so in a
            // radio group only the newly selected member reports "selectchanged".
            if (!selected) {
                Invalidate();
                return;
            }
            CPointerArray* members = manager_->GetOptionGroup(group_.GetData());
            // Clears every other member; each of those calls hits the cleared branch above, so
            // none of them loops back over the group.
            for (int i = 0; members != nullptr && i < members->GetSize(); ++i) {
                auto* member = static_cast<COptionUI*>(members->GetAt(i));
                if (member != this)
                    member->Select(false, notify);
            }
        }
        if (notify)
            SendNotify(L"selectchanged", SelectChangedParam());
    }
    Invalidate();
}

CWideString COptionUI::GetSelectedStateImage() const {
    return selectedStateImage_;
}

void COptionUI::SetSelectedStateImage(const wchar_t* image) {
    selectedStateImage_ = image;
    Invalidate();
}

namespace {

void StoreImage(COptionUI& option, CWideString& field, const wchar_t* value) {
    field = value;
    option.Invalidate();
}

// Written without blanks before the "#"; a value without digits changes
// nothing.
void StoreColor(DWORD& field, const wchar_t* value) {
    DWORD parsed = 0;
    if (ParseAttributeColor(value, false, parsed))
        field = parsed;
}

} // namespace

const CAttributeTable& COptionUI::Attributes() {
    using C = COptionUI;
    static const CAttributeTable table(
        &CButtonUI::Attributes(),
        {
            {L"selectedimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.selectedImage_, v); }},
            {L"selectedhotimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.selectedHotImage_, v); }},
            {L"selectedpushedimage",
             +[](C& c, const wchar_t* v) { StoreImage(c, c.selectedPushedImage_, v); }},
            {L"selectedforeimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.selectedForeImage_, v); }},
            {L"selectedbordercolor", +[](C& c, const wchar_t* v) { StoreColor(c.selectedBorderColor_, v); }},
            {L"selectedbkcolor", +[](C& c, const wchar_t* v) { StoreColor(c.selectedBkColor_, v); }},
            {L"selectedtextcolor", +[](C& c, const wchar_t* v) { StoreColor(c.selectedTextColor_, v); }},
            {L"group", +[](C& c, const wchar_t* v) { c.SetGroup(v); }},
            {L"selected", +[](C& c, const wchar_t* v) { c.Select(ParseAttributeBool(v), true); }},
            {L"selectedstateimage", +[](C& c, const wchar_t* v) { c.SetSelectedStateImage(v); }},
            {L"selectedstatecount",
             +[](C& c, const wchar_t* v) {
                 c.selectedStateCount_ = ParseAttributeInt(v);
                 c.Invalidate();
             }},
            {L"selectedfont",
             +[](C& c, const wchar_t* v) {
                 c.selectedFont_ = ParseAttributeInt(v);
                 c.Invalidate();
             }},
        });
    return table;
}

const CAttributeTable& COptionUI::GetAttributeTable() const {
    return Attributes();
}

void COptionUI::PaintStatusImage(HDC dc) {
    if (!selected_) {
        CButtonUI::PaintStatusImage(dc);
        return;
    }
    // Cuts the state strip only while no selected image is set, into at most three parts: normal,
    // hot and pushed. With a count of 2 the pushed state reuses the hot part, so a selected option
    // shows the hot image while pressed.
    if (!selectedStateImage_.IsEmpty() && selectedStateCount_ > 0 && selectedImage_.IsEmpty()) {
        CWideString hotStrip;
        CWideString* strips[4] = {&selectedImage_, selectedStateCount_ >= 2 ? &hotStrip : nullptr,
                                  selectedStateCount_ >= 3 ? &selectedPushedImage_ : nullptr, nullptr};
        if (CutStateImage(selectedStateImage_, selectedStateCount_, strips) && selectedStateCount_ >= 2) {
            selectedHotImage_ = hotStrip;
            if (selectedStateCount_ < 3)
                selectedPushedImage_ = hotStrip;
        }
    }
    bool pushed = (state_ & kStatePushed) != 0;
    // Order is pushed, then hot, then the plain selected image; a draw that fails falls through to
    // the next image.
    if (pushed && !selectedPushedImage_.IsEmpty() && DrawImage(dc, selectedPushedImage_.GetData()))
        return;
    if ((state_ & kStateHot) != 0 && (!pushed || selectedPushedImage_.IsEmpty()) &&
        !selectedHotImage_.IsEmpty() && DrawImage(dc, selectedHotImage_.GetData()))
        return;
    if (!selectedImage_.IsEmpty())
        DrawImage(dc, selectedImage_.GetData());
}

void COptionUI::PaintBkColor(HDC dc) {
    if (!selected_) {
        CButtonUI::PaintBkColor(dc);
        return;
    }
    // A selected option with a zero selected background colour paints no background at all rather
    // than the button's.
    if (selectedBkColor_ != 0)
        CDrawEngine::FillColor(dc, paintRect_, AdjustColor(selectedBkColor_));
}

void COptionUI::PaintForeImage(HDC dc) {
    if (selected_ && !selectedForeImage_.IsEmpty() && DrawImage(dc, selectedForeImage_.GetData()))
        return;
    CButtonUI::PaintForeImage(dc);
}

void COptionUI::PaintText(HDC dc) {
    if ((state_ & kStateSelected) == 0) {
        CButtonUI::PaintText(dc);
        return;
    }
    // The selected colour is swapped into textColor_ only for this draw and restored at the end,
    // so the normal colour survives.
    DWORD savedColor = textColor_;
    if (selectedTextColor_ != 0)
        textColor_ = selectedTextColor_;
    FillDefaultColors();
    CWideString text = GetText();
    if (!text.IsEmpty()) {
        // A selectedfont of -1, the default, keeps the normal font.
        DrawLabelText(dc, ScaledTextRect(), text.GetData(), IsEnabled() ? textColor_ : disabledTextColor_,
                      selectedFont_ != -1 ? selectedFont_ : font_);
    }
    textColor_ = savedColor;
}

void COptionUI::PaintBorder(HDC dc) {
    // Border colour priority is pushed, hot, focused, selected, then the plain border colour; a
    // zero colour at any step passes to the next.
    DWORD color = borderColor_;
    if ((state_ & kStatePushed) != 0 && pushedBorderColor_ != 0)
        color = pushedBorderColor_;
    else if ((state_ & kStateHot) != 0 && hotBorderColor_ != 0)
        color = hotBorderColor_;
    else if (IsFocused() && focusBorderColor_ != 0)
        color = focusBorderColor_;
    else if ((state_ & kStateSelected) != 0 && selectedBorderColor_ != 0)
        color = selectedBorderColor_;
    PaintBorderIn(dc, color);
}

const wchar_t* CCheckBoxUI::GetClass() const {
    return L"CheckBoxUI";
}

void* CCheckBoxUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"CheckBox") || IsName(name, L"Option"))
        return this;
    return CButtonUI::GetInterface(name);
}

WPARAM CCheckBoxUI::SelectChangedParam() const {
    // Unlike a plain option, which always reports 0, the check box reports its new state: 1 when
    // checked, 0 when cleared.
    return selected_ ? 1 : 0;
}

void CCheckBoxUI::Select(bool selected, bool notify) {
    COptionUI::Select(selected, notify);
}

void CCheckBoxUI::HandleEvent(TUIEvent& event) {
    bool mouseEvent = event.type >= kEventMouseMove && event.type <= kEventScrollWheel;
    // With the mouse disabled, mouse events go to the parent so the container under the box still
    // sees them.
    if (!IsMouseEnabled() && mouseEvent) {
        if (parent_ != nullptr)
            parent_->HandleEvent(event);
        else
            CButtonUI::HandleEvent(event);
        return;
    }
    // With auto check, press and double click toggle the box at once and are consumed here even
    // outside the box, so the button base never receives them.
    if (autoCheck_ && (event.type == kEventButtonDown || event.type == kEventDblClick)) {
        if (PtInRect(&pos_, event.mouse) && IsEnabled()) {
            Select(!selected_, true);
            SendNotify(L"checkclick");
            Invalidate();
        }
        return;
    }
    CButtonUI::HandleEvent(event);
}

const CAttributeTable& CCheckBoxUI::Attributes() {
    static const CAttributeTable table(
        &COptionUI::Attributes(),
        {
            // The name goes on to the base classes, which keep it as a custom
            // attribute.
            {L"EnableAutoCheck",
             +[](CCheckBoxUI& c, const wchar_t* v) { c.autoCheck_ = ParseAttributeBool(v); },
             TAttribute::kAlsoBase},
        });
    return table;
}

const CAttributeTable& CCheckBoxUI::GetAttributeTable() const {
    return Attributes();
}

} // namespace SkinUI
