#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Drives a running test build of the launcher from another process: finds
// its windows, asks them about their named controls (the control query of
// ControlQueryProtocol.h), clicks controls through the window's own hit
// test, posts messages, waits for states and reads the process's memory.
namespace launcher_driver {

// Generous: the machine runs several Wine programs at once.
constexpr std::chrono::milliseconds kDefaultCeiling{60000};

// How long a click waits for the window's first layout.
constexpr std::chrono::milliseconds kLayoutCeiling{20000};

struct ControlInfo {
    std::string name;
    std::string className;
    std::string text; // UTF-8
    bool visible = false;
    bool effectiveVisible = false;
    bool enabled = false;
    RECT rect{};       // client coordinates
    RECT screenRect{}; // screen coordinates
};

struct WindowState {
    HWND window = nullptr;
    std::string className;
    std::string title;
    bool visible = false;
    bool iconic = false;
    // Time of the window's first WM_PAINT (0 before it), and when that paint
    // was done (0 before then), as FILETIME values.
    unsigned long long firstPaint = 0;
    unsigned long long firstPaintDone = 0;
    std::vector<ControlInfo> controls; // containers before their children

    // The first control of that name, or null.
    const ControlInfo* Find(const std::string& name) const;
};

// Top-level windows of the class (any process when processId is 0), shown or
// not, in z order.
std::vector<HWND> FindWindows(const wchar_t* className, DWORD processId = 0);

// Polls until condition holds or ceiling passes; whether it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds ceiling = kDefaultCeiling);

// The first window of the class (and process) once one exists (and, with
// visibleOnly, is visible); null when the ceiling passes.
HWND WaitForWindow(const wchar_t* className, DWORD processId = 0, bool visibleOnly = false,
                   std::chrono::milliseconds ceiling = kDefaultCeiling);

// The window's answer to the control query; nothing when it does not answer
// (not a launcher window, a build without test hooks, gone, or hung).
std::optional<WindowState> Query(HWND window, std::chrono::milliseconds ceiling = std::chrono::seconds(20));

// Clicks the named control at the centre of its rectangle by posting
// WM_MOUSEMOVE, WM_LBUTTONDOWN and WM_LBUTTONUP there, so the window's own
// hit test finds the control, once the window has laid it out. Refuses
// (false, with the reason) a control that is missing, hidden or disabled.
bool Click(HWND window, const std::string& controlName, std::string* why = nullptr);

// Queries until predicate holds for the window's state; the last state seen
// (or nothing) is stored in last.
bool WaitForState(HWND window, const std::function<bool(const WindowState&)>& predicate,
                  std::optional<WindowState>* last = nullptr,
                  std::chrono::milliseconds ceiling = kDefaultCeiling);

// The process's private bytes. Wine reports PrivateUsage as 0 and keeps the
// same figure in PagefileUsage, so that one stands in for it there.
SIZE_T PrivateBytes(HANDLE process);

// Milliseconds from the process's creation to the end of the window's first
// paint; nothing before then.
std::optional<double> StartupMilliseconds(HANDLE process, const WindowState& state);

// Saves the window as PNG into the screenshot folder; the path, or "".
std::wstring SaveScreenshot(HWND window, const std::string& label);

} // namespace launcher_driver
