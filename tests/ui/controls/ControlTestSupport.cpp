/*
 * Test helpers for the control tests. They include a recorder and formatters for paint manager
 * notifications, and a hidden popup window whose procedure passes each message to a
 * CPaintManagerUI. Also here are a memory DIB with GDI+ started, a bitmap of colour strips in a
 * temporary resource folder, a native timer counter, event builders, and a CBT hook that refuses
 * windows of one class. TestWindow is the hub: tests attach controls to its manager, read
 * Recorder::received for notifications and call PumpUntil to let real timers and delayed cleanup
 * run.
 */
#include "ControlTestSupport.h"

#include "GdiplusHeaders.h"

namespace control_test {

// Each item becomes "type(sender,wParam,lParam) " with a trailing space, for use in failure
// messages.
std::wstring Describe(const std::vector<Notification>& list) {
    std::wstring text;
    for (const Notification& item : list) {
        text += item.type + L"(" + item.sender + L"," + std::to_wstring(item.wParam) + L"," +
                std::to_wstring(item.lParam) + L") ";
    }
    return text;
}

std::vector<Notification> OfType(const std::vector<Notification>& list, const wchar_t* type) {
    std::vector<Notification> found;
    for (const Notification& item : list) {
        if (item.type == type)
            found.push_back(item);
    }
    return found;
}

// A notification with no sender is recorded with an empty sender name.
void Recorder::Notify(SkinUI::tagTNotifyUI& msg) {
    received.push_back(Notification{msg.type.GetData(),
                                    msg.sender != nullptr ? msg.sender->GetName().GetData() : L"", msg.wParam,
                                    msg.lParam});
}

namespace {

const wchar_t kClassName[] = L"ControlTestWindow";

// The static flag limits the class to one registration per process; its procedure is
// DefWindowProcW, which each TestWindow then replaces with Procedure.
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

// User data is set before the procedure is swapped, so Procedure always finds this TestWindow;
// messages sent during CreateWindowExW itself go to DefWindowProcW.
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
    // The condition above never holds, so that pump always runs its full 50 ms. Restoring
    // DefWindowProcW first means the messages DestroyWindow sends do not reach the manager.
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
    DestroyWindow(window_);
}

// Dispatches at most one message; with none waiting it blocks up to 10 ms for new input, timers
// included, so PumpUntil does not spin.
void TestWindow::PumpOnce() {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    } else {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Messages the manager does not handle, and any arriving while no TestWindow is stored, fall to
// the default procedure.
LRESULT CALLBACK TestWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (self != nullptr && self->manager_.MessageHandler(message, wParam, lParam, result))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

// The negative height makes the DIB top-down, so row 0 is the top and Pixel reads index y * width
// + x; GDI+ stays started until the destructor.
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
    // Selecting the old bitmap back first means the DIB is no longer selected into the DC when it
    // is deleted.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    Gdiplus::GdiplusShutdown(gdiplusToken_);
}

DWORD Dib::Pixel(int x, int y) const {
    // Flushes pending GDI drawing so the read sees finished pixels.
    GdiFlush();
    return pixels_[y * width_ + x];
}

// Compares only the low 24 bits, over a half-open area: left and top are included, right and
// bottom are not.
int CountRgb(const Dib& dib, const RECT& area, DWORD rgb) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if ((dib.Pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF))
                ++count;
        }
    }
    return count;
}

SIZE TextExtent(SkinUI::CPaintManagerUI& manager, int font, const wchar_t* text) {
    // Measures in a memory DC of its own with the manager's font selected, then restores and frees
    // that DC.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, manager.GetFont(font));
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size;
}

StripImage::StripImage(int stripWidth, int height, const std::vector<DWORD>& colours) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"button-strips-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
    int width = stripWidth * static_cast<int>(colours.size());
    // Rows are padded to a multiple of 4 bytes: width 10 gives 30 bytes, rounded up to 32.
    int rowBytes = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + rowBytes * height;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    for (int y = 0; y < height; ++y) {
        std::string row(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            // Column x takes colour x / stripWidth, so with stripWidth 4, x 9 uses colour 2; the
            // bytes go in blue, green, red order.
            DWORD colour = colours[x / stripWidth];
            row[x * 3] = static_cast<char>(colour & 0xFF);
            row[x * 3 + 1] = static_cast<char>((colour >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<char>((colour >> 16) & 0xFF);
        }
        bytes += row;
    }
    path_ = folder_ + L"strips.bmp";
    HANDLE handle = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(handle);
    // The previous resource path and type are saved for the destructor before this folder becomes
    // the resource folder.
    oldPath_ = SkinUI::CPaintManagerUI::GetResourcePath();
    oldType_ = SkinUI::CPaintManagerUI::GetResourceType();
    SkinUI::CPaintManagerUI::SetResourcePath(folder_.c_str());
    SkinUI::CPaintManagerUI::SetResourceType(1);
}

// Restores the resource settings, then deletes the file and the folder it leaves empty.
StripImage::~StripImage() {
    SkinUI::CPaintManagerUI::SetResourcePath(oldPath_.c_str());
    SkinUI::CPaintManagerUI::SetResourceType(oldType_);
    DeleteFileW(path_.c_str());
    RemoveDirectoryW(folder_.c_str());
}

int KillControlTimers(HWND window) {
    // The paint manager hands control timers native ids from 0x1001 up,
    // one more for each new timer of the window.
    const UINT first = 0x1001;
    int killed = 0;
    // Tries ids 0x1001 through 0x1001 plus 511 and counts those KillTimer accepts; each success
    // also stops that timer.
    for (UINT id = first; id < first + 512; ++id) {
        if (KillTimer(window, id))
            ++killed;
    }
    return killed;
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

// The timer id travels in wParam, where the animation tests' host reads it.
void SendTimer(SkinUI::CControlUI* control, int id, int times) {
    for (int i = 0; i < times; ++i) {
        SkinUI::TUIEvent event = MakeEvent(SkinUI::kEventTimer, {0, 0}, static_cast<WPARAM>(id));
        control->DispatchEvent(event);
    }
}

namespace {

// A single pointer serves the static hook callback. A second instance replaces the first, and
// either destructor clears it.
RefusedWindowClass* g_refusing = nullptr;

} // namespace

RefusedWindowClass::RefusedWindowClass(const wchar_t* className) : className_(className) {
    g_refusing = this;
    // The hook covers the current thread only, so windows made on other threads are not refused.
    hook_ = SetWindowsHookExW(WH_CBT, &RefusedWindowClass::Hook, nullptr, GetCurrentThreadId());
}

RefusedWindowClass::~RefusedWindowClass() {
    if (hook_ != nullptr)
        UnhookWindowsHookEx(hook_);
    g_refusing = nullptr;
}

// On HCBT_CREATEWND a nonzero return cancels the window's creation, so a matching class name is
// counted and refused while every other event passes on; the name is read into 128 characters.
LRESULT CALLBACK RefusedWindowClass::Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && g_refusing != nullptr) {
        wchar_t name[128] = {};
        GetClassNameW(reinterpret_cast<HWND>(wParam), name, static_cast<int>(sizeof(name) / sizeof(name[0])));
        if (g_refusing->className_ == name) {
            ++g_refusing->refused_;
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace control_test
