#include "ControlTestSupport.h"

#include "GdiplusHeaders.h"

namespace control_test {

std::wstring Describe(const std::vector<Notification>& list) {
    std::wstring text;
    for (const Notification& item : list) {
        text += item.type + L"(" + item.sender + L"," + std::to_wstring(item.wParam) + L"," +
                std::to_wstring(item.lParam) + L") ";
    }
    return text;
}

void Recorder::Notify(SkinUI::tagTNotifyUI& msg) {
    received.push_back(Notification{msg.type.GetData(),
                                    msg.sender != nullptr ? msg.sender->GetName().GetData() : L"",
                                    msg.wParam, msg.lParam});
}

namespace {

const wchar_t kClassName[] = L"ControlTestWindow";

void RegisterOnce() {
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);
    registered = true;
}

} // namespace

TestWindow::TestWindow(int width, int height) {
    RegisterOnce();
    window_ = CreateWindowExW(0, kClassName, L"controls", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestWindow::Procedure));
    manager_.Init(window_);
    manager_.AddNotifier(&recorder_);
}

TestWindow::~TestWindow() {
    manager_.AttachRoot(nullptr);
    // Let the delayed cleanup free the old root while the window lives.
    PumpUntil([] { return false; }, 50);
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
    DestroyWindow(window_);
}

void TestWindow::PumpOnce() {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    } else {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

LRESULT CALLBACK TestWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (self != nullptr && self->manager_.MessageHandler(message, wParam, lParam, result))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

Dib::Dib(int width, int height, DWORD fill) : width_(width), height_(height) {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<DWORD*>(bits);
    old_ = SelectObject(dc_, bitmap_);
    for (int i = 0; i < width * height; ++i)
        pixels_[i] = fill;
}

Dib::~Dib() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    Gdiplus::GdiplusShutdown(gdiplusToken_);
}

DWORD Dib::Pixel(int x, int y) const {
    GdiFlush();
    return pixels_[y * width_ + x];
}

SkinUI::TUIEvent MakeEvent(int type, POINT mouse, WPARAM wParam, WORD key) {
    SkinUI::TUIEvent event;
    event.type = type;
    event.mouse = mouse;
    event.wParam = wParam;
    event.key = key;
    event.timestamp = GetTickCount();
    return event;
}

} // namespace control_test
