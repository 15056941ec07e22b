/*
 * Shows a key combination (a virtual key plus HOTKEYF_ modifier flags) as the system's key names
 * joined by " + ", and edits it through a native window. When the label gains focus, or is clicked
 * while focused, OpenEditor opens a CHotKeyWnd, a superclassed system hot-key control, over the
 * text rect. That window paints the owner's text itself, writes each change back into virtualKey_
 * and modifiers_, sends "textchanged", and posts itself WM_CLOSE when it loses focus.
 * PaintStatusImage picks the label's image from the disabled, focused and hot bits of state_.
 */
#include "CHotKeyUI.h"

#include "AttributeValues.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "NativeFieldHost.h"

#include <commctrl.h>

#include <cwchar>

namespace SkinUI {

namespace {

constexpr DWORD kNativeStyle = WS_CHILD | ES_AUTOHSCROLL;
constexpr UINT kNativeTextStyle = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr wchar_t kNoKey[] = L"无";

// Drops the alpha byte and reorders ARGB into a COLORREF. Example: 0xFF336699 becomes
// RGB(0x33,0x66,0x99).
COLORREF ToColorRef(DWORD argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// Without the extended bit these keys are named after their keypad twins.
bool IsNavigationKey(UINT key) {
    return (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT || key == VK_DELETE;
}

} // namespace

// The native control.

void CHotKeyWnd::Init(CHotKeyUI* owner) {
    if (owner == nullptr)
        return;
    owner_ = owner;
    CPaintManagerUI* manager = owner->GetManager();
    RECT rc = owner->ScaledTextRect();
    LONG fontHeight = manager->GetFontInfo(owner->GetFont())->metrics.tmHeight;
    // Centres a window one font line tall inside the text rect. Example: a rect 30 high with a
    // 16-pixel font moves top down by 7 and sets bottom to top + 16.
    if (fontHeight < rc.bottom - rc.top) {
        rc.top += (rc.bottom - rc.top - fontHeight) / 2;
        rc.bottom = rc.top + fontHeight;
    }
    // Nothing is created when the hot-key class cannot be registered.
    if (!InitCommonControlClasses(ICC_HOTKEY_CLASS))
        return;
    if (Create(manager->GetPaintWindow(), nullptr, kNativeStyle, 0, rc) == nullptr)
        return;
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(manager->GetFont(owner->GetFont())), TRUE);
    // Key in the low byte and flags in the high byte, the layout that HKM_SETHOTKEY takes.
    WORD hotKey = MAKEWORD(owner->virtualKey_, owner->modifiers_);
    SendMessage(HKM_SETHOTKEY, hotKey);
    owner->SetText(CHotKeyUI::CombinationText(hotKey).GetData());
    EnableWindow(window_, owner->IsEnabled() ? TRUE : FALSE);
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    ::SetFocus(window_);
    // OnChange ignores every notification until this point, including any raised by the setup
    // above.
    initialised_ = true;
}

const wchar_t* CHotKeyWnd::GetWindowClassName() const {
    return L"HotKeyClass";
}

const wchar_t* CHotKeyWnd::GetSuperClassName() const {
    return HOTKEY_CLASSW;
}

void CHotKeyWnd::Paint() {
    PAINTSTRUCT paint = {};
    HDC dc = BeginPaint(window_, &paint);
    if (owner_ != nullptr) {
        RECT client = {0, 0, 0, 0};
        GetClientRect(window_, &client);
        // The background comes from nativeBkColor_ with its alpha dropped, and the text from the
        // owner's text colour.
        HBRUSH brush = CreateSolidBrush(ToColorRef(owner_->nativeBkColor_));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        CWideString text = owner_->GetText();
        HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
        SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ToColorRef(owner_->GetTextColor()));
        DrawTextW(dc, text.GetData(), -1, &client, kNativeTextStyle);
        SIZE extent = {0, 0};
        GetTextExtentPoint32W(dc, text.GetData(), text.GetLength(), &extent);
        // The caret sits after the text, or at the last column when the text is wider than the
        // window.
        SetCaretPos(extent.cx < client.right ? extent.cx : client.right - 1, 0);
        SelectObject(dc, oldFont);
    }
    EndPaint(window_, &paint);
}

void CHotKeyWnd::OnChange() {
    if (!initialised_ || owner_ == nullptr)
        return;
    WORD hotKey = LOWORD(SendMessage(HKM_GETHOTKEY));
    // A reported 0 leaves the stored combination in place. Its text is shown again, or, when no
    // key is stored, kNoKey is shown and the modifiers are cleared.
    if (hotKey != 0) {
        owner_->virtualKey_ = LOBYTE(hotKey);
        owner_->modifiers_ = HIBYTE(hotKey);
    }
    if (owner_->virtualKey_ != 0) {
        owner_->SetText(CHotKeyUI::CombinationText(
                            hotKey != 0 ? hotKey : MAKEWORD(owner_->virtualKey_, owner_->modifiers_))
                            .GetData());
    } else {
        owner_->SetText(kNoKey);
        owner_->modifiers_ = 0;
    }
    // The notification is sent on every change, even when the text ends up the same.
    owner_->GetManager()->SendNotify(owner_, L"textchanged");
}

LRESULT CHotKeyWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KILLFOCUS: {
        LRESULT result = CWindowWnd::HandleMessage(message, wParam, lParam);
        // Posted: the window must not be destroyed inside its own handler.
        PostMessage(WM_CLOSE);
        return result;
    }
    case WM_PAINT:
        Paint();
        return 0;
    case WM_KEYDOWN:
        // Enter is reported to the owner as "return" and is not passed on to the hot-key control.
        if (wParam == VK_RETURN) {
            if (owner_ != nullptr)
                owner_->GetManager()->SendNotify(owner_, L"return");
            return 0;
        }
        break;
    case WM_MOUSEWHEEL:
        // The posted WM_KILLFOCUS leads to a posted WM_CLOSE, so scrolling the wheel ends editing.
        PostMessage(WM_KILLFOCUS);
        break;
    // EN_CHANGE updates the owner's combination; EN_UPDATE repaints the whole window through
    // Paint.
    case kReflectedCommand:
        if (HIWORD(wParam) == EN_CHANGE)
            OnChange();
        else if (HIWORD(wParam) == EN_UPDATE)
            InvalidateRect(window_, nullptr, FALSE);
        return 0;
    // Returning 0 gives the window no non-client border, and nothing is drawn there.
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
        return 0;
    default:
        break;
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

// The label.

CHotKeyUI::CHotKeyUI() {
    // Sets the padding around the text and a white background.
    textPadding_ = RECT{4, 3, 4, 3};
    SetBkColor(0xFFFFFFFF);
}

CHotKeyUI::~CHotKeyUI() {
    // Destroys the editor window when one is open.
    DestroyNativeField(this, window_);
}

const wchar_t* CHotKeyUI::GetClass() const {
    return L"HotKeyUI";
}

void* CHotKeyUI::GetInterface(const wchar_t* name) {
    if (std::wcscmp(name, L"HotKey") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

HWND CHotKeyUI::GetNativeWindow() const {
    return window_ != nullptr ? window_->GetHWND() : nullptr;
}

void CHotKeyUI::SetHotKey(WORD virtualKey, WORD modifiers) {
    virtualKey_ = virtualKey;
    modifiers_ = modifiers;
    SetText(CombinationText(MAKEWORD(virtualKey, modifiers)).GetData());
}

CWideString CHotKeyUI::KeyName(UINT virtualKey, bool extended) {
    // The scan code comes from the current thread's keyboard layout and goes into bits 16 to 23.
    // Bit 24 asks for the extended key's name.
    UINT scan = MapVirtualKeyExW(virtualKey, MAPVK_VK_TO_VSC, GetKeyboardLayout(0));
    LONG lParam = static_cast<LONG>(scan << 16);
    if (extended || IsNavigationKey(virtualKey))
        lParam |= 1 << 24;
    wchar_t name[64] = {};
    // Names longer than 63 characters are cut to fit the buffer.
    GetKeyNameTextW(lParam, name, 64);
    return CWideString(name);
}

CWideString CHotKeyUI::CombinationText(WORD hotKey) {
    CWideString text;
    if (hotKey == 0)
        return text;
    BYTE key = LOBYTE(hotKey);
    BYTE modifiers = HIBYTE(hotKey);
    const struct {
        BYTE flag;
        UINT key;
    } order[] = {{HOTKEYF_CONTROL, VK_CONTROL}, {HOTKEYF_SHIFT, VK_SHIFT}, {HOTKEYF_ALT, VK_MENU}};
    for (const auto& modifier : order) {
        if ((modifiers & modifier.flag) != 0) {
            text += KeyName(modifier.key, false);
            text += L" + ";
        }
    }
    // HOTKEYF_EXT selects the extended name of the main key.
    text += KeyName(key, (modifiers & HOTKEYF_EXT) != 0);
    return text;
}

void CHotKeyUI::SetEnabled(bool enable) {
    CLabelUI::SetEnabled(enable);
    // Disabling clears the hot bit as well; the focused and disabled bits are recomputed at every
    // paint.
    if (!IsEnabled())
        state_ = 0;
}

void CHotKeyUI::OpenEditor() {
    OpenNativeField(this, window_);
}

void CHotKeyUI::HandleEvent(TUIEvent& event) {
    // With mouse input off, events in the mouse range are handed to the parent, or to the base
    // label when there is no parent.
    if (!IsMouseEnabled() && event.type >= kEventMouseMove && event.type <= kEventScrollWheel) {
        if (parent_ != nullptr)
            parent_->HandleEvent(event);
        else
            CLabelUI::HandleEvent(event);
    }
    switch (event.type) {
    case kEventSetCursor:
        if (IsEnabled()) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
            return;
        }
        break;
    case kEventWindowSize:
        if (window_ != nullptr && manager_ != nullptr)
            manager_->SetFocusNeeded(this);
        break;
    case kEventScrollWheel:
        // The wheel is swallowed while the editor is open.
        if (window_ != nullptr)
            return;
        break;
    case kEventSetFocus:
        if (IsEnabled()) {
            // An editor that is already open is not opened a second time.
            if (window_ != nullptr)
                return;
            OpenEditor();
            Invalidate();
        }
        break;
    case kEventKillFocus:
        if (IsEnabled())
            Invalidate();
        break;
    case kEventMouseMove:
    case kEventButtonUp:
    case kEventContextMenu:
        // These are swallowed so the base label does not react to them.
        return;
    case kEventMouseLeave:
        if (IsEnabled()) {
            state_ &= ~kStateHot;
            Invalidate();
        }
        break;
    case kEventMouseEnter:
        if (IsEnabled()) {
            state_ |= kStateHot;
            Invalidate();
        }
        break;
    case kEventButtonDown:
    case kEventRButtonDown:
    case kEventDblClick:
        if (!IsEnabled())
            break;
        // Any mouse capture held by the manager is released before the editor opens.
        if (manager_ != nullptr)
            manager_->ReleaseCapture();
        // A click on a label that is already focused, with its editor closed, reopens the editor.
        if (IsFocused() && window_ == nullptr)
            OpenEditor();
        return;
    default:
        break;
    }
    CLabelUI::HandleEvent(event);
}

namespace {

// Stores an image name and repaints the control.
void StoreImage(CHotKeyUI& control, CWideString& field, const wchar_t* value) {
    field = value;
    control.Invalidate();
}

} // namespace

const CAttributeTable& CHotKeyUI::Attributes() {
    using C = CHotKeyUI;
    static const CAttributeTable table(
        &CLabelUI::Attributes(),
        {
            {L"normalimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.normalImage_, v); }},
            {L"hotimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.hotImage_, v); }},
            {L"focusedimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.focusedImage_, v); }},
            {L"disabledimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.disabledImage_, v); }},
            {L"nativebkcolor",
             +[](C& c, const wchar_t* v) {
                 DWORD color = 0;
                 // An unparsable colour leaves the old one. No repaint is asked for; the editor
                 // reads the colour at its next WM_PAINT.
                 if (ParseAttributeColor(v, false, color))
                     c.nativeBkColor_ = color;
             }},
        });
    return table;
}

const CAttributeTable& CHotKeyUI::GetAttributeTable() const {
    return Attributes();
}

void CHotKeyUI::PaintStatusImage(HDC dc) {
    // The focused and disabled bits are synced from the control's state at every paint.
    if (IsFocused())
        state_ |= kStateFocused;
    else
        state_ &= ~kStateFocused;
    if (!IsEnabled())
        state_ |= kStateDisabled;
    else
        state_ &= ~kStateDisabled;
    const CWideString* chosen = nullptr;
    // Disabled wins over focused, and focused over hot. Example: a disabled control under the
    // mouse shows disabledImage_.
    if ((state_ & kStateDisabled) != 0)
        chosen = &disabledImage_;
    else if ((state_ & kStateFocused) != 0)
        chosen = &focusedImage_;
    else if ((state_ & kStateHot) != 0)
        chosen = &hotImage_;
    // normalImage_ is drawn when the chosen image is unset or DrawImage returns false.
    if (chosen != nullptr && !chosen->IsEmpty() && DrawImage(dc, chosen->GetData()))
        return;
    if (!normalImage_.IsEmpty())
        DrawImage(dc, normalImage_.GetData());
}

void CHotKeyUI::PaintText(HDC dc) {
    CWideString text = GetText();
    if (text.IsEmpty() || manager_ == nullptr)
        return;
    FillDefaultColors();
    RECT rc = ScaledTextRect();
    // The text is always drawn on a single line, whatever textStyle_ holds.
    CDrawEngine::DrawPlainText(dc, manager_, rc, text.GetData(),
                               IsEnabled() ? textColor_ : disabledTextColor_, font_,
                               textStyle_ | DT_SINGLELINE);
}

} // namespace SkinUI
