/*
 * Supplies real top-level windows for the display and screenshot tests, plus a loop that lets them
 * run. The constructor passes this through CreateWindowExW, and the shared window procedure stores
 * it in GWLP_USERDATA to reach the object for later messages. Painted, Messages and Received
 * change only while messages are dispatched. Tests therefore call PumpUntil on the creating thread
 * before reading them.
 */
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <vector>

// A plain top-level window for the harness's own display tests: filled with
// one colour, shown at a given screen rectangle, recording the messages that
// tell about focus and the mouse.
class TestWindow {
public:
    // point stays zero for focus and activation messages; only mouse messages fill it.
    struct Message {
        UINT id;
        POINT point; // client coordinates, for mouse messages
    };

    // brush_ is made before the window because painting uses it. window_ is set only after
    // CreateWindowExW returns, so the procedure works from its HWND argument, never from window_.
    TestWindow(const RECT& frame, COLORREF colour, DWORD exStyle = 0) : brush_(CreateSolidBrush(colour)) {
        // A function-local static registers the class on the first construction only.
        static const wchar_t* className = RegisterClassOnce();
        window_ = CreateWindowExW(exStyle, className, L"Veltharion test window", WS_POPUP | WS_BORDER,
                                  frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
    }
    // DestroyWindow runs WM_NCDESTROY, which clears the stored pointer, before the brush is
    // deleted, so no later paint uses a freed brush.
    ~TestWindow() {
        if (window_ != nullptr)
            DestroyWindow(window_);
        DeleteObject(brush_);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND get() const { return window_; }
    void Show() const {
        // SW_SHOWNORMAL also activates the window; UpdateWindow sends WM_PAINT at once when part
        // of it needs painting.
        ShowWindow(window_, SW_SHOWNORMAL);
        UpdateWindow(window_);
    }
    bool Painted() const { return painted_; }
    const std::vector<Message>& Messages() const { return messages_; }
    bool Received(UINT id) const {
        for (const Message& message : messages_)
            if (message.id == id)
                return true;
        return false;
    }
    // The centre of the client area, in screen coordinates.
    POINT ScreenCentre() const {
        RECT client = {};
        GetClientRect(window_, &client);
        // The client rectangle starts at 0,0, so halving right and bottom gives its centre.
        POINT centre = {client.right / 2, client.bottom / 2};
        ClientToScreen(window_, &centre);
        return centre;
    }

private:
    static const wchar_t* RegisterClassOnce() {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = L"VeltharionTestWindow";
        RegisterClassExW(&windowClass);
        return windowClass.lpszClassName;
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam) {
        // WM_NCCREATE is where lpCreateParams is stored; messages that arrive before it find no
        // object and go straight to DefWindowProcW.
        if (id == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr)
            return DefWindowProcW(window, id, wParam, lParam);
        switch (id) {
        case WM_PAINT: {
            PAINTSTRUCT paint = {};
            HDC dc = BeginPaint(window, &paint);
            RECT client = {};
            GetClientRect(window, &client);
            FillRect(dc, &client, self->brush_);
            EndPaint(window, &paint);
            // Set on the first paint, which is what tests wait for with PumpUntil before looking
            // at the window.
            self->painted_ = true;
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ACTIVATE:
            self->messages_.push_back({id, {}});
            break;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            // Cast through short so negative client coordinates keep their sign.
            self->messages_.push_back(
                {id, {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}});
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
        }
        // Recorded messages still reach DefWindowProcW, which carries out activation and focus
        // changes.
        return DefWindowProcW(window, id, wParam, lParam);
    }

    HBRUSH brush_;
    HWND window_ = nullptr;
    bool painted_ = false;
    std::vector<Message> messages_;
};

// Dispatches this thread's messages until condition holds or the ceiling
// passes; whether it held.
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds ceiling = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + ceiling;
    for (;;) {
        MSG message;
        // Drains every queued message before testing condition, so the condition is checked at
        // least once even with a zero ceiling.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Wakes on new input or after 50 ms, so a condition that changes without any message, such
        // as a retried screenshot, is still tested about every 50 ms.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}
