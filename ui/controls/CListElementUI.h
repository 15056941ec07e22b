#pragma once

#include "CHorizontalLayoutUI.h"
#include "CListUI.h"

namespace SkinUI {

// What every row keeps: its place in the owner, its selected flag and hot
// state. Shared by the control rows and the container row.
class CListRowState {
public:
    static constexpr UINT kStateHot = 0x08;
    static constexpr int kMaxLinks = 8;

protected:
    void SetRowOwner(CControlUI* owner);
    bool SelectRow(CControlUI& self, bool select);
    bool SelectRowMulti(CControlUI& self, bool select);
    bool ActivateRow(CControlUI& self, bool allowed);
    void HideRow(CControlUI& self);
    void InvalidateRow(CControlUI& self);
    // The style's text colour for the row's state.
    DWORD RowTextColor(const CControlUI& self) const;
    void DrawRowBk(CControlUI& self, HDC dc, const RECT& item);
    // Clicks, hovering, double clicks and Return; false leaves the event to
    // the row's class.
    bool HandleRowEvent(CControlUI& self, TUIEvent& event);
    // Hands an event on to the owner; false when there is none.
    bool PassToOwner(TUIEvent& event);

    int index_ = -1;
    bool selected_ = false;
    UINT rowState_ = 0;
    IListOwnerUI* owner_ = nullptr;
    // The owner's list side, for the columns, the header and the callback.
    IListUI* list_ = nullptr;
};

// The links a text row found at its last paint, shared by its columns.
struct TRowLinks {
    static constexpr int kMaxLinks = 8;

    int At(POINT point) const;
    // The hand cursor, a click and hovering over a link; true when the event
    // needs nothing more.
    bool HandleEvent(CControlUI& self, const TUIEvent& event);
    // The paint found `found` links: the slots after them are cleared.
    void Found(int found);

    int count = 0;
    RECT rects[kMaxLinks] = {};
    CWideString texts[kMaxLinks];
    int hover = -1;
};

// The control rows: a text line and, below, a multi-column text row.
class CListElementUI : public CControlUI, public IListItemUI, protected CListRowState {
public:
    CListElementUI();

    UINT GetControlFlags() const override;
    bool Activate() override;
    void SetVisible(bool show = true) override;
    void SetEnabled(bool enable = true) override;
    void Invalidate() override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    int GetIndex() const override;
    void SetIndex(int index) override;
    IListOwnerUI* GetOwner() override;
    void SetOwner(CControlUI* owner) override;
    bool IsSelected() const override;
    bool Select(bool select = true) override;
    bool SelectMulti(bool select = true) override;
    bool IsExpanded() const override;
    bool Expand(bool expand = true) override;

    UINT GetRowState() const { return rowState_; }
    void DrawItemBk(HDC dc, const RECT& item);
};

class CListLabelElementUI : public CListElementUI {
public:
    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;
    SIZE MeasureSize(SIZE available) override;
    bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) override;
    void DrawItemText(HDC dc, const RECT& item) override;
};

class CListTextElementUI : public CListLabelElementUI {
public:
    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    void HandleEvent(TUIEvent& event) override;
    SIZE MeasureSize(SIZE available) override;
    void DrawItemText(HDC dc, const RECT& item) override;

    // Per-column texts and colours; a column without a text draws nothing.
    void SetColumnText(int column, const wchar_t* text);
    void SetColumnTextColor(int column, DWORD color);
    int GetLinkCount() const { return links_.count; }
    const RECT& GetLinkRect(int i) const { return links_.rects[i]; }

private:
    TRowLinks links_;
    std::vector<CWideString> columnTexts_;
    std::vector<DWORD> columnColors_;
};

// A row that holds any controls, laid out left to right.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI, protected CListRowState {
public:
    CListContainerElementUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    bool Activate() override;
    void SetVisible(bool show = true) override;
    void SetEnabled(bool enable = true) override;
    void Invalidate() override;
    void SetPos(RECT rc, bool invalidate = true) override;
    void HandleEvent(TUIEvent& event) override;
    bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    int GetIndex() const override;
    void SetIndex(int index) override;
    IListOwnerUI* GetOwner() override;
    void SetOwner(CControlUI* owner) override;
    bool IsSelected() const override;
    bool Select(bool select = true) override;
    bool SelectMulti(bool select = true) override;
    bool IsExpanded() const override;
    bool Expand(bool expand = true) override;
    void DrawItemText(HDC dc, const RECT& item) override;

    UINT GetRowState() const { return rowState_; }
    void DrawItemBk(HDC dc, const RECT& item);
};

} // namespace SkinUI
