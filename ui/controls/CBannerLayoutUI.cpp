/*
 * Runs two kinds of slide over a tab layout's pages with one timer animation. SelectItem slides
 * straight to a chosen page. A mouse drag first moves the current page and a neighbour with the
 * pointer, then starts a longer completion slide forward or back. OnAnimationStep moves the
 * outgoing page and keeps the incoming one a page width beside it, and OnAnimationStop makes
 * target_ current. busy_ refuses re-entrant selection, and the child-editing overrides keep
 * target_ and the page pointers valid.
 */
#include "CBannerLayoutUI.h"

#include "CPaintManagerUI.h"

#include <cstdlib>
#include <cwchar>

namespace SkinUI {

namespace {

const RECT kEmpty = {0, 0, 0, 0};

} // namespace

CBannerLayoutUI::CBannerLayoutUI() {
    SetOwnerControl(this);
}

const wchar_t* CBannerLayoutUI::GetClass() const {
    return L"BannerLayoutUI";
}

void* CBannerLayoutUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"BannerLayout") == 0)
        return this;
    return CTabLayoutUI::GetInterface(name);
}

void CBannerLayoutUI::ChooseSlidePages() {
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* page = GetItemAt(i);
        if (i == target_) {
            incoming_ = page;
            // This start rectangle only holds until the first step, which places the incoming page
            // a width beside the outgoing one.
            page->SetPos(kEmpty, true);
            page->SetVisible(true);
        } else if (i == current_) {
            outgoing_ = page;
            page->SetPos(pos_, true);
            page->SetVisible(true);
        } else {
            page->SetVisible(false);
        }
    }
}

void CBannerLayoutUI::StartSlide(int id, int frames) {
    StopAnimation(id);
    StartAnimation(kSlideElapse, frames, id, false);
}

bool CBannerLayoutUI::SelectItem(int index, bool toRight) {
    // A "bannerselect" handler selecting again is refused rather than run
    // inside the selection that notified it.
    if (busy_)
        return false;
    TBusyScope busy(busy_);
    // A running slide (from OnAnimationStart to OnAnimationStop) or a drag refuses the selection;
    // current_ itself changes only when the slide ends.
    if (IsDragging() || slideStarted_ || index < 0 || index >= GetCount())
        return false;
    if (index == current_)
        return true;
    const int old = current_;
    target_ = index;
    // Example: toRight false gives direction 1, so the pages move left and the new one enters from
    // the right.
    direction_ = toRight ? -1 : 1;
    ChooseSlidePages();
    RequestParentLayout();
    StartSlide(kSelectionSlideId, kSelectionFrames);
    if (manager_ != nullptr)
        SendNotify(L"bannerselect", static_cast<WPARAM>(target_), static_cast<LPARAM>(old));
    return true;
}

void CBannerLayoutUI::HandleEvent(TUIEvent& event) {
    switch (event.type) {
    case kEventTimer:
        OnAnimationElapse(static_cast<int>(event.wParam));
        break;
    case kEventButtonDown:
        // A press during a completion slide, or outside the banner, starts no drag.
        if (PtInRect(&pos_, event.mouse) && !completionSlide_) {
            flags_ |= kDragFlag;
            lastMouseX_ = event.mouse.x;
            dragDistance_ = 0;
        }
        break;
    case kEventMouseMove:
        // With fewer than two pages nothing is dragged; a move the drag consumed, or one with no
        // horizontal change, ends here without reaching the container.
        if (IsDragging() && GetCount() > 1 && !HandleDragMove(event.mouse.x))
            return;
        break;
    case kEventButtonUp:
        HandleRelease();
        break;
    default:
        break;
    }
    CTabLayoutUI::HandleEvent(event);
}

// False when the move ends here, before the container sees it.
bool CBannerLayoutUI::HandleDragMove(int mouseX) {
    const int dx = mouseX - lastMouseX_;
    if (dx == 0)
        return false;
    dragDistance_ += dx;
    lastMouseX_ = mouseX;
    const int last = GetCount() - 1;
    // Dragging left brings in the next page and dragging right the previous one, wrapping round.
    // With three pages and current 2, a leftward move targets 0.
    if (dx < 0) {
        target_ = current_ + 1 > last ? 0 : current_ + 1;
        direction_ = 1;
    } else {
        target_ = current_ - 1 < 0 ? last : current_ - 1;
        direction_ = -1;
    }
    // The pages chosen at the first movement stay for the whole drag.
    if (incoming_ == nullptr || outgoing_ == nullptr)
        ChooseSlidePages();
    if (incoming_ == nullptr || outgoing_ == nullptr)
        return false;
    // Below the threshold, the outgoing page follows the pointer by dx and the incoming one sits a
    // full width beyond it, on the right for a leftward drag.
    if (std::abs(dragDistance_) < dragThreshold_) {
        const RECT p = outgoing_->GetPos();
        const int w = GetWidth() * direction_;
        outgoing_->SetPos(RECT{p.left + dx, p.top, p.right + dx, p.bottom}, true);
        incoming_->SetPos(RECT{p.left + dx + w, p.top, p.right + dx + w, p.bottom}, true);
        return true;
    }
    // A drag that turned keeps its first incoming page, and that page is the
    // one the slide brings in.
    target_ = GetItemIndex(incoming_);
    if (manager_ != nullptr)
        SendNotify(L"bannerselect", static_cast<WPARAM>(target_), static_cast<LPARAM>(current_));
    completionSlide_ = true;
    // Reaching the threshold completes the slide without waiting for the release; the drag flag is
    // cleared, so later moves pass through.
    StartSlide(kCompletionSlideId, kCompletionFrames);
    flags_ &= ~kDragFlag;
    return true;
}

