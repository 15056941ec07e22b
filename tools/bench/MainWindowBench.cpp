// Builds the launcher's main window layout from the launcher's own skin (the
// zip linked among the resources, as the launcher reads it) into a paint
// manager, over and over:
//   main_window_bench.exe [BUILDS]
// Prints "builds N controls C attributes A seconds S" on standard output, S
// being the median time of one build (layout read, parsed, every control
// made and given its attributes, the tree attached to the window).
//   main_window_bench.exe paint plain|layered FRAMES
// Shows the main window in the state the version check leaves it in (the
// start button alone among the action buttons) and repaints all of it
// FRAMES times, then ticks the download progress bar FRAMES times. Prints
// "frame_ms floor_ms tick_ms tick_pixels window_pixels": the floor is one
// BitBlt (plain) or UpdateLayeredWindow (layered) of the window's size,
// tick_pixels the area one progress tick invalidates.

#include "CContainerUI.h"
#include "CControlUI.h"
#include "CLayoutBuilder.h"
#include "CNotifyPump.h"
#include "CPaintManagerUI.h"
#include "CProgressUI.h"
#include "CResourceRegistry.h"
#include "CSystemEntryPoints.h"
#include "ControlClasses.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using namespace SkinUI;

namespace {

constexpr WORD kSkinZipId = 132;

// The launcher's own composite controls stand in as plain containers.
class ContainerCallback : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(const wchar_t*) override { return new CContainerUI; }
};

bool LoadSkin() {
    HMODULE module = GetModuleHandleW(nullptr);
    CPaintManagerUI::SetInstance(module);
    CPaintManagerUI::SetResourceType(4);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kSkinZipId), L"ZIPRES");
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
    if (loaded == nullptr || size == 0)
        return false;
    CPaintManagerUI::SetResourceZip(LockResource(loaded), size, nullptr);
    return CResourceRegistry::GetInstance().LoadResource(L"res.xml");
}

CControlUI* CountControls(CControlUI* control, void* data) {
    ++*static_cast<unsigned long*>(data);
    return nullptr;
}

double Now() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// The main window's tree from the skin, attached to the manager; false with a
// line on standard error when the layout does not build.
bool BuildMainWindow(CPaintManagerUI& manager, ContainerCallback& callback) {
    CLayoutBuilder builder;
    CControlUI* root = builder.Create(L"XML_LAUNCHER", nullptr, &callback, &manager);
    if (root == nullptr) {
        std::fprintf(stderr, "the main window's layout does not build\n");
        return false;
    }
    manager.AttachRoot(root);
    return true;
}

LRESULT CALLBACK PaintProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* manager = reinterpret_cast<CPaintManagerUI*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (manager != nullptr && manager->MessageHandler(message, wParam, lParam, result))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

// What the window shows once the version check found the game installed
// and current: the start button alone, enabled, and no progress.
void ShowAfterCheck(CPaintManagerUI& manager) {
    for (const wchar_t* name :
         {L"btn_download", L"btn_stopdownload", L"btn_continuedownload", L"btn_updategame", L"btn_stopupdate",
          L"btn_cannotdown", L"webPayBtn", L"mobiletips", L"repair_detail", L"down_progress",
          L"uncompress_progress", L"label_uncompress", L"label_speed_text", L"label_remind",
          L"label_repair_game"}) {
        if (CControlUI* control = manager.FindControl(name))
            control->SetVisible(false);
    }
    if (CControlUI* start = manager.FindControl(L"btn_startgame")) {
        start->SetVisible(true);
        start->SetEnabled(true);
    }
}

// Paints until the window has nothing left to paint.
void Settle(HWND window) {
    for (int i = 0; i < 10; ++i) {
        Pump();
        UpdateWindow(window);
        RECT update;
        if (!GetUpdateRect(window, &update, FALSE))
            return;
    }
}

