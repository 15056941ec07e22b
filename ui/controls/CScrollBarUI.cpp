/*
 * Implements a scroll bar that splits its rectangle into two optional arrow buttons and a thumb
 * whose length and place follow the scroll range and position. SetPos reruns the layout for the
 * current axis, and every range or position change goes through SetPos, so the thumb rectangle
 * stays current for hit testing and painting. Mouse input sets hot, pushed and captured bits on
 * each part. During a thumb drag, mouse moves only record an offset, and the drag timer applies
 * it. With an owner container, scrolling and focus go to the container; without one, the bar moves
 * its own position and sends "scroll".
 */
#include "CScrollBarUI.h"

#include "AttributeValues.h"
#include "CContainerUI.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"

#include <cstdlib>
#include <algorithm>
#include <cwchar>

namespace SkinUI {

namespace {

// The all-zero thumb rectangle stored by both layout methods when there is no room for a thumb;
// PaintContent tests for it with IsAllZero.
const RECT kEmpty = {0, 0, 0, 0};

bool IsAllZero(const RECT& rc) {
    return rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0;
}

} // namespace

CScrollBarUI::CScrollBarUI() {
    // Default thickness of a vertical bar; SetHorizontal moves it to cy.
    fixedSize_.cx = 16;
}

CScrollBarUI::~CScrollBarUI() = default;

const wchar_t* CScrollBarUI::GetClass() const {
    return L"ScrollBarUI";
}

void* CScrollBarUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"ScrollBar") == 0)
        return this;
    return CControlUI::GetInterface(name);
}

void CScrollBarUI::SetOwner(CContainerUI* owner) {
    owner_ = owner;
}

int CScrollBarUI::GetLineSize() const {
    // A zero or negative linesize attribute counts as one pixel per line.
    return lineSize_ > 0 ? lineSize_ : 1;
}

// The early return compares the raw argument before any clamping. A negative range is stored as 0,
// the position is pulled back inside it, and the layout is rerun so the thumb length reflects the
// new range. No "scroll" notification is sent.
void CScrollBarUI::SetScrollRange(int range) {
    if (range_ == range)
        return;
    range_ = range < 0 ? 0 : range;
    if (position_ > range_)
        position_ = range_;
    SetPos(pos_, true);
}

void CScrollBarUI::SetScrollPos(int position) {
    if (position_ == position)
        return;
    // Clamped into [0, range_]: with range 100, SetScrollPos(150) stores 100 and SetScrollPos(-3)
    // stores 0. The relayout moves the thumb before "scroll" is sent.
    long long clamped = position < 0 ? 0 : position;
    if (clamped > range_)
        clamped = range_;
    position_ = clamped;
    SetPos(pos_, true);
    Notify();
}

void CScrollBarUI::SetHorizontal(bool horizontal) {
    if (horizontal_ == horizontal)
        return;
    horizontal_ = horizontal;
    if (horizontal_) {
        // The thicknesses are swapped only when the new axis has none, so a size set before the
        // switch is kept.
        if (fixedSize_.cy == 0) {
            fixedSize_.cx = 0;
            fixedSize_.cy = 16;
        }
    } else if (fixedSize_.cx == 0) {
        fixedSize_.cx = 16;
        fixedSize_.cy = 0;
    }
    // The thickness change alters the bar's size, so the owner container, or else the parent, is
    // asked to lay out again.
    if (owner_ != nullptr)
        owner_->RequestLayout();
    else
        RequestParentLayout();
}

void CScrollBarUI::SetVisible(bool show) {
    if (visible_ == show)
        return;
    // Only the visibility flag changes here, and focused_ is cleared whether the bar is shown or
    // hidden.
    visible_ = show;
    focused_ = false;
}

void CScrollBarUI::SetEnabled(bool enable) {
    CControlUI::SetEnabled(enable);
    // Clears every hot and pushed bit so a disabled bar is not painted as pressed or highlighted.
    if (!enable) {
        button1_.state = 0;
        button2_.state = 0;
        thumb_.state = 0;
    }
}

void CScrollBarUI::SetFocus() {
    // A bar owned by a container hands focus to that container.
    if (owner_ != nullptr)
        owner_->SetFocus();
    else
        CControlUI::SetFocus();
}

void CScrollBarUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    // Thickness is the fixed height for a horizontal bar and the fixed width for a vertical one.
    if (horizontal_)
        LayOutHorizontal(GetFixedHeight());
    else
        LayOutVertical(GetFixedWidth());
}

