/*
 * Slides the whole tab layout into place when a page is selected. SelectItem picks a direction,
 * and SwitchPage makes the new page the only visible child. It then offsets the layout's rectangle
 * by about a page and starts a timer animation, and each frame moves the rectangle back toward its
 * place. The rectangle snaps to its place on the last frame and again when the animation stops.
 * The selected page stays hidden until the first frame.
 */
#include "CAnimationTabLayoutUI.h"

#include "CPaintManagerUI.h"

#include <cwchar>

namespace SkinUI {

CAnimationTabLayoutUI::CAnimationTabLayoutUI() {
    SetOwnerControl(this);
}

const wchar_t* CAnimationTabLayoutUI::GetClass() const {
    return L"AnimationTabLayoutUI";
}

void* CAnimationTabLayoutUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"AnimationTabLayout") == 0)
        return this;
    return CTabLayoutUI::GetInterface(name);
}

// A higher index gives direction -1, so the slide starts to the right (or below) and moves left
// (or up); a lower index mirrors this. An index that is already current returns true without
// animating.
bool CAnimationTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= GetCount())
        return false;
    if (index == current_)
        return true;
    direction_ = index > current_ ? -1 : 1;
    SwitchPage(index);
    return true;
}

// Works like the one-argument form, except that the caller picks the direction; forward behaves
// like selecting a higher index.
bool CAnimationTabLayoutUI::SelectItem(int index, bool forward) {
    if (index < 0 || index >= GetCount())
        return false;
    if (index == current_)
        return true;
    direction_ = forward ? -1 : 1;
    SwitchPage(index);
    return true;
}

void CAnimationTabLayoutUI::SwitchPage(int index) {
    // A slide cut short has moved the layout off its place: the new slide
    // ends where the old one would have.
    const RECT place = IsAnimationRunning(kSlideId) ? endRect_ : pos_;
    const int old = current_;
    current_ = index;
    shownPage_ = nullptr;
    // The selected page is shown and focused before the layout request so the parent lays it out,
    // and pageShown_ is cleared so the first frame shows it again.
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* page = GetItemAt(i);
        if (i == index) {
            page->SetVisible(true);
            page->SetFocus();
            shownPage_ = page;
            pageShown_ = false;
        } else {
            page->SetVisible(false);
        }
    }
    RequestParentLayout();
    // Hidden again until the first frame.
    if (shownPage_ != nullptr)
        shownPage_->SetVisible(false);

    endRect_ = place;
    movingRect_ = place;
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    int dx = 0;
    int dy = 0;
    // Example: a vertical slide of a 150-pixel-high layout with direction -1 starts 150 pixels
    // below its place and climbs 10 pixels on each of 15 frames. The margin form with direction -1
    // and a 300-pixel width starts (300 - 52) = 248 pixels to the right.
    if (vertical_)
        dy = -(height * direction_);
    else if (horizontalMargin_)
        dx = (kHorizontalMargin - width) * direction_;
    else
        dx = -(width * direction_);
    OffsetRect(&movingRect_, dx, dy);

    // Stopping first restarts the frame count when a selection arrives mid-slide.
    StopAnimation(kSlideId);
    StartAnimation(kSlideElapse, kSlideFrames, kSlideId, false);
    if (manager_ != nullptr) {
        // "tabselect" carries the new index in wParam and the previous one in lParam.
        manager_->SetNextTabControl(true);
        SendNotify(L"tabselect", static_cast<WPARAM>(current_), static_cast<LPARAM>(old));
    }
}

// A page freed mid-slide is not shown by the next frame.
bool CAnimationTabLayoutUI::Remove(CControlUI* control) {
    if (control != nullptr && control == shownPage_ && GetItemIndex(control) >= 0)
        shownPage_ = nullptr;
    return CTabLayoutUI::Remove(control);
}

void CAnimationTabLayoutUI::RemoveAll() {
    shownPage_ = nullptr;
    CTabLayoutUI::RemoveAll();
}

void CAnimationTabLayoutUI::HandleEvent(TUIEvent& event) {
    // The timer id in wParam names the animation to advance; the event still reaches the tab
    // layout afterwards.
    if (event.type == kEventTimer)
        OnAnimationElapse(static_cast<int>(event.wParam));
    CTabLayoutUI::HandleEvent(event);
}

void CAnimationTabLayoutUI::OnAnimationStep(int totalFrames, int currentFrame, int) {
    if (!pageShown_ && shownPage_ != nullptr) {
        shownPage_->SetVisible(true);
        pageShown_ = true;
    }
    // Each step is the size divided by the frame count, so any remainder is dropped along the way;
    // the frame numbered totalFrames puts the rectangle exactly on endRect_.
    if (currentFrame == totalFrames) {
        movingRect_ = endRect_;
    } else if (vertical_) {
        OffsetRect(&movingRect_, 0, direction_ * ((endRect_.bottom - endRect_.top) / totalFrames));
    } else {
        OffsetRect(&movingRect_, direction_ * ((endRect_.right - endRect_.left) / totalFrames), 0);
    }
    SetPos(movingRect_, true);
}

void CAnimationTabLayoutUI::OnAnimationStop(int) {
    // Whatever frame the animation stopped on, the layout ends on its place and the parent lays it
    // out again.
    SetPos(endRect_, true);
    RequestParentLayout();
}

const CAttributeTable& CAnimationTabLayoutUI::Attributes() {
    using C = CAnimationTabLayoutUI;
    static const CAttributeTable table(&CTabLayoutUI::Attributes(),
                                       {
                                           {L"animation_direction",
                                            +[](C& c, const wchar_t* v) {
                                                // Only "vertical" changes anything; any other value
                                                // leaves the direction as it was, so this attribute
                                                // never switches a layout back to horizontal.
                                                if (_wcsicmp(v, L"vertical") == 0)
                                                    c.SetVertical(true);
                                            },
                                            TAttribute::kAlsoBase},
                                       });
    return table;
}

const CAttributeTable& CAnimationTabLayoutUI::GetAttributeTable() const {
    return Attributes();
}

} // namespace SkinUI