int Paint(bool layered, int frames) {
    HWND window = CreateWindowExW(layered ? WS_EX_LAYERED : 0, L"STATIC", L"bench", WS_POPUP | WS_VISIBLE, 0,
                                  0, 1280, 730, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    CPaintManagerUI manager;
    // The static control's own painting stays out of the way.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&manager));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PaintProcedure));
    manager.Init(window);
    ContainerCallback callback;
    if (!BuildMainWindow(manager, callback))
        return 1;
    manager.SetLayered(layered);
    ShowAfterCheck(manager);
    RECT client = {};
    GetClientRect(window, &client);
    manager.Invalidate(client);
    Settle(window);

    double start = Now();
    for (int i = 0; i < frames; ++i) {
        RECT all = client;
        manager.Invalidate(all);
        UpdateWindow(window);
        GdiFlush();
    }
    const double frame = (Now() - start) * 1000 / frames;

    // The floor: the window's size put on the screen once, as each paint ends.
    BYTE* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HBITMAP bitmap =
        CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HDC windowDc = GetDC(window);
    start = Now();
    for (int i = 0; i < frames; ++i) {
        if (layered) {
            POINT origin = {0, 0};
            SIZE size = {client.right, client.bottom};
            POINT zero = {0, 0};
            BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            CSystemEntryPoints::UpdateLayeredWindow()(window, windowDc, &origin, &size, memory, &zero, 0,
                                                      &blend, ULW_ALPHA);
        } else {
            BitBlt(windowDc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        }
        GdiFlush();
    }
    const double floor = (Now() - start) * 1000 / frames;
    ReleaseDC(window, windowDc);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);

    // A download under way: the bar shown, then ticked.
    CProgressUI* progress = static_cast<CProgressUI*>(manager.FindControl(L"down_progress"));
    if (progress == nullptr) {
        std::fprintf(stderr, "no download progress bar\n");
        return 1;
    }
    progress->SetVisible(true);
    progress->SetValue(0);
    manager.Invalidate(client);
    Settle(window);
    long long tickPixels = 0;
    start = Now();
    for (int i = 1; i <= frames; ++i) {
        progress->SetValue(i % 100 == 0 ? 1 : i % 100);
        RECT update = {};
        GetUpdateRect(window, &update, FALSE);
        tickPixels = std::max<long long>(tickPixels, (long long)(update.right - update.left) *
                                                         (update.bottom - update.top));
        UpdateWindow(window);
        GdiFlush();
    }
    const double tick = (Now() - start) * 1000 / frames;
    std::printf("%.2f %.3f %.3f %lld %ld\n", frame, floor, tick, tickPixels, client.right * client.bottom);
    manager.AttachRoot(nullptr);
    Pump();
    DestroyWindow(window);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "paint") == 0) {
        if (!LoadSkin()) {
            std::fprintf(stderr, "the skin must be among the resources\n");
            return 2;
        }
        RegisterControlClasses();
        return Paint(std::strcmp(argv[2], "layered") == 0, std::atoi(argv[3]));
    }
    const int builds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (builds <= 0 || !LoadSkin()) {
        std::fprintf(stderr, "usage: main_window_bench.exe [BUILDS]; the skin must be among the resources\n");
        return 2;
    }
    RegisterControlClasses();
    HWND window = CreateWindowExW(0, L"STATIC", L"bench", WS_POPUP, 0, 0, 1280, 730, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    CPaintManagerUI manager;
    manager.Init(window);
    ContainerCallback callback;

    std::vector<double> times;
    unsigned long controls = 0;
    for (int i = 0; i <= builds; ++i) {
        const double start = Now();
        if (!BuildMainWindow(manager, callback))
            return 1;
        const double end = Now();
        // The first build fills the caches; it is not counted.
        if (i > 0)
            times.push_back(end - start);
        controls = 0;
        manager.GetRoot()->FindControl(CountControls, &controls, 0);
        // The previous root is freed by the posted clean-up.
        Pump();
    }
    std::sort(times.begin(), times.end());
    std::printf("builds %d controls %lu seconds %.6f\n", builds, controls, times[times.size() / 2]);
    manager.AttachRoot(nullptr);
    Pump();
    DestroyWindow(window);
    return 0;
}
