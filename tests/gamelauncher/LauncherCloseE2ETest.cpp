// The real launcher closed while each of its transfers runs against the
// stand-in's drip and hang faults: the package download, the news images,
// the repair list, the repair's files and the self-update download. The process ends within the
// close's bound whether the worker honours its stop or not, the log names
// the worker the close waited for, the end event still reaches the
// collector, and every heap of the launcher is valid at its end (under
// WINEDEBUG=warn+heap in the heapcheck variant, which also checks freed
// blocks' fill).
#include "LauncherRun.h"

#include "LauncherDriver.h"
#include "LauncherMessages.h"
#include "LauncherWorker.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>

namespace {

using namespace launcher_driver;

// The close's bound the launcher gets here (a test hook): short, so that a
// worker that ignores its stop costs the run little.
constexpr DWORD kCloseBoundMs = 4000;
// The launcher's own bound, which one case keeps.
constexpr DWORD kBuiltInCloseBoundMs = 15000;
// What the process still does after the bound: the end event sent to the
// collector and answered, the telemetry's end and the log, under a loaded
// Wine.
constexpr DWORD kAfterBoundMs = 15000;

const char kPackagePath[] = "/pkg/Veltharion-1.0.1.7z";
const char kBackgroundPath[] = "/img/bg.png";
const char kRepairListPath[] = "/repair/1.0.1/version_files.json";
const char kRepairFilePath[] = "/repair/1.0.1/files/data/world.pak";
const char kSelfUpdatePath[] = "/launcher/VeltharionLauncher-9.0.0.0.exe";

enum class Fault { kDrip, kHang };

// Requests to path since the first `from` of them; with getOnly, GETs only.
size_t Requests(const StandinServer& standin, const std::string& path, bool getOnly, size_t from = 0) {
    size_t seen = 0;
    size_t counted = 0;
    for (const StandinServer::Request& request : standin.requests("cdn")) {
        if (request.path != path)
            continue;
        if (seen++ >= from && (!getOnly || request.method == "GET"))
            ++counted;
    }
    return counted;
}

bool ShownAndEnabled(HWND window, const char* name) {
    return WaitForState(window, [name](const WindowState& state) {
        const ControlInfo* control = state.Find(name);
        return control != nullptr && control->effectiveVisible && control->enabled;
    });
}

std::wstring SelfUpdatePackage() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"VeltharionLauncher-9.0.0.0.exe";
}

void ForgetSelfUpdatePackage() {
    std::wstring program = SelfUpdatePackage();
    DeleteFileW(program.c_str());
    DeleteFileW((program.substr(0, program.size() - 4) + L".starts.jsonl").c_str());
}

// One transfer of the launcher: what the stand-in offers for it, the path
// the fault holds, how fast the drip goes (slow enough that the transfer
// outlives the close), the worker the log names, and how the launcher is
// brought to it. ready starts the launcher and returns its main window once
// the transfer can begin (null when it could not); begin starts the
// transfer. A transfer that begins by itself at the start has its fault
// set before the start and no begin.
struct Transfer {
    const char* worker;
    const char* path;
    int dripBytesPerSecond;
    nlohmann::json demo;
    std::function<HWND(LauncherRun&, LauncherRun::Process&)> ready;
    std::function<bool(LauncherRun::Process&, HWND)> begin;
};

