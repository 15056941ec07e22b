#include "CChildLayoutUI.h"

#include <cwchar>

#include "CLayoutBuilder.h"
#include "CLogger.h"
#include "TextUtils.h"

namespace SkinUI {

namespace {

// Child layouts building on this thread right now: each builds and adds the
// next from inside its own Init.
thread_local int g_building = 0;

} // namespace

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
    if (g_building >= kMaxNesting) {
        LOG_INFO(FormatWide(L"Child layout %s left empty: child layouts nest deeper than %d",
                            layoutFile_.GetData(), kMaxNesting));
        RemoveAll();
        return;
    }
    ++g_building;
    CLayoutBuilder builder;
    CControlUI* root = builder.Create(layoutFile_.GetData(), nullptr, nullptr, GetManager());
    if (root != nullptr)
        Add(root);
    else
        RemoveAll();
    --g_building;
}

} // namespace SkinUI
