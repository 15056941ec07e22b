// The main window's game start: the VC-runtime check and its prompts, the
// game process and its watch, the check after the game and the game-update
// prompt.
#include "CGameLauncherWnd.h"

#include "CButtonUI.h"
#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "CGameUpdatePopDlg.h"
#include "CLauncherVCRedistUpdateWnd.h"
#include "CRegistryHelper.h"
#include "DeviceId.h"
#include "GameIdentity.h"
#include "JsonText.h"
#include "LauncherClock.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "PathUtils.h"
#include "ServerNames.h"
#include "ServiceHosts.h"
#include "SystemUtils.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <json/value.h>

#include <array>
#include <memory>
#include <mutex>

namespace {

const char kStartFunction[] = "CGameLauncherWnd::OnStartGameBtnClick";
const char kWatchFunction[] = "CGameLauncherWnd::CheckGameProcessThread";
// Function labels handed to LAUNCHER_LOG; HandleGameMessage also logs under kWatchFunction, though
// it runs on the window's thread and not on the watch thread.
const wchar_t kMainPage[] = L"launcher_mainInterface";
constexpr DWORD kPopupStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
// The start button comes back this long after a start.
constexpr DWORD kStartButtonPauseMs = 1000;

// Posts one event on the main page with its extensions written as compact JSON; the first argument
// is true here as in every report call these files make.
void ReportMain(const wchar_t* eventId, const Json::Value& extensions) {
    CCountData::GetInstance()->PostLogData_New(true, eventId, kMainPage, WriteJsonCompact(extensions));
}

// What one watch holds until its thread ends: the game's process and the
// event its stop raises.
struct GameWatchHandles {
    // Owning handle of the game process, shared through a shared_ptr with the watch lambda so that
    // it stays open while the thread can still wait on it; m_hGameProcess only copies the raw
    // value.
    UniqueKernelHandle process;
    // Manual-reset event created unsignalled; once set it stays set, so it ends the first pause
    // and the long wait alike, whichever the thread is in.
    UniqueKernelHandle stop;
};

} // namespace

