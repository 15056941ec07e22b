/*
 * Draws a label as a button in normal, hot, pushed, focused and disabled looks, and turns clicks
 * and Space or Return into a "click" notification. HandleEvent keeps the hot, pushed and captured
 * bits of state_ in step with the mouse. RefreshState takes the focused and disabled bits from the
 * control. The paint methods read these bits to choose an image, background, text colour, font and
 * border colour, each falling back to the plain value when unset. One state image can be cut into
 * equal strips for the separate state images, and a click may also select a page in a tab layout
 * found by name.
 */
#include "CButtonUI.h"

#include "AttributeValues.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CTabLayoutUI.h"
#include "TImageStyle.h"

#include <cwchar>

namespace SkinUI {

namespace {

bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

bool IsMouseEvent(int type) {
    // Relies on every mouse event type lying between kEventMouseMove and kEventScrollWheel in the
    // event enumeration.
    return type >= kEventMouseMove && type <= kEventScrollWheel;
}

} // namespace

CButtonUI::CButtonUI() {
    // Text is centred on one line unless an attribute changes the style.
    textStyle_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
}

const wchar_t* CButtonUI::GetClass() const {
    return L"ButtonUI";
}

void* CButtonUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"Button"))
        return this;
    return CLabelUI::GetInterface(name);
}

UINT CButtonUI::GetControlFlags() const {
    // The button is a tab stop only when keyboard input is allowed, and it sets the cursor only
    // while enabled.
    return (IsKeyboardEnabled() ? kFlagTabStop : 0) | (IsEnabled() ? kFlagSetCursor : 0);
}

bool CButtonUI::Activate() {
    if (!IsVisible() || !IsEnabled())
        return false;
    // Without a paint manager there is nobody to notify and nothing to search for the tab layout,
    // yet the activation still returns true.
    if (manager_ == nullptr)
        return true;
    SendNotify(L"click");
    if (!bindTabLayoutName_.IsEmpty() && bindTabIndex_ >= 0) {
        // The tab layout is looked up by name across the whole manager. A control that answers no
        // "TabLayout" interface yields null, so a wrong name or type selects nothing.
        CControlUI* target = manager_->FindControl(bindTabLayoutName_.GetData());
        // Only a tab layout has pages to select.
        auto* tabs =
            target != nullptr ? static_cast<CTabLayoutUI*>(target->GetInterface(L"TabLayout")) : nullptr;
        if (tabs != nullptr)
            tabs->SelectItem(bindTabIndex_);
    }
    return true;
}

void CButtonUI::SetEnabled(bool enable) {
    CControlUI::SetEnabled(enable);
    // Replaces every state bit: enabling also drops hot, pushed and captured, and disabling leaves
    // only the disabled bit.
    state_ = enable ? 0 : kStateDisabled;
}

tagTNotifyUI CButtonUI::MakeHookRecord(const TUIEvent& event) {
    // Only sender, time, mouse point and the two parameters are filled in; the hooks get every
    // other field at its default.
    tagTNotifyUI msg;
    msg.sender = this;
    msg.timestamp = event.timestamp;
    msg.mouse = event.mouse;
    msg.wParam = event.wParam;
    msg.lParam = event.lParam;
    return msg;
}

