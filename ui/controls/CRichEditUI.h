#pragma once

#include "CContainerUI.h"
#include "CNotifyPump.h"
#include "CWideString.h"

namespace SkinUI {

class CTxtWinHost;

// A multi-line editor drawn by the framework itself: the system's
// windowless rich-text engine does the editing behind a CTxtWinHost, and the
// window's keyboard, mouse, IME and menu messages reach it through the paint
// manager's message filters.
class CRichEditUI : public CContainerUI, public IMessageFilterUI, public ITabKeeperUI {
public:
    static constexpr UINT kStateFocused = 0x01;
    static constexpr UINT kStateDisabled = 0x04;
    static constexpr UINT kStateHot = 0x08;
    static constexpr UINT kCaretTimerId = 20;
    // Context-menu commands.
    enum : UINT {
        kMenuUndo = 101,
        kMenuCut = 102,
        kMenuCopy = 103,
        kMenuPaste = 104,
        kMenuClear = 105,
        kMenuSelectAll = 106,
        kMenuRedo = 107,
    };

    CRichEditUI();
    ~CRichEditUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    CWideString GetText() const override;
    void SetText(const wchar_t* text) override;
    void SetEnabled(bool enable = true) override;
    void OnInit() override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    SIZE MeasureSize(SIZE available) override;
    bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) override;
    void PaintStatusImage(HDC dc) override;
    void SetPos(RECT rc, bool invalidate = true) override;
    void Move(SIZE offset, bool invalidate = true) override;
    void SetScrollPos(SIZE pos, bool notify = true) override;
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

    virtual HRESULT SendToTextServices(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual bool OnTextViewChange();
    virtual void OnTextServicesNotify(DWORD code, void* record);

    LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool IsWantTab() const override { return wantTab_; }

    void SetWantReturn(bool want) { wantReturn_ = want; }
    bool IsWantReturn() const { return wantReturn_; }
    bool IsWantCtrlReturn() const { return wantCtrlReturn_; }
    void SetRichText(bool rich);
    bool IsRichText() const { return rich_; }
    void SetMultiLine(bool multiLine);
    void SetTextPadding(RECT padding);
    RECT GetTextPadding() const { return textPadding_; }
    bool IsTransparent() const { return transparent_; }
    bool IsReadOnly() const { return readOnly_; }
    DWORD GetTextColor() const { return textColor_; }
    int GetFont() const { return font_; }
    int GetLimitText() const { return limitText_; }
    DWORD GetStyle() const { return style_; }
    CWideString GetTipValue() const { return tipValue_; }
    DWORD GetTipValueColor() const { return tipValueColor_; }
    UINT GetTipValueAlign() const { return tipValueAlign_; }
    UINT GetButtonState() const { return buttonState_; }
    // The host, null without the engine or before the control joins a window.
    CTxtWinHost* GetHost() const { return host_; }
    // The rectangle the engine lays its text in: the content less the padding.
    RECT TextClientRect() const;
    // Builds and shows the context menu at a screen point, returning the
    // command picked; tests read the menu through the hook before it opens.
    static void SetMenuHookForTests(void (*hook)(HMENU menu));

private:
    void SetTransparent(bool transparent);
    void SetFontId(int font);
    void SetTextColorValue(DWORD color);
    void SetLimit(int limit);
    void ShowContextMenu(POINT screen);
    void CaretTimer();
    void PaintCaret(HDC dc);
    void PaintTip(HDC dc);
    void FitForcedVerticalBar();
    // Text height at the client width plus a bar, or -1 without an answer.
    LONG NaturalHeight(int width);
    void Scroll(UINT message, WPARAM code);

    CTxtWinHost* host_ = nullptr;
    bool vScrollBarForced_ = false;
    bool wantTab_ = true;
    bool wantReturn_ = true;
    bool wantCtrlReturn_ = true;
    bool transparent_ = true;
    bool rich_ = true;
    bool readOnly_ = false;
    DWORD textColor_ = 0;
    int font_ = -1;
    int limitText_ = 0x7FFF;
    DWORD style_ = ES_MULTILINE;
    bool drawCaret_ = true;
    bool initialised_ = false;
    RECT textPadding_ = {0, 0, 0, 0};
    UINT buttonState_ = 0;
    CWideString normalImage_;
    CWideString hotImage_;
    CWideString focusedImage_;
    CWideString disabledImage_;
    CWideString tipValue_;
    DWORD tipValueColor_ = 0xFFBAC0C5;
    UINT tipValueAlign_ = DT_SINGLELINE;
};

} // namespace SkinUI
