/*
 * Implements a single-line edit that paints its own text and, while focused, puts a native edit
 * control over its text area to do the typing. StartEditing makes a CEditWnd on focus or click,
 * and Init copies the text, limit, password and read-only settings into it. Each reflected
 * EN_CHANGE copies the native text back into the owner and sends "textchanged". Losing the
 * keyboard focus posts WM_CLOSE, and OnFinalMessage clears the owner's window_ and deletes the
 * wrapper. The owner forwards position changes to a live native control, and its destructor
 * detaches and destroys it.
 */
#include "CEditUI.h"

#include "AttributeValues.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"

#include <cwchar>

namespace SkinUI {

namespace {

// Case-insensitive, so "edit" and "EDIT" match as well.
bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

// Turns 0xAARRGGBB into a COLORREF, which keeps red in its lowest byte, and drops the alpha.
// Example: 0xFFBAC0C5 gives 0x00C5C0BA.
COLORREF ToColorRef(DWORD argb) {
    return RGB(GetBValue(argb), GetGValue(argb), GetRValue(argb));
}

// The end of a selection of the whole text: an empty text selects up to 1.
WPARAM WholeTextEnd(HWND window) {
    int length = GetWindowTextLengthW(window);
    return static_cast<WPARAM>(length > 0 ? length : 1);
}

} // namespace

// The native control.

void CEditWnd::Init(CEditUI* owner) {
    owner_ = owner;
    manager_ = owner->GetManager();
    RECT rc = CalPos();
    DWORD style = WS_CHILD | ES_AUTOHSCROLL;
    if (manager_->IsLayered()) {
        // A child cannot show over a layered window: a pop-up at the same
        // place on the screen stands in for it.
        RECT window = {0, 0, 0, 0};
        GetWindowRect(manager_->GetPaintWindow(), &window);
        // CalPos gives paint-window client coordinates, so the window's screen origin is added to
        // every edge. Top and bottom also move up one pixel.
        rc.left += window.left;
        rc.right += window.left;
        rc.top += window.top - 1;
        rc.bottom += window.top - 1;
        style = WS_POPUP | WS_VISIBLE | ES_AUTOHSCROLL;
    }
    // The owner's horizontal DT_ alignment maps onto the matching edit style. Centre wins when
    // both bits are set.
    UINT textStyle = owner->GetTextStyle();
    if ((textStyle & DT_CENTER) != 0)
        style |= ES_CENTER;
    else if ((textStyle & DT_RIGHT) != 0)
        style |= ES_RIGHT;
    if (owner->passwordMode_)
        style |= ES_PASSWORD;
    // On failure the wrapper returns with no HWND and initialised_ still false. StartEditing sees
    // the null handle and deletes it.
    if (Create(manager_->GetPaintWindow(), nullptr, style, 0, rc) == nullptr)
        return;
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(manager_->GetFont(owner->GetFont())), TRUE);
    SendMessage(EM_LIMITTEXT, owner->maxChar_);
    if (owner->passwordMode_)
        SendMessage(EM_SETPASSWORDCHAR, owner->passwordChar_);
    // Any EN_CHANGE this raises is ignored by OnEditChanged because initialised_ is still false,
    // so the text already held is not sent back as "textchanged".
    SetWindowTextW(window_, owner->GetText().GetData());
    // Clears the modify flag so the copied-in text does not count as an edit.
    SendMessage(EM_SETMODIFY, FALSE);
    SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
    EnableWindow(window_, owner->IsEnabled() ? TRUE : FALSE);
    SendMessage(EM_SETREADONLY, owner->readOnly_ ? TRUE : FALSE);
    // Extra styles such as ES_NUMBER from "numberonly" are ORed in after creation. Nothing here
    // removes bits.
    SetWindowLongPtrW(window_, GWL_STYLE, GetWindowLongPtrW(window_, GWL_STYLE) | owner->windowStyles_);
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    ::SetFocus(window_);
    int length = GetWindowTextLengthW(window_);
    // With autoSelAll_ the whole text is selected; otherwise the caret goes after the last
    // character of the text just copied in.
    if (owner->autoSelAll_)
        SendMessage(EM_SETSEL, 0, static_cast<LPARAM>(WholeTextEnd(window_)));
    else
        SendMessage(EM_SETSEL, length, length);
    // Set last: from here on every EN_CHANGE is copied back to the owner.
    initialised_ = true;
}

