/*
 * Hosts a windowless rich text engine inside a skinned control through a CTxtWinHost that OnInit
 * creates once. Until then, and if creation fails, setters only store their values in fields
 * (style_, text_, rich_ and the rest), and OnInit hands them to the engine at creation. Raw window
 * messages reach the engine through the paint manager's message filter, MessageHandler, which
 * hit-tests and focus-checks them before passing them to SendToTextServices. HandleEvent covers
 * focus, cursor and timer events, and the engine reports back through OnTextServicesNotify.
 * Painting draws the control's images, then the engine's text, and for layered windows a caret
 * drawn by hand that CaretTimer makes blink.
 */
#include "CRichEditUI.h"

#include "AttributeValues.h"
#include "CClipGuard.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CScrollBarUI.h"
#include "CTxtWinHost.h"

#include <imm.h>
#include <windowsx.h>

#include <cwchar>
#include <vector>

namespace SkinUI {

namespace {

// The engine's notifications the window sees as WM_NOTIFY.
constexpr DWORD kForwardedNotifications[] = {
    EN_MSGFILTER,     EN_SELCHANGE,   EN_DROPFILES,       EN_PROTECTED, EN_STOPNOUNDO,
    EN_SAVECLIPBOARD, EN_OLEOPFAILED, EN_OBJECTPOSITIONS, EN_LINK,      EN_DRAGDROPDONE,
};

// Makes the engine report content changes, dropped files and links; EN_CHANGE becomes the
// "textchanged" notification.
constexpr DWORD kEventMask = ENM_CHANGE | ENM_DROPFILES | ENM_LINK;

// Shared by every rich edit control: while set, the context menu is handed to it instead of being
// shown.
void (*g_menuHook)(HMENU) = nullptr;

// Only the exact lowercase "true" counts; "TRUE" or "1" read as false.
bool IsTrue(const wchar_t* value) {
    return std::wcscmp(value, L"true") == 0;
}

bool Contains(const wchar_t* value, const wchar_t* part) {
    return std::wcsstr(value, part) != nullptr;
}

void SetBits(DWORD& word, DWORD bits, bool on) {
    if (on)
        word |= bits;
    else
        word &= ~bits;
}

// One leading "#" skipped, the rest hexadecimal.
DWORD ParseHexColor(const wchar_t* value, bool skipBlanks) {
    // Without skipBlanks a leading blank gives 0, because wcstoul skips the blank and then stops
    // at the "#". A value without hex digits also gives 0.
    if (skipBlanks) {
        while (*value == L' ' || *value == L'\t')
            ++value;
    }
    if (*value == L'#')
        ++value;
    return static_cast<DWORD>(std::wcstoul(value, nullptr, 16));
}

bool IsMouseMessage(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

bool IsKeyMessage(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

} // namespace

CRichEditUI::CRichEditUI() = default;

CRichEditUI::~CRichEditUI() {
    // Releases the engine and detaches from the manager's filter and caret timer so the manager
    // cannot call into a destroyed control.
    if (host_ != nullptr) {
        host_->Release();
        host_ = nullptr;
    }
    if (manager_ != nullptr) {
        manager_->RemoveMessageFilter(this);
        manager_->KillTimer(this, kCaretTimerId);
    }
}

void CRichEditUI::SetMenuHookForTests(void (*hook)(HMENU menu)) {
    g_menuHook = hook;
}

const wchar_t* CRichEditUI::GetClass() const {
    return L"RichEdit";
}

void* CRichEditUI::GetInterface(const wchar_t* name) {
    if (std::wcscmp(name, L"RichEdit") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

UINT CRichEditUI::GetControlFlags() const {
    return IsEnabled() ? kFlagTabStop | kFlagSetCursor : 0;
}

CWideString CRichEditUI::GetText() const {
    // Without an engine the text is empty, even if SetText stored text_ before OnInit ran.
    if (host_ == nullptr)
        return CWideString();
    ITextServicesUI* services = host_->GetTextServices();
    // Codepage 1200 makes the engine measure in UTF-16 units, matching the wchar_t buffer; the
    // extra slot holds the terminator.
    GETTEXTLENGTHEX lengthQuery = {GTL_DEFAULT, 1200};
    LRESULT length = 0;
    services->TxSendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthQuery), 0, &length);
    if (length <= 0)
        return CWideString();
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    GETTEXTEX textQuery = {};
    textQuery.cb = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    textQuery.flags = GT_DEFAULT;
    textQuery.codepage = 1200;
    LRESULT copied = 0;
    services->TxSendMessage(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&textQuery),
                            reinterpret_cast<LPARAM>(buffer.data()), &copied);
    return CWideString(buffer.data());
}

// text_ is kept for OnInit; with an engine, selecting everything and replacing the selection swaps
// the whole content.
void CRichEditUI::SetText(const wchar_t* text) {
    text_ = text;
    if (host_ == nullptr)
        return;
    ITextServicesUI* services = host_->GetTextServices();
    CHARRANGE all = {0, -1};
    LRESULT result = 0;
    services->TxSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all), &result);
    services->TxSendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text_.GetData()), &result);
}

