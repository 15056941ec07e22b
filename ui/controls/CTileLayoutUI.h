#pragma once

#include "CContainerUI.h"

namespace SkinUI {

// Arranges its children row by row in a grid of equal cells, each child
// centred in its cell.
class CTileLayoutUI : public CContainerUI {
public:
    CTileLayoutUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetPos(RECT rc, bool invalidate = true) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    SIZE GetItemSize() const { return itemSize_; }
    void SetItemSize(SIZE size);
    int GetColumns() const { return columns_; }
    void SetColumns(int columns);

private:
    SIZE itemSize_ = {0, 0};
    int columns_ = 1;
};

} // namespace SkinUI