void CScrollBarUI::LayOutVertical(int thickness) {
    const RECT& p = pos_;
    int height = p.bottom - p.top;
    // free is the track length left between the shown buttons; the normal layout needs it to be
    // longer than one thickness.
    int free = height - (button1_.shown ? thickness : 0) - (button2_.shown ? thickness : 0);
    if (thickness < free) {
        // A hidden button gets an empty rectangle at its end, so the thumb math can use
        // button1_.rect.bottom and button2_.rect.top either way.
        button1_.rect = button1_.shown ? RECT{p.left, p.top, p.left + thickness, p.top + thickness}
                                       : RECT{p.left, p.top, p.left, p.top};
        button2_.rect = button2_.shown ? RECT{p.left, p.bottom - thickness, p.left + thickness, p.bottom}
                                       : RECT{p.left, p.bottom, p.left, p.bottom};
        thumb_.rect.left = p.left;
        thumb_.rect.right = p.left + thickness;
        // With nothing to scroll, the thumb fills the whole track.
        if (range_ == 0) {
            thumb_.rect.top = button1_.rect.bottom;
            thumb_.rect.bottom = button2_.rect.top;
            return;
        }
        // Thumb length is the track's share of the view, height/(height+range). Example: height
        // 200, thickness 16 and both buttons shown give free 168, and range 600 gives 200*168/800
        // = 42. The length never falls below one thickness.
        long long length = static_cast<long long>(height) * free / (height + range_);
        if (length < thickness)
            length = thickness;
        // The thumb travels over free-length pixels in proportion to position/range. Position 300
        // of 600 with length 42 places it (168-42)/2 = 63 pixels below the first button.
        thumb_.rect.top =
            button1_.rect.bottom + static_cast<int>(static_cast<float>(position_) / range_ * (free - length));
        thumb_.rect.bottom = thumb_.rect.top + static_cast<int>(length);
        // Truncation or the minimum length can push the thumb past the second button; it is then
        // pinned against that button.
        if (thumb_.rect.bottom > button2_.rect.top) {
            thumb_.rect.top = button2_.rect.top - static_cast<int>(length);
            thumb_.rect.bottom = button2_.rect.top;
        }
        return;
    }
    // Too short for a thumb: each shown button takes at most half the height, and the thumb is
    // emptied so it is neither painted nor hit.
    int half = (std::min)(thickness, height / 2);
    button1_.rect = button1_.shown ? RECT{p.left, p.top, p.left + thickness, p.top + half}
                                   : RECT{p.left, p.top, p.left, p.top};
    button2_.rect = button2_.shown ? RECT{p.left, p.bottom - half, p.left + thickness, p.bottom}
                                   : RECT{p.left, p.bottom, p.left, p.bottom};
    thumb_.rect = kEmpty;
}

void CScrollBarUI::LayOutHorizontal(int thickness) {
    const RECT& p = pos_;
    int width = p.right - p.left;
    int free = width - (button1_.shown ? thickness : 0) - (button2_.shown ? thickness : 0);
    if (thickness < free) {
        button1_.rect = button1_.shown ? RECT{p.left, p.top, p.left + thickness, p.top + thickness}
                                       : RECT{p.left, p.top, p.left, p.top};
        button2_.rect = button2_.shown ? RECT{p.right - thickness, p.top, p.right, p.top + thickness}
                                       : RECT{p.right, p.top, p.right, p.top};
        thumb_.rect.top = p.top;
        thumb_.rect.bottom = p.top + thickness;
        if (range_ == 0) {
            thumb_.rect.left = button1_.rect.right;
            thumb_.rect.right = button2_.rect.left;
            return;
        }
        long long length = static_cast<long long>(width) * free / (width + range_);
        if (length < thickness)
            length = thickness;
        // Same proportion as the vertical layout, (free-length)*position/range, but computed in
        // integers.
        thumb_.rect.left = button1_.rect.right + static_cast<int>((free - length) * position_ / range_);
        thumb_.rect.right = thumb_.rect.left + static_cast<int>(length);
        if (thumb_.rect.right > button2_.rect.left) {
            thumb_.rect.left = button2_.rect.left - static_cast<int>(length);
            thumb_.rect.right = button2_.rect.left;
        }
        return;
    }
    int half = (std::min)(thickness, width / 2);
    button1_.rect = button1_.shown ? RECT{p.left, p.top, p.left + half, p.top + thickness}
                                   : RECT{p.left, p.top, p.left, p.top};
    button2_.rect = button2_.shown ? RECT{p.right - half, p.top, p.right, p.top + thickness}
                                   : RECT{p.right, p.top, p.right, p.top};
    thumb_.rect = kEmpty;
}

