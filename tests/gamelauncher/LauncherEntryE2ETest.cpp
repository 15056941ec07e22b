// The launcher program started for real: a second start, and the events of
// a run at the stand-in's collector and web API.
#include "LauncherRun.h"

#include "AdAttribution.h"
#include "LauncherDriver.h"
#include "StandinServer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace launcher_driver;
using Clock = std::chrono::steady_clock;

class LauncherEntryE2E : public testing::Test {
protected:
    StandinServer standin;
    LauncherRun run{standin};
};

// A window of this process's own to put in front of the launcher.
class ForegroundStandIn {
public:
    // A second registration of the same class name fails, but the class stays registered, so
    // CreateWindowExW still succeeds when the Behind row builds another window.
    ForegroundStandIn() {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        // DefWindowProcW gives the window default handling of activation and nothing else.
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VeltharionForegroundStandIn";
        RegisterClassExW(&windowClass);
        window_ = CreateWindowExW(0, windowClass.lpszClassName, L"in front", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  0, 0, 400, 300, nullptr, nullptr, windowClass.hInstance, nullptr);
        // The foreground may not change at once, so the caller confirms it with PumpUntil.
        SetForegroundWindow(window_);
    }
    // Runs when the row's unique_ptr leaves scope, so the next row starts without this window.
    ~ForegroundStandIn() { DestroyWindow(window_); }
    ForegroundStandIn(const ForegroundStandIn&) = delete;
    ForegroundStandIn& operator=(const ForegroundStandIn&) = delete;
    HWND Get() const { return window_; }

private:
    HWND window_ = nullptr;
};

// Pumps this thread's messages while waiting, so the stand-in window above
// answers the activation messages the launcher's raise sends it.
bool PumpUntil(const std::function<bool()>& condition) {
    // Each poll first drains every queued message of this thread and then tests the condition.
    return WaitUntil([&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        return condition();
    });
}

} // namespace

