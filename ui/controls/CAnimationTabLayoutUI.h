#pragma once

#include "CTabLayoutUI.h"
#include "CUIAnimation.h"

namespace SkinUI {

// A tab layout that slides itself, with the newly selected page, into place
// from one side (or from above or below).
class CAnimationTabLayoutUI : public CTabLayoutUI, public CUIAnimation {
public:
    static constexpr int kSlideId = 1;
    static constexpr int kSlideElapse = 10;
    static constexpr int kSlideFrames = 15;
    // A horizontal slide starts this much short of a full width.
    static constexpr int kHorizontalMargin = 52;

    CAnimationTabLayoutUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    using CTabLayoutUI::SelectItem;
    bool SelectItem(int index) override;
    bool SelectItem(int index, bool forward) override;

    bool IsVertical() const { return vertical_; }
    void SetVertical(bool vertical) { vertical_ = vertical; }

    void OnAnimationStep(int totalFrames, int currentFrame, int id) override;
    void OnAnimationStop(int id) override;

private:
    void SwitchPage(int index);

    bool vertical_ = false;
    bool horizontalMargin_ = true;
    int direction_ = 1;
    RECT movingRect_ = {0, 0, 0, 0};
    RECT endRect_ = {0, 0, 0, 0};
    CControlUI* shownPage_ = nullptr;
    bool pageShown_ = false;
};

} // namespace SkinUI