void CScrollBarUI::ScrollUp() {
    // An owned bar asks the container to scroll by a line along the bar's axis; a free bar steps
    // its own position by GetLineSize.
    if (owner_ != nullptr)
        horizontal_ ? owner_->LineLeft() : owner_->LineUp();
    else
        SetScrollPos(GetScrollPos() - GetLineSize());
}

void CScrollBarUI::ScrollDown() {
    if (owner_ != nullptr)
        horizontal_ ? owner_->LineRight() : owner_->LineDown();
    else
        SetScrollPos(GetScrollPos() + GetLineSize());
}

// A free bar pages by its own length along its axis.
void CScrollBarUI::ScrollPageUp() {
    if (owner_ != nullptr)
        horizontal_ ? owner_->PageLeft() : owner_->PageUp();
    else
        SetScrollPos(GetScrollPos() - (horizontal_ ? GetWidth() : GetHeight()));
}

void CScrollBarUI::ScrollPageDown() {
    if (owner_ != nullptr)
        horizontal_ ? owner_->PageRight() : owner_->PageDown();
    else
        SetScrollPos(GetScrollPos() + (horizontal_ ? GetWidth() : GetHeight()));
}

void CScrollBarUI::Notify() {
    SendNotify(L"scroll", 0, 0);
}

void CScrollBarUI::HandleEvent(TUIEvent& event) {
    // Mouse events are the contiguous block of event types from mouse move through scroll wheel.
    bool mouseEvent = event.type >= kEventMouseMove && event.type <= kEventScrollWheel;
    // Events the bar does not handle go to the owner container when there is one, so the container
    // receives wheel, key and other input that arrives at the bar.
    auto passOn = [this, &event]() {
        if (owner_ != nullptr)
            owner_->HandleEvent(event);
        else
            CControlUI::HandleEvent(event);
    };
    // With mouse input disabled, mouse events pass straight through to the owner or the base
    // class.
    if (!mouseEnabled_ && mouseEvent) {
        passOn();
        return;
    }
    switch (event.type) {
    // Focus changes and context menus are swallowed and reach neither the owner nor the base
    // class.
    case kEventSetFocus:
    case kEventKillFocus:
    case kEventContextMenu:
        return;
    case kEventButtonDown:
    case kEventDblClick:
        if (IsEnabled())
            OnButtonDown(event.mouse);
        return;
    case kEventButtonUp:
        // Handled even while disabled, so the drag timer is always killed on release.
        OnButtonUp();
        return;
    case kEventMouseMove:
        OnMouseMove(event.mouse);
        return;
    case kEventMouseEnter:
        if (IsEnabled()) {
            // Entering the bar lights both arrows at once, but the thumb only when the pointer is
            // on it; OnMouseMove keeps the thumb's bit current afterwards.
            button1_.state |= kStateHot;
            button2_.state |= kStateHot;
            if (PtInRect(&thumb_.rect, event.mouse))
                thumb_.state |= kStateHot;
            Invalidate();
        }
        return;
    case kEventMouseLeave:
        if (IsEnabled()) {
            button1_.state &= ~kStateHot;
            button2_.state &= ~kStateHot;
            thumb_.state &= ~kStateHot;
            Invalidate();
        }
        return;
    case kEventTimer:
        // Only the drag timer is consumed; other timer ids are passed on.
        if (event.wParam == kDragTimerId) {
            OnTimer();
            return;
        }
        break;
    default:
        break;
    }
    passOn();
}