class LauncherCloseE2E : public testing::Test {
protected:
    // Closes the launcher while transfer runs against fault and checks the
    // end; a fresh stand-in and run folder for each. The launcher's log is
    // copied to keptLog when one is given.
    void CloseDuring(const Transfer& transfer, Fault fault, DWORD boundMs = kCloseBoundMs,
                     std::wstring* keptLog = nullptr) {
        SCOPED_TRACE(std::string(transfer.worker) + (fault == Fault::kDrip ? ", drip" : ", hang"));
        StandinServer standin;
        standin.setDemo(transfer.demo);
        nlohmann::json action = fault == Fault::kDrip
                                    ? nlohmann::json{{"drip", transfer.dripBytesPerSecond}, {"times", 0}}
                                    : nlohmann::json{{"hang", true}, {"times", 0}};
        auto holdTransfer = [&] { standin.setFaults("cdn", transfer.path, nlohmann::json::array({action})); };
        if (!transfer.begin)
            holdTransfer();
        LauncherRun run(standin);
        if (boundMs != kBuiltInCloseBoundMs)
            run.SetVariable(L"VELTHARION_TEST_CLOSE_CEILING_MS", std::to_wstring(boundMs));
        run.SetVariable(L"VELTHARION_TEST_HEAP_CHECK", L"1");
        LauncherRun::Process process;
        HWND main = transfer.ready(run, process);
        ASSERT_NE(main, nullptr) << "the launcher did not come to the transfer";
        size_t before = 0;
        if (transfer.begin) {
            // Set only now: a size query of the plan asks for the same path.
            holdTransfer();
            before = Requests(standin, transfer.path, false);
            ASSERT_TRUE(transfer.begin(process, main)) << "the transfer did not begin";
        }
        // A hung request is held from its start; a drip's body flows once
        // its GET came (a size query before it answers at once).
        ASSERT_TRUE(WaitUntil([&] {
            return Requests(standin, transfer.path, fault == Fault::kDrip, before) > 0;
        })) << "no request for "
            << transfer.path;

        DWORD closing = GetTickCount();
        ASSERT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
        DWORD code = run.WaitForExit(process, std::chrono::milliseconds(boundMs + kAfterBoundMs));
        DWORD took = GetTickCount() - closing;
        EXPECT_EQ(code, 0u) << "the launcher did not end (or not with 0) " << took << " ms after the close";
        EXPECT_LT(took, boundMs + kAfterBoundMs);

        std::wstring log = run.Log();
        if (keptLog != nullptr)
            *keptLog = log;
        std::wstring waited = Utf8ToWide(transfer.worker) + L": waiting up to";
        EXPECT_NE(log.find(waited), std::wstring::npos) << "the log does not name the worker waited for";
        EXPECT_NE(log.find(L"heap check: all"), std::wstring::npos) << "no valid heap check at the end";
        EXPECT_EQ(log.find(L"heaps invalid"), std::wstring::npos);
        EXPECT_NE(log.find(L"Log End"), std::wstring::npos);
        EXPECT_FALSE(
            WaitForEvent(standin, "launcher_mainInterface.start_launcher.end", std::chrono::seconds(10))
                .is_null())
            << "no end event";
        // For the reader: which end this close took.
        bool outlived = log.find(L"still running when the close's bound ran out") != std::wstring::npos;
        std::cout << "[ close    ] " << transfer.worker << (fault == Fault::kDrip ? ", drip: " : ", hang: ")
                  << took << " ms, "
                  << (outlived ? "a worker outlived the bound, ended without the global teardown"
                               : "every worker ended")
                  << std::endl;
    }

    void CloseDuringBothFaults(const Transfer& transfer) {
        for (Fault fault : {Fault::kDrip, Fault::kHang})
            CloseDuring(transfer, fault);
    }
};

const nlohmann::json kInstallDemo = {{"game_version", "1.0.1"}, {"patches", nlohmann::json::array()}};

HWND StartMain(LauncherRun& run, LauncherRun::Process& process) {
    process = run.Start();
    return run.WaitForMainWindow(process);
}

TEST_F(LauncherCloseE2E, DuringThePackageDownloadEndsWithinTheBound) {
    CloseDuringBothFaults({"package download", kPackagePath, 2000, kInstallDemo,
                           [](LauncherRun& run, LauncherRun::Process& process) -> HWND {
                               HWND main = StartMain(run, process);
                               return main != nullptr && ShownAndEnabled(main, "btn_download") ? main
                                                                                               : nullptr;
                           },
                           [](LauncherRun::Process&, HWND main) { return Click(main, "btn_download"); }});
}

const Transfer kNewsImages = {"news", kBackgroundPath, 200, kInstallDemo, StartMain, nullptr};

TEST_F(LauncherCloseE2E, DuringTheNewsImagesEndsWithinTheBound) {
    CloseDuringBothFaults(kNewsImages);
}

// The bound the launcher ships with holds as well.
TEST_F(LauncherCloseE2E, DuringAHungNewsImageEndsWithinTheBuiltInBound) {
    CloseDuring(kNewsImages, Fault::kHang, kBuiltInCloseBoundMs);
}

