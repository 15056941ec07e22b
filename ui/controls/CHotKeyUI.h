#pragma once

#include "CLabelUI.h"
#include "CWindowWnd.h"
#include "NativeFieldHost.h"

#include <olectl.h>

namespace SkinUI {

class CHotKeyWnd;

// A label that records a key combination; while edited the system's hot-key
// control lies over it. The combination shows as the system's key names
// joined by " + ".
class CHotKeyUI : public CLabelUI {
    friend class CHotKeyWnd;
    friend class CNativeFieldWnd<CHotKeyWnd, CHotKeyUI>;

public:
    static constexpr UINT kStateFocused = 0x01;
    static constexpr UINT kStateDisabled = 0x04;
    static constexpr UINT kStateHot = 0x08;

    CHotKeyUI();
    ~CHotKeyUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetEnabled(bool enable = true) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    void PaintStatusImage(HDC dc) override;
    void PaintText(HDC dc) override;

    // The text of a combination as HKM_GETHOTKEY gives it: the virtual key
    // in the low byte, the HOTKEYF_ flags in the high byte; empty for 0.
    static CWideString CombinationText(WORD hotKey);
    // The system's name of a key in the current keyboard layout.
    static CWideString KeyName(UINT virtualKey, bool extended);

    WORD GetVirtualKey() const { return virtualKey_; }
    WORD GetModifiers() const { return modifiers_; }
    void SetHotKey(WORD virtualKey, WORD modifiers);
    UINT GetButtonState() const { return state_; }
    DWORD GetNativeBkColor() const { return nativeBkColor_; }
    HWND GetNativeWindow() const;

private:
    void OpenEditor();

    CHotKeyWnd* window_ = nullptr;
    UINT state_ = 0;
    CWideString normalImage_;
    CWideString hotImage_;
    CWideString focusedImage_;
    CWideString disabledImage_;
    DWORD nativeBkColor_ = 0xFFFFFFFF;
    WORD virtualKey_ = 0;
    WORD modifiers_ = 0;
};

// The superclassed system hot-key control of a CHotKeyUI; paints the
// combination itself and deletes itself when its window is destroyed.
class CHotKeyWnd final : public CNativeFieldWnd<CHotKeyWnd, CHotKeyUI> {
public:
    static constexpr UINT kReflectedCommand = OCM__BASE + WM_COMMAND;

    void Init(CHotKeyUI* owner);

    const wchar_t* GetWindowClassName() const override;
    const wchar_t* GetSuperClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void OnChange();

    bool initialised_ = false;
};

} // namespace SkinUI