void CScrollBarUI::OnButtonDown(POINT point) {
    // Each press starts a fresh drag offset and tick count for OnTimer.
    dragOffset_ = 0;
    ticks_ = 0;
    if (PtInRect(&button1_.rect, point)) {
        button1_.state |= kStatePushed;
        ScrollUp();
        Notify();
        return;
    }
    if (PtInRect(&button2_.rect, point)) {
        button2_.state |= kStatePushed;
        ScrollDown();
        Notify();
        return;
    }
    if (PtInRect(&thumb_.rect, point)) {
        // The captured bit marks a thumb drag. OnMouseMove then turns motion into dragOffset_
        // relative to dragStart_, and the timer started here applies it to dragStartPosition_
        // every kDragTimerElapse milliseconds.
        thumb_.state |= kStateCaptured | kStatePushed;
        dragStart_ = point;
        dragStartPosition_ = GetScrollPos();
        if (manager_ != nullptr)
            manager_->SetTimer(this, kDragTimerId, kDragTimerElapse);
        Notify();
        return;
    }
    // A click on the rail pages toward the side of the thumb it landed on. In every case "scroll"
    // is sent afterwards.
    bool before = horizontal_ ? point.x < thumb_.rect.left : point.y < thumb_.rect.top;
    bool after = horizontal_ ? point.x > thumb_.rect.right : point.y > thumb_.rect.bottom;
    if (before)
        ScrollPageUp();
    else if (after)
        ScrollPageDown();
    Notify();
}

// At most one part is released per button-up, checked in the order thumb, first button, second
// button; the drag timer is killed in every case.
void CScrollBarUI::OnButtonUp() {
    dragOffset_ = 0;
    ticks_ = 0;
    if (manager_ != nullptr)
        manager_->KillTimer(this, kDragTimerId);
    bool changed = false;
    if ((thumb_.state & kStateCaptured) != 0) {
        thumb_.state &= ~(kStateCaptured | kStatePushed);
        changed = true;
    } else if ((button1_.state & kStatePushed) != 0) {
        button1_.state &= ~kStatePushed;
        changed = true;
    } else if ((button2_.state & kStatePushed) != 0) {
        button2_.state &= ~kStatePushed;
        changed = true;
    }
    if (changed)
        Invalidate();
}

void CScrollBarUI::OnMouseMove(POINT point) {
    if ((thumb_.state & kStateCaptured) != 0) {
        long long track;
        long long moved;
        if (!horizontal_) {
            int thumbLength = thumb_.rect.bottom - thumb_.rect.top;
            int buttons = (button1_.shown ? fixedSize_.cx : 0) + (button2_.shown ? fixedSize_.cx : 0);
            // track is how far the thumb can travel, with the fixed thickness counted as the
            // length of each shown button.
            track = std::llabs(static_cast<long long>(GetHeight()) - thumbLength - buttons);
            moved = point.y - dragStart_.y;
        } else {
            int thumbLength = thumb_.rect.right - thumb_.rect.left;
            int buttons = (button1_.shown ? fixedSize_.cy : 0) + (button2_.shown ? fixedSize_.cy : 0);
            track = std::llabs(static_cast<long long>(GetWidth()) - thumbLength - buttons);
            moved = point.x - dragStart_.x;
        }
        // Pixels moved map to range units: with track 126 and range 600, a 21-pixel drag gives an
        // offset of 100. The position itself changes only on the next drag-timer tick. A zero
        // track leaves the previous offset.
        if (track != 0)
            dragOffset_ = static_cast<int>(moved * range_ / track);
        return;
    }
    // When not dragging, only the thumb's hot bit is tracked: it is cleared on leaving the thumb
    // and set on entering it.
    if ((thumb_.state & kStateHot) != 0) {
        if (!PtInRect(&thumb_.rect, point)) {
            thumb_.state &= ~kStateHot;
            Invalidate();
        }
        return;
    }
    if (IsEnabled() && PtInRect(&thumb_.rect, point)) {
        thumb_.state |= kStateHot;
        Invalidate();
    }
}

void CScrollBarUI::OnTimer() {
    // ticks_ counts timer ticks since the last press or release; both reset it.
    ++ticks_;
    if ((thumb_.state & kStateCaptured) != 0) {
        // The target is absolute, built from the position at press time, so skipped ticks add no
        // drift.
        int target = dragStartPosition_ + dragOffset_;
        if (owner_ != nullptr) {
            // An owned bar sets only its own axis of the container's scroll position and keeps the
            // other axis.
            SIZE pos = owner_->GetScrollPos();
            if (horizontal_)
                pos.cx = target;
            else
                pos.cy = target;
            owner_->SetScrollPos(pos, true);
        } else {
            SetScrollPos(target);
        }
        Invalidate();
        Notify();
        return;
    }
    // Holding an arrow button or the rail repeats once the press is old enough.
    if (ticks_ < 6)
        return;
    if ((button1_.state & kStatePushed) != 0) {
        ScrollUp();
        Notify();
        return;
    }
    if ((button2_.state & kStatePushed) != 0) {
        ScrollDown();
        Notify();
        return;
    }
    if (manager_ == nullptr || manager_->GetPaintWindow() == nullptr)
        return;
    // The rail repeat reads the live cursor, converted from screen to paint-window client
    // coordinates, and stops once the cursor leaves the bar.
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(manager_->GetPaintWindow(), &cursor);
    if (!PtInRect(&pos_, cursor))
        return;
    // When the cursor sits on the thumb, neither side matches and the tick ends without a
    // notification.
    bool before = horizontal_ ? cursor.x < thumb_.rect.left : cursor.y < thumb_.rect.top;
    bool after = horizontal_ ? cursor.x > thumb_.rect.right : cursor.y > thumb_.rect.bottom;
    if (before)
        ScrollPageUp();
    else if (after)
        ScrollPageDown();
    else
        return;
    Notify();
}