void CButtonUI::HandleEvent(TUIEvent& event) {
    // A button that ignores the mouse passes mouse events up to its parent, so the container
    // behind it reacts instead.
    if (!IsMouseEnabled() && IsMouseEvent(event.type)) {
        if (parent_ != nullptr)
            parent_->HandleEvent(event);
        else
            CLabelUI::HandleEvent(event);
        return;
    }
    bool inside = PtInRect(&pos_, event.mouse) != FALSE;
    switch (event.type) {
    case kEventSetFocus:
    case kEventKillFocus:
        Invalidate();
        break;
    case kEventKeyDown:
        // Space or Return activates the button, and the key stops here; other keys reach the
        // label.
        if (IsKeyboardEnabled() && (event.key == VK_SPACE || event.key == VK_RETURN)) {
            Activate();
            return;
        }
        break;
    case kEventButtonDown:
    case kEventDblClick:
        // Capture starts only inside the button and while enabled. Button-down and double-click
        // never reach the label, even when the press is outside.
        if (inside && IsEnabled()) {
            state_ |= kStateCaptured | kStatePushed;
            Invalidate();
            OnPressHook(MakeHookRecord(event));
        }
        return;
    case kEventMouseMove:
        // While captured, the pushed look follows the pointer, so moving off before release shows
        // the button raised and cancels the click.
        if ((state_ & kStateCaptured) != 0) {
            if (inside)
                state_ |= kStatePushed;
            else
                state_ &= ~kStatePushed;
            Invalidate();
        }
        return;
    case kEventButtonUp:
        if ((state_ & kStateCaptured) != 0) {
            state_ &= ~(kStateCaptured | kStatePushed);
            Invalidate();
            // The click fires only on a release inside the button; Activate sends "click" first,
            // then the click hook runs.
            if (inside) {
                Activate();
                OnClickHook(MakeHookRecord(event));
            }
        }
        return;
    case kEventContextMenu:
        // The "menu" notification passes on the event's parameters unchanged.
        if (IsContextMenuEnabled())
            SendNotify(L"menu", event.wParam, event.lParam);
        return;
    case kEventMouseEnter:
        if (IsEnabled()) {
            // Enter and leave change the hot bit only while enabled, then go on to the label.
            state_ |= kStateHot;
            Invalidate();
            OnMouseEnterHook(MakeHookRecord(event));
        }
        break;
    case kEventMouseLeave:
        if (IsEnabled()) {
            state_ &= ~kStateHot;
            Invalidate();
            OnMouseLeaveHook(MakeHookRecord(event));
        }
        break;
    default:
        break;
    }
    CLabelUI::HandleEvent(event);
}

void CButtonUI::OnPressHook(tagTNotifyUI) {}

void CButtonUI::OnClickHook(tagTNotifyUI) {}

void CButtonUI::OnMouseEnterHook(tagTNotifyUI) {}

void CButtonUI::OnMouseLeaveHook(tagTNotifyUI) {}

void CButtonUI::SetImage(CWideString& field, const wchar_t* image, CControlUI* owner) {
    // Each image setter stores the text as given and repaints; the image itself is loaded only
    // when painting.
    field = image;
    owner->Invalidate();
}

CWideString CButtonUI::GetNormalImage() const {
    return normalImage_;
}
void CButtonUI::SetNormalImage(const wchar_t* image) {
    SetImage(normalImage_, image, this);
}
CWideString CButtonUI::GetHotImage() const {
    return hotImage_;
}
void CButtonUI::SetHotImage(const wchar_t* image) {
    SetImage(hotImage_, image, this);
}
CWideString CButtonUI::GetPushedImage() const {
    return pushedImage_;
}
void CButtonUI::SetPushedImage(const wchar_t* image) {
    SetImage(pushedImage_, image, this);
}
CWideString CButtonUI::GetFocusedImage() const {
    return focusedImage_;
}
void CButtonUI::SetFocusedImage(const wchar_t* image) {
    SetImage(focusedImage_, image, this);
}
CWideString CButtonUI::GetDisabledImage() const {
    return disabledImage_;
}
void CButtonUI::SetDisabledImage(const wchar_t* image) {
    SetImage(disabledImage_, image, this);
}
CWideString CButtonUI::GetHotForeImage() const {
    return hotForeImage_;
}
void CButtonUI::SetHotForeImage(const wchar_t* image) {
    SetImage(hotForeImage_, image, this);
}
CWideString CButtonUI::GetStateImage() const {
    return stateImage_;
}

void CButtonUI::SetStateImage(const wchar_t* image) {
    // The strips are cut again from the new image at the next paint.
    normalImage_.Clear();
    // The hot, pushed and disabled images are not cleared here; the next cut overwrites only those
    // that the state count covers.
    SetImage(stateImage_, image, this);
}

namespace {

// State colours are written without blanks before the "#".
void SetStateColor(CButtonUI& button, DWORD& field, const wchar_t* value, bool invalidate) {
    DWORD parsed = 0;
    // A value that does not parse leaves the colour unchanged. Background colours repaint at once,
    // while border and text colours wait for the next paint.
    if (!ParseAttributeColor(value, false, parsed))
        return;
    field = parsed;
    if (invalidate)
        button.Invalidate();
}

void SetStateFont(CButtonUI& button, int& field, const wchar_t* value) {
    // The value is a font index; -1 keeps the state on the control's own font, as StateFont shows.
    field = ParseAttributeInt(value);
    button.Invalidate();
}

} // namespace