void CRichEditUI::SetEnabled(bool enable) {
    CContainerUI::SetEnabled(enable);
    if (host_ == nullptr)
        return;
    // A disabled control shows the manager's default disabled colour without touching textColor_,
    // so enabling restores the chosen colour.
    if (IsEnabled())
        host_->SetTextColor(textColor_);
    else if (manager_ != nullptr)
        host_->SetTextColor(manager_->GetDefaultDisabledColor());
}

void CRichEditUI::OnInit() {
    // Runs once; a second call returns even if the first failed to create the engine.
    if (initialised_)
        return;
    initialised_ = true;
    CREATESTRUCTW create = {};
    create.style = static_cast<LONG>(style_);
    create.lpszName = text_.GetData();
    host_ = new CTxtWinHost();
    // On failure the host is released and left null, and the control keeps working without text.
    if (!host_->Init(this, &create)) {
        host_->Release();
        host_ = nullptr;
        return;
    }
    ITextServicesUI* services = host_->GetTextServices();
    // The transparent flag only takes effect once the engine is told its background style changed.
    if (transparent_) {
        host_->SetFlag(CTxtWinHost::kTransparent, true);
        services->OnTxPropertyBitsChange(kTxtBitBackStyleChange, 0);
    }
    LRESULT result = 0;
    services->TxSendMessage(EM_SETLANGOPTIONS, 0, 0, &result);
    // Narrows the engine's notifications to kEventMask.
    services->TxSendMessage(EM_SETEVENTMASK, 0, kEventMask, &result);
    host_->SetFlag(CTxtWinHost::kInPlaceActive, true);
    // A failed in-place activation clears the flag, which HandleEvent reads when setting the
    // cursor.
    if (FAILED(services->OnTxInPlaceActivate(nullptr)))
        host_->SetFlag(CTxtWinHost::kInPlaceActive, false);
    if (manager_ != nullptr) {
        manager_->AddMessageFilter(this);
        // The timer fires at the system caret blink rate and drives CaretTimer.
        manager_->SetTimer(this, kCaretTimerId, GetCaretBlinkTime());
        if (!IsEnabled())
            host_->SetTextColor(manager_->GetDefaultDisabledColor());
    }
}

HRESULT CRichEditUI::SendToTextServices(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (host_ == nullptr)
        return S_FALSE;
    // Enter is swallowed and reported as "return" when returns are unwanted, or when Ctrl is held
    // and Ctrl+Enter is unwanted. Example: wantreturn true, wantctrlreturn false, Ctrl+Enter sends
    // "return" and inserts no line break.
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        bool ctrl = GetKeyState(VK_CONTROL) < 0;
        if (!wantReturn_ || (ctrl && !wantCtrlReturn_)) {
            SendNotify(L"return");
            return S_OK;
        }
    }
    return host_->GetTextServices()->TxSendMessage(message, wParam, lParam, result);
}

bool CRichEditUI::OnTextViewChange() {
    return true;
}

void CRichEditUI::OnTextServicesNotify(DWORD code, void* record) {
    if (code == EN_CHANGE) {
        SendNotify(L"textchanged");
        return;
    }
    if (record == nullptr || manager_ == nullptr)
        return;
    // Only the listed codes reach the window, as WM_NOTIFY with the header rewritten to name the
    // paint window and its control ID; other codes are dropped.
    for (DWORD forwarded : kForwardedNotifications) {
        if (forwarded != code)
            continue;
        HWND window = manager_->GetPaintWindow();
        auto* header = static_cast<NMHDR*>(record);
        LONG id = GetWindowLongW(window, GWL_ID);
        header->hwndFrom = window;
        header->idFrom = static_cast<UINT_PTR>(id);
        header->code = code;
        SendMessageW(window, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(header));
        return;
    }
}

void CRichEditUI::SetRichText(bool rich) {
    rich_ = rich;
    if (host_ == nullptr)
        return;
    host_->SetFlag(CTxtWinHost::kRichText, rich);
    host_->GetTextServices()->OnTxPropertyBitsChange(kTxtBitRichText, rich ? kTxtBitRichText : 0);
}

