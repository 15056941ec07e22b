// A window whose skin layout does not exist: its creation shows the failure
// box and ends the process. WindowImplBaseTest starts it and closes the box.
#include "CPaintManagerUI.h"
#include "WindowImplBase.h"

namespace {

class MissingSkinWindow : public SkinUI::WindowImplBase {
public:
    const wchar_t* GetWindowClassName() const override { return L"SkinUIMissingSkinWnd"; }
    const wchar_t* GetSkinFile() override { return L"no-such-layout.xml"; }
};

} // namespace

int main() {
    SkinUI::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    MissingSkinWindow window;
    window.Create(nullptr, L"missing skin", WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100);
    // Not reached: creation ends the process.
    return 0;
}