namespace {

// Storing any image attribute repaints the bar.
void StoreImage(CScrollBarUI& bar, CWideString& field, const wchar_t* value) {
    field = value;
    bar.Invalidate();
}

} // namespace

const CAttributeTable& CScrollBarUI::Attributes() {
    using C = CScrollBarUI;
    // A function-local static built on the first call and shared by every bar, with the base
    // control's table passed as its parent. The unary + turns each captureless lambda into a plain
    // function pointer.
    static const CAttributeTable table(
        &CControlUI::Attributes(),
        {
            {L"button1normalimage",
             +[](C& c, const wchar_t* v) { StoreImage(c, c.button1_.images.normal, v); }},
            {L"button1hotimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.button1_.images.hot, v); }},
            {L"button1pushedimage",
             +[](C& c, const wchar_t* v) { StoreImage(c, c.button1_.images.pushed, v); }},
            {L"button1disabledimage",
             +[](C& c, const wchar_t* v) { StoreImage(c, c.button1_.images.disabled, v); }},
            {L"button2normalimage",
             +[](C& c, const wchar_t* v) { StoreImage(c, c.button2_.images.normal, v); }},
            {L"button2hotimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.button2_.images.hot, v); }},
            {L"button2pushedimage",
             +[](C& c, const wchar_t* v) { StoreImage(c, c.button2_.images.pushed, v); }},
            {L"button2disabledimage",
             +[](C& c, const wchar_t* v) { StoreImage(c, c.button2_.images.disabled, v); }},
            {L"thumbnormalimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.thumb_.images.normal, v); }},
            {L"thumbhotimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.thumb_.images.hot, v); }},
            {L"thumbpushedimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.thumb_.images.pushed, v); }},
            {L"thumbdisabledimage",
             +[](C& c, const wchar_t* v) { StoreImage(c, c.thumb_.images.disabled, v); }},
            {L"railnormalimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.rail_.normal, v); }},
            {L"railhotimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.rail_.hot, v); }},
            {L"railpushedimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.rail_.pushed, v); }},
            {L"raildisabledimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.rail_.disabled, v); }},
            {L"bknormalimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.background_.normal, v); }},
            {L"bkhotimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.background_.hot, v); }},
            {L"bkpushedimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.background_.pushed, v); }},
            {L"bkdisabledimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.background_.disabled, v); }},
            {L"hor", +[](C& c, const wchar_t* v) { c.SetHorizontal(ParseAttributeBool(v)); }},
            {L"linesize", +[](C& c, const wchar_t* v) { c.lineSize_ = ParseAttributeInt(v); }},
            {L"range", +[](C& c, const wchar_t* v) { c.SetScrollRange(ParseAttributeInt(v)); }},
            {L"value", +[](C& c, const wchar_t* v) { c.SetScrollPos(ParseAttributeInt(v)); }},
            {L"showbutton1",
             +[](C& c, const wchar_t* v) {
                 // Showing or hiding a button changes the track, so the layout is rerun at once.
                 c.button1_.shown = ParseAttributeBool(v);
                 c.SetPos(c.pos_, true);
             }},
            {L"showbutton2",
             +[](C& c, const wchar_t* v) {
                 c.button2_.shown = ParseAttributeBool(v);
                 c.SetPos(c.pos_, true);
             }},
        });
    return table;
}

const CAttributeTable& CScrollBarUI::GetAttributeTable() const {
    return Attributes();
}

bool CScrollBarUI::PaintPart(HDC dc, const RECT& rect, UINT state, const TPartImages& images) {
    // Image destinations are written in unscaled units relative to the bar: at scale 150, a part
    // 24 pixels below the bar's top becomes 16. A missing manager or a non-positive scale counts
    // as 100.
    int scale = manager_ != nullptr ? manager_->GetDpiScaler()->GetScale() : 100;
    if (scale <= 0)
        scale = 100;
    RECT relative = {MulDiv(rect.left - pos_.left, 100, scale), MulDiv(rect.top - pos_.top, 100, scale),
                     MulDiv(rect.right - pos_.left, 100, scale), MulDiv(rect.bottom - pos_.top, 100, scale)};
    modifier_.FormatFixed(L"dest='%d,%d,%d,%d'", relative.left, relative.top, relative.right,
                          relative.bottom);
    const CWideString* stateImage = nullptr;
    // Priority is disabled, then pushed, then hot. If that image is empty or fails to draw, the
    // normal image is tried.
    if ((state & kStateDisabled) != 0)
        stateImage = &images.disabled;
    else if ((state & kStatePushed) != 0)
        stateImage = &images.pushed;
    else if ((state & kStateHot) != 0)
        stateImage = &images.hot;
    if (stateImage != nullptr && !stateImage->IsEmpty() &&
        DrawImage(dc, stateImage->GetData(), modifier_.GetData()))
        return true;
    // False means nothing was drawn, which PaintContent answers with a fallback frame.
    return !images.normal.IsEmpty() && DrawImage(dc, images.normal.GetData(), modifier_.GetData());
}

void CScrollBarUI::PaintBackground(HDC dc) {
    // The background picks its image from the thumb's state, not from a state of its own, and is
    // drawn without a dest modifier.
    const CWideString* stateImage = nullptr;
    if ((thumb_.state & kStateDisabled) != 0)
        stateImage = &background_.disabled;
    else if ((thumb_.state & kStatePushed) != 0)
        stateImage = &background_.pushed;
    else if ((thumb_.state & kStateHot) != 0)
        stateImage = &background_.hot;
    if (stateImage != nullptr && !stateImage->IsEmpty() && DrawImage(dc, stateImage->GetData()))
        return;
    if (!background_.normal.IsEmpty())
        DrawImage(dc, background_.normal.GetData());
}

bool CScrollBarUI::PaintContent(HDC dc, const RECT& /*paint*/, CControlUI* /*stopControl*/) {
    PaintBkColor(dc);
    PaintBkImage(dc);
    // The disabled bit of each painted part is recomputed from IsEnabled on every paint.
    auto refresh = [this](TPart& part) {
        if (IsEnabled())
            part.state &= ~kStateDisabled;
        else
            part.state |= kStateDisabled;
    };
    // The thumb is refreshed before PaintBackground because the background chooses its image from
    // the thumb's state.
    refresh(thumb_);
    PaintBackground(dc);
    for (TPart* button : {&button1_, &button2_}) {
        if (!button->shown)
            continue;
        refresh(*button);
        // A shown button with no drawable image gets a 2-pixel frame in kFallbackFrameColor.
        if (!PaintPart(dc, button->rect, button->state, button->images))
            CDrawEngine::DrawRectFrame(dc, button->rect, 2, kFallbackFrameColor);
    }
    // An all-zero thumb means the bar was too short for one, so neither the thumb nor the rail is
    // drawn.
    if (!IsAllZero(thumb_.rect)) {
        if (!PaintPart(dc, thumb_.rect, thumb_.state, thumb_.images))
            CDrawEngine::DrawRectFrame(dc, thumb_.rect, 2, kFallbackFrameColor);
        // The rail image is one thickness long and centred on the thumb along the bar's axis. A
        // vertical thumb from 100 to 142 with thickness 16 has middle 121 and gets a rail from 113
        // to 129.
        int thickness = horizontal_ ? fixedSize_.cy : fixedSize_.cx;
        RECT rail;
        if (!horizontal_) {
            int middle = (thumb_.rect.top + thumb_.rect.bottom) / 2;
            rail = RECT{thumb_.rect.left, middle - thickness / 2, thumb_.rect.right,
                        middle - thickness / 2 + thickness};
        } else {
            int middle = (thumb_.rect.left + thumb_.rect.right) / 2;
            rail = RECT{middle - thickness / 2, thumb_.rect.top, middle - thickness / 2 + thickness,
                        thumb_.rect.bottom};
        }
        // The rail result is ignored, so a missing rail image gets no fallback frame.
        PaintPart(dc, rail, thumb_.state, rail_);
    }
    PaintBorder(dc);
    return true;
}

} // namespace SkinUI
