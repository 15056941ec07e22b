/*
 * Two IPv4 address editors. CIPAddressUI is a label that shows an address as dotted text. While it
 * is edited, a CIPAddressWnd superclassing the system IP address control lies over it. The label's
 * mode_ decides what closing the editor does to the text: kModeWrite copies the edited address in,
 * kModeClear empties it, and kModeKeep and kModeCancelled leave it alone. CIPAddressExUI draws
 * four fields itself over a read-only edit, keeping the octets in an array and a current field
 * number that keys, clicks and the wheel move and change.
 */
#include "CIPAddressUI.h"

#include <winsock2.h>

#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "NativeFieldHost.h"

#include <commctrl.h>

#include <cwchar>

namespace SkinUI {

namespace {

constexpr DWORD kNativeStyle = WS_CHILD | WS_GROUP | WS_TABSTOP;
constexpr UINT_PTR kFieldSubclassId = 1;

CWideString AddressText(DWORD address) {
    CWideString text;
    text.FormatFixed(L"%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFF),
                     static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                     static_cast<int>(address & 0xFF));
    return text;
}

} // namespace

// The native control.

void CIPAddressWnd::Init(CIPAddressUI* owner) {
    owner_ = owner;
    // Keep lets the field focus-loss path in HandleMessage write the edited address back;
    // Backspace, Delete or Escape change the mode before that happens.
    owner->mode_ = CIPAddressUI::kModeKeep;
    CPaintManagerUI* manager = owner->GetManager();
    // The native window is created only once and then kept; later calls only refresh the address,
    // show the window and take focus.
    if (window_ == nullptr) {
        if (!InitCommonControlClasses(ICC_INTERNET_CLASSES))
            return;
        if (Create(manager->GetPaintWindow(), nullptr, kNativeStyle, 0, owner->GetPos()) == nullptr)
            return;
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(manager->GetFont(owner->GetFont())), TRUE);
        WatchFields();
    }
    // An empty label opens the editor at this host's address rather than at the stored one.
    if (owner->GetText().IsEmpty())
        owner->address_ = CIPAddressUI::LocalAddress();
    SendMessage(IPM_SETADDRESS, 0, static_cast<LPARAM>(owner->address_));
    ::ShowWindow(window_, SW_SHOW);
    ::SetFocus(window_);
    initialised_ = true;
}

void CIPAddressWnd::WatchFields() {
    // Subclasses each child field of the system control, passing this window's handle as the
    // subclass data that FieldProc forwards key-ups to.
    for (HWND field = GetWindow(window_, GW_CHILD); field != nullptr; field = GetWindow(field, GW_HWNDNEXT))
        SetWindowSubclass(field, &FieldProc, kFieldSubclassId, reinterpret_cast<DWORD_PTR>(window_));
}

LRESULT CALLBACK CIPAddressWnd::FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR data) {
    // The subclass is removed when the field gets its final message, before default processing
    // ends the window.
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(field, &FieldProc, id);
    LRESULT result = DefSubclassProc(field, message, wParam, lParam);
    // The field handles the key first; only afterwards are Backspace, Delete and Escape key-ups
    // copied to the owning window, where HandleMessage closes the editor.
    if (message == WM_KEYUP && (wParam == VK_BACK || wParam == VK_DELETE || wParam == VK_ESCAPE))
        ::SendMessageW(reinterpret_cast<HWND>(data), message, wParam, lParam);
    return result;
}

const wchar_t* CIPAddressWnd::GetWindowClassName() const {
    return L"IPAddressWnd";
}

const wchar_t* CIPAddressWnd::GetSuperClassName() const {
    return WC_IPADDRESSW;
}

