// libcurl's headers bring winsock2.h, which must come before windows.h.
#include <curl/curl.h>

#include "CCloudConfiguration.h"
#include "CCountData.h"
#include "CGameLauncherWnd.h"
#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"
#include "ControlClasses.h"
#include "CrashDump.h"
#include "FirstPaintGate.h"
#include "GameIdentity.h"
#include "InitLog.h"
#include "LauncherClock.h"
#include "LauncherResources.h"
#include "AdAttribution.h"
#include "JsonText.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "ServiceHosts.h"
#include "TextUtils.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <json/value.h>

#include <iterator>
#include <string>

// Every start-up and shut-down line is written under the entry's name.
#define Log(message) LAUNCHER_LOG("wWinMain", (message))

namespace {

void PostKeyEvent(bool async, const wchar_t* key, const wchar_t* value = L"") {
    CCountData::GetInstance()->PostLogData(async, key, value);
}

// Every way out: events still being sent end (bounded) before the process
// tears down the runtime and the TLS library under them.
int Finish() {
    FirstPaintGate::Open();
    CCountData::GetInstance()->StopThreads();
    return 0;
}

// A test build asked for it (VELTHARION_TEST_HEAP_CHECK=1): every heap of
// the process is validated at the end of the run and the outcome logged.
// Under WINEDEBUG=warn+heap freed blocks are filled and checked, so a write
// into freed memory or a broken block list shows here.
void LogHeapCheck() {
    if (TestHookVariable(L"VELTHARION_TEST_HEAP_CHECK") != L"1")
        return;
    HANDLE heaps[256];
    const DWORD capacity = static_cast<DWORD>(std::size(heaps));
    DWORD count = GetProcessHeaps(capacity, heaps);
    DWORD checked = count < capacity ? count : capacity;
    DWORD invalid = 0;
    for (DWORD i = 0; i < checked; ++i)
        invalid += HeapValidate(heaps[i], 0, nullptr) ? 0 : 1;
    Log(invalid == 0 ? FormatWide(L"heap check: all %lu heaps valid", static_cast<unsigned long>(checked))
                     : FormatWide(L"heap check: %lu of %lu heaps invalid",
                                  static_cast<unsigned long>(invalid), static_cast<unsigned long>(checked)));
}

void PostEndEvent(int64_t startTime) {
    Json::Value endExtensions(Json::objectValue);
    endExtensions["cost"] = static_cast<Json::Int64>(LauncherNowMs() - startTime);
    CCountData::GetInstance()->PostLogData_New(false, L"launcher_mainInterface.start_launcher.end",
                                               L"launcher_mainInterface", WriteJsonCompact(endExtensions));
}

void ReleaseInstanceMutex(HANDLE instanceMutex) {
    if (instanceMutex != nullptr) {
        ReleaseMutex(instanceMutex);
        CloseHandle(instanceMutex);
    }
}

// A worker outlived the close's bound: it may still be inside libcurl or
// hold the window object and its paint manager. Nothing process-wide is torn
// down under it (no paint manager shut-down, no libcurl or COM clean-up, no
// exit handlers): the settings were saved at the window's end, the end event
// is sent and the log closed as at every end, and then the process ends
// itself with the usual exit code.
[[noreturn]] void EndWithoutTeardown(HANDLE instanceMutex, int64_t startTime) {
    Log(L"关闭时仍有工作线程未结束：不做全局清理，直接结束进程");
    ReleaseInstanceMutex(instanceMutex);
    PostEndEvent(startTime);
    LogHeapCheck();
    Log(L"主界面退出");
    Log(L"**************************** Log End *********************************");
    Finish();
    TerminateProcess(GetCurrentProcess(), 0);
    ExitProcess(0);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    SetUnhandledExceptionFilter(CrashExceptionFilter);
    FirstPaintGate::Expect();
    InitLog();
    PostKeyEvent(true, L"LuancherStart", kGameCode);
    Log(std::wstring(L"打开游戏启动器") + L" 启动器版本：" + Utf8ToWide(kLauncherVersion) + L" 游戏名称：" +
        kGameTitle + L" 项目名称：" + kGameCode);

    if (curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) {
        Log(L"curl全局初始化成功");
    } else {
        Log(L"curl全局初始化失败");
        PostKeyEvent(true, L"CURL_GLOBAL_ALL Failed");
    }

    std::wstring mutexName = FormatWide(L"GameClient_%s", kGameId);
    HANDLE instanceMutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    DWORD mutexError = GetLastError();
    if (mutexError == ERROR_ALREADY_EXISTS) {
        Log(L"ERROR_ALREADY_EXISTS");
        PostKeyEvent(false, L"ERROR_ALREADY_EXISTS");
        HWND running = FindWindowW(L"CGameLauncherWnd", kGameTitle);
        if (running != nullptr) {
            if (IsIconic(running))
                SendMessageW(running, WM_SYSCOMMAND, SC_RESTORE, 0);
            else
                ShowWindow(running, SW_SHOW);
            SetForegroundWindow(running);
            Log(L"Find Window,Let it SW_SHOW");
        } else {
            Log(L"Cant find old Window");
        }
        if (instanceMutex != nullptr)
            CloseHandle(instanceMutex);
        curl_global_cleanup();
        return Finish();
    }
    if (mutexError == ERROR_ACCESS_DENIED) {
        Log(L"ERROR_ACCESS_DENIED");
        PostKeyEvent(true, L"ERROR_ACCESS_DENIED");
        curl_global_cleanup();
        return Finish();
    }

    CGameLauncherWnd::ExecuteAdParam();
    const int64_t startTime = LauncherNowMs();

    Json::Value showExtensions(Json::objectValue);
    showExtensions["launcher_version"] = kLauncherVersion;
    showExtensions["ad_info"] = GetAdInfoUtf8();
    showExtensions["media_click_id"] = GetMediaClickId();
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_mainInterface.start_launcher.show",
                                               L"launcher_mainInterface", WriteJsonCompact(showExtensions));

