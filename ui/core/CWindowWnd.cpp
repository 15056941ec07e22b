/*
 * Binds a C++ object to a native window and routes the window's messages to it. Create registers
 * either an own class or a superclass of an existing one, then passes this to CreateWindowExW. On
 * WM_NCCREATE, Route stores the object in a slot: the user data for WindowProc, a window property
 * for ControlProc. Later messages go to HandleMessage, which by default forwards them to
 * previousProc_. On WM_NCDESTROY the slot is cleared and OnFinalMessage runs last, so it may
 * delete the object. Subclass attaches an object to an existing window instead, and ShowModal runs
 * a nested message loop until the window is gone.
 */
#include "CWindowWnd.h"

#include "CLogger.h"
#include "CPaintManagerUI.h"
#include "WindowServices.h"

#include <string>

namespace SkinUI {

namespace {

// The name of the window property that holds the object for superclassed windows. It is used only
// as a key by kProperty.
const wchar_t kObjectProperty[] = L"WndX";

void LogRegistrationFailure(const wchar_t* what, const wchar_t* className, DWORD error) {
    // Logs the step, the class name (empty for null) and the Win32 error code.
    LOG_INFO(std::wstring(what) + L" \"" + (className != nullptr ? className : L"") + L"\" failed, error " +
             std::to_wstring(error));
}

// A registration of a class that exists already counts as done: every window
// of a class after the first reuses it.
bool RegistrationSucceeded(ATOM atom, const wchar_t* className) {
    if (atom != 0)
        return true;
    DWORD error = GetLastError();
    if (error == ERROR_CLASS_ALREADY_EXISTS)
        return true;
    LogRegistrationFailure(L"Registering window class", className, error);
    return false;
}

} // namespace

// DefWindowProcW until a superclass or subclass replaces it, so a plain own-class window gets
// default handling from HandleMessage.
CWindowWnd::CWindowWnd() : previousProc_(DefWindowProcW) {}

const wchar_t* CWindowWnd::GetSuperClassName() const {
    // Null by default, which makes Create register an own window class.
    return nullptr;
}

UINT CWindowWnd::GetClassStyle() const {
    return 0;
}

// Forwards to previousProc_: DefWindowProcW, the superclassed control's procedure, or the
// procedure a subclassed window had before.
LRESULT CWindowWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(previousProc_, window_, message, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

bool CWindowWnd::RegisterWindowClass() {
    WNDCLASSW windowClass = {};
    windowClass.style = GetClassStyle();
    // Own classes go through WindowProc and so keep the object in the window's user data.
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = CPaintManagerUI::GetInstance();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = GetWindowClassName();
    return RegistrationSucceeded(RegisterClassW(&windowClass), windowClass.lpszClassName);
}

bool CWindowWnd::RegisterSuperclass() {
    const wchar_t* superName = GetSuperClassName();
    HINSTANCE instance = CPaintManagerUI::GetInstance();
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    // A null instance finds system classes; the module's own instance finds classes it registered
    // itself.
    if (!GetClassInfoExW(nullptr, superName, &windowClass) &&
        !GetClassInfoExW(instance, superName, &windowClass)) {
        LogRegistrationFailure(L"Looking up the superclass", superName, GetLastError());
        return false;
    }
    // This is set on every call, even when the class turns out to be registered already, so each
    // object chains to the control's procedure.
    previousProc_ = windowClass.lpfnWndProc;
    windowClass.cbSize = sizeof(windowClass);
    // The other fields, such as style, cursor and extra bytes, are inherited from the looked-up
    // class. Only the procedure, instance and name change.
    windowClass.lpfnWndProc = ControlProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = GetWindowClassName();
    return RegistrationSucceeded(RegisterClassExW(&windowClass), windowClass.lpszClassName);
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y, int width,
                        int height, HMENU menu) {
    bool registered = GetSuperClassName() != nullptr ? RegisterSuperclass() : RegisterWindowClass();
    if (!registered)
        return nullptr;
    // WM_NCCREATE sets window_. A window that refuses its creation later is
    // destroyed before this call returns, and its final message may have
    // deleted this object: nothing of it is touched afterwards.
    return CreateWindowExW(exStyle, GetWindowClassName(), name, style, x, y, width, height, parent, menu,
                           CPaintManagerUI::GetInstance(), this);
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, const RECT& rc,
                        HMENU menu) {
    // Converts edges to a size: rc {10, 20, 110, 70} gives x 10, y 20, width 100, height 50.
    return Create(parent, name, style, exStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                  menu);
}

HWND CWindowWnd::Subclass(HWND window) {
    // SetWindowLongPtrW returns the old procedure. A null return is taken as failure and leaves
    // the object unbound.
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc)));
    if (previous == nullptr)
        return nullptr;
    previousProc_ = previous;
    subclassed_ = true;
    window_ = window;
    // Subclassed windows use the user-data slot, like own classes, because WindowProc is the
    // procedure installed.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window_;
}

