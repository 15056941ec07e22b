#include "COptionUI.h"

#include "AttributeValues.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CPointerArray.h"

#include <cwchar>

namespace SkinUI {

namespace {

bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

} // namespace

COptionUI::COptionUI() = default;

COptionUI::~COptionUI() {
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
    Select(group_.IsEmpty() ? !selected_ : true, true);
    return true;
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    CButtonUI::SetManager(manager, parent, init);
    if (init && !group_.IsEmpty() && manager_ != nullptr)
        manager_->AddOptionGroup(group_.GetData(), this);
}

void COptionUI::SetGroup(const wchar_t* group) {
    if (group == nullptr) {
        if (group_.IsEmpty())
            return;
    } else if (group_ == group) {
        return;
    }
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
    if (selected == selected_)
        return;
    selected_ = selected;
    if (selected)
        state_ |= kStateSelected;
    else
        state_ &= ~kStateSelected;
    if (manager_ != nullptr) {
        if (!group_.IsEmpty()) {
            if (!selected) {
                Invalidate();
                return;
            }
            CPointerArray* members = manager_->GetOptionGroup(group_.GetData());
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

void COptionUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
    struct ImageAttribute {
        const wchar_t* name;
        CWideString COptionUI::*field;
    };
    static const ImageAttribute kImages[] = {
        {L"selectedimage", &COptionUI::selectedImage_},
        {L"selectedhotimage", &COptionUI::selectedHotImage_},
        {L"selectedpushedimage", &COptionUI::selectedPushedImage_},
        {L"selectedforeimage", &COptionUI::selectedForeImage_},
    };
    for (const ImageAttribute& image : kImages) {
        if (IsName(name, image.name)) {
            this->*image.field = value;
            Invalidate();
            return;
        }
    }
    struct ColorAttribute {
        const wchar_t* name;
        DWORD COptionUI::*field;
    };
    static const ColorAttribute kColors[] = {
        {L"selectedbordercolor", &COptionUI::selectedBorderColor_},
        {L"selectedbkcolor", &COptionUI::selectedBkColor_},
        {L"selectedtextcolor", &COptionUI::selectedTextColor_},
    };
    for (const ColorAttribute& color : kColors) {
        if (IsName(name, color.name)) {
            DWORD parsed = 0;
            if (ParseAttributeColor(value, false, parsed))
                this->*color.field = parsed;
            return;
        }
    }
    if (IsName(name, L"group")) {
        SetGroup(value);
    } else if (IsName(name, L"selected")) {
        Select(ParseAttributeBool(value), true);
    } else if (IsName(name, L"selectedstateimage")) {
        SetSelectedStateImage(value);
    } else if (IsName(name, L"selectedstatecount")) {
        selectedStateCount_ = ParseAttributeInt(value);
        Invalidate();
    } else if (IsName(name, L"selectedfont")) {
        selectedFont_ = ParseAttributeInt(value);
        Invalidate();
    } else {
        CButtonUI::SetAttribute(name, value);
    }
}

void COptionUI::PaintStatusImage(HDC dc) {
    if (!selected_) {
        CButtonUI::PaintStatusImage(dc);
        return;
    }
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
    DWORD savedColor = textColor_;
    if (selectedTextColor_ != 0)
        textColor_ = selectedTextColor_;
    FillDefaultColors();
    CWideString text = GetText();
    if (!text.IsEmpty()) {
        DrawLabelText(dc, ScaledTextRect(), text.GetData(), IsEnabled() ? textColor_ : disabledTextColor_,
                      selectedFont_ != -1 ? selectedFont_ : font_);
    }
    textColor_ = savedColor;
}

void COptionUI::PaintBorder(HDC dc) {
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
    return selected_ ? 1 : 0;
}

void CCheckBoxUI::Select(bool selected, bool notify) {
    COptionUI::Select(selected, notify);
}

void CCheckBoxUI::HandleEvent(TUIEvent& event) {
    bool mouseEvent = event.type >= kEventMouseMove && event.type <= kEventScrollWheel;
    if (!IsMouseEnabled() && mouseEvent) {
        if (parent_ != nullptr)
            parent_->HandleEvent(event);
        else
            CButtonUI::HandleEvent(event);
        return;
    }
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

void CCheckBoxUI::SetAttribute(const wchar_t* name, const wchar_t* value) {
    if (IsName(name, L"EnableAutoCheck"))
        autoCheck_ = ParseAttributeBool(value);
    COptionUI::SetAttribute(name, value);
}

} // namespace SkinUI
