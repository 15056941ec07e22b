#pragma once

#include "CContainerUI.h"

namespace SkinUI {

// Shows exactly one of its children (pages) at a time and sends "tabselect"
// when the page changes.
class CTabLayoutUI : public CContainerUI {
public:
    CTabLayoutUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetPos(RECT rc, bool invalidate = true) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;
    bool SetItemIndex(CControlUI* control, int index) override;

    // The direction is for layouts that animate the change.
    virtual bool SelectItem(int index, bool forward);
    virtual bool SelectItem(CControlUI* page);
    virtual bool SelectItem(int index);

    int GetCurSel() const { return current_; }

protected:
    int current_ = -1;
};

} // namespace SkinUI
