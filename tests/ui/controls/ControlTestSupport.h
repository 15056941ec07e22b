#pragma once

#include <windows.h>

#include "CControlUI.h"
#include "CNotifyPump.h"
#include "CPaintManagerUI.h"

#include <string>
#include <vector>

// A hidden window with a paint manager, a recorder of the notifications it
// delivers and a 32-bit DIB to paint controls into.
namespace control_test {

struct Notification {
    std::wstring type;
    std::wstring sender;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Notification& other) const {
        return type == other.type && sender == other.sender && wParam == other.wParam &&
               lParam == other.lParam;
    }
};

std::wstring Describe(const std::vector<Notification>& list);

// The notifications of one type, in the order received.
std::vector<Notification> OfType(const std::vector<Notification>& list, const wchar_t* type);

class Recorder : public SkinUI::INotifyUI {
public:
    void Notify(SkinUI::tagTNotifyUI& msg) override;
    std::vector<Notification> received;
};

// The manager's window forwards every message to it, so timers and the
// delayed cleanup run when the test pumps messages.
class TestWindow {
public:
    explicit TestWindow(int width = 400, int height = 300);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    SkinUI::CPaintManagerUI& Manager() { return manager_; }
    HWND Handle() const { return window_; }
    Recorder& Notifications() { return recorder_; }
    // Pumps messages until the condition holds or the ceiling passes.
    template <class Condition> bool PumpUntil(Condition condition, DWORD ceilingMs = 5000) {
        DWORD start = GetTickCount();
        while (!condition()) {
            if (GetTickCount() - start > ceilingMs)
                return false;
            PumpOnce();
        }
        return true;
    }
    void PumpOnce();

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    SkinUI::CPaintManagerUI manager_;
    Recorder recorder_;
};

// The notifications the window delivered so far.
inline const std::vector<Notification>& Received(TestWindow& window) {
    return window.Notifications().received;
}

// A 32-bit top-down DIB in a memory DC, with GDI+ running as a window's
// paint manager would have it.
class Dib {
public:
    Dib(int width, int height, DWORD fill = 0xFFFFFFFF);
    ~Dib();
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    HDC Dc() const { return dc_; }
    // 0xAARRGGBB as stored.
    DWORD Pixel(int x, int y) const;

private:
    ULONG_PTR gdiplusToken_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    DWORD* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// The pixels of area whose colour is rgb (0xRRGGBB; alpha does not count).
int CountRgb(const Dib& dib, const RECT& area, DWORD rgb);

// The extent of a text in one of the manager's fonts (-1: its default),
// measured beside the control's own road.
SIZE TextExtent(SkinUI::CPaintManagerUI& manager, int font, const wchar_t* text);

// A 24-bit bitmap file "strips.bmp" of side-by-side strips, one colour each
// (0xRRGGBB), in a temporary folder that is the resource folder while it
// lives.
class StripImage {
public:
    StripImage(int stripWidth, int height, const std::vector<DWORD>& colours);
    ~StripImage();
    StripImage(const StripImage&) = delete;
    StripImage& operator=(const StripImage&) = delete;

private:
    std::wstring folder_;
    std::wstring path_;
    std::wstring oldPath_;
    int oldType_ = 0;
};

// Counts the native timers the window runs for its controls by killing
// each one, so it is the last thing a test asks of its window.
int KillControlTimers(HWND window);

SkinUI::TUIEvent MakeEvent(int type, POINT mouse = {0, 0}, WPARAM wParam = 0, WORD key = 0);

// Timer events for the control's timer id, sent by hand as its window would.
void SendTimer(SkinUI::CControlUI* control, int id, int times = 1);

// While it lives, no window of the named class can be made on this thread: a
// CBT hook refuses its creation, as the system does when it has no room for
// one more window.
class RefusedWindowClass {
public:
    explicit RefusedWindowClass(const wchar_t* className);
    ~RefusedWindowClass();
    RefusedWindowClass(const RefusedWindowClass&) = delete;
    RefusedWindowClass& operator=(const RefusedWindowClass&) = delete;

    // The windows refused so far.
    int Refused() const { return refused_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);

    std::wstring className_;
    HHOOK hook_ = nullptr;
    int refused_ = 0;
};

} // namespace control_test