// Runs the whole start: reports the click, runs the VC-runtime check, rejects a path outside the
// install folder or a missing file, creates the process, hides the window into the tray and hands
// the process to a watch thread that reports back through kGameWatchMessage.
void CGameLauncherWnd::OnStartGameBtnClick(std::wstring exeName) {
    LAUNCHER_LOG(kStartFunction, L"点击开始游戏按钮");
    // One id joins the click, create_process, game_process_result and game_process_close events;
    // the click's cost runs from m_llStartTime, the later ones from m_llGameStartTime.
    m_strGameClickId = NewGuidString();
    int64_t now = LauncherNowMs();
    m_llGameStartTime = now;
    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
    Json::Value click(Json::objectValue);
    click["game_version"] = WideToUtf8(runtime->gameversion);
    click["cost"] = static_cast<Json::Int64>(now - m_llStartTime);
    click["click_id"] = m_strGameClickId;
    click["auto_start"] = m_bAutoExecuting;
    ReportMain(L"launcher_mainInterface.game_start.click", click);
    // The auto-start flag is reported once and then cleared, so a later click of the same run
    // reports false.
    m_bAutoExecuting = false;
    // ShowVCRedistUpdateWnd copies this value into the prompt's scene.
    m_nVCRedistScene = 2;

    if (IsVCRedistNeedUpdate()) {
        int result = ShowVCRedistUpdateWnd();
        // The start is dropped when the user chose to upgrade, or confirmed it, or the window
        // closed during a prompt (-1); any other result, a refusal included, goes on to the
        // launch.
        if (result == VCREDIST_RESULT_UPGRADE || result == VCREDIST_RESULT_CONFIRM_UPGRADE || result == -1)
            return;
    }

    // The executable must stay inside the install folder.
    std::wstring folder = runtime->gamesavepath;
    if (!IsSafeRelativePath(WideToUtf8(exeName), folder)) {
        LAUNCHER_LOG(kStartFunction, L"游戏程序名不安全，已拒绝：" + exeName);
        ShowMessageBox(L"启动失败", L"游戏配置信息异常，请稍后重试", false, false, false);
        return;
    }
    std::wstring path = folder + exeName;
    LAUNCHER_LOG(kStartFunction, L"游戏程序：" + path);
    // The file is opened for reading only to test that it is there and can be opened, and it is
    // closed again before the process is created.
    UniqueFile probe(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe) {
        std::wstring text = FormatWide(L"%s \r\n游戏启动程序文件不存在,请检查是否已被删除", path.c_str());
        LAUNCHER_LOG(kStartFunction, text);
        ShowMessageBox(L"启动失败", text, false, false, false);
        return;
    }
    probe.reset();

    Json::Value extensions(Json::objectValue);
    extensions["cost"] = static_cast<Json::Int64>(LauncherNowMs() - m_llGameStartTime);
    extensions["click_id"] = m_strGameClickId;
    ReportMain(L"launcher_mainInterface.create_process.api", extensions);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION created = {};
    // With no command line, no inherited handles and a null current directory, the game gets the
    // launcher's own current directory and environment.
    BOOL ok = CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &created);
    // Read at once, before the reporting calls below can overwrite the thread's last error.
    DWORD error = GetLastError();
    // Set whether or not the process was created.
    m_bGameStarted.exchange(true);

    extensions["cost"] = static_cast<Json::Int64>(LauncherNowMs() - m_llGameStartTime);
    // The same object as the create_process event, so this one also carries click_id, with cost
    // recomputed.
    extensions["result"] = ok != FALSE;
    ReportMain(L"launcher_mainInterface.game_process_result.api", extensions);
    if (!ok) {
        std::wstring text = FormatWide(L"%s 启动失败，错误码:%u", path.c_str(), static_cast<unsigned>(error));
        LAUNCHER_LOG(kStartFunction, text);
        ShowMessageBox(L"启动失败", text, false, false, false);
        return;
    }
    LAUNCHER_LOG(kStartFunction, L"游戏程序启动成功：" + path);
    ::ShowWindow(window_, SW_HIDE);
    m_trayIcon.CreateTrayIcon(window_, IDI_LAUNCHER, kGameTitle);
    m_pBtnStartGame->SetEnabled(false);
    // The thread handle is closed straight away; only the process handle is waited on.
    CloseHandle(created.hThread);

    auto handles = std::make_shared<GameWatchHandles>();
    handles->process.reset(created.hProcess);
    handles->stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The game counts as running from here: m_bIdle goes back to 1 on the game's end, or below if
    // no watch starts.
    m_hGameProcess = created.hProcess;
    InterlockedExchange(&m_bIdle, 0);

    // Watches of games that ended are let go before a new one starts.
    m_gameWatchWorkers.remove_if([](const CLauncherWorker& worker) { return !worker.IsRunning(); });
    CLauncherWorker& worker = m_gameWatchWorkers.emplace_back("game watch");
    // Copies are captured so the thread never reads members that a later click overwrites.
    std::string clickId = m_strGameClickId;
    int64_t clickTime = m_llGameStartTime;
    std::string gameVersion = WideToUtf8(runtime->gameversion);
    // The stop callback holds only the raw event handle; the handles object stays alive through
    // the watch lambda's copy and the one passed last to Start.
    HANDLE stop = handles->stop.get();
    // If CreateEventW failed, Start is never called and the start counts as failed.
    bool started = handles->stop &&
                   worker.Start(
                       window_,
                       [handles, clickId, clickTime, gameVersion](const CLauncherWorker::Context& context) {
                           CheckGameProcessThread(handles->process.get(), handles->stop.get(), clickId,
                                                  clickTime, gameVersion, context);
                       },
                       [stop] { SetEvent(stop); }, handles);
    // On this path the local shared_ptr is the only holder left, so the process handle is closed
    // when the method returns; the game itself keeps running.
    if (!started) {
        // Nothing watches the game: the window comes back at once.
        LAUNCHER_LOG(kStartFunction, L"无法启动游戏检测线程");
        m_hGameProcess = nullptr;
        m_pBtnStartGame->SetEnabled(true);
        InterlockedExchange(&m_bIdle, 1);
        ::ShowWindow(window_, SW_SHOW);
    }
}