// One first launcher stays up through all three rows. Each row puts its window in one state and
// starts a second launcher. That launcher must exit with 0 without a window of any of the three
// classes, and the first window must end up visible, not minimised and in front.
TEST_F(LauncherEntryE2E, SecondStartRaisesTheFirstWindowAndEndsWithoutOne) {
    enum class Before { Minimised, Hidden, Behind };
    const struct {
        const char* label;
        Before before;
    } cases[] = {
        {"minimised", Before::Minimised}, {"hidden", Before::Hidden}, {"behind another", Before::Behind}};

    // Started once and shared by the rows, so each later row also depends on the raise from the
    // row before it.
    LauncherRun::Process first = run.Start();
    HWND main = run.WaitForMainWindow(first);
    ASSERT_NE(main, nullptr) << "the first launcher showed no window";

    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        std::unique_ptr<ForegroundStandIn> front;
        if (row.before == Before::Minimised) {
            ShowWindow(main, SW_MINIMIZE);
            ASSERT_TRUE(WaitUntil([&] { return IsIconic(main) != FALSE; }));
        } else if (row.before == Before::Hidden) {
            ShowWindow(main, SW_HIDE);
            ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) == FALSE; }));
        } else {
            front = std::make_unique<ForegroundStandIn>();
            ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == front->Get(); }));
        }

        LauncherRun::Process second = run.Start();
        bool secondMadeAWindow = false;
        // The result is not checked here; WaitForExit asserts the exit below. The flag latches, so
        // a window that a poll saw and that closed before the exit still counts.
        WaitUntil([&] {
            for (const wchar_t* name : {kMainWindowClass, L"CErrorMsgWnd", L"CTrayWnd"}) {
                if (!FindWindows(name, second.id).empty())
                    secondMadeAWindow = true;
            }
            return WaitForSingleObject(second.handle, 0) == WAIT_OBJECT_0;
        });
        // WaitForExit gives STILL_ACTIVE when the second launcher outlives the ceiling, which
        // fails this check.
        EXPECT_EQ(run.WaitForExit(second), 0u);
        EXPECT_FALSE(secondMadeAWindow);
        EXPECT_TRUE(PumpUntil([&] {
            return IsWindowVisible(main) && !IsIconic(main) && GetForegroundWindow() == main;
        })) << "visible "
            << IsWindowVisible(main) << ", minimised " << IsIconic(main) << ", in front "
            << (GetForegroundWindow() == main);
        // Without a process id this counts main windows of every process, so one means the second
        // start added none.
        EXPECT_EQ(FindWindows(kMainWindowClass).size(), 1u);
    }
    // These are checked once after all rows. Every launcher of this run logs into the same folder,
    // so any of the three second starts can satisfy them.
    EXPECT_TRUE(run.WaitForLog(L"ERROR_ALREADY_EXISTS"));
    EXPECT_TRUE(run.WaitForLog(L"Find Window,Let it SW_SHOW"));
    nlohmann::json alreadyRunning = WaitForKeyEvent(standin, "ERROR_ALREADY_EXISTS");
    ASSERT_FALSE(alreadyRunning.is_null()) << "no ERROR_ALREADY_EXISTS event";
    EXPECT_EQ(KeyEventValue(alreadyRunning), "");
    // The first launcher carries on.
    EXPECT_EQ(WaitForSingleObject(first.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// The four timestamps around start, first paint, close and exit bound the cost fields.
TEST_F(LauncherEntryE2E, ARunReportsItsStartShowAndEndWithTheirFields) {
    Clock::time_point started = Clock::now();
    LauncherRun::Process process = run.Start();
    HWND main = run.WaitForMainWindow(process);
    ASSERT_NE(main, nullptr);
    // Taken after the first paint has been seen, so it is no earlier than the real show.
    Clock::time_point shown = Clock::now();

    nlohmann::json start = WaitForEvent(standin, "launcher_mainInterface.start_launcher.show");
    ASSERT_FALSE(start.is_null()) << "no start event";
    EXPECT_EQ(start.value("page_name", ""), "launcher_mainInterface");
    nlohmann::json startFields = Extensions(start);
    EXPECT_EQ(startFields.value("launcher_version", ""), "3.0.16");
    // The "?" default makes a missing field fail, even when the expected value is empty.
    EXPECT_EQ(startFields.value("ad_info", "?"), GetAdInfoUtf8());
    EXPECT_EQ(startFields.value("media_click_id", "?"), GetMediaClickId());

    nlohmann::json show = WaitForEvent(standin, "launcher_mainInterface.show_launcher.show");
    ASSERT_FALSE(show.is_null()) << "no show event";
    nlohmann::json showFields = Extensions(show);
    EXPECT_EQ(showFields.value("launcher_version", ""), "3.0.16");
    ASSERT_TRUE(showFields.contains("cost") && showFields["cost"].is_number_integer()) << showFields.dump();
    long long showCost = showFields["cost"].get<long long>();
    EXPECT_GE(showCost, 0);

    // The key is matched as it is spelled in the code.
    nlohmann::json oldForm = WaitForKeyEvent(standin, "LuancherStart");
    ASSERT_FALSE(oldForm.is_null()) << "no old-form start event";
    EXPECT_EQ(KeyEventValue(oldForm), "QMTR");

    // The action report reached the web API with a sign it accepted.
    bool reported = WaitUntil([&] {
        // The first request to the action path whose body begins with action_type=start decides
        // the result. An unset signMatched counts as false, and later matching requests are never
        // looked at.
        for (const StandinServer::Request& request : standin.requests("api")) {
            if (request.path == "/api/pcg/launcher/action" && request.body.find("action_type=start") == 0)
                return request.signMatched.value_or(false);
        }
        return false;
    });
    EXPECT_TRUE(reported) << "no signed action report";

    // Taken before posting WM_CLOSE, so closing − shown stays below the real run time.
    Clock::time_point closing = Clock::now();
    ASSERT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
    ASSERT_EQ(run.WaitForExit(process), 0u);
    Clock::time_point ended = Clock::now();

    nlohmann::json end = WaitForEvent(standin, "launcher_mainInterface.start_launcher.end");
    ASSERT_FALSE(end.is_null()) << "no end event";
    nlohmann::json endFields = Extensions(end);
    ASSERT_TRUE(endFields.contains("cost") && endFields["cost"].is_number_integer()) << endFields.dump();
    long long cost = endFields["cost"].get<long long>();
    // duration_cast truncates to whole milliseconds.
    auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    // It covers the whole run: at least from the window's showing to the
    // close, at most from the process's creation to its end (a few ms of
    // clock granularity allowed).
    EXPECT_GE(cost, ms(closing - shown));
    // Example: shown 800 ms and closing 3000 ms after started require cost ≥ 2200. An end at 3100
    // ms allows at most 3150.
    EXPECT_LE(cost, ms(ended - started) + 50);
    EXPECT_GE(cost, showCost);
    EXPECT_TRUE(run.WaitForLog(L"主界面退出"));
}