// The demo game installed; the launcher shows its play button.
HWND StartInstalled(LauncherRun& run, LauncherRun::Process& process) {
    run.InstallDemoGame("1.0.1");
    HWND main = StartMain(run, process);
    return main != nullptr && ShownAndEnabled(main, "btn_startgame") ? main : nullptr;
}

bool PostRepair(LauncherRun::Process&, HWND main) {
    return PostMessageW(main, WM_LAUNCHER_REPAIR, 0, 0) != FALSE;
}

TEST_F(LauncherCloseE2E, DuringTheRepairListEndsWithinTheBound) {
    CloseDuringBothFaults({"repair scan", kRepairListPath, 20, kInstallDemo, StartInstalled, PostRepair});
}

// The repair's files come through the multi-file downloader's task queue,
// whose workers the close stops within the same bound. No listed file is in
// place, so every one is fetched; the fault holds one of them.
TEST_F(LauncherCloseE2E, DuringTheRepairDownloadEndsWithinTheBound) {
    CloseDuringBothFaults(
        {"repair download", kRepairFilePath, 2000, kInstallDemo, StartInstalled, PostRepair});
}

const Transfer kSelfUpdate = {"launcher update",
                              kSelfUpdatePath,
                              5000,
                              {{"launcher", "newer"}},
                              [](LauncherRun& run, LauncherRun::Process& process) -> HWND {
                                  process = run.Start();
                                  HWND update = WaitForWindow(L"CLauncherUpdateWnd", process.id, true);
                                  if (update == nullptr || !ShownAndEnabled(update, "btnUpdate"))
                                      return nullptr;
                                  return WaitForWindow(kMainWindowClass, process.id);
                              },
                              [](LauncherRun::Process& process, HWND) {
                                  HWND update = WaitForWindow(L"CLauncherUpdateWnd", process.id, true);
                                  return update != nullptr && Click(update, "btnUpdate");
                              }};

TEST_F(LauncherCloseE2E, DuringTheSelfUpdateDownloadEndsWithinTheBound) {
    ForgetSelfUpdatePackage();
    CloseDuringBothFaults(kSelfUpdate);
    ForgetSelfUpdatePackage();
}

// The milliseconds of each "<worker>: waiting up to N ms" line of the log
// written under function, in order.
std::vector<unsigned long> WaitLines(const std::wstring& log, const std::wstring& function,
                                     const std::wstring& worker) {
    const std::wstring waiting = worker + L": waiting up to ";
    std::vector<unsigned long> waits;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find(L'\n', start);
        if (end == std::wstring::npos)
            end = log.size();
        const std::wstring line = log.substr(start, end - start);
        start = end + 1;
        const size_t at = line.find(waiting);
        if (at != std::wstring::npos && line.find(function + L"] : ") != std::wstring::npos)
            waits.push_back(std::wcstoul(line.c_str() + at + waiting.size(), nullptr, 10));
    }
    return waits;
}

// The update window's end is a wait of the close as well: it waits once,
// for what is left of the close's one bound, also when that bound is
// shorter than a worker's own tail ceiling; the worker's end adds no wait.
TEST_F(LauncherCloseE2E, DuringAHungSelfUpdateDownloadTheUpdateWindowWaitsOnceWithinTheBound) {
    constexpr DWORD kShortBoundMs = 1000;
    static_assert(kShortBoundMs < CLauncherWorker::kTailCeilingMs, "the bound must be the tighter one");
    ForgetSelfUpdatePackage();
    std::wstring log;
    CloseDuring(kSelfUpdate, Fault::kHang, kShortBoundMs, &log);
    ForgetSelfUpdatePackage();

    std::vector<unsigned long> windowWaits = WaitLines(log, L"CLauncherWorker::JoinAll", L"launcher update");
    ASSERT_EQ(windowWaits.size(), 1u)
        << "the update window's download was waited for " << windowWaits.size() << " times";
    EXPECT_LE(windowWaits[0], kShortBoundMs);
    // A run that outlived that wait is looked at once more by the close's
    // end, within what is left of the same bound.
    for (unsigned long waited : WaitLines(log, L"CGameLauncherWnd::Close", L"launcher update"))
        EXPECT_LE(waited, kShortBoundMs);
}

} // namespace