void CRichEditUI::SetMultiLine(bool multiLine) {
    // Changes only the style bits, which reach the engine only at creation in OnInit.
    SetBits(style_, ES_MULTILINE, multiLine);
}

void CRichEditUI::SetTextPadding(RECT padding) {
    textPadding_ = padding;
    Invalidate();
}

void CRichEditUI::SetTransparent(bool transparent) {
    transparent_ = transparent;
    if (host_ == nullptr)
        return;
    host_->SetFlag(CTxtWinHost::kTransparent, transparent);
    host_->GetTextServices()->OnTxPropertyBitsChange(kTxtBitBackStyleChange, 0);
}

void CRichEditUI::SetFontId(int font) {
    font_ = font;
    if (host_ != nullptr && manager_ != nullptr)
        host_->SetFont(manager_->GetFont(font_));
}

void CRichEditUI::SetTextColorValue(DWORD color) {
    textColor_ = color;
    if (host_ != nullptr)
        host_->SetTextColor(textColor_);
}

void CRichEditUI::SetLimit(int limit) {
    limitText_ = limit;
    if (host_ == nullptr)
        return;
    // A limit below 1 means 0x7FFF characters. Example: maxchar 0 allows 32767.
    host_->SetMaxLength(static_cast<DWORD>(limit < 1 ? 0x7FFF : limit));
    ITextServicesUI* services = host_->GetTextServices();
    services->OnTxPropertyBitsChange(kTxtBitMaxLengthChange, kTxtBitMaxLengthChange);
    services->OnTxPropertyBitsChange(kTxtBitMaxLengthChange, kTxtBitMaxLengthChange);
}

const CAttributeTable& CRichEditUI::Attributes() {
    using C = CRichEditUI;
    // kExactCase entries match only that spelling; kAlsoBase ones also pass the value on to the
    // base classes.
    constexpr unsigned kExact = TAttribute::kExactCase;
    constexpr unsigned kExactThenBase = TAttribute::kExactCase | TAttribute::kAlsoBase;
    static const CAttributeTable table(
        &CContainerUI::Attributes(),
        {
            {L"vscrollbar",
             +[](C& c, const wchar_t* v) {
                 // The style attributes only set bits for "true", never clear them, and act only
                 // if parsed before OnInit creates the engine.
                 if (IsTrue(v))
                     c.style_ |= WS_VSCROLL | ES_DISABLENOSCROLL;
             },
             kExactThenBase},
            {L"autovscroll",
             +[](C& c, const wchar_t* v) {
                 if (IsTrue(v))
                     c.style_ |= ES_AUTOVSCROLL;
             },
             kExactThenBase},
            {L"hscrollbar",
             +[](C& c, const wchar_t* v) {
                 if (IsTrue(v))
                     c.style_ |= WS_HSCROLL | ES_DISABLENOSCROLL;
             },
             kExactThenBase},
            {L"autohscroll",
             +[](C& c, const wchar_t* v) {
                 if (IsTrue(v))
                     c.style_ |= ES_AUTOHSCROLL;
             },
             kExact},
            {L"multiline", +[](C& c, const wchar_t* v) { c.SetMultiLine(IsTrue(v)); }},
            {L"wanttab", +[](C& c, const wchar_t* v) { c.wantTab_ = IsTrue(v); }, kExact},
            {L"wantreturn", +[](C& c, const wchar_t* v) { c.wantReturn_ = IsTrue(v); }, kExact},
            {L"wantctrlreturn", +[](C& c, const wchar_t* v) { c.wantCtrlReturn_ = IsTrue(v); }, kExact},
            {L"transparent", +[](C& c, const wchar_t* v) { c.SetTransparent(IsTrue(v)); }, kExact},
            {L"rich", +[](C& c, const wchar_t* v) { c.SetRichText(IsTrue(v)); }, kExact},
            {L"readonly",
             +[](C& c, const wchar_t* v) {
                 if (IsTrue(v)) {
                     c.style_ |= ES_READONLY;
                     c.readOnly_ = true;
                 }
             },
             kExact},
            {L"password",
             +[](C& c, const wchar_t* v) {
                 if (IsTrue(v))
                     c.style_ |= ES_PASSWORD;
             },
             kExact},
            {L"align",
             +[](C& c, const wchar_t* v) {
                 // Checked in order left, center, right, so the last word found wins: "left right"
                 // ends as ES_RIGHT.
                 if (Contains(v, L"left"))
                     c.style_ &= ~static_cast<DWORD>(ES_CENTER | ES_RIGHT);
                 if (Contains(v, L"center")) {
                     c.style_ |= ES_CENTER;
                     c.style_ &= ~static_cast<DWORD>(ES_RIGHT);
                 }
                 if (Contains(v, L"right")) {
                     c.style_ |= ES_RIGHT;
                     c.style_ &= ~static_cast<DWORD>(ES_CENTER);
                 }
             },
             kExact},
            {L"font", +[](C& c, const wchar_t* v) { c.SetFontId(ParseAttributeInt(v)); }, kExact},
            {L"textcolor", +[](C& c, const wchar_t* v) { c.SetTextColorValue(ParseHexColor(v, true)); },
             kExact},
            {L"maxchar", +[](C& c, const wchar_t* v) { c.SetLimit(ParseAttributeInt(v)); }},
            {L"normalimage",
             +[](C& c, const wchar_t* v) {
                 c.normalImage_ = v;
                 c.Invalidate();
             }},
            {L"hotimage",
             +[](C& c, const wchar_t* v) {
                 c.hotImage_ = v;
                 c.Invalidate();
             }},
            {L"focusedimage",
             +[](C& c, const wchar_t* v) {
                 c.focusedImage_ = v;
                 c.Invalidate();
             }},
            {L"disabledimage",
             +[](C& c, const wchar_t* v) {
                 c.disabledImage_ = v;
                 c.Invalidate();
             }},
            {L"textpadding",
             +[](C& c, const wchar_t* v) {
                 // p starts as zeros, and the four values are left, top, right and bottom padding.
                 long p[4] = {0, 0, 0, 0};
                 ParseAttributeInts(v, p, 4);
                 c.SetTextPadding(RECT{p[0], p[1], p[2], p[3]});
             }},
            {L"tipvalue",
             +[](C& c, const wchar_t* v) {
                 c.tipValue_ = v;
                 c.Invalidate();
             }},
            {L"tipvaluecolor",
             +[](C& c, const wchar_t* v) {
                 c.tipValueColor_ = ParseHexColor(v, false);
                 c.Invalidate();
             }},
            {L"tipvaluealign",
             +[](C& c, const wchar_t* v) {
                 // As with align, the last match wins; a value with none of the words keeps the
                 // previous alignment.
                 if (Contains(v, L"left"))
                     c.tipValueAlign_ = DT_SINGLELINE;
                 if (Contains(v, L"center"))
                     c.tipValueAlign_ = DT_SINGLELINE | DT_CENTER;
                 if (Contains(v, L"right"))
                     c.tipValueAlign_ = DT_SINGLELINE | DT_RIGHT;
             }},
        });
    return table;
}

