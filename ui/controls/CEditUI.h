#pragma once

#include "CLabelUI.h"
#include "CWindowWnd.h"

#include <olectl.h>

namespace SkinUI {

class CEditWnd;

// A single-line text entry. It paints its text, tip and state image itself;
// while it has the focus a native edit control lies over its text area and
// does the typing, and every change is copied back with "textchanged".
class CEditUI : public CLabelUI {
    friend class CEditWnd;

public:
    static constexpr UINT kStateFocused = 0x01;
    static constexpr UINT kStateDisabled = 0x04;
    static constexpr UINT kStateHot = 0x08;

    CEditUI();
    ~CEditUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetText(const wchar_t* text) override;
    void SetPos(RECT rc, bool invalidate = true) override;
    void Move(SIZE offset, bool invalidate = true) override;
    void SetVisible(bool show = true) override;
    void SetInheritedVisible(bool show = true) override;
    void SetEnabled(bool enable = true) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    SIZE MeasureSize(SIZE available) override;
    void PaintStatusImage(HDC dc) override;
    void PaintText(HDC dc) override;

    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return readOnly_; }
    bool IsPasswordMode() const { return passwordMode_; }
    bool IsAutoSelAll() const { return autoSelAll_; }
    wchar_t GetPasswordChar() const { return passwordChar_; }
    UINT GetMaxChar() const { return maxChar_; }
    DWORD GetWindowStyles() const { return windowStyles_; }
    CWideString GetTipValue() const { return tipValue_; }
    DWORD GetTipValueColor() const { return tipValueColor_; }
    DWORD GetNativeBkColor() const { return nativeBkColor_; }
    UINT GetEditState() const { return state_; }
    // The native control while editing, else null.
    HWND GetNativeWindow() const;

private:
    // Makes the native control over the text area and gives it the focus.
    void StartEditing();

    CEditWnd* window_ = nullptr;
    // Set by the destructor: no native control may be made for this control.
    bool dying_ = false;
    UINT maxChar_ = 255;
    bool readOnly_ = false;
    bool passwordMode_ = false;
    bool autoSelAll_ = false;
    wchar_t passwordChar_ = L'*';
    UINT state_ = 0;
    CWideString normalImage_;
    CWideString hotImage_;
    CWideString focusedImage_;
    CWideString disabledImage_;
    CWideString tipValue_;
    DWORD tipValueColor_ = 0xFFBAC0C5;
    DWORD nativeBkColor_ = 0xFFFFFFFF;
    DWORD nativeTextColor_ = 0;
    DWORD windowStyles_ = 0;
};

// The superclassed system edit control of a CEditUI. It owns itself and is
// deleted when its window is destroyed, which happens whenever it loses the
// keyboard focus. Final: it deletes itself through its own type, and its
// base has no virtual destructor.
class CEditWnd final : public CWindowWnd {
public:
    // Reflected by the paint manager to the child that sent them.
    static constexpr UINT kReflectedCommand = OCM__BASE + WM_COMMAND;
    static constexpr UINT kReflectedColorEdit = OCM__BASE + WM_CTLCOLOREDIT;
    static constexpr UINT kReflectedColorStatic = OCM__BASE + WM_CTLCOLORSTATIC;

    void Init(CEditUI* owner);
    RECT CalPos() const;

    const wchar_t* GetWindowClassName() const override;
    const wchar_t* GetSuperClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND window) override;

    LRESULT OnEditChanged();
    // The owner is going away: the window closes without touching it.
    void Detach();

private:
    ~CEditWnd();
    HBRUSH BackgroundBrush(HDC dc);

    CEditUI* owner_ = nullptr;
    CPaintManagerUI* manager_ = nullptr;
    HBRUSH bkBrush_ = nullptr;
    bool initialised_ = false;
};

} // namespace SkinUI
