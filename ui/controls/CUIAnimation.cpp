/*
 * Runs frame animations on the owner control's timers, where each animation's id is also its timer
 * id. OnAnimationElapse handles one tick: it calls the start, step and stop hooks that a subclass
 * can override, and then advances the frame. The records live in animations_. ticking_ holds one
 * pointer per tick in progress, so a hook that stops the animation during its own tick is noticed
 * and the freed record is not touched afterwards.
 */
#include "CUIAnimation.h"

#include "CControlUI.h"
#include "CPaintManagerUI.h"

#include <algorithm>

namespace SkinUI {

CUIAnimation::~CUIAnimation() = default;

TAnimationData* CUIAnimation::Find(int id) const {
    for (const auto& data : animations_) {
        if (data->id == id)
            return data.get();
    }
    return nullptr;
}

void CUIAnimation::KillOwnerTimer(int id) {
    CPaintManagerUI* manager = owner_->GetManager();
    if (manager != nullptr)
        manager->KillTimer(owner_, static_cast<UINT>(id));
}

bool CUIAnimation::StartAnimation(int elapse, int totalFrames, int id, bool loop) {
    // Refuses an id already running, a non-positive interval or frame count, and an owner with no
    // paint manager or whose timer cannot be set; nothing is recorded then.
    if (owner_ == nullptr || elapse <= 0 || totalFrames <= 0 || Find(id) != nullptr)
        return false;
    CPaintManagerUI* manager = owner_->GetManager();
    if (manager == nullptr || !manager->SetTimer(owner_, static_cast<UINT>(id), static_cast<UINT>(elapse)))
        return false;
    auto data = std::make_unique<TAnimationData>();
    data->id = id;
    data->elapse = elapse;
    data->totalFrames = totalFrames;
    data->loop = loop ? 1 : 0;
    animations_.push_back(std::move(data));
    return true;
}

void CUIAnimation::StopAnimation(int id) {
    if (owner_ == nullptr)
        return;
    // Id 0 stops every animation, and any tick in progress sees its slot nulled.
    if (id == 0) {
        for (const auto& data : animations_)
            KillOwnerTimer(data->id);
        animations_.clear();
        std::fill(ticking_.begin(), ticking_.end(), nullptr);
        return;
    }
    auto found = std::find_if(animations_.begin(), animations_.end(),
                              [id](const std::unique_ptr<TAnimationData>& data) { return data->id == id; });
    if (found == animations_.end())
        return;
    KillOwnerTimer(id);
    // Nulls the record in every tick in progress before erasing it frees the record.
    std::replace(ticking_.begin(), ticking_.end(), found->get(), static_cast<TAnimationData*>(nullptr));
    animations_.erase(found);
}

bool CUIAnimation::IsAnimationRunning(int id) {
    return Find(id) != nullptr;
}

int CUIAnimation::GetCurrentFrame(int id) {
    TAnimationData* data = Find(id);
    return data != nullptr ? data->currentFrame : -1;
}

bool CUIAnimation::SetCurrentFrame(int frame, int id) {
    TAnimationData* data = Find(id);
    // Frames run from 0 to totalFrames inclusive, so totalFrames itself is accepted.
    if (data == nullptr || frame < 0 || frame > data->totalFrames)
        return false;
    data->currentFrame = frame;
    return true;
}

void CUIAnimation::OnAnimationStep(int, int, int) {}

void CUIAnimation::OnAnimationStart(int, bool) {}

void CUIAnimation::OnAnimationStop(int) {}

void CUIAnimation::OnAnimationElapse(int id) {
    if (owner_ == nullptr)
        return;
    TAnimationData* data = Find(id);
    if (data == nullptr)
        return;
    // The scope pops this tick's slot on every return; Stopped is true once StopAnimation has
    // nulled the slot.
    struct TTickScope {
        std::vector<TAnimationData*>& stack;
        std::size_t slot;
        ~TTickScope() { stack.pop_back(); }
        bool Stopped() const { return stack[slot] == nullptr; }
    } tick{ticking_, ticking_.size()};
    ticking_.push_back(data);
    // A hook may stop its own animation; the tick then ends with it.
    const int frame = data->currentFrame;
    // Frame 0 fires the start hook. firstPass is cleared after the first start, so any later
    // start, reached only through SetCurrentFrame(0), reports false.
    if (frame == 0) {
        OnAnimationStart(id, data->firstPass != 0);
        if (tick.Stopped())
            return;
        data->firstPass = 0;
    }
    OnAnimationStep(data->totalFrames, frame, id);
    if (tick.Stopped())
        return;
    // With totalFrames 3 the step hook sees frames 0, 1, 2 and 3. At 3 the stop hook runs, then a
    // one-shot animation is removed, while a looping one resets so that the next tick steps frame
    // 1 without a new start hook.
    if (frame >= data->totalFrames) {
        OnAnimationStop(id);
        if (tick.Stopped())
            return;
        if (data->loop == 0) {
            StopAnimation(id);
            return;
        }
        data->currentFrame = 0;
    }
    ++data->currentFrame;
}

} // namespace SkinUI