// Runs on the watch worker's thread and changes no UI itself: after a pause it posts
// kGameStartEnable, then waits for the game's exit or the stop event, and only on the exit reports
// the close and posts kGameEnded.
void CGameLauncherWnd::CheckGameProcessThread(HANDLE process, HANDLE stopEvent, const std::string& clickId,
                                              int64_t clickTime, const std::string& gameVersion,
                                              const CLauncherWorker::Context& context) {
    LAUNCHER_LOG(kWatchFunction, L"开始检测游戏是否存活");
    // The launcher's end raises the stop event: the watch ends, the game
    // keeps running.
    if (WaitForSingleObject(stopEvent, kStartButtonPauseMs) == WAIT_OBJECT_0)
        return;
    context.Post(kGameWatchMessage, kGameStartEnable);

    HANDLE waits[] = {process, stopEvent};
    // Index 0 is the process; a stop (WAIT_OBJECT_0 + 1) or a failed wait returns without any
    // report. If both objects are signalled, the lower index wins, so the exit is still reported.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        LAUNCHER_LOG(kWatchFunction, L"启动器退出，停止检测游戏进程");
        return;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process, &exitCode);
    LAUNCHER_LOG(kWatchFunction, L"游戏进程退出");
    Json::Value extensions(Json::objectValue);
    extensions["game_version"] = gameVersion;
    extensions["click_id"] = clickId;
    // Cost is the time from the click to the game's exit, in milliseconds.
    extensions["cost"] = static_cast<Json::Int64>(LauncherNowMs() - clickTime);
    ReportMain(L"launcher_mainInterface.game_process_close.api", extensions);
    context.Post(kGameWatchMessage, kGameEnded);
}

// Reads the game path that OnChoosePathOKBtnClick stored under HKCU\SOFTWARE\<kGameCode>; when no
// other process runs from that image, it marks an update as pending, disables the start button and
// posts a re-check, which runs after the current message.
void CGameLauncherWnd::GameQuitCheckUpdate() {
    const char* const kFunction = "CGameLauncherWnd::GameQuitCheckUpdate";
    std::wstring exePath;
    DWORD type = 0;
    if (CRegistryHelper(HKEY_CURRENT_USER)
            .ReadString(FormatWide(L"SOFTWARE\\%s", kGameCode), L"GameEXEPath", exePath, type) !=
        ERROR_SUCCESS) {
        ::CLogger::GetInstance().WriteW(1, __FILE__, __LINE__, kFunction,
                                        L"！！关闭游戏进程，但是读不到游戏进程路径！！");
        return;
    }
    // A nonzero result is taken to mean another game process still runs from that image, so the
    // check waits.
    if (FindProcessByImagePath(exePath) != 0) {
        LAUNCHER_LOG(kFunction, L"游戏已经退出，但是还存在其他游戏进程");
        return;
    }
    LAUNCHER_LOG(kFunction, L"游戏已经退出，没有剩余游戏进程，执行自动更新检测");
    m_bGameUpdatePending = true;
    m_pBtnStartGame->SetEnabled(false);
    ::PostMessageW(window_, WM_LAUNCHER_GAME_QUIT_RECHECK, 0, 0);
}

