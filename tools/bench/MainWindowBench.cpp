// Builds the launcher's main window layout from the launcher's own skin (the
// zip linked among the resources, as the launcher reads it) into a paint
// manager, over and over:
//   main_window_bench.exe [BUILDS]
// Prints "builds N controls C attributes A seconds S" on standard output, S
// being the median time of one build (layout read, parsed, every control
// made and given its attributes, the tree attached to the window).

#include "CContainerUI.h"
#include "CControlUI.h"
#include "CLayoutBuilder.h"
#include "CNotifyPump.h"
#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"
#include "ControlClasses.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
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

} // namespace

int main(int argc, char** argv) {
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
        CLayoutBuilder builder;
        CControlUI* root = builder.Create(L"XML_LAUNCHER", nullptr, &callback, &manager);
        if (root == nullptr) {
            std::fprintf(stderr, "the main window's layout does not build\n");
            return 1;
        }
        manager.AttachRoot(root);
        const double end = Now();
        // The first build fills the caches; it is not counted.
        if (i > 0)
            times.push_back(end - start);
        controls = 0;
        root->FindControl(CountControls, &controls, 0);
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
