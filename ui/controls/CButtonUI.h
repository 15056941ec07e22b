#pragma once

#include "CLabelUI.h"
#include "CNotifyPump.h"

namespace SkinUI {

// A label that reacts to the mouse and the keyboard: state images, colours
// and fonts for hot, pushed, focused and disabled, and "click" on a release
// inside it or on Space and Return.
class CButtonUI : public CLabelUI {
public:
    // State bits shared with options, check boxes and scroll bars.
    static constexpr UINT kStateFocused = 0x01;
    static constexpr UINT kStateSelected = 0x02;
    static constexpr UINT kStateDisabled = 0x04;
    static constexpr UINT kStateHot = 0x08;
    static constexpr UINT kStatePushed = 0x10;
    static constexpr UINT kStateCaptured = 0x40;

    CButtonUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    bool Activate() override;
    void SetEnabled(bool enable = true) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    void PaintBkColor(HDC dc) override;
    void PaintStatusImage(HDC dc) override;
    void PaintForeImage(HDC dc) override;
    void PaintText(HDC dc) override;
    void PaintBorder(HDC dc) override;

    virtual void OnPressHook(tagTNotifyUI msg);
    virtual void OnClickHook(tagTNotifyUI msg);
    virtual void OnMouseEnterHook(tagTNotifyUI msg);
    virtual void OnMouseLeaveHook(tagTNotifyUI msg);
    virtual CWideString GetNormalImage() const;
    virtual void SetNormalImage(const wchar_t* image);
    virtual CWideString GetHotImage() const;
    virtual void SetHotImage(const wchar_t* image);
    virtual CWideString GetPushedImage() const;
    virtual void SetPushedImage(const wchar_t* image);
    virtual CWideString GetFocusedImage() const;
    virtual void SetFocusedImage(const wchar_t* image);
    virtual CWideString GetDisabledImage() const;
    virtual void SetDisabledImage(const wchar_t* image);
    virtual CWideString GetHotForeImage() const;
    virtual void SetHotForeImage(const wchar_t* image);
    virtual CWideString GetStateImage() const;
    virtual void SetStateImage(const wchar_t* image);

    UINT GetButtonState() const { return state_; }

protected:
    // The focused and disabled bits follow the control; the other bits are
    // cleared while the window itself is disabled (under a modal dialog).
    void RefreshState();
    // Cuts count strips of width w out of stateImage into the listed images.
    // Only the images whose pointers are non-null are written.
    bool CutStateImage(const CWideString& stateImage, int count, CWideString* strips[4]);
    tagTNotifyUI MakeHookRecord(const TUIEvent& event);
    // The DrawText colour and font of the label for this state.
    DWORD StateTextColor() const;
    int StateFont() const;
    void PaintBorderIn(HDC dc, DWORD stateColor);
    static void SetImage(CWideString& field, const wchar_t* image, CControlUI* owner);

    UINT state_ = 0;
    int hotFont_ = -1;
    int pushedFont_ = -1;
    int focusedFont_ = -1;
    DWORD hotBkColor_ = 0;
    DWORD pushedBkColor_ = 0;
    DWORD disabledBkColor_ = 0;
    DWORD hotTextColor_ = 0;
    DWORD pushedTextColor_ = 0;
    DWORD focusedTextColor_ = 0;
    DWORD hotBorderColor_ = 0;
    DWORD pushedBorderColor_ = 0;
    DWORD disabledBorderColor_ = 0;
    CWideString normalImage_;
    CWideString hotImage_;
    CWideString hotForeImage_;
    CWideString pushedImage_;
    CWideString focusedImage_;
    CWideString disabledImage_;
    int stateCount_ = 0;
    CWideString stateImage_;
    int bindTabIndex_ = -1;
    CWideString bindTabLayoutName_;
};

} // namespace SkinUI
