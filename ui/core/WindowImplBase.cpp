/*
 * Implements a frameless skinned window on top of CWindowWnd. HandleMessage passes each message
 * first to its matching virtual handler, then to HandleCustomMessage, then to the paint manager,
 * and finally to the default window procedure, stopping at the first step that leaves handled
 * true. WM_CREATE strips the system caption, initialises manager_ with the window, and builds and
 * attaches the control tree from the skin, so InitWindow and later handlers can find controls. Hit
 * testing turns the manager's size box and caption rectangle into sizing borders and a draggable
 * caption, and WM_SIZE clips the window to a rounded region. OnFinalMessage undoes the
 * registrations OnCreate made.
 */
#include "WindowImplBase.h"

#include <cwchar>
#include <cwctype>

#include "AttributeValues.h"
#include "CControlUI.h"
#include "CLayoutBuilder.h"

namespace SkinUI {

namespace {

// Routes click notifications to OnClick; NotifyMapEnd terminates the table.
const TNotifyMapEntry kEntries[] = {
    NotifyEntry(L"click", L"", &WindowImplBase::OnClick),
    NotifyMapEnd(),
};

// Classes that let the caption drag the window through them.
const wchar_t* const kStaticClasses[] = {
    L"controlui",        L"textui",      L"labelui",       L"containerui",    L"horizontallayoutui",
    L"verticallayoutui", L"tablayoutui", L"childlayoutui", L"dialoglayoutui", L"progresscontainerui",
};

// Compares case-insensitively by lowering a copy of the name, so "LabelUI" matches the lower-case
// table entry "labelui"; a null name is never static.
bool IsStaticClass(const wchar_t* className) {
    if (className == nullptr)
        return false;
    CWideString lower(className);
    lower.MakeLower();
    for (const wchar_t* known : kStaticClasses) {
        if (lower == known)
            return true;
    }
    return false;
}

} // namespace

// Chains this file's click entry after CNotifyPump's own map.
const TNotifyMap WindowImplBase::kNotifyMap = {&CNotifyPump::kNotifyMap, kEntries};

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() = default;

// CS_DBLCLKS lets the window receive double-click messages.
UINT WindowImplBase::GetClassStyle() const {
    return CS_DBLCLKS;
}

const TNotifyMap* WindowImplBase::GetMessageMap() const {
    return &kNotifyMap;
}

LRESULT WindowImplBase::NotHandled(bool& handled) {
    handled = false;
    return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The base versions of OnNcCalcSize, OnNcPaint, OnNcHitTest, OnGetMinMaxInfo, OnSysCommand and
    // OnCreate never touch this flag, so they always count as handled and their result is returned
    // directly.
    bool handled = true;
    switch (message) {
    case WM_CREATE:
        result = OnCreate(message, wParam, lParam, handled);
        break;
    case WM_DESTROY:
        result = OnDestroy(message, wParam, lParam, handled);
        break;
    case WM_SIZE:
        result = OnSize(message, wParam, lParam, handled);
        break;
    case WM_SETFOCUS:
        result = OnSetFocus(message, wParam, lParam, handled);
        break;
    case WM_KILLFOCUS:
        result = OnKillFocus(message, wParam, lParam, handled);
        break;
    case WM_CLOSE:
        result = OnClose(message, wParam, lParam, handled);
        break;
    case WM_GETMINMAXINFO:
        result = OnGetMinMaxInfo(message, wParam, lParam, handled);
        break;
    case WM_NCCALCSIZE:
        result = OnNcCalcSize(message, wParam, lParam, handled);
        break;
    case WM_NCHITTEST:
        result = OnNcHitTest(message, wParam, lParam, handled);
        break;
    case WM_NCPAINT:
        result = OnNcPaint(message, wParam, lParam, handled);
        break;
    case WM_NCACTIVATE:
        result = OnNcActivate(message, wParam, lParam, handled);
        break;
    case WM_KEYDOWN:
        result = OnKeyDown(message, wParam, lParam, handled);
        break;
    case WM_CHAR:
        result = OnChar(message, wParam, lParam, handled);
        break;
    case WM_SYSCOMMAND:
        result = OnSysCommand(message, wParam, lParam, handled);
        break;
    case WM_MOUSEMOVE:
        result = OnMouseMove(message, wParam, lParam, handled);
        break;
    case WM_LBUTTONDOWN:
        result = OnLButtonDown(message, wParam, lParam, handled);
        break;
    case WM_LBUTTONUP:
        result = OnLButtonUp(message, wParam, lParam, handled);
        break;
    case WM_MOUSEWHEEL:
        result = OnMouseWheel(message, wParam, lParam, handled);
        break;
    case WM_MOUSEHOVER:
        result = OnMouseHover(message, wParam, lParam, handled);
        break;
    default:
        handled = false;
        break;
    }
    if (handled)
        return result;
    // Only messages no handler took reach the derived hook and then the paint manager; the default
    // window procedure gets whatever all of them pass on.
    result = HandleCustomMessage(message, wParam, lParam, handled);
    if (handled)
        return result;
    if (manager_.MessageHandler(message, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

// Removes the filter and notifier registered in OnCreate, so the manager stops calling into this
// object once the window is gone, and hands the root to ForgetControl.
void WindowImplBase::OnFinalMessage(HWND) {
    manager_.RemovePreMessageFilter(this);
    manager_.RemoveNotifier(this);
    manager_.ForgetControl(manager_.GetRoot());
}

void WindowImplBase::ExtraHook() {}

void WindowImplBase::InitWindow() {}

// Buttons are recognised only by these skin names. Minimise, maximise and restore go through
// WM_SYSCOMMAND and so through OnSysCommand, which swaps the maximise and restore buttons when the
// zoom state changes.
void WindowImplBase::OnClick(tagTNotifyUI& msg) {
    if (msg.sender == nullptr)
        return;
    CWideString name = msg.sender->GetName();
    if (name == L"closebtn")
        Close(1);
    else if (name == L"minbtn")
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == L"maxbtn")
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == L"restorebtn")
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

bool WindowImplBase::IsStaticControl(CControlUI* control) {
    if (control == nullptr)
        return false;
    // Walks from the control up through every parent, so a label inside a parent whose class is
    // outside the table (a button, say) is not static and the caption stays clickable there.
    for (CControlUI* c = control; c != nullptr; c = c->GetParent()) {
        if (!IsStaticClass(c->GetClass()))
            return false;
    }
    return true;
}

// A derived class returning a non-empty type makes BuildLayout load the skin as a resource of that
// type; this default leads BuildLayout to load GetSkinFile as a file.
const wchar_t* WindowImplBase::GetSkinType() {
    return L"";
}

const wchar_t* WindowImplBase::GetManagerName() {
    return nullptr;
}

// Escape answers TRUE and every other key FALSE; MessageHandler calls this only for Return and
// Escape key-downs, and this value becomes its result.
LRESULT WindowImplBase::OnDefaultKey(WPARAM key) {
    return key == VK_ESCAPE ? TRUE : FALSE;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, bool& handled) {
    // A minimised window keeps the system's minimised caption.
    if (::IsIconic(window_))
        return NotHandled(handled);
    // The default handler is not run, so the system draws no caption; when deactivating (wParam
    // 0), answering 1 lets the deactivation go ahead.
    return wParam == 0 ? 1 : 0;
}

// Answering 0 with handled left true makes the whole window rectangle the client area, so no
// system frame is drawn around the skin.
LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, bool&) {
    return 0;
}

// Non-client painting is suppressed; the skin paints everything inside the client area.
LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, bool&) {
    return 0;
}

// Coordinates arrive as signed 16-bit screen values, which are negative on monitors left of or
// above the primary, and are converted to client coordinates.
LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool&) {
    POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ::ScreenToClient(window_, &point);
    RECT client = {};
    ::GetClientRect(window_, &client);

    // Sizing borders apply only to a window that is not maximised. With an 800x600 client and a
    // size box of 4 on each side, (2,2) gives HTTOPLEFT, (400,2) gives HTTOP and (798,300) gives
    // HTRIGHT.
    if (!::IsZoomed(window_)) {
        RECT box = manager_.GetSizeBox();
        if (point.y < client.top + box.top) {
            if (point.x < client.left + box.left)
                return HTTOPLEFT;
            if (point.x > client.right - box.right)
                return HTTOPRIGHT;
            return HTTOP;
        }
        if (point.y > client.bottom - box.bottom) {
            if (point.x < client.left + box.left)
                return HTBOTTOMLEFT;
            if (point.x > client.right - box.right)
                return HTBOTTOMRIGHT;
            return HTBOTTOM;
        }
        if (point.x < client.left + box.left)
            return HTLEFT;
        if (point.x > client.right - box.right)
            return HTRIGHT;
    }

    // Caption left and right are insets from the client edges, while top and bottom are absolute y
    // values; a bottom of -1 extends the caption to the client bottom. A caption of {0,0,0,30}
    // covers y 0 to 29 across the full width, and a point there drags the window only if the
    // control under it and all its parents are static.
    RECT caption = manager_.GetCaptionRect();
    LONG captionBottom = caption.bottom == -1 ? client.bottom : caption.bottom;
    if (point.x >= client.left + caption.left && point.x < client.right - caption.right &&
        point.y >= caption.top && point.y < captionBottom) {
        CControlUI* control = manager_.FindControlAt(point);
        return IsStaticControl(control) ? HTCAPTION : HTCLIENT;
    }
    return HTCLIENT;
}

