#pragma once

#include "CControlUI.h"

namespace SkinUI {

class CContainerUI;

// A vertical or horizontal scroll bar: two optional arrow buttons, a rail and
// a thumb. A bar owned by a container turns clicks and drags into the
// container's scrolling; a bar on its own scrolls only its position.
class CScrollBarUI : public CControlUI {
public:
    static constexpr UINT kStateDisabled = 0x04;
    static constexpr UINT kStateHot = 0x08;
    static constexpr UINT kStatePushed = 0x10;
    static constexpr UINT kStateCaptured = 0x40;
    // The thumb drag applies the latest mouse offset on this timer.
    static constexpr UINT kDragTimerId = 10;
    static constexpr UINT kDragTimerElapse = 50;
    static constexpr DWORD kFallbackFrameColor = 0xFF85E4FF;

    CScrollBarUI();
    ~CScrollBarUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetPos(RECT rc, bool invalidate = true) override;
    void SetVisible(bool show = true) override;
    void SetEnabled(bool enable = true) override;
    void SetFocus() override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) override;

    int GetScrollRange() const { return static_cast<int>(range_); }
    int GetScrollPos() const { return static_cast<int>(position_); }
    void SetScrollRange(int range);
    void SetScrollPos(int position);
    // Never below 1, so the line numbers computed from it cannot divide by 0.
    int GetLineSize() const;
    bool IsHorizontal() const { return horizontal_; }
    void SetHorizontal(bool horizontal = true);
    CContainerUI* GetOwner() const { return owner_; }
    void SetOwner(CContainerUI* owner);

    const RECT& GetButton1Rect() const { return button1_.rect; }
    const RECT& GetButton2Rect() const { return button2_.rect; }
    const RECT& GetThumbRect() const { return thumb_.rect; }
    UINT GetThumbState() const { return thumb_.state; }
    UINT GetButton1State() const { return button1_.state; }
    UINT GetButton2State() const { return button2_.state; }

private:
    struct TPartImages {
        CWideString normal;
        CWideString hot;
        CWideString pushed;
        CWideString disabled;
    };
    struct TPart {
        bool shown = true;
        RECT rect = {0, 0, 0, 0};
        UINT state = 0;
        TPartImages images;
    };

    void LayOutVertical(int thickness);
    void LayOutHorizontal(int thickness);
    void ScrollUp();
    void ScrollDown();
    void ScrollPageUp();
    void ScrollPageDown();
    void Notify();
    void OnButtonDown(POINT point);
    void OnButtonUp();
    void OnMouseMove(POINT point);
    void OnTimer();
    // The state image of a part, else its normal image; false when neither drew.
    bool PaintPart(HDC dc, const RECT& rect, UINT state, const TPartImages& images);
    void PaintBackground(HDC dc);

    bool horizontal_ = false;
    long long range_ = 0;
    long long position_ = 0;
    int lineSize_ = 8;
    CContainerUI* owner_ = nullptr;
    POINT dragStart_ = {0, 0};
    int dragStartPosition_ = 0;
    int dragOffset_ = 0;
    int ticks_ = 0;
    TPartImages background_;
    TPart button1_;
    TPart button2_;
    TPart thumb_;
    TPartImages rail_;
    CWideString modifier_;
};

} // namespace SkinUI