// Takes the owner's position minus the DPI-scaled text padding, centres it vertically to the font
// height and clips it to every ancestor. Example at scale 1: pos {10,20,110,50} with padding
// {4,3,4,3} gives {14,23,106,47}. With tmHeight 16, the 24-pixel height shrinks to 16, with top
// 23+(24-16)/2=27 and bottom 43.
RECT CEditWnd::CalPos() const {
    RECT rc = owner_->GetPos();
    RECT padding = owner_->GetTextPadding();
    if (manager_ != nullptr) {
        CDpiScaler* scaler = manager_->GetDpiScaler();
        padding = RECT{scaler->Scale(padding.left), scaler->Scale(padding.top), scaler->Scale(padding.right),
                       scaler->Scale(padding.bottom)};
    }
    rc.left += padding.left;
    rc.top += padding.top;
    rc.right -= padding.right;
    rc.bottom -= padding.bottom;
    if (manager_ != nullptr) {
        LONG fontHeight = manager_->GetFontInfo(owner_->GetFont())->metrics.tmHeight;
        // A font as tall as the area, or taller, leaves the padded rectangle unchanged.
        if (fontHeight < rc.bottom - rc.top) {
            rc.top += (rc.bottom - rc.top - fontHeight) / 2;
            rc.bottom = rc.top + fontHeight;
        }
    }
    // A hidden ancestor, or one whose client area misses the rectangle, gives an empty rectangle,
    // so the native control takes no space.
    for (CControlUI* ancestor = owner_->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
        RECT client = ancestor->GetClientPos();
        if (!ancestor->IsVisible() || !IntersectRect(&rc, &rc, &client))
            return RECT{0, 0, 0, 0};
    }
    return rc;
}

const wchar_t* CEditWnd::GetWindowClassName() const {
    return L"EditWnd";
}

const wchar_t* CEditWnd::GetSuperClassName() const {
    return WC_EDITW;
}

// Answers the reflected WM_CTLCOLOR messages. Text is drawn transparently in the owner's text
// colour, over a brush chosen by the alpha of nativeBkColor_.
HBRUSH CEditWnd::BackgroundBrush(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ToColorRef(owner_->GetTextColor()));
    DWORD background = owner_->nativeBkColor_;
    // An alpha below 0xFF, e.g. 0x80FFFFFF, takes this branch; 0xFFFFFFFF takes the opaque one.
    if ((background >> 24) < 0xFF) {
        // See-through: the controls under the native control are copied
        // into its brush at every repaint.
        if (bkBrush_ != nullptr)
            DeleteObject(bkBrush_);
        bkBrush_ = nullptr;
        RECT rc = manager_->GetChildWindowRect(window_);
        // If rendering fails, the brush stays null and null is returned to the edit control.
        HBITMAP bitmap = CDrawEngine::RenderToBitmap(manager_, rc, nullptr, background);
        if (bitmap != nullptr) {
            bkBrush_ = CreatePatternBrush(bitmap);
            DeleteObject(bitmap);
        }
    } else if (bkBrush_ == nullptr) {
        // The opaque brush is made once and reused for every later repaint until the wrapper is
        // destroyed.
        bkBrush_ = CreateSolidBrush(ToColorRef(background));
    }
    return bkBrush_;
}

