// The start-up benchmark's peer: a bare 1280x730 window that fills itself
// with one colour. It notes when its first WM_PAINT came and when it was
// done, and answers the test driver's control query with them, as a test
// build of the launcher does, so the driver times both the same way.
#include "ControlQueryProtocol.h"

#include <windows.h>

#include <string>

namespace {

// The class name also appears, written out, in the query answer's "class" field, so the two must
// change together.
const wchar_t kClassName[] = L"VeltharionBareWindow";
// Both times stay all zero until the first WM_PAINT; zero is how WindowProc tells that the first
// paint has not yet happened.
FILETIME g_firstPaint = {};
FILETIME g_firstPaintDone = {};

// Joins the two halves into one 64-bit count of 100 ns ticks. An unset time prints as 0.
std::string Number(const FILETIME& time) {
    return std::to_string((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Replies by WM_COPYDATA to the window the driver named. dwData carries the driver's cookie back,
// and cbData leaves out the terminating null. SendMessageTimeoutW returns only after the reply is
// handled, so json is still alive while it is read; the 5000 ms limit keeps an unresponsive driver
// from holding up this window for good.
void AnswerQuery(HWND window, HWND replyTo, LPARAM cookie) {
    std::string json = "{\"window\":" + std::to_string(reinterpret_cast<UINT_PTR>(window)) +
                       ",\"class\":\"VeltharionBareWindow\",\"title\":\"\",\"visible\":" +
                       (IsWindowVisible(window) ? "true" : "false") +
                       ",\"iconic\":false,\"firstPaint\":" + Number(g_firstPaint) +
                       ",\"firstPaintDone\":" + Number(g_firstPaintDone) + ",\"controls\":[]}";
    COPYDATASTRUCT data = {};
    data.dwData = static_cast<ULONG_PTR>(cookie);
    data.cbData = static_cast<DWORD>(json.size());
    data.lpData = &json[0];
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(replyTo, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                        reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000, &ignored);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    static const UINT queryMessage = RegisterWindowMessageW(kControlQueryMessageName);
    // A registered message ID is the same in every process that registers the name. An ID of 0
    // means registration failed, and the check then matches nothing. wParam is the reply window
    // and lParam is the cookie.
    if (message == queryMessage && queryMessage != 0) {
        AnswerQuery(window, reinterpret_cast<HWND>(wParam), lParam);
        return kControlQueryAnswered;
    }
    switch (message) {
    case WM_PAINT: {
        // Only the first WM_PAINT is timed. Later paints find g_firstPaint set and just fill the
        // window.
        const bool first = g_firstPaint.dwLowDateTime == 0 && g_firstPaint.dwHighDateTime == 0;
        if (first)
            GetSystemTimeAsFileTime(&g_firstPaint);
        PAINTSTRUCT paint = {};
        HDC dc = BeginPaint(window, &paint);
        FillRect(dc, &paint.rcPaint, reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        EndPaint(window, &paint);
        if (first)
            GetSystemTimeAsFileTime(&g_firstPaintDone);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExW(&windowClass) == 0)
        return 1;
    const int width = 1280, height = 730;
    // The window is centred on the screen: on a 1920x1080 screen it goes to x = 320, y = 175.
    // WS_POPUP has no frame, so the whole 1280x730 is drawn.
    HWND window = CreateWindowExW(
        0, kClassName, L"Bare window", WS_POPUP | WS_VISIBLE, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
        (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    MSG message;
    // The loop ends on WM_QUIT, where GetMessageW returns 0, and also on a GetMessageW error,
    // where it returns -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
