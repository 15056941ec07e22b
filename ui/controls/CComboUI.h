#pragma once

#include "CListUI.h"
#include "CNotifyPump.h"
#include "CPaintManagerUI.h"
#include "CWindowWnd.h"

namespace SkinUI {

class CComboWnd;

// A drop-down selector: its rows are list rows shown in a pop-up below or
// above it; the control itself shows the current row's text.
class CComboUI : public CContainerUI, public IListOwnerUI {
public:
    static constexpr UINT kStateFocused = 0x01;
    static constexpr UINT kStateDisabled = 0x04;
    static constexpr UINT kStateHot = 0x08;
    static constexpr UINT kStatePushed = 0x10;
    static constexpr UINT kStateCaptured = 0x40;

    CComboUI();
    ~CComboUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    bool Activate() override;
    CWideString GetText() const override;
    void SetPos(RECT rc, bool invalidate = true) override;
    void Move(SIZE offset, bool invalidate = true) override;
    void SetEnabled(bool enable = true) override;
    SIZE MeasureSize(SIZE available) override;
    bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) override;
    void PaintStatusImage(HDC dc) override;
    void PaintText(HDC dc) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    bool RemoveAt(int index) override;
    bool SetItemIndex(CControlUI* control, int index) override;
    void RemoveAll() override;

    UINT GetListType() override;
    TListStyle* GetListInfo() override;
    int GetCurSel() const override;
    bool SelectItem(int index, bool takeFocus = false) override;
    bool SelectMultiItem(int index, bool takeFocus = false) override;
    bool UnSelectItem(int index, bool others = false) override;
    void HandleEvent(TUIEvent& event) override;

    CComboWnd* GetDropDown() const { return dropDown_; }
    UINT GetButtonState() const { return buttonState_; }
    SIZE GetDropBoxSize() const { return dropBoxSize_; }
    RECT GetDropBoxInset() const { return dropBoxInset_; }
    const CWideString& GetDropBoxAttributes() const { return dropBoxAttributes_; }
    bool IsShowShadow() const { return showShadow_; }
    bool IsScrollSelect() const { return scrollSelect_; }
    UINT GetTextStyle() const { return textStyle_; }

protected:
    friend class CComboWnd;

    // The row's own rectangle, scaled text padding taken off.
    RECT TextRect() const;

    CComboWnd* dropDown_ = nullptr;
    int curSel_ = -1;
    DWORD textColor_ = 0;
    DWORD disabledTextColor_ = 0;
    int font_ = -1;
    UINT textStyle_ = DT_VCENTER | DT_SINGLELINE;
    RECT textPadding_ = {0, 0, 0, 0};
    bool showHtml_ = false;
    bool showShadow_ = false;
    CWideString dropBoxAttributes_;
    SIZE dropBoxSize_ = {0, 150};
    RECT dropBoxInset_ = {0, 0, 0, 0};
    UINT buttonState_ = 0;
    CWideString normalImage_;
    CWideString hotImage_;
    CWideString pushedImage_;
    CWideString focusedImage_;
    CWideString disabledImage_;
    bool scrollSelect_ = true;
    TListStyle style_;
};

// A combo with an arrow cut from one strip of five state images.
class CComboBoxUI : public CComboUI {
public:
    const wchar_t* GetClass() const override;
    void PaintStatusImage(HDC dc) override;
    void PaintText(HDC dc) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    int GetArrowWidth() const { return arrowWidth_; }
    // The arrow image string as last drawn, with its source and dest.
    const CWideString& GetArrowDrawn() const { return arrowDrawn_; }

private:
    CWideString arrowImage_;
    CWideString arrowDrawn_;
    int arrowWidth_ = 0;
};

// The pop-up of a combo: its rows in a scrolling vertical layout.
class CComboWnd final : public CWindowWnd, public INotifyUI {
public:
    const wchar_t* GetWindowClassName() const override;
    UINT GetClassStyle() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND window) override;
    void Notify(tagTNotifyUI& msg) override;

    void Init(CComboUI* owner);
    CPaintManagerUI& GetManager() { return manager_; }
    // A row the combo lets go of while open: it leaves this list and this
    // window before it is freed, and goes back to the combo as at closing.
    void ReleaseRow(CControlUI* row);

private:
    void EnsureVisible(int index);
    // Gives the rows back to the combo's manager and parent.
    void ReturnRows();
    void RestoreSelection();

    CPaintManagerUI manager_;
    CComboUI* owner_ = nullptr;
    CVerticalLayoutUI* layout_ = nullptr;
    // The row selected at opening (null: none), which Escape selects again
    // wherever rows inserted, moved or removed meanwhile have put it.
    CControlUI* oldRow_ = nullptr;
    // That row has left the combo: Escape keeps the current selection.
    bool oldRowGone_ = false;
    bool pressedOnRow_ = false;
};

} // namespace SkinUI
