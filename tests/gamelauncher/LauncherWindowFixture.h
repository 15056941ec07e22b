#pragma once

// What the main-window test files share: one launcher-like process set-up
// (log, COM, skin, telemetry to a stand-in collector, the stand-in's API host)
// and the fixture that opens a real main window and pumps its messages.
#include <winsock2.h>

#include "CButtonUI.h"
#include "CCloudConfiguration.h"
#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "CGameLauncherWnd.h"
#include "CLabelUI.h"
#include "CLogger.h"
#include "CPaintManagerUI.h"
#include "CProgressUI.h"
#include "CResourceRegistry.h"
#include "ControlClasses.h"
#include "InitLog.h"
#include "JsonText.h"
#include "LauncherClock.h"
#include "LauncherMessages.h"
#include "LauncherResources.h"
#include "LauncherStatics.h"
#include "Screenshot.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using SkinUI::CControlUI;

namespace launcher_window_test {

inline constexpr auto kCeiling = std::chrono::seconds(30);

inline std::wstring TempName(const wchar_t* prefix) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return FormatWide(L"%s%s%lu_%lu", folder, prefix, GetCurrentProcessId(), GetTickCount());
}

// Every event posted so far has left (or was stored); a post still running
// after the ceiling is named with the step it is in.
inline void ExpectPostsSent() {
    CCountData* reporter = CCountData::GetInstance();
    if (reporter->WaitForPendingPosts(std::chrono::seconds(60)))
        return;
    std::string late;
    for (const std::string& line : reporter->PendingPosts())
        late += "\n  " + line;
    ADD_FAILURE() << "telemetry posts still running after 60 s:" << late;
}

// What every test of this program shares: the log, COM, the skin from this
// program's resources with its language texts, and a telemetry reporter that
// sends to a stand-in collector of its own.
class LauncherProcess {
public:
    static LauncherProcess& Get() {
        static LauncherProcess process;
        return process;
    }

    static constexpr const char* kVersionCheckPath = "/api/pcg/config/pkgVerCheck/v2";
    static constexpr const char* kUsableVersionAnswer =
        R"({"code":0,"message":"success","data":{"game_id":"47203","game_version":"1.0.1",)"
        R"("game_name":"Veltharion","game_package":{"game_exe":"Veltharion.exe","package_md5":"",)"
        R"("package_size":"100","package_uncompress_size":"1048576","package_url":"",)"
        R"("package_url_backup":""},"launcher_info":{"launcher_version":"1.0.0.0"}}})";

    StandinServer& Standin() { return *standin_; }
    void AnswerVersionCheck(const std::string& body, int status = 200) {
        standin_->setResponse("api", "POST", kVersionCheckPath, status, body,
                              {{"Content-Type", "application/json"}});
    }

    // Events before this call are no longer looked at.
    void Mark() {
        ExpectPostsSent();
        mark_ = standin_->requests("collector").size();
        cdnMark_ = standin_->requests("cdn").size();
    }

    // "METHOD path" of the content network's requests since the mark.
    std::vector<std::string> CdnRequests() {
        std::vector<std::string> found;
        std::vector<StandinServer::Request> requests = standin_->requests("cdn");
        for (size_t i = cdnMark_; i < requests.size(); ++i)
            found.push_back(requests[i].method + " " + requests[i].path);
        return found;
    }

