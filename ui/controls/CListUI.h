#pragma once

#include "CHorizontalLayoutUI.h"
#include "CVerticalLayoutUI.h"

#include <vector>

namespace SkinUI {

class CListUI;
class CListHeaderUI;

// How the rows of one list or combo box draw: every row asks its owner for it.
struct TListStyle {
    static constexpr int kMaxColumns = 32;

    int columns = 0;
    RECT columnRects[kMaxColumns] = {};
    int font = -1;
    UINT textStyle = DT_VCENTER | DT_SINGLELINE;
    RECT textPadding = {0, 0, 0, 0};
    DWORD textColor = 0xFF000000;
    DWORD bkColor = 0;
    CWideString bkImage;
    bool alternateBk = false;
    DWORD selectedTextColor = 0xFF000000;
    DWORD selectedBkColor = 0xFFC1E3FF;
    CWideString selectedImage;
    DWORD hotTextColor = 0xFF000000;
    DWORD hotBkColor = 0xFFE9F5FF;
    CWideString hotImage;
    DWORD disabledTextColor = 0xFFCCCCCC;
    DWORD disabledBkColor = 0xFFFFFFFF;
    CWideString disabledImage;
    DWORD lineColor = 0;
    bool showRowLine = false;
    bool showColumnLine = false;
    bool showHtml = false;
    bool multiExpandable = false;
    bool rightButtonSelects = false;
};

// What a row needs of whoever holds it: a list, a combo box or a menu.
class IListOwnerUI {
public:
    static constexpr UINT kListTypeList = 0;
    static constexpr UINT kListTypeCombo = 1;
    static constexpr UINT kListTypeMenu = 3;

    virtual UINT GetListType() = 0;
    virtual TListStyle* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int index, bool takeFocus = false) = 0;
    virtual bool SelectMultiItem(int index, bool takeFocus = false) = 0;
    virtual bool UnSelectItem(int index, bool others = false) = 0;
    virtual void HandleEvent(TUIEvent& event) = 0;

protected:
    ~IListOwnerUI() = default;
};

// Texts and colours of the cells of text rows, supplied by the list's user.
class IListTextCallbackUI {
public:
    virtual const wchar_t* QueryCellText(CControlUI* item, int row, int column) = 0;
    // state: 0 normal, 1 hot, 2 selected, 3 disabled.
    virtual DWORD QueryCellTextColor(CControlUI* item, int row, int column, int state) = 0;

protected:
    ~IListTextCallbackUI() = default;
};

class IListUI : public IListOwnerUI {
public:
    virtual CListHeaderUI* GetHeader() const = 0;
    virtual CContainerUI* GetList() const = 0;
    virtual IListTextCallbackUI* GetTextCallback() const = 0;
    virtual void SetTextCallback(IListTextCallbackUI* callback) = 0;
    virtual bool ExpandItem(int index, bool expand = true) = 0;
    virtual int GetExpandedItem() const = 0;
    virtual void SetMultiSelect(bool multi) = 0;
    virtual bool IsMultiSelect() const = 0;
    virtual void SelectAllItems() = 0;
    virtual void UnSelectAllItems() = 0;
    virtual int GetSelectItemCount() const = 0;
    virtual int GetNextSelItem(int index) const = 0;

protected:
    ~IListUI() = default;
};

// The row side: index and owner, selection and drawing with the owner's style.
class IListItemUI {
public:
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int index) = 0;
    virtual IListOwnerUI* GetOwner() = 0;
    virtual void SetOwner(CControlUI* owner) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select(bool select = true) = 0;
    virtual bool SelectMulti(bool select = true) = 0;
    virtual bool IsExpanded() const = 0;
    virtual bool Expand(bool expand = true) = 0;
    virtual void DrawItemText(HDC dc, const RECT& item) = 0;

protected:
    ~IListItemUI() = default;
};

// The scrolling part of a list that holds its rows.
class CListBodyUI : public CVerticalLayoutUI {
public:
    explicit CListBodyUI(CListUI* owner);

    void SetPos(RECT rc, bool invalidate = true) override;
    void SetScrollPos(SIZE pos, bool notify = true) override;
    int GetScrollStepSize() const override;
    void HandleEvent(TUIEvent& event) override;

private:
    CListUI* owner_;
};

class CListHeaderItemUI;

// The column header: its items lie left to right and give the columns.
class CListHeaderUI : public CHorizontalLayoutUI {
public:
    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetPos(RECT rc, bool invalidate = true) override;
    SIZE MeasureSize(SIZE available) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    bool IsScaleHeader() const { return scaleHeader_; }

private:
    bool scaleHeader_ = false;
};