const CAttributeTable& CRichEditUI::GetAttributeTable() const {
    return Attributes();
}

SIZE CRichEditUI::MeasureSize(SIZE available) {
    // Uses the plain control measure, so the text content never decides the size.
    return CControlUI::MeasureSize(available);
}

RECT CRichEditUI::TextClientRect() const {
    // The engine's client area: the content rectangle shrunk by the DPI-scaled text padding.
    RECT rc = ContentRect();
    RECT padding = ScaledRect(textPadding_);
    rc.left += padding.left;
    rc.top += padding.top;
    rc.right -= padding.right;
    rc.bottom -= padding.bottom;
    return rc;
}

LONG CRichEditUI::NaturalHeight(int width) {
    // Asks the engine how tall its content is at the given width; -1 when there is no engine or
    // manager, or the query fails.
    if (host_ == nullptr || manager_ == nullptr)
        return -1;
    SIZEL extent = {-1, -1};
    LONG naturalWidth = width;
    LONG naturalHeight = 0;
    HRESULT hr = host_->GetTextServices()->TxGetNaturalSize(DVASPECT_CONTENT, manager_->GetPaintDC(), nullptr,
                                                            nullptr, kTxtNaturalFitToContent, &extent,
                                                            &naturalWidth, &naturalHeight);
    return SUCCEEDED(hr) ? naturalHeight : -1;
}

void CRichEditUI::FitForcedVerticalBar() {
    // Needs host_; both callers check it first.
    RECT client = host_->GetClientRectangle();
    LONG height = NaturalHeight(client.right - client.left);
    if (height < 0 || verticalBar_ == nullptr)
        return;
    // Content taller than the client area shows the bar from the top and marks it forced; a forced
    // bar is hidden again once the content fits.
    if (height > client.bottom - client.top) {
        verticalBar_->SetVisible(true);
        verticalBar_->SetScrollPos(0);
        vScrollBarForced_ = true;
    } else if (vScrollBarForced_) {
        verticalBar_->SetVisible(false);
        vScrollBarForced_ = false;
    }
}