void CBannerLayoutUI::HandleRelease() {
    if (IsDragging() && !completionSlide_ && incoming_ != nullptr && outgoing_ != nullptr &&
        std::abs(dragDistance_) < dragThreshold_) {
        // Too short a drag: the old page slides back into place.
        CControlUI* old = outgoing_;
        // Swapping the pages and the direction makes the old page the incoming one, so the same
        // step code slides it back and target_ keeps current_.
        outgoing_ = incoming_;
        incoming_ = old;
        direction_ = -direction_;
        target_ = current_;
        completionSlide_ = true;
        StartSlide(kCompletionSlideId, kCompletionFrames);
    }
    flags_ &= ~kDragFlag;
}

void CBannerLayoutUI::OnAnimationStart(int, bool) {
    slideStarted_ = true;
}

void CBannerLayoutUI::OnAnimationStop(int) {
    incoming_ = nullptr;
    outgoing_ = nullptr;
    slideStarted_ = false;
    completionSlide_ = false;
    // Pages cleared during the slide leave no target behind.
    if (target_ >= 0 && target_ < GetCount())
        current_ = target_;
}

void CBannerLayoutUI::OnAnimationStep(int totalFrames, int currentFrame, int) {
    // Held busy so a selection made from within a step is refused.
    TBusyScope busy(busy_);
    if (incoming_ == nullptr || outgoing_ == nullptr)
        return;
    const RECT r = pos_;
    const int w = (r.right - r.left) * direction_;
    const RECT p = outgoing_->GetPos();
    const RECT q = incoming_->GetPos();
    // A selection slide moves one width over its frames: 400 pixels with direction 1 over 5 frames
    // is 80 per frame. A completion slide uses the width less the drag distance, so a 400-pixel
    // banner dragged 100 left steps (400 + 100) / 20 = 25 per frame.
    const int step =
        completionSlide_ ? ((r.right - dragDistance_) - r.left) * direction_ / totalFrames : w / totalFrames;
    // A completion slide may finish early, once the incoming page's left edge lands on the
    // banner's.
    const bool done = currentFrame == totalFrames || (completionSlide_ && q.left == r.left);
    RECT out = {p.left - step, p.top, p.right - step, p.bottom};
    RECT in = {out.left + w, out.top, out.right + w, out.bottom};
    // An incoming page that would pass the banner's left edge in its direction of travel is
    // clamped there instead.
    const bool overshoot =
        !done && ((direction_ > 0 && in.left <= r.left) || (direction_ < 0 && in.left >= r.left));
    // At the end, or on a clamp, the outgoing page is hidden and emptied, and the incoming one
    // takes the banner's horizontal extent.
    if (done || overshoot) {
        outgoing_->SetVisible(false);
        out = kEmpty;
        in = done ? r : RECT{r.left, p.top, r.right, p.bottom};
    }
    outgoing_->SetPos(out, true);
    incoming_->SetPos(in, true);
}

void CBannerLayoutUI::ForgetSlide() {
    incoming_ = nullptr;
    outgoing_ = nullptr;
    target_ = -1;
}

// The slide ends on its target's index, so the index follows the page when
// pages are inserted or moved mid-slide.
bool CBannerLayoutUI::AddAt(CControlUI* control, int index) {
    // Read before the insertion shifts indices; the page's new index becomes target_.
    CControlUI* target = GetItemAt(target_);
    if (!CTabLayoutUI::AddAt(control, index))
        return false;
    if (target != nullptr)
        target_ = GetItemIndex(target);
    return true;
}

// The tab layout keeps the current page, which a snap-back targets.
bool CBannerLayoutUI::SetItemIndex(CControlUI* control, int index) {
    CControlUI* target = GetItemAt(target_);
    if (!CTabLayoutUI::SetItemIndex(control, index))
        return false;
    if (target != nullptr)
        target_ = GetItemIndex(target);
    return true;
}

bool CBannerLayoutUI::Remove(CControlUI* control) {
    const int index = GetItemIndex(control);
    if (index >= 0) {
        // A page leaving mid-slide would leave the slide holding a freed page.
        if (control == incoming_ || control == outgoing_)
            ForgetSlide();
        else if (index < target_)
            --target_;
    }
    return CTabLayoutUI::Remove(control);
}

void CBannerLayoutUI::RemoveAll() {
    // Busy during removal so a selection from a notification it raises is refused; the slide is
    // forgotten after the pages are gone.
    TBusyScope busy(busy_);
    CTabLayoutUI::RemoveAll();
    ForgetSlide();
}

} // namespace SkinUI