void CWindowWnd::Unsubclass() {
    // Acts only on a live window that this object subclassed.
    if (!IsWindow(window_) || !subclassed_)
        return;
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
    // Resets to default handling, so later HandleMessage calls no longer reach the old procedure.
    previousProc_ = DefWindowProcW;
    subclassed_ = false;
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
    if (!IsWindow(window_))
        return;
    ::ShowWindow(window_, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

// The owner is disabled so input goes only to this window while the loop runs.
UINT CWindowWnd::ShowModal() {
    // The object may delete itself in OnFinalMessage while the loop runs, so
    // the loop keeps what it needs in locals.
    HWND window = window_;
    HWND owner = GetWindow(window, GW_OWNER);
    ::ShowWindow(window, SW_SHOWNORMAL);
    if (owner != nullptr)
        EnableWindow(owner, FALSE);
    UINT result = 0;
    bool quit = false;
    MSG msg = {};
    // The loop ends when the window is destroyed, when WM_QUIT arrives (GetMessageW returns 0) or
    // when GetMessageW fails (-1).
    while (IsWindow(window)) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            break;
        }
        if (got == -1)
            break;
        // GetMessageW sees only posted messages, so only a WM_CLOSE posted as Close does sets the
        // result; a sent one leaves it at 0. The owner is enabled again while the window still
        // exists, before dispatching WM_CLOSE destroys it.
        if (msg.message == WM_CLOSE && msg.hwnd == window) {
            result = static_cast<UINT>(msg.wParam);
            if (owner != nullptr) {
                EnableWindow(owner, TRUE);
                ::SetFocus(owner);
            }
        }
        // A message that TranslateModalMessage handles is neither translated nor dispatched again.
        if (!TranslateModalMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Runs on every exit path, including a window destroyed without WM_CLOSE.
    if (owner != nullptr) {
        EnableWindow(owner, TRUE);
        ::SetFocus(owner);
    }
    // The outer loop must end too.
    if (quit)
        PostQuitMessage(static_cast<int>(msg.wParam));
    return result;
}

void CWindowWnd::Close(UINT result) {
    if (!IsWindow(window_))
        return;
    ::PostMessageW(window_, WM_CLOSE, result, 0);
}

void CWindowWnd::CenterWindow() {
    RECT windowRect;
    if (!GetWindowRect(window_, &windowRect))
        return;
    // Centers on the owner's window rectangle if there is an owner, otherwise on the monitor work
    // area, then clamps into that work area.
    HWND owner = GetWindow(window_, GW_OWNER);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : window_, MONITOR_DEFAULTTONEAREST),
                    &monitor);
    const RECT& work = monitor.rcWork;
    RECT reference = work;
    if (owner != nullptr)
        GetWindowRect(owner, &reference);

    int width = windowRect.right - windowRect.left;
    int height = windowRect.bottom - windowRect.top;
    int left = (reference.left + reference.right) / 2 - width / 2;
    int top = (reference.top + reference.bottom) / 2 - height / 2;
    // For example, with a work area of 0..1920, an owner centered at 1700 and a width of 600, left
    // is 1400. Since 1400 + 600 exceeds 1920, left becomes 1320.
    if (left < work.left)
        left = work.left;
    else if (left + width > work.right)
        left = work.right - width;
    if (top < work.top)
        top = work.top;
    else if (top + height > work.bottom)
        top = work.bottom - height;
    SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT resourceId) {
    // Icon sizes are rounded up to whole multiples of 16 pixels.
    int width = (GetSystemMetrics(SM_CXICON) + 15) & ~15;
    int height = (GetSystemMetrics(SM_CYICON) + 15) & ~15;
    HINSTANCE instance = CPaintManagerUI::GetInstance();
    // Each kind gets its own freshly loaded image, both at the rounded big-icon size.
    for (WPARAM kind : {ICON_BIG, ICON_SMALL}) {
        HANDLE icon =
            LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, width, height, LR_DEFAULTCOLOR);
        // The icons replaced were loaded here too (not shared): they are ours
        // to destroy.
        auto replaced = reinterpret_cast<HICON>(
            ::SendMessageW(window_, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon)));
        // LoadImageW without LR_SHARED returns an icon owned by the caller, so the one replaced by
        // WM_SETICON is destroyed.
        if (replaced != nullptr && replaced != icon)
            DestroyIcon(replaced);
    }
}

