// launcher_driver: the launcher driver for scripts and people. Prints its
// results on standard output; exit code 0 on success, 1 on failure (with the
// reason on standard error), 2 on a usage error.
//
//   launcher_driver wait-window CLASS [SECONDS]      handle of the first visible window of CLASS
//   launcher_driver query CLASS                      its controls as JSON
//   launcher_driver click CLASS CONTROL              clicks the named control
//   launcher_driver post CLASS MESSAGE WPARAM LPARAM posts a message (numbers)
//   launcher_driver screenshot CLASS LABEL [SECONDS] waits for its first paint, saves a PNG, prints the path
//   launcher_driver startup EXE [IDLE_SECONDS [CLASS]] starts EXE in its folder; prints one JSON line
//       {"startup_ms": process creation to the end of the main window's first paint,
//        "private_bytes": after IDLE_SECONDS (default 10) idle}, then closes it;
//       the main window is of CLASS (default the launcher's)
//   launcher_driver hold-desktop SECONDS             keeps Wine's desktop up for SECONDS; prints "held"
//       once it is up
#include "LauncherDriver.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

namespace {

using namespace launcher_driver;

const wchar_t kMainWindowClass[] = L"CGameLauncherWnd";

std::string Narrow(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr,
                        nullptr);
    return out;
}

int Fail(const std::string& reason) {
    std::fprintf(stderr, "launcher_driver: %s\n", reason.c_str());
    return 1;
}

std::chrono::milliseconds Seconds(int count, wchar_t** args, int index, int fallback) {
    return std::chrono::seconds(count > index ? _wtoi(args[index]) : fallback);
}

HWND Window(const wchar_t* className, std::chrono::milliseconds ceiling) {
    return WaitForWindow(className, 0, true, ceiling);
}

nlohmann::json StateJson(const WindowState& state) {
    nlohmann::json controls = nlohmann::json::array();
    for (const ControlInfo& c : state.controls) {
        controls.push_back({{"name", c.name},
                            {"class", c.className},
                            {"visible", c.visible},
                            {"effectiveVisible", c.effectiveVisible},
                            {"enabled", c.enabled},
                            {"text", c.text},
                            {"rect", {c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}}});
    }
    return {{"class", state.className},
            {"title", state.title},
            {"visible", state.visible},
            {"iconic", state.iconic},
            {"firstPaint", state.firstPaint},
            {"firstPaintDone", state.firstPaintDone},
            {"controls", controls}};
}

int QueryCommand(const wchar_t* className) {
    HWND window = Window(className, kDefaultCeiling);
    if (window == nullptr)
        return Fail("no visible window of class " + Narrow(className));
    std::optional<WindowState> state = Query(window);
    if (!state)
        return Fail("the window does not answer the control query");
    std::printf("%s\n", StateJson(*state).dump(2).c_str());
    return 0;
}

int ClickCommand(const wchar_t* className, const wchar_t* control) {
    HWND window = Window(className, kDefaultCeiling);
    if (window == nullptr)
        return Fail("no visible window of class " + Narrow(className));
    std::string why;
    return Click(window, Narrow(control), &why) ? 0 : Fail(why);
}

int PostCommand(wchar_t** args) {
    HWND window = WaitForWindow(args[2], 0, false, kDefaultCeiling);
    if (window == nullptr)
        return Fail("no window of class " + Narrow(args[2]));
    UINT message = static_cast<UINT>(std::wcstoul(args[3], nullptr, 0));
    WPARAM wParam = static_cast<WPARAM>(std::wcstoull(args[4], nullptr, 0));
    LPARAM lParam = static_cast<LPARAM>(std::wcstoll(args[5], nullptr, 0));
    return PostMessageW(window, message, wParam, lParam) ? 0 : Fail("PostMessage failed");
}

int ScreenshotCommand(const wchar_t* className, const wchar_t* label, std::chrono::milliseconds ceiling) {
    HWND window = Window(className, ceiling);
    if (window == nullptr)
        return Fail("no visible window of class " + Narrow(className));
    if (!WaitForState(
            window, [](const WindowState& s) { return s.firstPaint != 0; }, nullptr, ceiling))
        return Fail("the window was never painted");
    // The first paint may still miss what the rest of start-up puts in;
    // a picture for a person can wait a moment.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::wstring path = SaveScreenshot(window, Narrow(label));
    if (path.empty())
        return Fail("the screenshot could not be saved");
    return 0;
}

int StartupCommand(const wchar_t* exe, std::chrono::milliseconds idle, const wchar_t* className) {
    std::wstring path = exe;
    std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
    std::wstring command = L"\"" + path + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return Fail("cannot start " + Narrow(path) + ": error " + std::to_string(GetLastError()));
    CloseHandle(process.hThread);
    int result = 0;
    HWND window = WaitForWindow(className, process.dwProcessId, true, kDefaultCeiling);
    std::optional<WindowState> state;
    if (window == nullptr) {
        result = Fail("the main window did not appear");
    } else if (!WaitForState(
                   window, [](const WindowState& s) { return s.firstPaintDone != 0; }, &state)) {
        result = Fail("the main window was never painted");
    } else {
        std::optional<double> startupMs = StartupMilliseconds(process.hProcess, *state);
        std::this_thread::sleep_for(idle);
        nlohmann::json line = {{"startup_ms", startupMs ? *startupMs : -1.0},
                               {"private_bytes", PrivateBytes(process.hProcess)}};
        std::printf("%s\n", line.dump().c_str());
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
        if (result == 0)
            result = Fail("the launcher did not end after WM_CLOSE; ended it");
    }
    CloseHandle(process.hProcess);
    return result;
}

// Wine ends its desktop process a second after the last program on it ended,
// and the next program to start waits for a new one. A program that stays
// on the desktop keeps it up, as the shell keeps it on Windows.
int HoldDesktopCommand(std::chrono::milliseconds span) {
    if (GetDesktopWindow() == nullptr)
        return Fail("no desktop window");
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(span);
    return 0;
}

} // namespace

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count < 3)
        return 2;
    std::wstring command = args[1];
    if (command == L"wait-window") {
        HWND window = Window(args[2], Seconds(count, args, 3, 60));
        if (window == nullptr)
            return Fail("no visible window of class " + Narrow(args[2]));
        std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
        return 0;
    }
    if (command == L"query")
        return QueryCommand(args[2]);
    if (command == L"click" && count == 4)
        return ClickCommand(args[2], args[3]);
    if (command == L"post" && count == 6)
        return PostCommand(args);
    if (command == L"screenshot" && count >= 4)
        return ScreenshotCommand(args[2], args[3], Seconds(count, args, 4, 60));
    if (command == L"startup")
        return StartupCommand(args[2], Seconds(count, args, 3, 10), count > 4 ? args[4] : kMainWindowClass);
    if (command == L"hold-desktop")
        return HoldDesktopCommand(Seconds(count, args, 2, 0));
    std::fprintf(stderr, "launcher_driver: unknown command or wrong arguments\n");
    return 2;
}