// One column of the header: text, state images and a separator strip.
class CListHeaderItemUI : public CContainerUI {
public:
    static constexpr UINT kStateHot = 0x08;
    static constexpr UINT kStatePushed = 0x10;
    static constexpr UINT kStateDragging = 0x40;

    CListHeaderItemUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    void SetEnabled(bool enable = true) override;
    void HandleEvent(TUIEvent& event) override;
    SIZE MeasureSize(SIZE available) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    void PaintStatusImage(HDC dc) override;
    void PaintText(HDC dc) override;

    int GetScale() const { return scale_; }
    UINT GetButtonState() const { return buttonState_; }

private:
    RECT SeparatorStrip() const;
    // Widens or narrows the column by the pointer's move since the last one.
    void DragSeparator(POINT mouse);

    POINT lastMouse_ = {0, 0};
    // The column's width in pixels while its separator is dragged.
    int dragWidth_ = 0;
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
    int scale_ = 0;
};

// A selectable, scrolling list: an optional header above a body of rows.
class CListUI : public CVerticalLayoutUI, public IListUI {
public:
    CListUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    void SetPos(RECT rc, bool invalidate = true) override;
    void Move(SIZE offset, bool invalidate = true) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    CControlUI* GetItemAt(int index) const override;
    int GetItemIndex(CControlUI* control) const override;
    bool SetItemIndex(CControlUI* control, int index) override;
    int GetCount() const override;
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    bool RemoveAt(int index) override;
    void RemoveAll() override;

    // The body does the scrolling and spacing of the rows.
    int GetChildPadding() const override;
    void SetChildPadding(int padding) override;
    void SetDelayedDestroy(bool delayed) override;
    SIZE GetScrollPos() const override;
    SIZE GetScrollRange() const override;
    void SetScrollPos(SIZE pos, bool notify = true) override;
    void SetScrollStepSize(int size) override;
    int GetScrollStepSize() const override;
    void LineUp() override;
    void LineDown() override;
    void PageUp() override;
    void PageDown() override;
    void HomeUp() override;
    void EndDown() override;
    void LineLeft() override;
    void LineRight() override;
    void PageLeft() override;
    void PageRight() override;
    void HomeLeft() override;
    void EndRight() override;
    void EnableScrollBar(bool vertical = true, bool horizontal = false) override;
    CScrollBarUI* GetVerticalScrollBar() const override;
    CScrollBarUI* GetHorizontalScrollBar() const override;

    UINT GetListType() override;
    TListStyle* GetListInfo() override;
    int GetCurSel() const override;
    bool SelectItem(int index, bool takeFocus = false) override;
    bool SelectMultiItem(int index, bool takeFocus = false) override;
    bool UnSelectItem(int index, bool others = false) override;
    CListHeaderUI* GetHeader() const override;
    CContainerUI* GetList() const override;
    IListTextCallbackUI* GetTextCallback() const override;
    void SetTextCallback(IListTextCallbackUI* callback) override;
    bool ExpandItem(int index, bool expand = true) override;
    int GetExpandedItem() const override;
    void SetMultiSelect(bool multi) override;
    bool IsMultiSelect() const override;
    void SelectAllItems() override;
    void UnSelectAllItems() override;
    int GetSelectItemCount() const override;
    int GetNextSelItem(int index) const override;

    virtual bool IsColumnEditable(int column, int row) const;
    virtual CControlUI* GetInPlaceEdit() const;
    virtual bool IsColumnCombo(int column, int row) const;
    virtual CControlUI* GetInPlaceCombo() const;

    void ScrollBy(int dx, int dy);
    void EnsureVisible(int index);
    bool IsFixedScrollBar() const { return fixedScrollBar_; }
    // Refreshes the column rectangles from the header items.
    void UpdateColumns();

private:
    // Keeps the selection records in step with rows that moved or left.
    void ShiftSelectedIndices(int from, int delta);
    void DropSelectedIndex(int index);
    IListItemUI* ItemAt(int index) const;

    bool fixedScrollBar_ = false;
    bool scrollSelect_ = false;
    int curSel_ = -1;
    bool multiSelect_ = false;
    // In the order selected; an index stands in it at most once.
    std::vector<int> selected_;
    int expandedItem_ = -1;
    IListTextCallbackUI* callback_ = nullptr;
    CListBodyUI* body_ = nullptr;
    CListHeaderUI* header_ = nullptr;
    TListStyle style_;
};

} // namespace SkinUI