void CRichEditUI::SetPos(RECT rc, bool invalidate) {
    CContainerUI::SetPos(rc, invalidate);
    if (host_ != nullptr) {
        // Read before the engine gets its new rectangle, since that update can hide the bar; a bar
        // that vanished, or one that is forced, is fitted again.
        bool barWasShown = VerticalBarShown();
        host_->SetClientRect(TextClientRect());
        if ((barWasShown && !VerticalBarShown()) || vScrollBarForced_)
            FitForcedVerticalBar();
    }
    RECT content = ContentRect();
    // The bars sit just outside the content rectangle, on its right and bottom edges.
    if (VerticalBarShown()) {
        verticalBar_->SetPos(
            RECT{content.right, content.top, content.right + verticalBar_->GetFixedWidth(), content.bottom},
            false);
    }
    if (HorizontalBarShown()) {
        horizontalBar_->SetPos(RECT{content.left, content.bottom, content.right,
                                    content.bottom + horizontalBar_->GetFixedHeight()},
                               false);
    }
}

void CRichEditUI::Move(SIZE offset, bool invalidate) {
    CContainerUI::Move(offset, invalidate);
    // The engine keeps its own client rectangle, so a move must pass it on or clicks and drawing
    // land at the old place.
    if (host_ != nullptr)
        host_->SetClientRect(TextClientRect());
}

void CRichEditUI::Scroll(UINT message, WPARAM code) {
    LRESULT result = 0;
    SendToTextServices(message, code, 0, &result);
}

void CRichEditUI::SetScrollPos(SIZE pos, bool) {
    // The deltas come from the bars after they clamp the requested position, so a request past the
    // end scrolls only as far as the bar went.
    SIZE old = GetScrollPos();
    int dx = 0;
    int dy = 0;
    if (VerticalBarShown()) {
        verticalBar_->SetScrollPos(pos.cy);
        dy = verticalBar_->GetScrollPos() - old.cy;
    }
    if (HorizontalBarShown()) {
        horizontalBar_->SetScrollPos(pos.cx);
        dx = horizontalBar_->GetScrollPos() - old.cx;
    }
    if (dy != 0) {
        Scroll(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, verticalBar_->GetScrollPos()));
        // A plain-text engine may leave the bar short of where it was.
        if (!rich_ && dy > 0 && VerticalBarShown() && verticalBar_->GetScrollPos() <= old.cy)
            verticalBar_->SetScrollPos(old.cy);
    }
    if (dx != 0)
        Scroll(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, horizontalBar_->GetScrollPos()));
}

void CRichEditUI::LineUp() {
    Scroll(WM_VSCROLL, SB_LINEUP);
}

void CRichEditUI::LineDown() {
    // -1 stands for no bar; a plain-text engine that did not move the bar sends it to the end of
    // its range.
    int before = VerticalBarShown() ? verticalBar_->GetScrollPos() : -1;
    Scroll(WM_VSCROLL, SB_LINEDOWN);
    if (!rich_ && VerticalBarShown() && verticalBar_->GetScrollPos() == before)
        verticalBar_->SetScrollPos(verticalBar_->GetScrollRange());
}

void CRichEditUI::PageUp() {
    Scroll(WM_VSCROLL, SB_PAGEUP);
}

void CRichEditUI::PageDown() {
    Scroll(WM_VSCROLL, SB_PAGEDOWN);
}

void CRichEditUI::HomeUp() {
    Scroll(WM_VSCROLL, SB_TOP);
}

void CRichEditUI::EndDown() {
    Scroll(WM_VSCROLL, SB_BOTTOM);
}

void CRichEditUI::LineLeft() {
    Scroll(WM_HSCROLL, SB_LINELEFT);
}

void CRichEditUI::LineRight() {
    Scroll(WM_HSCROLL, SB_LINERIGHT);
}

void CRichEditUI::PageLeft() {
    Scroll(WM_HSCROLL, SB_PAGELEFT);
}

void CRichEditUI::PageRight() {
    Scroll(WM_HSCROLL, SB_PAGERIGHT);
}

void CRichEditUI::HomeLeft() {
    Scroll(WM_HSCROLL, SB_LEFT);
}

void CRichEditUI::EndRight() {
    Scroll(WM_HSCROLL, SB_RIGHT);
}