const CAttributeTable& CButtonUI::Attributes() {
    using C = CButtonUI;
    static const CAttributeTable table(
        &CLabelUI::Attributes(),
        {
            {L"normalimage", +[](C& c, const wchar_t* v) { c.SetNormalImage(v); }},
            {L"hotimage", +[](C& c, const wchar_t* v) { c.SetHotImage(v); }},
            {L"pushedimage", +[](C& c, const wchar_t* v) { c.SetPushedImage(v); }},
            {L"focusedimage", +[](C& c, const wchar_t* v) { c.SetFocusedImage(v); }},
            {L"disabledimage", +[](C& c, const wchar_t* v) { c.SetDisabledImage(v); }},
            {L"hotforeimage", +[](C& c, const wchar_t* v) { c.SetHotForeImage(v); }},
            {L"stateimage", +[](C& c, const wchar_t* v) { c.SetStateImage(v); }},
            {L"hotbordercolor",
             +[](C& c, const wchar_t* v) { SetStateColor(c, c.hotBorderColor_, v, false); }},
            {L"pushbordercolor",
             +[](C& c, const wchar_t* v) { SetStateColor(c, c.pushedBorderColor_, v, false); }},
            {L"disabledbordercolor",
             +[](C& c, const wchar_t* v) { SetStateColor(c, c.disabledBorderColor_, v, false); }},
            {L"hotbkcolor", +[](C& c, const wchar_t* v) { SetStateColor(c, c.hotBkColor_, v, true); }},
            {L"pushedbkcolor", +[](C& c, const wchar_t* v) { SetStateColor(c, c.pushedBkColor_, v, true); }},
            {L"disabledbkcolor",
             +[](C& c, const wchar_t* v) { SetStateColor(c, c.disabledBkColor_, v, true); }},
            {L"hottextcolor", +[](C& c, const wchar_t* v) { SetStateColor(c, c.hotTextColor_, v, false); }},
            {L"pushedtextcolor",
             +[](C& c, const wchar_t* v) { SetStateColor(c, c.pushedTextColor_, v, false); }},
            {L"focusedtextcolor",
             +[](C& c, const wchar_t* v) { SetStateColor(c, c.focusedTextColor_, v, false); }},
            {L"hotfont", +[](C& c, const wchar_t* v) { SetStateFont(c, c.hotFont_, v); }},
            {L"pushedfont", +[](C& c, const wchar_t* v) { SetStateFont(c, c.pushedFont_, v); }},
            // The focused font's name is spelled "focuedfont" in the skins.
            {L"focuedfont", +[](C& c, const wchar_t* v) { SetStateFont(c, c.focusedFont_, v); }},
            {L"statecount",
             +[](C& c, const wchar_t* v) {
                 // Number of equal-width strips across the state image; only the first four are
                 // used.
                 c.stateCount_ = ParseAttributeInt(v);
                 c.Invalidate();
             }},
            {L"bindtabindex",
             +[](C& c, const wchar_t* v) {
                 int index = ParseAttributeInt(v);
                 // A negative index is ignored, and the previous one is kept.
                 if (index >= 0)
                     c.bindTabIndex_ = index;
             }},
            {L"bindtablayoutname", +[](C& c, const wchar_t* v) { c.bindTabLayoutName_ = v; }},
        });
    return table;
}

const CAttributeTable& CButtonUI::GetAttributeTable() const {
    return Attributes();
}

void CButtonUI::RefreshState() {
    // The focused and disabled bits come from the control itself at each paint, not from events.
    if (IsFocused())
        state_ |= kStateFocused;
    else
        state_ &= ~kStateFocused;
    if (!IsEnabled())
        state_ |= kStateDisabled;
    else
        state_ &= ~kStateDisabled;
    if (manager_ != nullptr && manager_->GetPaintWindow() != nullptr &&
        !IsWindowEnabled(manager_->GetPaintWindow()))
        state_ &= kStateDisabled;
}

