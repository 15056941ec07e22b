#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace SkinUI {
class CControlUI;
}

namespace dialogtest {

// Runs the thread's messages, through the framework's pre-translation, until
// the condition holds or the ceiling passes.
bool PumpUntil(const std::function<bool()>& done, DWORD ceilingMs = 10000);

// True once the control has been given a non-empty place by the layout.
bool IsPlaced(const SkinUI::CControlUI* control);

// A left click at the centre of the control's rectangle, posted as the
// mouse would send it, so it goes through the window's own hit test.
void PostClick(HWND window, const SkinUI::CControlUI* control);

// A plain top-level window standing in for the main window: it records the
// messages posted to it that the dialogs send.
class RecorderWindow {
public:
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    RecorderWindow(int x, int y, int width, int height);
    ~RecorderWindow();
    RecorderWindow(const RecorderWindow&) = delete;
    RecorderWindow& operator=(const RecorderWindow&) = delete;

    HWND Handle() const { return window_; }
    const std::vector<Posted>& Posts() const { return posts_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    std::vector<Posted> posts_;
};

} // namespace dialogtest