LRESULT CWindowWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(window_, message, wParam, lParam);
}

BOOL CWindowWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(window_, message, wParam, lParam);
}

// Where a window keeps its object: own classes and subclassed windows in
// the user data, superclasses in a window property (the superclassed
// control may use its user data itself).
struct TObjectSlot {
    // get returns null when the window holds no object; set binds on WM_NCCREATE; clear unbinds on
    // WM_NCDESTROY.
    CWindowWnd* (*get)(HWND window);
    void (*set)(HWND window, CWindowWnd* object);
    void (*clear)(HWND window);
};

namespace {

const TObjectSlot kUserData = {
    [](HWND window) { return reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA)); },
    [](HWND window, CWindowWnd* object) {
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    },
    [](HWND window) { SetWindowLongPtrW(window, GWLP_USERDATA, 0); },
};

const TObjectSlot kProperty = {
    [](HWND window) { return static_cast<CWindowWnd*>(GetPropW(window, kObjectProperty)); },
    [](HWND window, CWindowWnd* object) { SetPropW(window, kObjectProperty, object); },
    [](HWND window) { RemovePropW(window, kObjectProperty); },
};

} // namespace

LRESULT CALLBACK CWindowWnd::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Used by own classes and subclassed windows.
    return Route(kUserData, window, message, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Used by superclasses, whose control may use its own user data.
    return Route(kProperty, window, message, wParam, lParam);
}

LRESULT CWindowWnd::Route(const TObjectSlot& slot, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* object;
    // lpCreateParams is the this that Create passed to CreateWindowExW. Messages that come before
    // WM_NCCREATE find no object and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        object = static_cast<CWindowWnd*>(create->lpCreateParams);
        // A window of the class made without the object gets default handling.
        if (object != nullptr) {
            object->window_ = window;
            slot.set(window, object);
        }
    } else {
        object = slot.get(window);
        // WM_NCDESTROY does not go to HandleMessage. It unbinds the object first, then calls
        // OnFinalMessage.
        if (message == WM_NCDESTROY && object != nullptr)
            return object->OnNcDestroy(slot, window, wParam, lParam);
    }
    if (object != nullptr)
        return object->HandleMessage(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The last message: the object lets go of the window before it hears of
// the end, so OnFinalMessage may delete it.
LRESULT CWindowWnd::OnNcDestroy(const TObjectSlot& slot, HWND window, WPARAM wParam, LPARAM lParam) {
    // The previous procedure sees WM_NCDESTROY first, while the object is still bound.
    LRESULT result = CallWindowProcW(previousProc_, window, WM_NCDESTROY, wParam, lParam);
    // From here on, no message can reach the object through the window.
    slot.clear(window);
    if (subclassed_)
        Unsubclass();
    // GetHWND returns null from here on, and the IsWindow checks in other members see no window.
    window_ = nullptr;
    OnFinalMessage(window);
    // Only the local result is used after OnFinalMessage, since the object may be gone.
    return result;
}

} // namespace SkinUI