    // The values of the key/value events with this key since the mark, sorted:
    // posts leave on several threads, so they reach the collector in any order.
    std::vector<std::string> KeyValues(const std::string& key) {
        ExpectPostsSent();
        std::vector<std::string> found;
        std::vector<StandinServer::Request> requests = standin_->requests("collector");
        for (size_t i = mark_; i < requests.size(); ++i) {
            Json::Value body;
            if (!ParseJsonStrict(requests[i].body, body))
                continue;
            for (const Json::Value& log : body["logs"]) {
                Json::Value additional;
                if (ParseJsonStrict(log["kvs"]["AdditionalData"].asString(), additional) &&
                    additional["logkey"].asString() == key)
                    found.push_back(additional["logvaule"].asString());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // The collector's events with this id since the mark, extensions parsed.
    std::vector<Json::Value> Events(const std::string& eventId) {
        ExpectPostsSent();
        std::vector<Json::Value> found;
        std::vector<StandinServer::Request> requests = standin_->requests("collector");
        for (size_t i = mark_; i < requests.size(); ++i) {
            const StandinServer::Request& request = requests[i];
            Json::Value body;
            if (!ParseJsonStrict(request.body, body))
                continue;
            for (const Json::Value& log : body["logs"]) {
                const Json::Value& kvs = log["kvs"];
                if (kvs["event_id"].asString() != eventId)
                    continue;
                Json::Value event = kvs;
                Json::Value extensions;
                if (ParseJsonStrict(kvs["extensions"].asString(), extensions))
                    event["extensions"] = extensions;
                found.push_back(event);
            }
        }
        return found;
    }

private:
    LauncherProcess() {
        InitLog();
        CoInitialize(nullptr);
        SkinUI::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
        SkinUI::RegisterControlClasses();
        InitResource();
        SkinUI::CResourceRegistry::GetInstance().LoadLanguage(GetCurrLanguageValue().c_str());

        standin_ = std::make_unique<StandinServer>();
        // The window's version check asks the stand-in; by default it answers
        // a usable configuration.
        SetEnvironmentVariableW(L"VELTHARION_API_HOST", Utf8ToWide(standin_->host("api")).c_str());
        AnswerVersionCheck(kUsableVersionAnswer);
        CountDataOptions options;
        options.collectors = {L"https://" + Utf8ToWide(standin_->host("collector"))};
        options.storePath = TempName(L"vt_window_log_") + L"\\log.db";
        options.registrySubKey = FormatWide(L"Software\\VeltharionTest\\window%lu", GetCurrentProcessId());
        options.traceIdMappingName = FormatWide(L"VT_WINDOW_TRACEID_%lu", GetCurrentProcessId());
        g_countDataHolder.Get([&] {
            auto reporter = std::make_unique<CCountData>(options);
            reporter->Init();
            return reporter;
        });
    }

    std::unique_ptr<StandinServer> standin_;
    size_t mark_ = 0;
    size_t cdnMark_ = 0;
};

// A thread timer whose callback runs inside whatever message loop runs, so
// a test can act while a modal box holds the thread.
inline std::function<bool()> g_modalAction;

inline void CALLBACK RunModalAction(HWND, UINT, UINT_PTR timer, DWORD) {
    if (g_modalAction && g_modalAction()) {
        g_modalAction = nullptr;
        KillTimer(nullptr, timer);
    }
}

inline void WhenModal(std::function<bool()> action) {
    g_modalAction = std::move(action);
    SetTimer(nullptr, 0, 30, RunModalAction);
}

// The windows of this thread in the order they are destroyed.
inline std::vector<HWND> g_destroyed;

inline LRESULT CALLBACK RecordDestroy(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_DESTROYWND)
        g_destroyed.push_back(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The test programs carry no version resource, so every version check of a
// test window asks for the self-update. Unless a test wants the update
// window, the request is turned into WM_NULL in every message loop of the
// thread (a modal box's too) and counted.
inline bool g_openSelfUpdate = false;
inline int g_selfUpdatesHeld = 0;

inline LRESULT CALLBACK HoldSelfUpdate(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && msg->message == WM_LAUNCHER_SELF_UPDATE && !g_openSelfUpdate) {
        msg->message = WM_NULL;
        if (wParam == PM_REMOVE)
            ++g_selfUpdatesHeld;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

inline SkinUI::WindowImplBase* WindowObject(HWND window) {
    auto* object = reinterpret_cast<SkinUI::CWindowWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return dynamic_cast<SkinUI::WindowImplBase*>(object);
}

inline std::wstring Text(const CControlUI* control) {
    return control->GetText().GetData();
}

inline SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof(counters));
    return counters.PagefileUsage;
}

inline int CountLogLines(const std::wstring& text) {
    std::ifstream in(CLogger::GetInstance().GetFileName(), std::ios::binary);
    std::string needle = WideToAnsi(text);
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(needle) != std::string::npos)
            ++count;
    }
    return count;
}

class LauncherWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        process_ = &LauncherProcess::Get();
        runtime_ = CGameCilentRuntime::GetInstance();
        runtime_->close_type = L"2";
        runtime_->imagepath.clear();
        process_->Mark();
        g_openSelfUpdate = false;
        selfUpdateHook_ = SetWindowsHookExW(WH_GETMESSAGE, HoldSelfUpdate, nullptr, GetCurrentThreadId());
        ASSERT_NE(selfUpdateHook_, nullptr);
    }

    void TearDown() override {
        g_modalAction = nullptr;
        if (window_ != nullptr && IsWindow(window_))
            DestroyWindow(window_);
        Pump([] { return false; }, std::chrono::milliseconds(50));
        // Nothing may still be sending when the process ends.
        CCloudConfiguration::JoinFetches();
        ExpectPostsSent();
        UnhookWindowsHookEx(selfUpdateHook_);
    }

    void Open() {
        wnd_ = CGameLauncherWnd::GetInstance();
        wnd_->m_llStartTime = LauncherNowMs();
        window_ = wnd_->Create(nullptr, L"Veltharion", WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_WINDOWEDGE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
        ASSERT_NE(window_, nullptr);
        wnd_->ShowWindow(true, true);
        ASSERT_TRUE(Pump([this] { return wnd_->m_pBtnClose->GetPos().right > 0; }));
        if (waitForCheck_) {
            // The start-up check is over before the test looks at events.
            ASSERT_TRUE(Pump([this] { return CheckResults() > 0; }));
            process_->Mark();
        }
    }

    // Version-check results the window took in since the fixture began.
    size_t CheckResults() const { return PostedCount(CGameLauncherWnd::kVersionCheckDoneMessage); }

    size_t PostedCount(UINT message) const { return std::count(posted_.begin(), posted_.end(), message); }

    // Dispatches this thread's messages until the condition holds; records
    // what is posted to the main window and whether WM_QUIT came.
    bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds ceiling = kCeiling) {
        auto deadline = std::chrono::steady_clock::now() + ceiling;
        for (;;) {
            if (condition())
                return true;
            MSG msg = {};
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    quitSeen_ = true;
                    continue;
                }
                if (msg.hwnd == window_ && msg.message >= WM_USER)
                    posted_.push_back(msg.message);
                // The game-update prompt is modal: a test that only looks at
                // the hand-over records it and leaves the prompt unopened.
                if (msg.hwnd == window_ && msg.message == WM_LAUNCHER_GAME_UPDATE_POP)
                    continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                if (condition())
                    return true;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }

    bool WindowGone() {
        return Pump([this] { return !IsWindow(window_) && quitSeen_; });
    }

    void ClickControl(CControlUI* control) {
        RECT pos = control->GetPos();
        LPARAM point = MAKELPARAM((pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2);
        PostMessageW(window_, WM_MOUSEMOVE, 0, point);
        PostMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, point);
        PostMessageW(window_, WM_LBUTTONUP, 0, point);
    }

    // The message box that the main window shows, while it is open.
    SkinUI::WindowImplBase* OpenBox() {
        HWND box = wnd_->m_hMsgBoxWnd;
        return box != nullptr && IsWindowVisible(box) ? WindowObject(box) : nullptr;
    }

    // The next box that opens is answered with button once its text is
    // copied into message.
    void AnswerNextBox(const wchar_t* button, std::wstring& message) {
        WhenModal([this, button, &message] {
            SkinUI::WindowImplBase* box = OpenBox();
            if (box == nullptr)
                return false;
            message = Text(box->GetPaintManager()->FindControl(L"lbMsg"));
            box->GetPaintManager()->SendNotify(box->GetPaintManager()->FindControl(button), L"click");
            return true;
        });
    }

    // The names of the visible action buttons.
    std::vector<std::wstring> VisibleButtons() {
        std::vector<std::wstring> names;
        for (CControlUI* button : ActionButtons()) {
            if (button->IsVisible())
                names.push_back(button->GetName().GetData());
        }
        return names;
    }

    // The status events' statuses since the mark, sorted: they are sent from
    // the UI thread and the workers and reach the collector in any order.
    std::vector<int> Statuses() {
        std::vector<int> statuses;
        for (const Json::Value& event : process_->Events("launcher_mainInterface.0.show"))
            statuses.push_back(event["extensions"]["status"].asInt());
        std::sort(statuses.begin(), statuses.end());
        return statuses;
    }

    std::vector<CControlUI*> ActionButtons() {
        return {wnd_->m_pBtnDownload,   wnd_->m_pBtnStopDownload, wnd_->m_pBtnContinueDownload,
                wnd_->m_pBtnUpdateGame, wnd_->m_pBtnStopUpdate,   wnd_->m_pBtnStartGame,
                wnd_->m_pBtnCannotDown};
    }

    LauncherProcess* process_ = nullptr;
    CGameCilentRuntime* runtime_ = nullptr;
    CGameLauncherWnd* wnd_ = nullptr;
    HWND window_ = nullptr;
    bool quitSeen_ = false;
    bool waitForCheck_ = true;
    std::vector<UINT> posted_;
    HHOOK selfUpdateHook_ = nullptr;
};

} // namespace launcher_window_test
