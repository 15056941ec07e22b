#pragma once

#include "CTabLayoutUI.h"
#include "CUIAnimation.h"

namespace SkinUI {

// A tab layout whose pages slide sideways: a selection slides the new page
// in, and a mouse drag pulls the next or previous page in, wrapping round at
// both ends. "bannerselect" goes out when a change is decided; the current
// index follows when the slide ends.
class CBannerLayoutUI : public CTabLayoutUI, public CUIAnimation {
public:
    static constexpr int kSelectionSlideId = 2;
    static constexpr int kCompletionSlideId = 3;
    static constexpr int kSlideElapse = 5;
    static constexpr int kSelectionFrames = 5;
    static constexpr int kCompletionFrames = 20;
    static constexpr int kDragThreshold = 100;

    CBannerLayoutUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;
    bool AddAt(CControlUI* control, int index) override;
    bool SetItemIndex(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;

    using CTabLayoutUI::SelectItem;
    // False slides the pages left (the new one comes in from the right).
    bool SelectItem(int index, bool toRight) override;
    bool IsDragging() const { return (flags_ & kDragFlag) != 0; }

    void OnAnimationStart(int id, bool firstPass) override;
    void OnAnimationStop(int id) override;
    void OnAnimationStep(int totalFrames, int currentFrame, int id) override;

private:
    static constexpr unsigned kDragFlag = 0x10;

    // Marks the banner busy for the length of a call; the layout runs on its
    // window's thread only, so a call that finds it busy was made from inside
    // one of its own notifications.
    class TBusyScope {
    public:
        explicit TBusyScope(bool& busy) : busy_(busy), outer_(busy) { busy_ = true; }
        ~TBusyScope() { busy_ = outer_; }
        TBusyScope(const TBusyScope&) = delete;
        TBusyScope& operator=(const TBusyScope&) = delete;

    private:
        bool& busy_;
        bool outer_;
    };

    // The target page comes in from the empty rectangle, the current one
    // goes out from the layout's place, every other page is hidden.
    void ChooseSlidePages();
    void StartSlide(int id, int frames);
    bool HandleDragMove(int mouseX);
    void HandleRelease();
    void ForgetSlide();

    int direction_ = 1;
    CControlUI* incoming_ = nullptr;
    CControlUI* outgoing_ = nullptr;
    int target_ = 0;
    bool slideStarted_ = false;
    bool busy_ = false;
    unsigned flags_ = 0;
    int lastMouseX_ = 0;
    int dragDistance_ = 0;
    bool completionSlide_ = false;
    int dragThreshold_ = kDragThreshold;
};

} // namespace SkinUI