LRESULT CIPAddressWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Not passed on; closing is decided by the reflected EN_KILLFOCUS below, which can tell focus
    // moving between fields from focus leaving the control.
    case WM_KILLFOCUS:
        return 0;
    case WM_KEYUP:
        if (owner_ == nullptr)
            break;
        if (wParam == VK_BACK || wParam == VK_DELETE) {
            LRESULT result = CWindowWnd::HandleMessage(message, wParam, lParam);
            // Clear makes UpdateText empty the label; the close is posted so that it runs after
            // this key-up has finished.
            owner_->mode_ = CIPAddressUI::kModeClear;
            owner_->UpdateText();
            PostMessage(WM_CLOSE);
            return result;
        }
        if (wParam == VK_ESCAPE) {
            LRESULT result = CWindowWnd::HandleMessage(message, wParam, lParam);
            // Cancelled is not Keep, so the EN_KILLFOCUS that follows the close writes nothing and
            // the label keeps its old text.
            owner_->mode_ = CIPAddressUI::kModeCancelled;
            PostMessage(WM_CLOSE);
            return result;
        }
        break;
    case kReflectedCommand: {
        // Only a field losing focus matters; other reflected commands are consumed here.
        if (HIWORD(wParam) != EN_KILLFOCUS)
            return 0;
        // Focus moving between the fields keeps the editor open.
        for (HWND focus = GetFocus(); focus != nullptr; focus = GetParent(focus)) {
            if (focus == window_)
                return 0;
        }
        CWindowWnd::HandleMessage(message, wParam, lParam);
        // Only while still in Keep mode: after Backspace, Delete or Escape the mode has changed,
        // and the editor's address is dropped.
        if (owner_ != nullptr && owner_->mode_ == CIPAddressUI::kModeKeep) {
            DWORD address = 0;
            SendMessage(IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
            owner_->address_ = address;
            // Write must be set before UpdateText, which writes only in that mode; Init sets Keep
            // again on the next open.
            owner_->mode_ = CIPAddressUI::kModeWrite;
            owner_->UpdateText();
        }
        // Closed, not only hidden: the next focus opens a fresh editor and
        // the control's wheel is its own again.
        ::ShowWindow(window_, SW_HIDE);
        PostMessage(WM_CLOSE);
        return 0;
    }
    default:
        break;
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

// The label.

CIPAddressUI::CIPAddressUI() {
    // Shows the host address from the start: Write makes UpdateText format it, and Keep afterwards
    // leaves the text alone until an edit ends.
    address_ = LocalAddress();
    mode_ = kModeWrite;
    UpdateText();
    mode_ = kModeKeep;
}

CIPAddressUI::~CIPAddressUI() {
    DestroyNativeField(this, window_);
}

DWORD CIPAddressUI::LocalAddress() {
    WSADATA data = {};
    // Each failing step returns 0, so 0 doubles as "no address".
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 0;
    char name[256] = {};
    if (gethostname(name, 255) != 0)
        return 0;
    hostent* host = gethostbyname(name);
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_addr_list == nullptr ||
        host->h_addr_list[0] == nullptr)
        return 0;
    in_addr address = {};
    memcpy(&address, host->h_addr_list[0], sizeof(address));
    // The resolver gives the address in network order; ntohl turns it into host order with the
    // first octet in the top byte, the layout both AddressText and IPM_SETADDRESS use.
    return ntohl(address.s_addr);
}

void CIPAddressUI::SetAddress(DWORD address) {
    address_ = address;
    // Uses the same Write-then-Keep sequence as the constructor, so only this call rewrites the
    // text.
    mode_ = kModeWrite;
    UpdateText();
    mode_ = kModeKeep;
}

HWND CIPAddressUI::GetNativeWindow() const {
    return window_ != nullptr ? window_->GetHWND() : nullptr;
}