void CRichEditUI::CaretTimer() {
    // Blinks only while the control has focus and its window holds the keyboard focus.
    if (manager_ == nullptr || host_ == nullptr || !IsFocused())
        return;
    if (GetFocus() != manager_->GetPaintWindow())
        return;
    // In a layered window the caret is drawn by PaintCaret: each tick flips drawCaret_ and
    // repaints the caret rectangle, clipped to this control and every ancestor so a hidden part is
    // not redrawn.
    if (manager_->IsLayered()) {
        if (!host_->IsCaretShown())
            return;
        drawCaret_ = !drawCaret_;
        POINT at = host_->GetCaretPos();
        SIZE size = host_->GetCaretSize();
        RECT caret = {at.x, at.y, at.x + size.cx, at.y + size.cy};
        RECT clip = pos_;
        for (CControlUI* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->GetParent()) {
            RECT ancestorPos = ancestor->GetPos();
            IntersectRect(&clip, &clip, &ancestorPos);
        }
        if (IntersectRect(&caret, &caret, &clip))
            manager_->Invalidate(caret);
        return;
    }
    // Otherwise the engine's system caret is shown or hidden on each tick.
    host_->TxShowCaret(host_->IsCaretShown() ? FALSE : TRUE);
}

void CRichEditUI::HandleEvent(TUIEvent& event) {
    if (PassMouseToParent(event))
        return;
    switch (event.type) {
    case kEventSetCursor:
        if (IsEnabled() && host_ != nullptr && manager_ != nullptr) {
            RECT client = host_->GetClientRectangle();
            if (PtInRect(&client, event.mouse)) {
                // While inactive, the engine is given the client rectangle to place the cursor.
                bool active = (host_->GetFlags() & CTxtWinHost::kInPlaceActive) != 0;
                host_->GetTextServices()->OnTxSetCursor(
                    DVASPECT_CONTENT, -1, nullptr, nullptr, manager_->GetPaintDC(), nullptr,
                    active ? nullptr : &client, event.mouse.x, event.mouse.y);
                return;
            }
        }
        break;
    case kEventWindowSize:
        if (host_ != nullptr)
            host_->SetFlag(CTxtWinHost::kCaretAfterResize, true);
        break;
    case kEventSetFocus:
    case kEventKillFocus: {
        bool gaining = event.type == kEventSetFocus;
        if (host_ != nullptr) {
            ITextServicesUI* services = host_->GetTextServices();
            // Focus changes reactivate the engine in place before telling it of the focus change.
            host_->SetFlag(CTxtWinHost::kInPlaceActive, true);
            if (FAILED(services->OnTxInPlaceActivate(nullptr)))
                host_->SetFlag(CTxtWinHost::kInPlaceActive, false);
            LRESULT result = 0;
            services->TxSendMessage(gaining ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0, &result);
        }
        focused_ = gaining;
        Invalidate();
        return;
    }
    case kEventTimer:
        // The caret timer is this control's own; any other timer ID belongs to the engine and goes
        // to it.
        if (event.wParam == kCaretTimerId) {
            CaretTimer();
        } else if (host_ != nullptr) {
            LRESULT result = 0;
            host_->GetTextServices()->TxSendMessage(WM_TIMER, event.wParam, event.lParam, &result);
        }
        return;
    case kEventScrollWheel:
        // Ctrl+wheel is the engine's zoom, fed through the message filter.
        if ((event.keyState & MK_CONTROL) != 0)
            return;
        break;
    case kEventKeyDown:
    case kEventKeyUp:
    case kEventChar:
    case kEventSysKey:
    case kEventMouseMove:
    case kEventButtonDown:
    case kEventButtonUp:
    case kEventDblClick:
        // Keyboard and mouse events stop here because MessageHandler already passed the raw
        // messages to the engine; the base would handle them a second time.
        return;
    default:
        break;
    }
    CContainerUI::HandleEvent(event);
}

void CRichEditUI::ShowContextMenu(POINT screen) {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr)
        return;
    LRESULT canUndo = 0;
    LRESULT canRedo = 0;
    LRESULT selection = SEL_EMPTY;
    SendToTextServices(EM_CANUNDO, 0, 0, &canUndo);
    SendToTextServices(EM_CANREDO, 0, 0, &canRedo);
    SendToTextServices(EM_SELECTIONTYPE, 0, 0, &selection);
    bool empty = selection == SEL_EMPTY;
    // Items are greyed, not removed, so the menu layout stays fixed.
    auto state = [](bool greyed) { return MF_STRING | (greyed ? MF_GRAYED : MF_ENABLED); };
    // Undo and redo are enabled only when the engine answers exactly 1.
    AppendMenuW(menu, state(canUndo != 1), kMenuUndo, L"撤销(&U)");
    AppendMenuW(menu, state(canRedo != 1), kMenuRedo, L"重做(&R)");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, state(empty || readOnly_), kMenuCut, L"剪切(&X)");
    AppendMenuW(menu, state(empty), kMenuCopy, L"复制(&C)");
    AppendMenuW(menu, state(readOnly_), kMenuPaste, L"粘帖(&V)");
    AppendMenuW(menu, state(empty || readOnly_), kMenuClear, L"清空(&L)");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kMenuSelectAll, L"全选(&A)");
    if (g_menuHook != nullptr)
        g_menuHook(menu);
    else
        TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, manager_->GetPaintWindow(), nullptr);
    DestroyMenu(menu);
}