bool CButtonUI::CutStateImage(const CWideString& stateImage, int count, CWideString* strips[4]) {
    if (stateImage.IsEmpty() || count <= 0 || manager_ == nullptr)
        return false;
    TImageStyle style;
    style.Parse(stateImage.GetData(), nullptr, manager_);
    // Looked up exactly as the drawing will load it, so the cached entry
    // carries what the drawing needs (the GDI+ image among it).
    const wchar_t* type = style.resourceType.IsEmpty() ? nullptr : style.resourceType.GetData();
    TImageEntry* entry =
        manager_->GetImageEx(style.imageName.GetData(), type, style.mask, style.hsl, style.gdiplus);
    if (entry == nullptr || entry->width <= 0 || entry->height <= 0)
        return false;
    // Example: a 400 by 40 image with a count of 4 gives strips 100 wide, and strip 2 takes source
    // '200,0,300,40'. When the width does not divide evenly, the leftover pixels at the right are
    // never drawn.
    int w = entry->width / count;
    int h = entry->height;
    for (int i = 0; i < 4; ++i) {
        // A null slot skips its strip, so fewer than four states can be cut.
        if (strips[i] == nullptr)
            continue;
        // Each strip keeps the state image's name, resource type and destination and changes only
        // the source rectangle.
        strips[i]->Format(L"res='%s' restype='%s' dest='%d,%d,%d,%d' source='%d,%d,%d,%d'",
                          style.imageName.GetData(), style.resourceType.GetData(), style.dest.left,
                          style.dest.top, style.dest.right, style.dest.bottom, i * w, 0, (i + 1) * w, h);
    }
    return true;
}

void CButtonUI::PaintStatusImage(HDC dc) {
    // A cut runs only while the normal image is empty, and filling that image stops cutting on
    // later paints. A failed cut leaves it empty, so the cut is tried again at the next paint.
    if (normalImage_.IsEmpty() && !stateImage_.IsEmpty() && stateCount_ > 0) {
        // Strip 1 is hot and pushed alike until a third strip gives pushed its own.
        CWideString hotStrip;
        CWideString* strips[4] = {&normalImage_, stateCount_ >= 2 ? &hotStrip : nullptr,
                                  stateCount_ >= 3 ? &pushedImage_ : nullptr,
                                  stateCount_ >= 4 ? &disabledImage_ : nullptr};
        // Example: with a count of 2, strip 0 becomes the normal image, and strip 1 becomes both
        // the hot and the pushed image; the disabled image is left as it was.
        if (CutStateImage(stateImage_, stateCount_, strips) && stateCount_ >= 2) {
            hotImage_ = hotStrip;
            if (stateCount_ < 3)
                pushedImage_ = hotStrip;
        }
    }
    RefreshState();
    const CWideString* chosen = nullptr;
    // Disabled wins over pushed, pushed over hot, and hot over focused; an empty image or a failed
    // draw falls back to the normal image.
    if ((state_ & kStateDisabled) != 0)
        chosen = &disabledImage_;
    else if ((state_ & kStatePushed) != 0)
        chosen = &pushedImage_;
    else if ((state_ & kStateHot) != 0)
        chosen = &hotImage_;
    else if ((state_ & kStateFocused) != 0)
        chosen = &focusedImage_;
    if (chosen != nullptr && !chosen->IsEmpty() && DrawImage(dc, chosen->GetData()))
        return;
    if (!normalImage_.IsEmpty())
        DrawImage(dc, normalImage_.GetData());
}

void CButtonUI::PaintBkColor(HDC dc) {
    DWORD color = 0;
    // Same precedence, without focus. A colour of 0 means none is set for that state, and the
    // control's usual background is painted instead.
    if ((state_ & kStateDisabled) != 0)
        color = disabledBkColor_;
    else if ((state_ & kStatePushed) != 0)
        color = pushedBkColor_;
    else if ((state_ & kStateHot) != 0)
        color = hotBkColor_;
    if (color != 0) {
        CDrawEngine::FillColor(dc, paintRect_, AdjustColor(color));
        return;
    }
    CControlUI::PaintBkColor(dc);
}

void CButtonUI::PaintForeImage(HDC dc) {
    // The hot foreground image shows only while hot and not pushed. Otherwise, or when it fails to
    // draw, the usual foreground image is drawn.
    if ((state_ & kStateHot) != 0 && (state_ & kStatePushed) == 0 && !hotForeImage_.IsEmpty() &&
        DrawImage(dc, hotForeImage_.GetData()))
        return;
    if (!foreImage_.IsEmpty())
        DrawImage(dc, foreImage_.GetData());
}