// Returns false only for messages it does not own, so the caller can go on to them; every
// kGameWatchMessage is taken, whatever its wParam.
bool CGameLauncherWnd::HandleGameMessage(UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_LAUNCHER_GAME_UPDATE_POP) {
        ShowGameUpdatePop();
        return true;
    }
    if (message != kGameWatchMessage)
        return false;
    // A closing window takes nothing more from its watches.
    if (m_bClosing)
        return true;
    if (wParam == kGameStartEnable) {
        m_pBtnStartGame->SetEnabled(true);
    } else if (wParam == kGameEnded) {
        // Set back to idle on every game end, whether or not the window comes back.
        InterlockedExchange(&m_bIdle, 1);
        // Exactly "true"; any other value leaves the launcher in the tray.
        if (CGameCilentRuntime::GetInstance()->start_after_game == L"true") {
            ::ShowWindow(window_, SW_SHOW);
            // A minimized window is restored synchronously and brought to the front.
            if (IsIconic(window_)) {
                SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
                SetForegroundWindow(window_);
            }
            LAUNCHER_LOG(kWatchFunction, L"从托盘唤起启动器主界面");
            // The update check after the game runs only on this path; with any other
            // start_after_game value, nothing checks for an update after the game ends.
            GameQuitCheckUpdate();
        }
    }
    return true;
}

// Reads a snapshot of the cloud settings under vcMutex. A flag of 0 (stored by a refusal in
// ShowVCRedistUpdateWnd) or a switch of 0 skips the check and returns false. Every call still
// posts the update_check event, with empty local text when the check was skipped.
bool CGameLauncherWnd::IsVCRedistNeedUpdate() {
    const char* const kFunction = "CGameLauncherWnd::IsVCRedistNeedUpdate";
    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
    int vcSwitch = 0;
    int flag = 0;
    std::array<int, 4> required = {};
    {
        // The lock is held only for the copy, so the file check runs without it.
        std::lock_guard<std::mutex> lock(runtime->vcMutex);
        vcSwitch = runtime->vcSwitch;
        flag = runtime->vcFlag;
        required = {runtime->vcVersion1, runtime->vcVersion2, runtime->vcVersion3, runtime->vcVersion4};
    }
    bool needed = false;
    std::wstring localText;
    if (flag == 0) {
        LAUNCHER_LOG(kFunction, L"用户拒绝安装VC，关闭VC检测!!!");
    } else if (vcSwitch == 0) {
        LAUNCHER_LOG(kFunction, L"云控开关关闭VC检测!!!");
    } else {
        // A 32-bit launcher looks into the 64-bit system folder.
        void* redirection = nullptr;
        // The redirection is reverted only if it was disabled, on this same thread; where
        // disabling fails, nothing is reverted.
        BOOL disabled = Wow64DisableWow64FsRedirection(&redirection);
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        std::wstring folder = system;
        std::vector<std::wstring> files = {folder + L"\\vcruntime140.dll", folder + L"\\vcruntime140_1.dll"};
        // A test build can name the runtime files, "|" between them.
        std::wstring testFiles = TestHookVariable(L"VELTHARION_TEST_VC_RUNTIME_FILES");
        if (!testFiles.empty()) {
            // Example: "a.dll|b.dll" gives two files, "a.dll" one, and "a|b|c" gives "a" and
            // "b|c", since only the first bar splits.
            size_t bar = testFiles.find(L'|');
            files = {testFiles.substr(0, bar)};
            if (bar != std::wstring::npos)
                files.push_back(testFiles.substr(bar + 1));
        }
        // Also fills localText, which is reported below as vcLVersion.
        needed = VCRuntimeNeedsUpdate(files, required, localText);
        BOOL reverted = disabled ? Wow64RevertWow64FsRedirection(redirection) : FALSE;
        LAUNCHER_LOG(kFunction, FormatWide(L"Wow64RevertWow64FsRedirection ret:%d", reverted ? 1 : 0));
    }
    // Example: required {14, 36, 32532, 0} gives "14.36.32532.0".
    std::wstring remote = FormatWide(L"%d.%d.%d.%d", required[0], required[1], required[2], required[3]);
    LAUNCHER_LOG(kFunction, L"Remote vc version:" + remote);
    Json::Value extensions(Json::objectValue);
    extensions["vcLVersion"] = WideToUtf8(localText);
    extensions["vcRVersion"] = WideToUtf8(remote);
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    extensions["vc_switch"] = vcSwitch;
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_vcredist_update.update_check.api",
                                               L"launcher_vcredist_update", WriteJsonCompact(extensions));
    return needed;
}