// The maximised window fills the work area of the window's monitor, or of the primary monitor when
// the window is on none.
LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, bool&) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT work = monitor.rcWork;
    // On a non-primary monitor the work rectangle is moved to start at 0,0, keeping only its size:
    // (1920,0)-(3840,1040) becomes (0,0)-(1920,1040).
    if ((monitor.dwFlags & MONITORINFOF_PRIMARY) == 0)
        ::OffsetRect(&work, -work.left, -work.top);
    LONG width = work.right - work.left;
    LONG height = work.bottom - work.top;
    info->ptMaxPosition = {work.left, work.top};
    info->ptMaxSize = {width, height};
    SIZE maxInfo = manager_.GetMaxInfo();
    // A zero in the manager's max info means no limit beyond the work area; the minimum track size
    // is taken as given.
    info->ptMaxTrackSize = {maxInfo.cx != 0 ? maxInfo.cx : width, maxInfo.cy != 0 ? maxInfo.cy : height};
    SIZE minInfo = manager_.GetMinInfo();
    info->ptMinTrackSize = {minInfo.cx, minInfo.cy};
    return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, bool& handled) {
    // A minimised window keeps its old region. Otherwise the region is rebuilt from the full
    // window size on each resize, one pixel larger because the region's right and bottom edges are
    // exclusive. The message is passed on in both cases.
    if (!::IsIconic(window_)) {
        RECT rc = {};
        ::GetWindowRect(window_, &rc);
        SIZE corner = manager_.GetRoundCorner();
        HRGN region =
            ::CreateRoundRectRgn(0, 0, rc.right - rc.left + 1, rc.bottom - rc.top + 1, corner.cx, corner.cy);
        // The window owns the region from here on, also when the call fails.
        if (::SetWindowRgn(window_, region, TRUE) == 0)
            ::DeleteObject(region);
    }
    return NotHandled(handled);
}

LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

// Either button may be missing from the skin; only the ones found are toggled.
void WindowImplBase::ShowMaximizeButtons(bool maximized) {
    CControlUI* maxButton = manager_.FindControl(L"maxbtn");
    CControlUI* restoreButton = manager_.FindControl(L"restorebtn");
    if (maxButton != nullptr)
        maxButton->SetVisible(!maximized);
    if (restoreButton != nullptr)
        restoreButton->SetVisible(maximized);
}

LRESULT WindowImplBase::OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool&) {
    // A system close is turned into WM_CLOSE, so it passes through HandleMessage and OnClose
    // instead of the default handling.
    if (wParam == SC_CLOSE) {
        SendMessage(WM_CLOSE);
        return 0;
    }
    // The zoom state is compared before and after the default handling, so the maximise and
    // restore buttons change only when a command actually changed that state.
    bool wasZoomed = ::IsZoomed(window_) != FALSE;
    LRESULT result = CWindowWnd::HandleMessage(message, wParam, lParam);
    bool zoomed = ::IsZoomed(window_) != FALSE;
    if (zoomed != wasZoomed)
        ShowMaximizeButtons(zoomed);
    return result;
}

// With a null or empty type, GetSkinFile names a layout file. Otherwise it is read as a number
// whose low 16 bits become the resource id, so 65537 becomes 1.
CControlUI* WindowImplBase::BuildLayout() {
    CLayoutBuilder builder;
    const wchar_t* type = GetSkinType();
    if (type == nullptr || *type == L'\0')
        return builder.Create(GetSkinFile(), nullptr, this, &manager_);
    WORD id = static_cast<WORD>(ParseAttributeInt(GetSkinFile()) & 0xFFFF);
    return builder.Create(MAKEINTRESOURCEW(id), type, this, &manager_);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool&) {
    // The caption style is removed so the skin draws its own, and the clip styles keep painting
    // from overwriting child and sibling windows.
    LONG style = ::GetWindowLongW(window_, GWL_STYLE);
    style &= ~WS_CAPTION;
    ::SetWindowLongW(window_, GWL_STYLE, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);

    // The manager must know the window before BuildLayout, which receives the manager.
    manager_.Init(window_, GetManagerName());
    manager_.AddPreMessageFilter(this);

    CControlUI* root = BuildLayout();
    // A skin that fails to build is fatal: an error box names the skin file and the process exits
    // with code 1.
    if (root == nullptr) {
        const wchar_t* skinFile = GetSkinFile();
        std::wstring text = L"加载资源文件失败：";
        text += skinFile != nullptr ? skinFile : L"";
        ::MessageBoxW(nullptr, text.c_str(), L"SkinUI", MB_ICONERROR);
        ::ExitProcess(1);
    }
    // Attaching the root and registering for notifications come before InitWindow, so derived
    // setup can find controls and receive their notifications.
    manager_.AttachRoot(root);
    manager_.AddNotifier(this);
    InitWindow();
    return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    return NotHandled(handled);
}

LONG WindowImplBase::GetStyle() {
    // Like OnCreate, reports the window style without the caption bits.
    return ::GetWindowLongW(window_, GWL_STYLE) & ~WS_CAPTION;
}

void WindowImplBase::Notify(tagTNotifyUI& msg) {
    DispatchNotify(msg);
}

LRESULT WindowImplBase::MessageHandler(UINT message, WPARAM wParam, LPARAM, bool&) {
    // Only Return and Escape key-downs get an answer, and handled is never changed here.
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE))
        return OnDefaultKey(wParam);
    return 0;
}

CControlUI* WindowImplBase::CreateControl(const wchar_t*) {
    // Creates no control for any tag.
    return nullptr;
}

const wchar_t* WindowImplBase::QueryControlText(const wchar_t*, int) {
    // Supplies no text for any id.
    return nullptr;
}

} // namespace SkinUI