DWORD CButtonUI::StateTextColor() const {
    // The enabled or disabled text colour is the base, and a non-zero pushed, hot or focused
    // colour replaces it, checked in that order.
    DWORD color = IsEnabled() ? textColor_ : disabledTextColor_;
    if ((state_ & kStatePushed) != 0 && pushedTextColor_ != 0)
        color = pushedTextColor_;
    else if ((state_ & kStateHot) != 0 && hotTextColor_ != 0)
        color = hotTextColor_;
    else if ((state_ & kStateFocused) != 0 && focusedTextColor_ != 0)
        color = focusedTextColor_;
    return color;
}

int CButtonUI::StateFont() const {
    // -1 marks a state font as unset, so the next state in line, and finally the control's own
    // font, is used.
    if ((state_ & kStatePushed) != 0 && pushedFont_ != -1)
        return pushedFont_;
    if ((state_ & kStateHot) != 0 && hotFont_ != -1)
        return hotFont_;
    if ((state_ & kStateFocused) != 0 && focusedFont_ != -1)
        return focusedFont_;
    return font_;
}

void CButtonUI::PaintText(HDC dc) {
    // State and default colours are brought up to date before the colour and font are chosen;
    // empty text draws nothing.
    RefreshState();
    FillDefaultColors();
    CWideString text = GetText();
    if (text.IsEmpty())
        return;
    DrawLabelText(dc, ScaledTextRect(), text.GetData(), StateTextColor(), StateFont());
}

void CButtonUI::PaintBorderIn(HDC dc, DWORD stateColor) {
    // Nothing is drawn unless the control has a border or focus border colour, even when a state
    // colour such as the hot one is set.
    if (borderColor_ == 0 && focusBorderColor_ == 0)
        return;
    int size = Scaled(borderSize_);
    RECT sides = RECT{Scaled(borderSides_.left), Scaled(borderSides_.top), Scaled(borderSides_.right),
                      Scaled(borderSides_.bottom)};
    DWORD color = AdjustColor(stateColor);
    // With no side widths, the frame is drawn whole, rounded by the border's corner size, and only
    // when the border size is positive.
    if (sides.left < 1 && sides.top < 1 && sides.right < 1 && sides.bottom < 1) {
        if (size > 0)
            CDrawEngine::DrawRoundRectFrame(dc, pos_, size, Scaled(borderRound_.cx), Scaled(borderRound_.cy),
                                            color);
        return;
    }
    if (sides.left > 0)
        CDrawEngine::DrawLine(dc, RECT{pos_.left, pos_.top, pos_.left, pos_.bottom}, sides.left, color,
                              borderStyle_);
    if (sides.top > 0)
        CDrawEngine::DrawLine(dc, RECT{pos_.left, pos_.top, pos_.right, pos_.top}, sides.top, color,
                              borderStyle_);
    // A RECT's right and bottom lie one past its last pixel, so the right and bottom lines are
    // drawn one pixel inside.
    if (sides.right > 0)
        CDrawEngine::DrawLine(dc, RECT{pos_.right - 1, pos_.top, pos_.right - 1, pos_.bottom}, sides.right,
                              color, borderStyle_);
    if (sides.bottom > 0)
        CDrawEngine::DrawLine(dc, RECT{pos_.left, pos_.bottom - 1, pos_.right, pos_.bottom - 1}, sides.bottom,
                              color, borderStyle_);
}

void CButtonUI::PaintBorder(HDC dc) {
    // The pushed, hot, disabled or focused colour, first set one in that order, replaces the
    // border colour; 0 counts as unset.
    DWORD color = borderColor_;
    if ((state_ & kStatePushed) != 0 && pushedBorderColor_ != 0)
        color = pushedBorderColor_;
    else if ((state_ & kStateHot) != 0 && hotBorderColor_ != 0)
        color = hotBorderColor_;
    else if ((state_ & kStateDisabled) != 0 && disabledBorderColor_ != 0)
        color = disabledBorderColor_;
    else if (IsFocused() && focusBorderColor_ != 0)
        color = focusBorderColor_;
    PaintBorderIn(dc, color);
}

} // namespace SkinUI