    if (FAILED(CoInitialize(nullptr))) {
        Log(L"CoInitialize Failed");
        PostKeyEvent(true, L"CoInitialize Failed");
        return Finish();
    }
    SkinUI::CPaintManagerUI::SetInstance(instance);
    OleInitialize(nullptr);
    SkinUI::RegisterControlClasses();
    InitResource();
    if (SkinUI::CResourceRegistry::GetInstance().LoadLanguage(GetCurrLanguageValue().c_str())) {
        Log(L"语言资源解析成功");
    } else {
        Log(L"语言资源解析失败");
        PostKeyEvent(true, L"Get Language Failed");
    }

    Log(L"创建主界面");
    CGameLauncherWnd* window = CGameLauncherWnd::GetInstance();
    window->m_llStartTime = startTime;
    // A window that could not be made has deleted itself already; there is
    // no loop to run then.
    if (window->Create(nullptr, kGameTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT) != nullptr) {
        window->CenterWindow();
        window->ShowWindow(true, true);
        SkinUI::CPaintManagerUI::MessageLoop();
    }
    // A window that was never painted holds nothing back any longer.
    FirstPaintGate::Open();
    if (!CGameLauncherWnd::EndedCleanly())
        EndWithoutTeardown(instanceMutex, startTime);

    SkinUI::CPaintManagerUI::Shutdown();
    ReleaseInstanceMutex(instanceMutex);
    // The common services hold a libcurl reference of their own until the
    // process ends; the cloud configuration's fetch still ends first.
    CCloudConfiguration::JoinFetches();
    curl_global_cleanup();
    CoUninitialize();

    PostEndEvent(startTime);
    LogHeapCheck();
    Log(L"主界面退出");
    Log(L"**************************** Log End *********************************");
    return Finish();
}
