#include "CChildLayoutUI.h"

#include <cwchar>

#include "CLayoutBuilder.h"

namespace SkinUI {

CChildLayoutUI::CChildLayoutUI() = default;

const wchar_t* CChildLayoutUI::GetClass() const {
    return L"ChildLayoutUI";
}

void* CChildLayoutUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"ChildLayout") == 0)
        return this;
    return CControlUI::GetInterface(name);
}

const CAttributeTable& CChildLayoutUI::Attributes() {
    static const CAttributeTable table(
        &CContainerUI::Attributes(),
        {
            {L"xmlfile", +[](CChildLayoutUI& c, const wchar_t* v) { c.layoutFile_ = v; }},
        });
    return table;
}

const CAttributeTable& CChildLayoutUI::GetAttributeTable() const {
    return Attributes();
}

void CChildLayoutUI::Init() {
    // Replaces the base initialisation: the content comes from the file.
    if (layoutFile_.IsEmpty())
        return;
    CLayoutBuilder builder;
    CControlUI* root = builder.Create(layoutFile_.GetData(), nullptr, nullptr, GetManager());
    if (root != nullptr)
        Add(root);
    else
        RemoveAll();
}

} // namespace SkinUI
