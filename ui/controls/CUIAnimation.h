#pragma once

#include <memory>
#include <vector>

namespace SkinUI {

class CControlUI;

// Numbered frame animations a control runs on its window's timers; each is
// known by an id that is also the control's timer id.
class IUIAnimation {
public:
    virtual ~IUIAnimation() = default;
    virtual bool StartAnimation(int elapse, int totalFrames, int id, bool loop = false) = 0;
    virtual void StopAnimation(int id) = 0;
    virtual bool IsAnimationRunning(int id) = 0;
    virtual int GetCurrentFrame(int id) = 0;
    virtual bool SetCurrentFrame(int frame, int id) = 0;
    virtual void OnAnimationStep(int totalFrames, int currentFrame, int id) = 0;
    virtual void OnAnimationStart(int id, bool firstPass) = 0;
    virtual void OnAnimationStop(int id) = 0;
    virtual void OnAnimationElapse(int id) = 0;
};

// One running animation.
struct TAnimationData {
    int id = 0;
    int elapse = 0;
    int totalFrames = 0;
    int currentFrame = 0;
    int loop = 0;
    int firstPass = 1;
};

// The mix-in a control derives beside its control base: it makes itself the
// owner, passes its timer events to OnAnimationElapse and overrides the hooks.
class CUIAnimation : public IUIAnimation {
public:
    CUIAnimation() = default;
    ~CUIAnimation() override;
    CUIAnimation(const CUIAnimation&) = delete;
    CUIAnimation& operator=(const CUIAnimation&) = delete;

    void SetOwnerControl(CControlUI* owner) { owner_ = owner; }

    bool StartAnimation(int elapse, int totalFrames, int id, bool loop = false) override;
    // Id 0 stops every animation.
    void StopAnimation(int id) override;
    bool IsAnimationRunning(int id) override;
    int GetCurrentFrame(int id) override;
    bool SetCurrentFrame(int frame, int id) override;
    void OnAnimationStep(int totalFrames, int currentFrame, int id) override;
    void OnAnimationStart(int id, bool firstPass) override;
    void OnAnimationStop(int id) override;
    void OnAnimationElapse(int id) override;

private:
    TAnimationData* Find(int id) const;
    void KillOwnerTimer(int id);

    CControlUI* owner_ = nullptr;
    std::vector<std::unique_ptr<TAnimationData>> animations_;
    // The records whose ticks are running, innermost last; an entry is
    // cleared when a hook stops its animation, so no tick touches a freed
    // record.
    std::vector<TAnimationData*> ticking_;
};

} // namespace SkinUI
