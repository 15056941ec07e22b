#pragma once

#include "CListElementUI.h"
#include "CListUI.h"
#include "CNotifyPump.h"

namespace SkinUI {

class CComboBoxUI;
class CListExUI;
class CRichEditUI;

// Fills the in-place combo of a cell before it opens.
class IListExComboFiller {
public:
    virtual void FillCombo(CComboBoxUI* combo, int row, int column) = 0;

protected:
    ~IListExComboFiller() = default;
};

// One check box drawn inside a header item or a row: its state, images and
// the pointer's handling, shared by both.
struct TListCheckBox {
    static constexpr UINT kFocused = 0x01;
    static constexpr UINT kChecked = 0x02;
    static constexpr UINT kDisabled = 0x04;
    static constexpr UINT kHot = 0x08;
    static constexpr UINT kPushed = 0x10;
    static constexpr UINT kCaptured = 0x40;
    enum Image { kNormal, kHotImage, kPushedImage, kFocusedImage, kDisabledImage, kSelected, kFore, kImages };

    // The box for an item whose left edge is `left`, centred vertically.
    RECT BoxAt(LONG left, const RECT& item) const;
    bool SetChecked(bool check);
    // Runs the pointer's event; `inside` tells whether it is over the box.
    // True when a release toggled `checked`.
    bool HandleEvent(CControlUI& self, const TUIEvent& event, bool inside);
    void Paint(CControlUI& self, HDC dc, const RECT& box);

    UINT state = 0;
    bool checked = false;
    CWideString images[kImages];
    int width = 0;
    int height = 0;
};

// A header item with a separator, text and an optional check box that checks
// or clears every row.
class CListContainerHeaderItemUI : public CHorizontalLayoutUI {
public:
    static constexpr UINT kStateFocused = 0x01;
    static constexpr UINT kStateHot = 0x08;
    static constexpr UINT kStatePushed = 0x10;
    static constexpr UINT kStateDragging = 0x40;

    CListContainerHeaderItemUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    void HandleEvent(TUIEvent& event) override;
    SIZE MeasureSize(SIZE available) override;
    void PaintStatusImage(HDC dc) override;
    void PaintText(HDC dc) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    void SetChecked(bool check);
    bool IsChecked() const { return checkBox_.checked; }
    UINT GetCheckState() const { return checkBox_.state; }
    RECT GetCheckBoxRect() const { return checkBox_.BoxAt(pos_.left, pos_); }
    RECT GetSeparatorRect() const;
    UINT GetButtonState() const { return buttonState_; }
    bool IsEditable() const { return editable_; }
    bool IsComboable() const { return comboable_; }
    bool IsCheckable() const { return checkable_; }
    DWORD GetTextColor() const { return textColor_; }
    UINT GetTextStyle() const { return textStyle_; }
    RECT GetTextPadding() const { return textPadding_; }
    bool IsDragable() const { return dragable_; }

    TListCheckBox checkBox_;

private:
    void EndDrag();

    POINT lastMouse_ = {0, 0};
    bool dragable_ = true;
    UINT buttonState_ = 0;
    int sepWidth_ = 4;
    DWORD textColor_ = 0;
    int font_ = -1;
    UINT textStyle_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    bool showHtml_ = false;
    RECT textPadding_ = {2, 0, 2, 0};
    CWideString normalImage_;
    CWideString hotImage_;
    CWideString pushedImage_;
    CWideString focusedImage_;
    CWideString sepImage_;
    CWideString sepImageModify_;
    bool editable_ = false;
    bool comboable_ = false;
    bool checkable_ = false;
};

// A text row with a check box in every checkable column.
class CListTextExtElementUI : public CListLabelElementUI {
public:
    ~CListTextExtElementUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetOwner(CControlUI* owner) override;
    void HandleEvent(TUIEvent& event) override;
    SIZE MeasureSize(SIZE available) override;
    bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) override;
    void DrawItemText(HDC dc, const RECT& item) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    void SetText(int column, const wchar_t* text);
    // Null for a column without a text.
    const wchar_t* GetText(int column) const;
    using CListLabelElementUI::GetText;
    using CListLabelElementUI::SetText;
    void SetCheck(bool check);
    bool IsChecked() const { return checkBox_.checked; }
    UINT GetCheckState() const { return checkBox_.state; }
    // The check box of a column, or an empty rectangle for one that is not
    // checkable.
    RECT GetCheckBoxRect(int column) const;
    int GetLinkCount() const { return links_.count; }
    const RECT& GetLinkRect(int i) const { return links_.rects[i]; }

    TListCheckBox checkBox_;

private:
    CListExUI* OwnerListEx() const;
    int ColumnAt(POINT point) const;
    RECT CellRect(int column) const;
    // The checkable column whose box holds the point, or -1.
    int CheckBoxAt(POINT point) const;

    TRowLinks links_;
    CListUI* ownerList_ = nullptr;
    CPointerArray texts_;
};

// An editable, checkable list: header check boxes, row check boxes and an
// in-place editor or combo over a clicked cell.
class CListExUI : public CListUI, public INotifyUI {
public:
    ~CListExUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;
    bool AddAt(CControlUI* control, int index) override;
    bool RemoveAt(int index) override;
    void RemoveAll() override;
    bool SetItemIndex(CControlUI* control, int index) override;

    bool IsColumnEditable(int column, int row) const override;
    CControlUI* GetInPlaceEdit() const override;
    bool IsColumnCombo(int column, int row) const override;
    CControlUI* GetInPlaceCombo() const override;
    virtual bool IsColumnCheckable(int column) const;
    virtual IListExComboFiller* GetComboFiller() const;
    virtual void SetComboFiller(IListExComboFiller* filler);

    void ShowInPlaceEditor(int row, int column, RECT cell, const wchar_t* text);
    void Notify(tagTNotifyUI& msg) override;

    int GetEditRow() const { return editRow_; }
    int GetEditColumn() const { return editColumn_; }

private:
    CListContainerHeaderItemUI* HeaderItemAt(int column) const;
    CRichEditUI* MakeEdit() const;
    CComboBoxUI* MakeCombo() const;
    void HideEdit() const;
    void ParkCombo() const;
    // Leaves the edited cell without writing anything into it.
    void DropEdit();

    // Made on first use and owned as children of the list.
    mutable CRichEditUI* inPlaceEdit_ = nullptr;
    mutable CComboBoxUI* inPlaceCombo_ = nullptr;
    int editRow_ = -1;
    int editColumn_ = -1;
    IListExComboFiller* comboFiller_ = nullptr;
};

} // namespace SkinUI
