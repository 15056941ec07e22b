/*
 * Provides the shared harness for the launcher's dialog tests. A gtest global environment loads
 * the skin once before any test. Alongside it come a message pump that waits for a condition, a
 * layout check, a posted click, and a top-level window that records the user messages it receives.
 * The environment must run before any dialog is created, because the dialogs read their layout and
 * texts from the zip and language table it installs. RecorderWindow ties each native window to its
 * object through GWLP_USERDATA, set from the create parameter during WM_NCCREATE.
 */
#include "DialogTestSupport.h"

#include "CControlUI.h"
#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"
#include "ControlClasses.h"
#include "LauncherMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using SkinUI::CPaintManagerUI;
using SkinUI::CResourceRegistry;

namespace {

// The launcher's start-up as far as its windows need it: the control
// classes, the skin zip linked into the program, res.xml and the Chinese
// texts.
class LauncherSkinEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
        SkinUI::RegisterControlClasses();
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_SKIN_ZIP), L"ZIPRES");
        ASSERT_NE(found, nullptr) << "the skin is not linked into the test program";
        HGLOBAL loaded = LoadResource(nullptr, found);
        CPaintManagerUI::SetResourceType(4);
        // LockResource's pointer refers to the loaded module image, which stays mapped for the
        // life of the process.
        CPaintManagerUI::SetResourceZip(LockResource(loaded), SizeofResource(nullptr, found));
        CResourceRegistry& registry = CResourceRegistry::GetInstance();
        ASSERT_TRUE(registry.LoadResource(L"res.xml"));
        DWORD size = 0;
        BYTE* bytes = nullptr;
        ASSERT_TRUE(registry.LoadFileData(registry.GetXmlPath(L"zh_CN"), &size, &bytes));
        ASSERT_NE(bytes, nullptr);
        // Frees the buffer with delete[] when SetUp returns, also when an assertion below returns
        // early.
        std::unique_ptr<BYTE[]> owned(bytes);
        // Copied as exactly size bytes into a string, so LoadLanguage gets terminated text even
        // though the loaded buffer need not end in a zero.
        std::string language(reinterpret_cast<const char*>(bytes), size);
        ASSERT_TRUE(registry.LoadLanguage(language.c_str()));
    }
};
// Registering during static initialisation makes gtest run this SetUp once before the first test;
// gtest owns the environment object.
const ::testing::Environment* const kSkinEnvironment =
    ::testing::AddGlobalTestEnvironment(new LauncherSkinEnvironment);

const wchar_t kRecorderClass[] = L"VeltharionDialogTestRecorder";

} // namespace

namespace dialogtest {

// Drains every queued message, then tests done, and checks the ceiling only after that, so a
// condition met on the last pass still counts. Between passes it sleeps up to 50 ms or until input
// arrives. The unsigned DWORD subtraction stays correct across GetTickCount's wrap.
bool PumpUntil(const std::function<bool()>& done, DWORD ceilingMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A message the framework consumes in its pre-translation is neither translated nor
            // dispatched again.
            if (!CPaintManagerUI::TranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (done())
            return true;
        if (GetTickCount() - start > ceilingMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

bool IsPlaced(const SkinUI::CControlUI* control) {
    if (control == nullptr)
        return false;
    // A control not yet laid out, such as one with pos {0,0,0,0}, reads as not placed.
    const RECT& pos = control->GetPos();
    return pos.right > pos.left && pos.bottom > pos.top;
}

void PostClick(HWND window, const SkinUI::CControlUI* control) {
    const RECT& pos = control->GetPos();
    // Client coordinates of the centre: pos {10,20,110,40} gives (60, 30). The move comes first so
    // the window sees the pointer over the control before the press.
    const LPARAM at = MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2);
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(window, WM_LBUTTONUP, 0, at);
}

RecorderWindow::RecorderWindow(int x, int y, int width, int height) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &RecorderWindow::Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    windowClass.lpszClassName = kRecorderClass;
    RegisterClassExW(&windowClass); // fails harmlessly once registered
    // this is passed as the create parameter and read back in Proc at WM_NCCREATE.
    window_ = CreateWindowExW(0, kRecorderClass, L"main window stand-in", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x,
                              y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
}

RecorderWindow::~RecorderWindow() {
    if (IsWindow(window_))
        DestroyWindow(window_);
}

LRESULT CALLBACK RecorderWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_NCCREATE find no object in the user data and are only passed
    // to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<RecorderWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Records only WM_USER up to WM_APP - 1, so system messages never appear in Posts(); messages
    // sent into that range are recorded as well as posted ones.
    if (self != nullptr && message >= WM_USER && message < WM_APP)
        self->posts_.push_back({message, wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace dialogtest