LRESULT CRichEditUI::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    // A return without setting handled lets the message continue to the window's other handlers.
    if (!IsVisible() || !IsEnabled() || manager_ == nullptr)
        return 0;
    if (IsMouseMessage(message) && !IsMouseEnabled())
        return 0;
    // A plain wheel is left to the control's scroll bars; only Ctrl+wheel, the engine's zoom, goes
    // on.
    if (message == WM_MOUSEWHEEL && (LOWORD(wParam) & MK_CONTROL) == 0)
        return 0;
    // Moves the IME composition window to the caret and leaves the message itself unhandled.
    if (message == WM_IME_COMPOSITION) {
        HWND window = manager_->GetPaintWindow();
        HIMC context = ImmGetContext(window);
        if (context != nullptr && host_ != nullptr) {
            COMPOSITIONFORM form = {};
            form.dwStyle = CFS_POINT;
            form.ptCurrentPos = host_->GetCaretPos();
            ImmSetCompositionWindow(context, &form);
            ImmReleaseContext(window, context);
        }
        return 0;
    }
    bool answerHandled = true;
    if (IsMouseMessage(message) || message == WM_SETCURSOR) {
        // While the engine holds the capture every mouse message goes to it, even outside the
        // control.
        bool captured = host_ != nullptr && host_->IsCaptured();
        if (!captured) {
            POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // WM_SETCURSOR carries no point, so the cursor is read; the wheel's point is in screen
            // coordinates.
            if (message == WM_SETCURSOR) {
                GetCursorPos(&point);
                ScreenToClient(manager_->GetPaintWindow(), &point);
            } else if (message == WM_MOUSEWHEEL) {
                ScreenToClient(manager_->GetPaintWindow(), &point);
            }
            // Moves and clicks reach the engine only when this control is the topmost one under
            // the point.
            if (message >= WM_MOUSEMOVE && message <= WM_RBUTTONUP && manager_->FindControlAt(point) != this)
                return 0;
            RECT client = host_ != nullptr ? host_->GetClientRectangle() : pos_;
            if (!manager_->IsCaptured() && !PtInRect(&client, point))
                return 0;
        }
        // A click takes the window focus unless the manager is no-activate, then the control
        // focus.
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN) {
            if (!manager_->IsNoActivate())
                ::SetFocus(manager_->GetPaintWindow());
            SetFocus();
        }
        // WM_SETCURSOR is passed to the engine but left unhandled so other filters still see it.
        if (message == WM_SETCURSOR)
            answerHandled = false;
    } else if (IsKeyMessage(message)) {
        if (!IsFocused())
            return 0;
    } else if (message == WM_CONTEXTMENU) {
        POINT screen = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        POINT client = screen;
        ScreenToClient(manager_->GetPaintWindow(), &client);
        if (manager_->FindControlAt(client) != this)
            return 0;
        // After the menu closes, WM_CONTEXTMENU itself still goes on to the engine below.
        ShowContextMenu(screen);
    } else if (message == WM_COMMAND) {
        if (!IsFocused())
            return 0;
        LRESULT ignored = 0;
        // Each command is passed to the engine, and WM_COMMAND itself is then sent on to it as
        // well.
        switch (wParam) {
        case kMenuUndo:
            SendToTextServices(EM_UNDO, 0, 0, &ignored);
            break;
        case kMenuCut:
            SendToTextServices(WM_CUT, 0, 0, &ignored);
            break;
        case kMenuCopy:
            SendToTextServices(WM_COPY, 0, 0, &ignored);
            break;
        case kMenuPaste:
            SendToTextServices(WM_PASTE, 0, 0, &ignored);
            break;
        case kMenuClear:
            SendToTextServices(WM_CLEAR, 0, 0, &ignored);
            break;
        case kMenuSelectAll: {
            CHARRANGE all = {0, -1};
            SendToTextServices(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all), &ignored);
            break;
        }
        case kMenuRedo:
            SendToTextServices(EM_REDO, 0, 0, &ignored);
            break;
        default:
            break;
        }
    } else if (message == WM_HELP) {
        answerHandled = false;
    } else {
        return 0;
    }
    LRESULT result = 0;
    HRESULT hr = SendToTextServices(message, wParam, lParam, &result);
    // Key and character messages count as handled even when the engine declines them, so they
    // never reach the window's own handling.
    if (hr == S_OK || IsKeyMessage(message) || message == WM_CHAR || message == WM_IME_CHAR ||
        (IsMouseMessage(message) && host_ != nullptr && host_->IsCaptured()))
        handled = answerHandled;
    return result;
}