void* CIPAddressUI::GetInterface(const wchar_t* name) {
    if (std::wcscmp(name, L"IPAddress") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

void CIPAddressUI::UpdateText() {
    // Keep and Cancelled change nothing.
    if (mode_ == kModeClear)
        SetText(L"");
    else if (mode_ == kModeWrite)
        SetText(AddressText(address_).GetData());
}

void CIPAddressUI::HandleEvent(TUIEvent& event) {
    // Events that the native-field routing does not take fall through to the label's own handling.
    if (!RouteNativeFieldEvent(this, window_, event))
        CLabelUI::HandleEvent(event);
}

// The framework-drawn fields.

CIPAddressExUI::CIPAddressExUI() {
    SetReadOnly(true);
    WriteText();
}

const wchar_t* CIPAddressExUI::GetClass() const {
    return L"IPAddressExUI";
}

void* CIPAddressExUI::GetInterface(const wchar_t* name) {
    if (std::wcscmp(name, L"IPAddress") == 0)
        return this;
    return CEditUI::GetInterface(name);
}

void CIPAddressExUI::WriteText() {
    DWORD address = 0;
    for (int octet : octets_)
        address = (address << 8) | static_cast<DWORD>(octet);
    // Called by qualified name, so no override of SetText below CLabelUI is reached.
    CLabelUI::SetText(AddressText(address).GetData());
    Invalidate();
}

void CIPAddressExUI::StepOctet(int delta) {
    // With no current field nothing happens; a step that would leave 0 to 255 is refused rather
    // than wrapped, so Down on 0 stays at 0.
    if (current_ == 0)
        return;
    int& octet = octets_[current_ - 1];
    int stepped = octet + delta;
    if (stepped < 0 || stepped > 255)
        return;
    octet = stepped;
    WriteText();
}

void CIPAddressExUI::OnKey(WORD key) {
    int digit = -1;
    if (key >= '0' && key <= '9')
        digit = key - '0';
    else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9)
        digit = key - VK_NUMPAD0;
    if (digit >= 0) {
        if (current_ == 0)
            return;
        // A field holds three digits; a fourth in the last field starts it
        // again.
        if (typed_.GetLength() >= 3)
            typed_ = L"";
        typed_ += static_cast<wchar_t>(L'0' + digit);
        // Typed digits are read as one number and capped: typing 3, 0, 0 gives 300, which is
        // stored as 255.
        int value = static_cast<int>(std::wcstol(typed_.GetData(), nullptr, 10));
        octets_[current_ - 1] = value > 255 ? 255 : value;
        WriteText();
        // After three digits the next field becomes current with empty typed text, so "192" in
        // field 1 moves on to field 2; field 4 stays current.
        if (typed_.GetLength() >= 3 && current_ < 4) {
            ++current_;
            typed_ = L"";
        }
        return;
    }
    switch (key) {
    case VK_DELETE:
    case VK_BACK:
        if (current_ == 0)
            return;
        // Backspace and Delete zero the whole field, not one digit.
        octets_[current_ - 1] = 0;
        typed_ = L"";
        WriteText();
        return;
    case VK_LEFT:
        // Fields run from 1 to 4: Left stops at 1, and Right or a period stops at 4, each dropping
        // the partly typed number.
        if (current_ >= 2) {
            typed_ = L"";
            --current_;
            Invalidate();
        }
        return;
    case VK_RIGHT:
    case VK_DECIMAL:
    case VK_OEM_PERIOD:
        if (current_ <= 3) {
            typed_ = L"";
            ++current_;
            Invalidate();
        }
        return;
    case VK_UP:
        StepOctet(1);
        return;
    case VK_DOWN:
        StepOctet(-1);
        return;
    default:
        return;
    }
}

void CIPAddressExUI::HandleEvent(TUIEvent& event) {
    switch (event.type) {
    case kEventKillFocus:
        if (IsEnabled()) {
            // Losing focus drops the current field, so PaintText shows no highlight; the event
            // still reaches the label to clear its focus flag.
            current_ = 0;
            typed_ = L"";
            Invalidate();
        }
        break;
    case kEventKeyDown:
        if (IsEnabled()) {
            // Keys are consumed here and never reach the base handlers.
            OnKey(event.key);
            return;
        }
        break;
    case kEventButtonDown:
    case kEventRButtonDown:
    case kEventDblClick:
        if (IsEnabled()) {
            typed_ = L"";
            // The click picks a field by the quarter of the width it lands in: a width of 200
            // gives quarters of 50, so x at 120 from the left is past 100 and within 150, which is
            // field 3.
            int quarter = (pos_.right - pos_.left) / 4;
            int x = event.mouse.x - pos_.left;
            current_ = x <= quarter ? 1 : x <= 2 * quarter ? 2 : x <= 3 * quarter ? 3 : 4;
            WriteText();
        }
        CLabelUI::HandleEvent(event);
        return;
    case kEventScrollWheel:
        if (IsEnabled())
            StepOctet(static_cast<short>(HIWORD(event.wParam)) < 0 ? -1 : 1);
        CLabelUI::HandleEvent(event);
        return;
    default:
        break;
    }
    CLabelUI::HandleEvent(event);
}

void CIPAddressExUI::PaintText(HDC dc) {
    if (GetText().IsEmpty() || manager_ == nullptr)
        return;
    FillDefaultColors();
    DWORD color = IsEnabled() ? textColor_ : disabledTextColor_;
    RECT rc = ScaledTextRect();
    // Dots sit on the three quarter lines: with a rect 200 wide they start at 50, 100 and 150 from
    // the left.
    int quarter = (rc.right - rc.left) / 4;
    const UINT style = DT_SINGLELINE | DT_NOPREFIX | textStyle_;
    for (int i = 1; i <= 3; ++i) {
        RECT dot = {rc.left + i * quarter, rc.top, rc.right, rc.bottom};
        CDrawEngine::DrawPlainText(dc, manager_, dot, L".", color, font_, style);
    }
    // An all-zero address with no current field shows only the dots.
    if (current_ == 0 && octets_[0] == 0 && octets_[1] == 0 && octets_[2] == 0 && octets_[3] == 0)
        return;
    HGDIOBJ oldFont = SelectObject(dc, manager_->GetFont(font_));
    for (int i = 1; i <= 4; ++i) {
        CWideString number;
        number.FormatFixed(L"%d", octets_[i - 1]);
        // Each number starts half a quarter into its field, so with a quarter of 50 the numbers
        // start at 25, 75, 125 and 175, between the dots.
        RECT field = {rc.left + quarter / 2 + (i - 1) * quarter, rc.top, rc.right, rc.bottom};
        bool highlighted = i == current_ && IsEnabled();
        // Only the current field of an enabled control gets an opaque kCurrentFieldBack background
        // and white text; the others draw transparent in the label colour with its red and blue
        // bytes exchanged.
        int oldMode = SetBkMode(dc, highlighted ? OPAQUE : TRANSPARENT);
        COLORREF oldBack = ::SetBkColor(dc, kCurrentFieldBack);
        COLORREF oldText = ::SetTextColor(
            dc, highlighted ? RGB(255, 255, 255) : RGB(GetBValue(color), GetGValue(color), GetRValue(color)));
        DrawTextW(dc, number.GetData(), -1, &field, style);
        ::SetTextColor(dc, oldText);
        ::SetBkColor(dc, oldBack);
        // Mode and colours are restored after every field, and the font after the loop, so the
        // caller gets the DC back as it was.
        SetBkMode(dc, oldMode);
    }
    SelectObject(dc, oldFont);
}

} // namespace SkinUI