LRESULT CEditWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Default handling runs first. WM_CLOSE is then posted rather than the window being destroyed
    // inside the focus change. The close destroys the window, and OnFinalMessage deletes this
    // wrapper.
    case WM_KILLFOCUS: {
        LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
        PostMessage(WM_CLOSE);
        return result;
    }
    case WM_KEYDOWN:
        // Enter is consumed and reported as "return" instead of reaching the edit control.
        if (owner_ != nullptr && wParam == VK_RETURN) {
            manager_->SendNotify(owner_, L"return");
            return 0;
        }
        // Tab is always consumed. In a layered window, where the native control is a separate
        // pop-up, the manager is asked to move to the next tab control.
        if (wParam == VK_TAB) {
            if (owner_ != nullptr && manager_->IsLayered())
                manager_->SetNextTabControl(true);
            return 0;
        }
        break;
    // EN_CHANGE copies the text to the owner. EN_UPDATE invalidates the native control without
    // erasing it. Other notifications are swallowed.
    case kReflectedCommand:
        if (HIWORD(wParam) == EN_CHANGE)
            return OnEditChanged();
        if (HIWORD(wParam) == EN_UPDATE)
            InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case kReflectedColorEdit:
    case kReflectedColorStatic:
        // After Detach there is no owner, so the message falls to default handling.
        if (owner_ == nullptr)
            break;
        return reinterpret_cast<LRESULT>(BackgroundBrush(reinterpret_cast<HDC>(wParam)));
    default:
        break;
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

LRESULT CEditWnd::OnEditChanged() {
    // Ignored until Init has finished and after Detach.
    if (!initialised_ || owner_ == nullptr)
        return 0;
    int length = GetWindowTextLengthW(window_);
    CWideString text;
    if (length > 0) {
        // The buffer holds length characters plus the terminator. Empty text leaves text empty
        // with no allocation.
        auto* buffer = new wchar_t[static_cast<size_t>(length) + 1];
        GetWindowTextW(window_, buffer, length + 1);
        text = buffer;
        delete[] buffer;
    }
    owner_->text_ = text;
    manager_->SendNotify(owner_, L"textchanged");
    if (owner_ != nullptr && manager_->IsLayered())
        owner_->Invalidate();
    return 0;
}

// Clearing owner_ makes OnFinalMessage and the colour handlers leave the control alone once it is
// deleted.
void CEditWnd::Detach() {
    if (owner_ != nullptr && manager_ != nullptr && manager_->IsLayered())
        manager_->RemoveNativeWindow(window_);
    owner_ = nullptr;
}

// For an attached wrapper, repaints the owner, drops the window from the layered manager's
// native-window list and clears owner_->window_ so the owner stops forwarding to it. It then
// deletes this in every case. StartEditing also calls it with a null handle when creation failed.
void CEditWnd::OnFinalMessage(HWND window) {
    if (owner_ != nullptr) {
        owner_->Invalidate();
        if (manager_->IsLayered())
            manager_->RemoveNativeWindow(window);
        owner_->window_ = nullptr;
    }
    delete this;
}

// Frees the cached brush, solid or pattern, with the wrapper.
CEditWnd::~CEditWnd() {
    if (bkBrush_ != nullptr)
        DeleteObject(bkBrush_);
}

// The control.

CEditUI::CEditUI() {
    // Default padding is 4 left and right and 3 top and bottom, before DPI scaling; the background
    // is opaque white.
    textPadding_ = RECT{4, 3, 4, 3};
    SetBkColor(0xFFFFFFFF);
}

CEditUI::~CEditUI() {
    // Destroying the native control hands the focus back to the paint window,
    // whose focus handling would start editing this control again and leave a
    // new native control holding a deleted owner. The manager forgets this
    // control first, and nothing starts editing once it is going away.
    dying_ = true;
    if (manager_ != nullptr)
        manager_->ForgetControl(this);
    // The native control must not outlive its owner: it would write into a
    // deleted control on its next change.
    if (window_ != nullptr) {
        // window_ is cleared before the window is destroyed, and Detach runs first, so
        // OnFinalMessage finds no owner to touch.
        CEditWnd* window = window_;
        window_ = nullptr;
        window->Detach();
        DestroyWindow(window->GetHWND());
    }
}

HWND CEditUI::GetNativeWindow() const {
    return window_ != nullptr ? window_->GetHWND() : nullptr;
}

const wchar_t* CEditUI::GetClass() const {
    return L"EditUI";
}

void* CEditUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"Edit"))
        return this;
    return CLabelUI::GetInterface(name);
}

// While editing, the new text is also written to the native control. Its EN_CHANGE then copies the
// text back and sends "textchanged".
void CEditUI::SetText(const wchar_t* text) {
    text_ = text;
    if (window_ != nullptr)
        SetWindowTextW(window_->GetHWND(), text_.GetData());
    Invalidate();
}

// Resizes the native control to the new CalPos rectangle without changing z-order or activation.
void CEditUI::SetPos(RECT rc, bool invalidate) {
    CControlUI::SetPos(rc, invalidate);
    if (window_ != nullptr) {
        RECT native = window_->CalPos();
        SetWindowPos(window_->GetHWND(), nullptr, native.left, native.top, native.right - native.left,
                     native.bottom - native.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Only the origin moves; the native control keeps its size.
void CEditUI::Move(SIZE offset, bool invalidate) {
    CControlUI::Move(offset, invalidate);
    if (window_ != nullptr) {
        RECT native = window_->CalPos();
        SetWindowPos(window_->GetHWND(), nullptr, native.left, native.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CEditUI::SetVisible(bool show) {
    CControlUI::SetVisible(show);
    if (!IsVisible() && window_ != nullptr && manager_ != nullptr)
        manager_->SetFocus(nullptr);
}

void CEditUI::SetInheritedVisible(bool show) {
    // The flag changes first, so the test below sees the new visibility and
    // Tab cannot land on an edit whose page is hidden.
    CControlUI::SetInheritedVisible(show);
    if (!IsVisible() && window_ != nullptr && manager_ != nullptr)
        manager_->SetFocus(nullptr);
}

void CEditUI::SetEnabled(bool enable) {
    CControlUI::SetEnabled(enable);
    // Disabling clears every state bit, hot included. PaintStatusImage sets the disabled bit again
    // at the next paint.
    if (!IsEnabled())
        state_ = 0;
}

void CEditUI::StartEditing() {
    if (manager_ == nullptr || dying_)
        return;
    window_ = new CEditWnd();
    window_->Init(this);
    // A window that could not be made leaves the object to be deleted here.
    if (window_ != nullptr && window_->GetHWND() == nullptr) {
        window_->OnFinalMessage(nullptr);
        window_ = nullptr;
    }
}

void CEditUI::HandleEvent(TUIEvent& event) {
    // When mouse input is off, every event from kEventMouseMove through kEventScrollWheel in the
    // event order goes to the parent, or to the label when there is no parent.
    if (!IsMouseEnabled() && event.type >= kEventMouseMove && event.type <= kEventScrollWheel) {
        if (parent_ != nullptr)
            parent_->HandleEvent(event);
        else
            CLabelUI::HandleEvent(event);
        return;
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
        // Wheel input is swallowed while the native control exists.
        if (window_ != nullptr)
            return;
        break;
    case kEventSetFocus:
        if (IsEnabled()) {
            // A second focus event while editing does nothing, so only one native control is made.
            if (window_ != nullptr)
                return;
            StartEditing();
            Invalidate();
        }
        break;
    case kEventKillFocus:
        if (IsEnabled())
            Invalidate();
        break;
    // These are swallowed and never reach the label.
    case kEventMouseMove:
    case kEventButtonUp:
    case kEventContextMenu:
        return;
    case kEventMouseEnter:
        // Hot is set only when the control is enabled and the mouse is inside pos_, and only once
        // until the mouse leaves.
        if (PtInRect(&pos_, event.mouse) && IsEnabled() && (state_ & kStateHot) == 0) {
            state_ |= kStateHot;
            Invalidate();
        }
        break;
    case kEventButtonDown:
    case kEventRButtonDown:
    case kEventDblClick: {
        if (!IsEnabled())
            return;
        if (manager_ != nullptr)
            manager_->ReleaseCapture();
        bool inside = PtInRect(&pos_, event.mouse) != FALSE;
        // A click on the focused control with no native control starts editing and, if the click
        // is inside, selects the whole text.
        if (IsFocused() && window_ == nullptr) {
            StartEditing();
            if (window_ != nullptr && inside)
                window_->SendMessage(EM_SETSEL, 0, static_cast<LPARAM>(WholeTextEnd(window_->GetHWND())));
        } else if (window_ != nullptr && !autoSelAll_) {
            window_->SendMessage(EM_SETSEL, 0, 0);
            // The caret lands under the mouse.
            POINT point = {event.mouse.x - pos_.left - Scaled(textPadding_.left),
                           event.mouse.y - pos_.top - Scaled(textPadding_.top)};
            window_->SendMessage(WM_LBUTTONDOWN, event.wParam, MAKELPARAM(point.x, point.y));
        }
        return;
    }
    case kEventMouseLeave:
        if (IsEnabled()) {
            state_ &= ~kStateHot;
            Invalidate();
        }
        // Leaving clears hot and does not reach the label.
        return;
    default:
        break;
    }
    CLabelUI::HandleEvent(event);
}

void CEditUI::SetReadOnly(bool readOnly) {
    // The same value sends no message and causes no repaint.
    if (readOnly_ == readOnly)
        return;
    readOnly_ = readOnly;
    if (window_ != nullptr)
        window_->SendMessage(EM_SETREADONLY, readOnly ? TRUE : FALSE);
    Invalidate();
}

namespace {

void StoreImage(CEditUI& edit, CWideString& field, const wchar_t* value) {
    field = value;
    edit.Invalidate();
}

// A value without digits changes nothing.
void StoreColor(DWORD& field, const wchar_t* value) {
    DWORD parsed = 0;
    if (ParseAttributeColor(value, true, parsed))
        field = parsed;
}

} // namespace

const CAttributeTable& CEditUI::Attributes() {
    using C = CEditUI;
    // Built once on first use, and chained to the label's table for every attribute not listed
    // here.
    static const CAttributeTable table(
        &CLabelUI::Attributes(),
        {
            {L"normalimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.normalImage_, v); }},
            {L"hotimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.hotImage_, v); }},
            {L"focusedimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.focusedImage_, v); }},
            {L"disabledimage", +[](C& c, const wchar_t* v) { StoreImage(c, c.disabledImage_, v); }},
            {L"tipvaluecolor", +[](C& c, const wchar_t* v) { StoreColor(c.tipValueColor_, v); }},
            {L"nativetextcolor", +[](C& c, const wchar_t* v) { StoreColor(c.nativeTextColor_, v); }},
            {L"nativebkcolor", +[](C& c, const wchar_t* v) { StoreColor(c.nativeBkColor_, v); }},
            {L"readonly", +[](C& c, const wchar_t* v) { c.SetReadOnly(ParseAttributeBool(v)); }},
            {L"numberonly",
             +[](C& c, const wchar_t* v) {
                 // Stored only in windowStyles_, which Init ORs into the next native control's
                 // style. A live native control keeps its style.
                 if (ParseAttributeBool(v))
                     c.windowStyles_ |= ES_NUMBER;
                 else
                     c.windowStyles_ &= ~static_cast<DWORD>(ES_NUMBER);
             }},
            {L"autoselall", +[](C& c, const wchar_t* v) { c.autoSelAll_ = wcscmp(v, L"true") == 0; }},
            {L"password",
             +[](C& c, const wchar_t* v) {
                 // The same value returns early. Otherwise ES_PASSWORD is toggled on a live native
                 // control as well as in the painted text.
                 bool password = ParseAttributeBool(v);
                 if (password == c.passwordMode_)
                     return;
                 c.passwordMode_ = password;
                 c.Invalidate();
                 HWND native = c.GetNativeWindow();
                 if (native != nullptr) {
                     LONG_PTR style = GetWindowLongPtrW(native, GWL_STYLE);
                     style = password ? (style | ES_PASSWORD) : (style & ~static_cast<LONG_PTR>(ES_PASSWORD));
                     SetWindowLongPtrW(native, GWL_STYLE, style);
                 }
             }},
            {L"passwordchar",
             +[](C& c, const wchar_t* v) {
                 // Only the first character is used. An empty value, or the current character,
                 // changes nothing.
                 if (v[0] == L'\0' || v[0] == c.passwordChar_)
                     return;
                 c.passwordChar_ = v[0];
                 HWND native = c.GetNativeWindow();
                 if (native != nullptr)
                     SendMessageW(native, EM_SETPASSWORDCHAR, c.passwordChar_, 0);
                 c.Invalidate();
             }},
            {L"maxchar",
             +[](C& c, const wchar_t* v) {
                 // A negative number wraps to a very large UINT through the cast. EM_LIMITTEXT
                 // with 0 gives a single-line edit its default maximum.
                 c.maxChar_ = static_cast<UINT>(ParseAttributeInt(v));
                 HWND native = c.GetNativeWindow();
                 if (native != nullptr)
                     SendMessageW(native, EM_LIMITTEXT, c.maxChar_, 0);
             }},
            {L"tipvalue", +[](C& c, const wchar_t* v) { c.tipValue_ = v; }},
        });
    return table;
}

const CAttributeTable& CEditUI::GetAttributeTable() const {
    // Every instance shares the one static table.
    return Attributes();
}

SIZE CEditUI::MeasureSize(SIZE available) {
    // With no fixed height, the height is the font's tmHeight plus 6 and the width is the fixed
    // width, which may be 0. Example: tmHeight 16 gives 22.
    if (fixedSize_.cy == 0 && manager_ != nullptr)
        return SIZE{fixedSize_.cx, manager_->GetFontInfo(font_)->metrics.tmHeight + 6};
    return CControlUI::MeasureSize(available);
}

void CEditUI::PaintStatusImage(HDC dc) {
    // The focused and disabled bits are recomputed at each paint; hot comes only from the mouse
    // events.
    if (IsFocused())
        state_ |= kStateFocused;
    else
        state_ &= ~kStateFocused;
    if (!IsEnabled())
        state_ |= kStateDisabled;
    else
        state_ &= ~kStateDisabled;
    const CWideString* candidate = nullptr;
    // The order is disabled, then focused, then hot. An empty image, or a DrawImage that fails,
    // falls back to the normal image.
    if ((state_ & kStateDisabled) != 0)
        candidate = &disabledImage_;
    else if ((state_ & kStateFocused) != 0)
        candidate = &focusedImage_;
    else if ((state_ & kStateHot) != 0)
        candidate = &hotImage_;
    if (candidate != nullptr && !candidate->IsEmpty() && DrawImage(dc, candidate->GetData()))
        return;
    if (!normalImage_.IsEmpty())
        DrawImage(dc, normalImage_.GetData());
}

void CEditUI::PaintText(HDC dc) {
    FillDefaultColors();
    CWideString text = GetText();
    // With resourceText_, tipValue_ is a key looked up in the resource registry.
    CWideString tip =
        resourceText_ ? CResourceRegistry::GetInstance().GetText(tipValue_.GetData()) : tipValue_;
    CWideString shown;
    DWORD color = IsEnabled() ? textColor_ : disabledTextColor_;
    // The tip shows when the text is empty or equals the tip. It takes tipValueColor_ only when
    // enabled, else disabledTextColor_.
    if (text.IsEmpty() || text == tip.GetData()) {
        shown = tip;
        if (IsEnabled())
            color = tipValueColor_;
    } else if (passwordMode_) {
        // One mask character is added per CharNextW step, so "abc" with '*' paints "***".
        for (const wchar_t* p = text.GetData(); *p != L'\0'; p = CharNextW(p))
            shown += passwordChar_;
    } else {
        shown = text;
    }
    RECT rc = pos_;
    rc.left += textPadding_.left;
    rc.top += textPadding_.top;
    rc.right -= textPadding_.right;
    rc.bottom -= textPadding_.bottom;
    // DT_SINGLELINE is forced whatever textStyle_ holds.
    CDrawEngine::DrawPlainText(dc, manager_, rc, shown.GetData(), color, font_, textStyle_ | DT_SINGLELINE);
}

} // namespace SkinUI
