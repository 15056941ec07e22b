#pragma once

#include "CContainerUI.h"
#include "CWideString.h"

namespace SkinUI {

// Fills itself with the control tree of another layout file, built once at
// initialisation. It answers only as a plain control besides its own name,
// so the layout builder does not add XML children written inside it.
class CChildLayoutUI : public CContainerUI {
public:
    // How many child layouts may build inside one another; a file that names
    // itself would otherwise nest until the stack ran out.
    static constexpr int kMaxNesting = 4;

    CChildLayoutUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void Init() override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

private:
    CWideString layoutFile_;
};

} // namespace SkinUI
