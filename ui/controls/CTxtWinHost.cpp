/*
 * Implements the rich edit's text host. Init loads the system's windowless rich-text engine
 * through its CreateTextServices entry, fills default character and paragraph formats from the
 * owner control, and keeps the engine's services pointer until the destructor deactivates and
 * releases it. The engine then calls back through the Tx methods, which map its device context,
 * invalidation, caret, timer, capture and scroll bar requests onto the owner's paint manager and
 * scroll bar controls. Setters such as SetClientRect, SetTextColor and SetFont store the new state
 * and then report the change to the engine. The host is reference counted and deletes itself when
 * the last reference is released, and a process-wide counter tracks how many hosts are alive.
 */
#include "CTxtWinHost.h"

#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CRichEditUI.h"
#include "CScrollBarUI.h"

#include <cwchar>
#include <string>

namespace SkinUI {

namespace {

using TCreateTextServices = HRESULT(WINAPI*)(IUnknown* outer, ITextHostUI* host, IUnknown** object);

// A function-local static, so the override exists before any host needs it; empty means the system
// folder is used.
std::wstring& LibraryOverride() {
    static std::wstring path;
    return path;
}

// Raised by every constructor and lowered by every destructor; LiveCount reports it.
int g_liveHosts = 0;

// The engine's entry point. Loaded by full path from the system folder, so
// a Msftedit.dll beside the program or in the working folder is never
// picked up. The library stays loaded for the process: engines made from it
// may outlive any one control.
TCreateTextServices LoadCreateTextServices() {
    std::wstring path = LibraryOverride();
    if (path.empty()) {
        wchar_t system[MAX_PATH] = {};
        // GetSystemDirectoryW returns 0 on failure and a size at or above MAX_PATH when the buffer
        // is too small, so both cases give no engine.
        UINT length = GetSystemDirectoryW(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return nullptr;
        path = std::wstring(system) + L"\\Msftedit.dll";
    }
    // With an absolute path, this flag makes the loader search the library's own folder for its
    // dependencies.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<TCreateTextServices>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateTextServices")));
}

// Moves the byte at bits 16-23, red in ARGB, to the low byte where COLORREF keeps red, and drops
// alpha: 0xFF112233 becomes RGB(0x11, 0x22, 0x33), that is 0x00332211.
COLORREF ToColorRef(DWORD argb) {
    return RGB(GetBValue(argb), GetGValue(argb), GetRValue(argb));
}

// Device resolution in dots per inch, falling back to 96 when there is no DC or the query gives
// zero or less.
int LogPixels(HDC dc, int index) {
    int value = dc != nullptr ? GetDeviceCaps(dc, index) : 0;
    return value > 0 ? value : 96;
}

} // namespace

void CTxtWinHost::SetLibraryForTests(const wchar_t* path) {
    LibraryOverride() = path != nullptr ? path : L"";
}

int CTxtWinHost::LiveCount() {
    return g_liveHosts;
}

CTxtWinHost::CTxtWinHost() {
    // Both formats are cleared before Init fills them, so any member Init never sets reads as
    // zero.
    ZeroMemory(&charFormat_, sizeof(charFormat_));
    ZeroMemory(&paraFormat_, sizeof(paraFormat_));
    ++g_liveHosts;
}

CTxtWinHost::~CTxtWinHost() {
    // Init may have failed before the engine was created, so the pointer can be null here.
    if (services_ != nullptr) {
        services_->OnTxInPlaceDeactivate();
        services_->Release();
        services_ = nullptr;
    }
    --g_liveHosts;
}

HWND CTxtWinHost::Window() const {
    CPaintManagerUI* manager = owner_ != nullptr ? owner_->GetManager() : nullptr;
    return manager != nullptr ? manager->GetPaintWindow() : nullptr;
}

bool CTxtWinHost::Init(CRichEditUI* owner, const CREATESTRUCTW* create) {
    owner_ = owner;
    // The caller holds this first reference; when Release drops the count to zero the host deletes
    // itself.
    refCount_ = 1;
    CPaintManagerUI* manager = owner->GetManager();

    charFormat_.cbSize = sizeof(CHARFORMAT2W);
    charFormat_.dwMask =
        CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_OFFSET | CFM_CHARSET;
    charFormat_.yOffset = 0;
    DWORD color = owner->GetTextColor();
    if (manager != nullptr && manager->IsLayered())
        CDrawEngine::AvoidPureBlack(color);
    charFormat_.crTextColor = ToColorRef(color);
    if (manager != nullptr)
        CharFormatFromFont(manager->GetFont(owner->GetFont()));

    paraFormat_.cbSize = sizeof(PARAFORMAT2);
    paraFormat_.dwMask = PFM_ALL;
    paraFormat_.wAlignment = PFA_LEFT;
    paraFormat_.cTabCount = 1;
    paraFormat_.rgxTabs[0] = 720;

    // With no create struct or a zero style the control is multiline; ES_CENTER wins over ES_RIGHT
    // when both are set.
    style_ = create != nullptr && create->style != 0 ? static_cast<DWORD>(create->style) : ES_MULTILINE;
    if ((style_ & ES_CENTER) != 0)
        paraFormat_.wAlignment = PFA_CENTER;
    else if ((style_ & ES_RIGHT) != 0)
        paraFormat_.wAlignment = PFA_RIGHT;
    SetFlag(kRichText, owner->IsRichText());
    // Word wrap is on only when neither horizontal auto-scroll nor a horizontal scroll bar is
    // asked for.
    if ((style_ & (ES_AUTOHSCROLL | WS_HSCROLL)) == 0)
        flags_ |= kWordWrap;
    flags_ |= kInPlaceActive;
    maxLength_ = static_cast<DWORD>(owner->GetLimitText());

    // A failure before the query leaves services_ null, and a TxSetText failure leaves it set; the
    // destructor handles both cases.
    TCreateTextServices createServices = LoadCreateTextServices();
    if (createServices == nullptr)
        return false;
    IUnknown* unknown = nullptr;
    if (FAILED(createServices(nullptr, this, &unknown)) || unknown == nullptr)
        return false;
    void* services = nullptr;
    HRESULT hr = unknown->QueryInterface(kIidTextServices, &services);
    // The query added its own reference to the services interface, so the reference from creation
    // is dropped at once.
    unknown->Release();
    if (FAILED(hr) || services == nullptr)
        return false;
    services_ = static_cast<ITextServicesUI*>(services);
    // Empty or missing initial text leaves the engine's text untouched.
    if (create != nullptr && create->lpszName != nullptr && create->lpszName[0] != L'\0') {
        if (FAILED(services_->TxSetText(create->lpszName)))
            return false;
    }
    return true;
}

void CTxtWinHost::SetFlag(DWORD flag, bool on) {
    if (on)
        flags_ |= flag;
    else
        flags_ &= ~flag;
}

void CTxtWinHost::ChangeTwice(DWORD bit) {
    // Before Init has created the engine there is nothing to tell, so the setters only store their
    // values.
    if (services_ == nullptr)
        return;
    services_->OnTxPropertyBitsChange(bit, bit);
    services_->OnTxPropertyBitsChange(bit, bit);
}

void CTxtWinHost::SetClientRect(const RECT& rc) {
    clientRect_ = rc;
    CPaintManagerUI* manager = owner_ != nullptr ? owner_->GetManager() : nullptr;
    HDC dc = manager != nullptr ? manager->GetPaintDC() : nullptr;
    // The extent is in HIMETRIC, 2540 units per inch: a 192-pixel-wide rectangle at 96 dpi gives
    // 192*2540/96 = 5080.
    extent_.cx = MulDiv(rc.right - rc.left, 2540, LogPixels(dc, LOGPIXELSX));
    extent_.cy = MulDiv(rc.bottom - rc.top, 2540, LogPixels(dc, LOGPIXELSY));
    ChangeTwice(kTxtBitExtentChange);
}

void CTxtWinHost::SetTextColor(DWORD argb) {
    charFormat_.crTextColor = ToColorRef(argb);
    ChangeTwice(kTxtBitCharFormatChange);
}

void CTxtWinHost::SetFont(HFONT font) {
    if (font == nullptr)
        return;
    CharFormatFromFont(font);
    ChangeTwice(kTxtBitCharFormatChange);
}

void CTxtWinHost::CharFormatFromFont(HFONT font) {
    LOGFONTW logFont = {};
    if (font == nullptr || GetObjectW(font, sizeof(logFont), &logFont) == 0)
        return;
    CPaintManagerUI* manager = owner_ != nullptr ? owner_->GetManager() : nullptr;
    HDC dc = manager != nullptr ? manager->GetPaintDC() : nullptr;
    // lfHeight is negative for a character height in pixels, so multiplying by -1440 and dividing
    // by dpi gives positive twips: -16 at 96 dpi gives 16*1440/96 = 240, a 12-point size.
    charFormat_.yHeight = logFont.lfHeight * -1440 / LogPixels(dc, LOGPIXELSY);
    charFormat_.dwEffects = 0;
    if (logFont.lfWeight >= FW_BOLD)
        charFormat_.dwEffects |= CFE_BOLD;
    if (logFont.lfItalic != 0)
        charFormat_.dwEffects |= CFE_ITALIC;
    if (logFont.lfUnderline != 0)
        charFormat_.dwEffects |= CFE_UNDERLINE;
    charFormat_.bCharSet = logFont.lfCharSet;
    charFormat_.bPitchAndFamily = logFont.lfPitchAndFamily;
    // Copies at most LF_FACESIZE-1 characters and then terminates the last slot, since wcsncpy
    // adds no terminator when the source fills the count.
    wcsncpy(charFormat_.szFaceName, logFont.lfFaceName, LF_FACESIZE - 1);
    charFormat_.szFaceName[LF_FACESIZE - 1] = L'\0';
}

HRESULT STDMETHODCALLTYPE CTxtWinHost::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    // Both interfaces are answered with the same pointer, and each successful answer adds a
    // reference that the caller must release.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidTextHost)) {
        AddRef();
        *object = static_cast<ITextHostUI*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CTxtWinHost::AddRef() {
    return ++refCount_;
}

ULONG STDMETHODCALLTYPE CTxtWinHost::Release() {
    // The count is kept in a local, so the return never reads a member after delete this.
    ULONG left = --refCount_;
    if (left == 0)
        delete this;
    return left;
}

HDC CTxtWinHost::TxGetDC() {
    // Hands the engine the paint manager's DC, which the host does not own; TxReleaseDC therefore
    // releases nothing and only reports success.
    CPaintManagerUI* manager = owner_->GetManager();
    return manager != nullptr ? manager->GetPaintDC() : nullptr;
}

INT CTxtWinHost::TxReleaseDC(HDC) {
    return 1;
}

BOOL CTxtWinHost::TxShowScrollBar(INT bar, BOOL show) {
    CScrollBarUI* vertical = owner_->GetVerticalScrollBar();
    CScrollBarUI* horizontal = owner_->GetHorizontalScrollBar();
    // SB_BOTH affects both bars, and a missing bar is skipped.
    bool visible = show == TRUE;
    if ((bar == SB_VERT || bar == SB_BOTH) && vertical != nullptr)
        vertical->SetVisible(visible);
    if ((bar == SB_HORZ || bar == SB_BOTH) && horizontal != nullptr)
        horizontal->SetVisible(visible);
    return TRUE;
}

BOOL CTxtWinHost::TxEnableScrollBar(INT bars, INT arrows) {
    // Arrows disabled at both ends hide the bar, and any other value shows it; the other bar's
    // enable state follows whether that bar exists.
    bool visible = arrows != ESB_DISABLE_BOTH;
    if (bars == SB_VERT) {
        owner_->EnableScrollBar(true, owner_->GetHorizontalScrollBar() != nullptr);
        owner_->GetVerticalScrollBar()->SetVisible(visible);
    } else if (bars == SB_HORZ) {
        owner_->EnableScrollBar(owner_->GetVerticalScrollBar() != nullptr, true);
        owner_->GetHorizontalScrollBar()->SetVisible(visible);
    } else if (bars == SB_BOTH) {
        owner_->EnableScrollBar(true, true);
        owner_->GetVerticalScrollBar()->SetVisible(visible);
        owner_->GetHorizontalScrollBar()->SetVisible(visible);
    }
    return TRUE;
}

BOOL CTxtWinHost::TxSetScrollRange(INT bar, LONG min, INT max, BOOL) {
    CScrollBarUI* scrollBar = nullptr;
    LONG view = 0;
    if (bar == SB_VERT) {
        scrollBar = owner_->GetVerticalScrollBar();
        view = clientRect_.bottom - clientRect_.top;
    } else if (bar == SB_HORZ) {
        scrollBar = owner_->GetHorizontalScrollBar();
        view = clientRect_.right - clientRect_.left;
    }
    // Bars other than SB_VERT and SB_HORZ, or a missing bar, are accepted and ignored.
    if (scrollBar == nullptr)
        return TRUE;
    // The bar's range is how far the document extends beyond the visible client size: a span of
    // 500 in a 200-pixel-high view shows the vertical bar with range 300, while a span that fits
    // hides it.
    LONG span = max - min;
    if (span > view) {
        scrollBar->SetVisible(true);
        scrollBar->SetScrollRange(static_cast<int>(span - view));
    } else {
        scrollBar->SetVisible(false);
    }
    return TRUE;
}

BOOL CTxtWinHost::TxSetScrollPos(INT bar, INT pos, BOOL) {
    CScrollBarUI* scrollBar = bar == SB_VERT   ? owner_->GetVerticalScrollBar()
                              : bar == SB_HORZ ? owner_->GetHorizontalScrollBar()
                                               : nullptr;
    if (scrollBar != nullptr)
        scrollBar->SetScrollPos(pos);
    return TRUE;
}

void CTxtWinHost::TxInvalidateRect(LPCRECT rect, BOOL) {
    CPaintManagerUI* manager = owner_->GetManager();
    if (manager == nullptr)
        return;
    // A null rectangle from the engine means the whole client area.
    RECT rc = rect != nullptr ? *rect : clientRect_;
    manager->Invalidate(rc);
}

void CTxtWinHost::TxViewChange(BOOL) {
    // The owner decides whether the view change needs a repaint.
    if (owner_->OnTextViewChange())
        owner_->Invalidate();
}

BOOL CTxtWinHost::TxCreateCaret(HBITMAP bitmap, INT width, INT height) {
    // The size is kept so that TxSetCaretPos can invalidate the caret's rectangle.
    caretWidth_ = width;
    caretHeight_ = height;
    return CreateCaret(Window(), bitmap, width, height);
}

BOOL CTxtWinHost::TxShowCaret(BOOL show) {
    SetFlag(kCaretShown, show != FALSE);
    return show != FALSE ? ShowCaret(Window()) : HideCaret(Window());
}

BOOL CTxtWinHost::TxSetCaretPos(INT x, INT y) {
    CPaintManagerUI* manager = owner_->GetManager();
    bool layered = manager != nullptr && manager->IsLayered();
    // In a layered window the old caret rectangle is always invalidated; otherwise only once after
    // kCaretAfterResize was set, and that flag is cleared here.
    if (manager != nullptr && (layered || (flags_ & kCaretAfterResize) != 0)) {
        RECT old = {oldCaretPos_.x, oldCaretPos_.y, oldCaretPos_.x + oldCaretWidth_,
                    oldCaretPos_.y + oldCaretHeight_};
        manager->Invalidate(old);
        flags_ &= ~kCaretAfterResize;
    }
    caretPos_ = POINT{x, y};
    // A layered window also has the new caret rectangle invalidated.
    if (layered) {
        RECT now = {x, y, x + caretWidth_, y + caretHeight_};
        manager->Invalidate(now);
    }
    // These become the old rectangle for the next call.
    oldCaretPos_ = caretPos_;
    oldCaretWidth_ = caretWidth_;
    oldCaretHeight_ = caretHeight_;
    return ::SetCaretPos(x, y);
}

BOOL CTxtWinHost::TxSetTimer(UINT id, UINT timeout) {
    flags_ |= kTimerSet;
    CPaintManagerUI* manager = owner_->GetManager();
    // The timer is registered on the owner control under the engine's id.
    return manager != nullptr && manager->SetTimer(owner_, id, timeout) ? TRUE : FALSE;
}

void CTxtWinHost::TxKillTimer(UINT id) {
    CPaintManagerUI* manager = owner_->GetManager();
    if (manager != nullptr)
        manager->KillTimer(owner_, id);
    flags_ &= ~kTimerSet;
}

void CTxtWinHost::TxScrollWindowEx(INT, INT, LPCRECT, LPCRECT, HRGN, LPRECT, UINT) {}

void CTxtWinHost::TxSetCapture(BOOL capture) {
    CPaintManagerUI* manager = owner_->GetManager();
    if (manager != nullptr) {
        if (capture != FALSE)
            manager->SetCapture();
        else
            manager->ReleaseCapture();
    }
    // The flag follows the request even when there is no paint manager to capture with.
    SetFlag(kCaptured, capture != FALSE);
}

void CTxtWinHost::TxSetFocus() {
    owner_->SetFocus();
}

void CTxtWinHost::TxSetCursor(HCURSOR cursor, BOOL) {
    ::SetCursor(cursor);
}

BOOL CTxtWinHost::TxScreenToClient(LPPOINT point) {
    return ::ScreenToClient(Window(), point);
}

BOOL CTxtWinHost::TxClientToScreen(LPPOINT point) {
    return ::ClientToScreen(Window(), point);
}

HRESULT CTxtWinHost::TxActivate(LONG*) {
    return S_OK;
}

HRESULT CTxtWinHost::TxDeactivate(LONG) {
    return S_OK;
}

HRESULT CTxtWinHost::TxGetClientRect(LPRECT rect) {
    *rect = clientRect_;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetViewInset(LPRECT rect) {
    *rect = RECT{0, 0, 0, 0};
    return S_OK;
}

HRESULT CTxtWinHost::TxGetCharFormat(const CHARFORMATW** format) {
    *format = reinterpret_cast<const CHARFORMATW*>(&charFormat_);
    return S_OK;
}

HRESULT CTxtWinHost::TxGetParaFormat(const PARAFORMAT** format) {
    *format = reinterpret_cast<const PARAFORMAT*>(&paraFormat_);
    return S_OK;
}

COLORREF CTxtWinHost::TxGetSysColor(int index) {
    return GetSysColor(index);
}

HRESULT CTxtWinHost::TxGetBackStyle(TTextBackStyle* style) {
    *style = (flags_ & kTransparent) != 0 ? kTextBackTransparent : kTextBackOpaque;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetMaxLength(DWORD* length) {
    *length = maxLength_;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetScrollBars(DWORD* bars) {
    *bars = style_ & (WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_DISABLENOSCROLL);
    return S_OK;
}

HRESULT CTxtWinHost::TxGetPasswordChar(WCHAR* ch) {
    *ch = passwordChar_;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetAcceleratorPos(LONG* pos) {
    *pos = acceleratorPos_;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetExtent(LPSIZEL extent) {
    *extent = extent_;
    return S_OK;
}

HRESULT CTxtWinHost::OnTxCharFormatChange(const CHARFORMATW*) {
    return S_OK;
}

HRESULT CTxtWinHost::OnTxParaFormatChange(const PARAFORMAT*) {
    return S_OK;
}

HRESULT CTxtWinHost::TxGetPropertyBits(DWORD mask, DWORD* bits) {
    DWORD all = 0;
    if ((flags_ & kRichText) != 0)
        all |= kTxtBitRichText;
    if ((style_ & ES_MULTILINE) != 0)
        all |= kTxtBitMultiLine;
    if ((style_ & ES_READONLY) != 0)
        all |= kTxtBitReadOnly;
    if ((style_ & ES_PASSWORD) != 0)
        all |= kTxtBitUsePassword;
    // The selection is hidden when focus is lost unless ES_NOHIDESEL is in the style.
    if ((style_ & ES_NOHIDESEL) == 0)
        all |= kTxtBitHideSelection;
    if ((flags_ & 0x1) != 0)
        all |= kTxtBitAutoWordSel;
    if ((flags_ & kWordWrap) != 0)
        all |= kTxtBitWordWrap;
    if ((flags_ & 0x4) != 0)
        all |= kTxtBitAllowBeep;
    if ((flags_ & 0x10) != 0)
        all |= kTxtBitSaveSelection;
    *bits = all & mask;
    return S_OK;
}

HRESULT CTxtWinHost::TxNotify(DWORD code, void* record) {
    // A resize request keeps the current top-left and takes the requested width and height: with
    // client left 10, top 20 and a request rc of {0,0,300,40}, the new rectangle is
    // {10,20,310,60}. It is handled here and not passed to the owner.
    if (code == EN_REQUESTRESIZE) {
        const auto* resize = static_cast<const REQRESIZE*>(record);
        if (resize != nullptr) {
            RECT rc = {clientRect_.left, clientRect_.top, clientRect_.left + resize->rc.right,
                       clientRect_.top + resize->rc.bottom};
            SetClientRect(rc);
        }
        return S_OK;
    }
    // Every other notification goes to the owner control.
    owner_->OnTextServicesNotify(code, record);
    return S_OK;
}

HIMC CTxtWinHost::TxImmGetContext() {
    // No input method context is given to the engine.
    return nullptr;
}

void CTxtWinHost::TxImmReleaseContext(HIMC) {}

HRESULT CTxtWinHost::TxGetSelectionBarWidth(LONG* width) {
    *width = selBarWidth_;
    return S_OK;
}

} // namespace SkinUI