// Shows up to two modal prompts. Only an ignore in the first leads to the confirmation prompt; a
// refusal there stores vcFlag = 0 in the cloud config, so later checks are skipped. Returns -1
// when the main window was closing during a prompt.
int CGameLauncherWnd::ShowVCRedistUpdateWnd() {
    CCountData* reporter = CCountData::GetInstance();
    auto prompt = std::make_unique<CLauncherVCRedistUpdateWnd>();
    prompt->scene = m_nVCRedistScene;
    prompt->Create(window_, L"VCRedist更新", kPopupStyle, WS_EX_WINDOWEDGE, 0, 0, 0, 0);
    // The prompt's handle is kept only while it is modal.
    m_hVCRedistWnd = prompt->GetHWND();
    reporter->PostLogData_New(true, L"launcher_vcredist_update.update_pop.show", L"launcher_vcredist_update",
                              "");
    prompt->ShowModal();
    int result = prompt->result;
    m_bCanClose = true;
    m_hVCRedistWnd = nullptr;
    // A close asked for during the modal loop is carried out now that the prompt is gone.
    if (m_bClosing) {
        Close(1);
        return -1;
    }
    if (result != VCREDIST_RESULT_IGNORE)
        return result;

    auto confirm = std::make_unique<CLauncherVCRedistUpdateConfirmWnd>();
    reporter->PostLogData_New(true, L"launcher_vcredist_update.confirm.show", L"launcher_vcredist_update",
                              "");
    confirm->Create(window_, L"VCRedist更新", kPopupStyle, WS_EX_WINDOWEDGE, 0, 0, 0, 0);
    m_hVCRedistWnd = confirm->GetHWND();
    confirm->ShowModal();
    result = confirm->result;
    m_bCanClose = true;
    m_hVCRedistWnd = nullptr;
    if (m_bClosing) {
        Close(1);
        return -1;
    }
    if (result == VCREDIST_RESULT_REFUSE) {
        CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
        // std::scoped_lock takes both mutexes without risk of deadlock before the flag is changed
        // and saved.
        std::scoped_lock lock(runtime->vcMutex, runtime->gameLogMutex);
        runtime->vcFlag = 0;
        runtime->SaveCloudConfig();
    }
    return result;
}

// Reached through WM_LAUNCHER_GAME_UPDATE_POP. It covers the main window with the plugin layer
// while the modal dialog runs, and afterwards carries out any close asked for meanwhile.
void CGameLauncherWnd::ShowGameUpdatePop() {
    // One prompt at a time: a second hand-over while it is open is dropped.
    if (m_hGameUpdatePopWnd != nullptr && IsWindow(m_hGameUpdatePopWnd)) {
        LAUNCHER_LOG("CGameLauncherWnd::HandleCustomMessage", L"游戏更新弹窗已经打开");
        return;
    }
    Json::Value extensions(Json::objectValue);
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    ReportMain(L"launcher_mainInterface.game_update_dlg.show", extensions);
    // The show event is already posted when creation fails, and a null dialog then shows nothing.
    std::unique_ptr<CGameUpdatePopDlg> dialog(CGameUpdatePopDlg::CreatePopDlg(this));
    if (!dialog)
        return;
    m_pPluginWnd->SetVisible(true);
    m_hGameUpdatePopWnd = dialog->GetHWND();
    dialog->ShowModal();
    m_hGameUpdatePopWnd = nullptr;
    m_pPluginWnd->SetVisible(false);
    // The dialog is deleted before the close check, so Close never runs while it still exists.
    dialog.reset();
    m_bCanClose = true;
    if (m_bClosing)
        Close(1);
}