void CRichEditUI::PaintStatusImage(HDC dc) {
    // Focus and enabled state are read fresh each paint; hot comes from buttonState_ as already
    // set.
    buttonState_ = IsFocused() ? buttonState_ | kStateFocused : buttonState_ & ~kStateFocused;
    buttonState_ = IsEnabled() ? buttonState_ & ~kStateDisabled : buttonState_ | kStateDisabled;
    const CWideString* chosen = nullptr;
    // Priority is disabled, focused, hot; an empty or failed image falls back to the normal one.
    if ((buttonState_ & kStateDisabled) != 0)
        chosen = &disabledImage_;
    else if ((buttonState_ & kStateFocused) != 0)
        chosen = &focusedImage_;
    else if ((buttonState_ & kStateHot) != 0)
        chosen = &hotImage_;
    if (chosen != nullptr && !chosen->IsEmpty() && DrawImage(dc, chosen->GetData()))
        return;
    if (!normalImage_.IsEmpty())
        DrawImage(dc, normalImage_.GetData());
}

void CRichEditUI::PaintCaret(HDC dc) {
    // Only layered windows draw the caret here; others use the system caret.
    if (host_ == nullptr || manager_ == nullptr || !manager_->IsLayered())
        return;
    if (!IsFocused() || !host_->IsCaretShown() || !drawCaret_)
        return;
    POINT at = host_->GetCaretPos();
    SIZE size = host_->GetCaretSize();
    if (!PtInRect(&pos_, at))
        return;
    RECT line = {at.x, at.y, at.x, at.y + size.cy};
    // Drawn as a vertical line as wide as the caret, at least 1 pixel, in the text colour.
    CDrawEngine::DrawLine(dc, line, size.cx > 0 ? size.cx : 1, textColor_);
}

void CRichEditUI::PaintTip(HDC dc) {
    // The tip shows only while the control is unfocused and empty, which includes a control
    // without an engine.
    if (tipValue_.IsEmpty() || IsFocused() || !GetText().IsEmpty())
        return;
    RECT rc = pos_;
    RECT padding = ScaledRect(textPadding_);
    rc.left += padding.left;
    rc.top += padding.top;
    rc.right -= padding.right;
    rc.bottom -= padding.bottom;
    UINT style = tipValueAlign_;
    // A single-line control centres the tip vertically.
    if ((style_ & ES_MULTILINE) == 0)
        style |= DT_VCENTER;
    CDrawEngine::DrawPlainText(dc, manager_, rc, tipValue_.GetData(), tipValueColor_, font_, style);
}

bool CRichEditUI::PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) {
    RECT area;
    if (!IntersectRect(&area, &paint, &pos_))
        return true;
    CClipGuard outer;
    CClipGuard::ClipToRect(dc, area, outer);
    CControlUI::PaintContent(dc, paint, stopControl);
    // Without the engine there is nothing to draw or measure: the control
    // shows its background, images, border and tip only.
    if (host_ != nullptr) {
        RECT client = host_->GetClientRectangle();
        RECTL bounds = {client.left, client.top, client.right, client.bottom};
        RECT update = paint;
        host_->GetTextServices()->TxDraw(DVASPECT_CONTENT, 0, nullptr, nullptr, dc, nullptr, &bounds, nullptr,
                                         &update, nullptr, 0, 0);
        if (vScrollBarForced_ && verticalBar_ != nullptr) {
            // Measures at the width the bar would give back; if the content fits there, a layout
            // is requested so SetPos can hide the forced bar.
            LONG height = NaturalHeight(client.right - client.left + verticalBar_->GetFixedWidth());
            if (height >= 0 && height <= client.bottom - client.top)
                RequestLayout();
        }
    }
    // A false return means painting reached stopControl, and the rest is skipped.
    if (!PaintChildren(dc, paint, stopControl))
        return false;
    PaintCaret(dc);
    if (!PaintScrollBars(dc, paint, stopControl))
        return false;
    // The tip goes last so it lies over the text area and scroll bars.
    PaintTip(dc);
    return true;
}

} // namespace SkinUI
