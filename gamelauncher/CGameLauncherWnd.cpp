/*
 * Runs the launcher's main window as a single instance made by GetInstance. InitWindow looks up
 * the skin's controls, wires the downloader's callbacks, starts the banner carousel, the tray icon
 * and the taskbar list, and reports the window's show. CreateControl builds the news panel and the
 * toolbar as custom controls, and Notify and OnMouseMove hand events on to them. Background
 * workers post their results and progress to the window as messages. Closing is bounded by one
 * deadline: WM_CLOSE asks every worker to stop, waits for the install-path workers and closes open
 * pop-ups. OnFinalMessage then waits for the rest, frees results still in the queue, saves the
 * settings, quits the loop and deletes the object unless the package download still runs.
 */
#include "CGameLauncherWnd.h"

#include "AdAttribution.h"
#include "ArchiveApi.h"
#include "CAnnWnd.h"
#include "CButtonUI.h"
#include "CCloudConfiguration.h"
#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "FirstPaintGate.h"
#include "CLabelUI.h"
#include "CMenuUI.h"
#include "CProgressUI.h"
#include "CEditUI.h"
#include "CLayoutBuilder.h"
#include "CResourceRegistry.h"
#include "CToolbarWnd.h"
#include "GameIdentity.h"
#include "JsonText.h"
#include "LauncherActionReport.h"
#include "LauncherClock.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "ServiceHosts.h"
#include "TestControlQuery.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <json/value.h>

#include <cwchar>

using SkinUI::CControlUI;
using SkinUI::tagTNotifyUI;

namespace {

// Set to 1 in InitWindow and removed on WM_DESTROY, so the property exists only while the window
// lives.
const wchar_t kWindowProperty[] = L"CGameLauncherWnd";
// Every wait of the close, from WM_CLOSE to the window's end, lies within
// this one bound: a transfer sees its stop within a second and a hash within
// one block, a version check ends within its own time-outs and an extraction
// at its next progress; the bound only guards against a worker that does
// not. A test build takes another from VELTHARION_TEST_CLOSE_CEILING_MS.
constexpr DWORD kCloseCeilingMs = 15000;
// The log lines of the close name the workers they wait for under this.
const char kCloseFunction[] = "CGameLauncherWnd::Close";

// An unchecked cast: the caller must name the control's real type.
template <typename T> T* Find(SkinUI::CPaintManagerUI& manager, const wchar_t* name) {
    return static_cast<T*>(manager.FindControl(name));
}

} // namespace

const SkinUI::TNotifyMapEntry kLauncherNotifyEntries[] = {
    SkinUI::NotifyEntry(L"click", L"", &CGameLauncherWnd::OnClick),
    SkinUI::NotifyMapEnd(),
};
const SkinUI::TNotifyMap CGameLauncherWnd::kNotifyMap = {&SkinUI::WindowImplBase::kNotifyMap,
                                                         kLauncherNotifyEntries};

CGameLauncherWnd* CGameLauncherWnd::s_instance = nullptr;
// Starts true, so EndedCleanly reports a clean end unless OnFinalMessage has stored a failed stop.
bool CGameLauncherWnd::s_endedCleanly = true;

// Made on the first call. OnFinalMessage and the destructor reset the pointer, so a call after the
// window's end makes a new object.
CGameLauncherWnd* CGameLauncherWnd::GetInstance() {
    // The members carry their own initial values (value-initialisation);
    // the object is never filled with zero bytes, which would be undefined
    // for its strings, vectors and the downloader.
    if (s_instance == nullptr)
        s_instance = new CGameLauncherWnd();
    return s_instance;
}

CGameLauncherWnd::CGameLauncherWnd() {
    // The host list always holds at least this one host after construction.
    m_vecApiHosts.push_back(ApiHost());
}

// Runs on the UI thread, in OnFinalMessage, once no worker works on the
// object any longer; the workers still going hold only copies and are let
// go without a further wait.
CGameLauncherWnd::~CGameLauncherWnd() {
    // The stop flag is raised before the abort, so the downloader's cancel callback already reads
    // a stop. The multi-downloader gets whatever is left of the close bound, or the whole ceiling
    // if no close began.
    InterlockedExchange(&m_bStopDownload, 1);
    m_downloader.Abort();
    if (m_pMultiDownloader)
        m_pMultiDownloader->shutdown(std::chrono::milliseconds(CloseTimeLeftMs()));
    m_pMultiDownloader.reset();
    for (CLauncherWorker* worker : Workers())
        worker->LetGo();
    for (CLauncherWorker& watch : m_gameWatchWorkers)
        watch.LetGo();
    if (s_instance == this)
        s_instance = nullptr;
}

void CGameLauncherWnd::ExecuteAdParam() {
    // A code of 0 is logged as success, any other value with the code and game id.
    int code = WriteAdInfo();
    if (code == 0)
        LAUNCHER_LOG("CGameLauncherWnd::ExecuteAdParam",
                     std::wstring(L"写入注册表广告参数 GameID:") + kGameId);
    else
        LAUNCHER_LOG("CGameLauncherWnd::ExecuteAdParam",
                     FormatWide(L"写入注册表广告参数失败 ERRORCODE: %d GameID: %s", code, kGameId));

    // Owned here; ReportLauncherAction fills it through the raw pointer, and it is logged after
    // the call.
    std::unique_ptr<std::string> body(new std::string());
    const std::string& udid = CCountData::GetInstance()->Identity().udid;
    int result = ReportLauncherAction(Utf8ToWide(udid), L"start", body.get());
    LAUNCHER_LOG("CGameLauncherWnd::ExecuteAdParam",
                 FormatWide(L"启动器广告参数上报返回： %d Body:", result) + Utf8ToWide(*body));
}

const wchar_t* CGameLauncherWnd::GetWindowClassName() const {
    return L"CGameLauncherWnd";
}

const wchar_t* CGameLauncherWnd::GetSkinFile() {
    return L"XML_LAUNCHER";
}

LRESULT CGameLauncherWnd::OnDefaultKey(WPARAM) {
    return FALSE;
}

const SkinUI::TNotifyMap* CGameLauncherWnd::GetMessageMap() const {
    return &kNotifyMap;
}

LRESULT CGameLauncherWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    // AnswerControlQuery sees every message first, paints included.
    if (AnswerControlQuery(manager_, message, wParam, lParam, answer))
        return answer;
    if (message == WM_PAINT) {
        // Each paint is drawn by the base first, then marks the first paint done and opens
        // FirstPaintGate.
        answer = WindowImplBase::HandleMessage(message, wParam, lParam);
        NoteFirstPaintDone(GetHWND());
        FirstPaintGate::Open();
        return answer;
    }

    switch (message) {
    case WM_CLOSE: {
        // Every worker is asked at once, so that they end side by side; the
        // install road and the repair download are waited for before the
        // window goes, the others at its end, all within the one bound.
        BeginCloseBound();
        RequestEveryStop();
        ::KillTimer(window_, TIMER_GAME_INFO_READY);
        StopDownloadStatistics();
        // The waits run in this order and share one remaining time. With a 15000 ms bound and a
        // download that takes 12000 ms, the package hash gets at most 3000 ms and the later ones
        // less.
        WaitInClose(m_downloadWorker);
        WaitInClose(m_packageMd5Worker);
        StopRepairDownloadInClose();
        WaitInClose(m_uncompressWorker);
        // Called after the extraction's wait, so that the extraction's stopping point has been
        // settled first.
        RecordExtractionEndedAtStop();
        m_bClosing = true;
        // Each live pop-up gets a posted WM_CLOSE and clears m_bCanClose. This WM_CLOSE then
        // returns without the base's close, and the window stays until a later WM_CLOSE finds
        // m_bCanClose true. BeginCloseBound's guard keeps the first deadline for that later one.
        for (HWND popup : {m_hSettingWnd, m_hUpdateWnd, m_hMsgBoxWnd, m_hVCRedistWnd, m_hGameUpdatePopWnd}) {
            if (popup != nullptr && IsWindow(popup)) {
                m_bCanClose = false;
                ::PostMessageW(popup, WM_CLOSE, 0, 0);
            }
        }
        if (!m_bCanClose)
            return 0;
        break;
    }
    case WM_NCLBUTTONDBLCLK:
        // Swallowed, so a double click on the caption does not maximise or restore the window.
        return 0;
    case WM_KEYDOWN:
        // Return does nothing here: it would press the focused button, at
        // first the settings button.
        if (wParam == VK_RETURN)
            return 0;
        break;
    case WM_DESTROY:
        // Removed before the base's WM_DESTROY handling.
        RemovePropW(window_, kWindowProperty);
        break;
    default:
        break;
    }
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void CGameLauncherWnd::OnFinalMessage(HWND window) {
    WindowImplBase::OnFinalMessage(window);
    // A window destroyed without the close sequence begins its bound here
    // and stops its workers now.
    BeginCloseBound();
    const bool ended = StopAllWorkers();
    RecordExtractionEndedAtStop();
    // Runs after the stop, so the owned payloads of results the workers posted while ending are
    // freed too.
    DrainOwnedTexts(window);
    // The settings are saved and the tray icon goes however the workers
    // end: past the bound the process ends without its global teardown.
    CGameCilentRuntime::GetInstance()->SaveConfig();
    SkinUI::ClearMenuCheckStates();
    m_trayIcon.DeleteTrayIcon();
    s_endedCleanly = ended;
    // Ends the message loop; the object itself goes below.
    PostQuitMessage(0);
    if (s_instance == this)
        s_instance = nullptr;
    // The package download works on the object itself: while it goes, the
    // object stays (it is never freed on another thread), and the program
    // ends the process without freeing it.
    if (m_downloadWorker.AnyRunGoing()) {
        LAUNCHER_LOG_A(kCloseFunction, "the window stays for the package download, which outlived the close");
        return;
    }
    // Nothing may touch the object after this line.
    delete this;
}

DWORD CGameLauncherWnd::CloseCeilingMs() {
    std::wstring text = TestHookVariable(L"VELTHARION_TEST_CLOSE_CEILING_MS");
    // Only 1 to 6 digits are taken, so at most 999999 ms. "30000" gives 30000; "", "-5" or
    // "1234567" fall back to 15000.
    if (!text.empty() && text.size() < 7 && text.find_first_not_of(L"0123456789") == std::wstring::npos)
        return static_cast<DWORD>(std::wcstoul(text.c_str(), nullptr, 10));
    return kCloseCeilingMs;
}

void CGameLauncherWnd::BeginCloseBound() {
    // Runs once per window, so every later wait measures against the first deadline.
    if (m_bCloseBegun)
        return;
    m_bCloseBegun = true;
    const DWORD ceiling = CloseCeilingMs();
    // Unsigned addition, so a deadline past the tick counter's wrap stays correct for the signed
    // comparison below.
    m_dwCloseDeadline = GetTickCount() + ceiling;
    LAUNCHER_LOG_A(kCloseFunction,
                   "the close waits for the workers " + std::to_string(ceiling) + " ms at most");
}

DWORD CGameLauncherWnd::CloseTimeLeftMs() const {
    if (!m_bCloseBegun)
        return CloseCeilingMs();
    const DWORD now = GetTickCount();
    // The unsigned difference read as signed tells time left from time passed. With deadline 1000
    // and now 800 it gives 200; with now 1200 it is -200, so 0.
    return static_cast<LONG>(m_dwCloseDeadline - now) > 0 ? m_dwCloseDeadline - now : 0;
}

std::vector<CLauncherWorker*> CGameLauncherWnd::Workers() {
    // The eight single workers; the game watches are a separate list that callers walk on their
    // own.
    return {&m_versionCheckWorker, &m_gameInfoWorker,   &m_fileMd5Worker,    &m_downloadWorker,
            &m_packageMd5Worker,   &m_uncompressWorker, &m_repairScanWorker, &m_newsWorker};
}

void CGameLauncherWnd::RequestEveryStop() {
    // Set atomically because workers on other threads poll these flags. Nothing here waits.
    InterlockedExchange(&m_bStopDownload, 1);
    InterlockedExchange(&m_bStopUncompress, 1);
    m_downloader.Abort();
    for (CLauncherWorker* worker : Workers())
        worker->RequestStop();
    // The games keep running; only their watches end.
    for (CLauncherWorker& watch : m_gameWatchWorkers)
        watch.RequestStop();
    // Cancels every file's download; the queue's workers are waited for by
    // StopRepairDownloadInClose.
    if (m_pMultiDownloader)
        m_pMultiDownloader->stop();
}

bool CGameLauncherWnd::WaitInClose(CLauncherWorker& worker) {
    // The worker names its wait and its outcome in the log.
    return worker.JoinAll(CloseTimeLeftMs());
}

// Either waits again for a queue that outlived an earlier close wait, or shuts down the current
// multi-downloader's queue. True only when its workers ended within the bound.
bool CGameLauncherWnd::StopRepairDownloadInClose() {
    const DWORD begin = GetTickCount();
    auto took = [begin] { return std::to_string(GetTickCount() - begin) + " ms"; };
    if (m_pOutlivingRepairQueue) {
        LAUNCHER_LOG_A(kCloseFunction,
                       "repair download: waiting up to " + std::to_string(CloseTimeLeftMs()) + " ms");
        if (!m_pOutlivingRepairQueue->waitForWorkers(std::chrono::milliseconds(CloseTimeLeftMs()))) {
            LAUNCHER_LOG_A(kCloseFunction, "repair download: still running after " + took());
            return false;
        }
        LAUNCHER_LOG_A(kCloseFunction, "repair download: ended after " + took());
        // Released only once its workers ended; otherwise it stays for the next call.
        m_pOutlivingRepairQueue.reset();
        return true;
    }
    std::shared_ptr<TaskQueue> queue = m_pMultiDownloader ? m_pMultiDownloader->queue() : nullptr;
    // With no multi-downloader or no queue there is nothing to wait for.
    if (!queue)
        return true;
    LAUNCHER_LOG_A(kCloseFunction,
                   "repair download: waiting up to " + std::to_string(CloseTimeLeftMs()) + " ms for " +
                       std::to_string(queue->workerCount() - queue->idleCount()) + " busy worker(s)");
    if (!m_pMultiDownloader->shutdown(std::chrono::milliseconds(CloseTimeLeftMs()))) {
        // Its workers hold the queue's state, never the window: they end by
        // themselves, and the window's end looks at them once more.
        m_pOutlivingRepairQueue = queue;
        LAUNCHER_LOG_A(kCloseFunction, "repair download: " + std::to_string(queue->runningCount()) +
                                           " worker(s) still running after " + took());
        return false;
    }
    LAUNCHER_LOG_A(kCloseFunction, "repair download: ended after " + took());
    return true;
}

bool CGameLauncherWnd::StopAllWorkers() {
    // Asked again here for a window destroyed without WM_CLOSE.
    RequestEveryStop();
    std::vector<std::string> outlived;
    if (!StopRepairDownloadInClose())
        outlived.push_back("repair download");
    // The window's own workers, superseded runs of earlier cycles included,
    // then every other run of the process (a pop-up's, such as the
    // self-update's download): none may still be in a network call when the
    // program tears down libcurl.
    std::vector<const CLauncherWorker*> waited;
    auto wait = [&](CLauncherWorker& worker) {
        waited.push_back(&worker);
        if (!WaitInClose(worker))
            outlived.push_back(worker.Name());
    };
    for (CLauncherWorker* worker : Workers())
        wait(*worker);
    for (CLauncherWorker& watch : m_gameWatchWorkers)
        wait(watch);
    // Gets the list of workers already waited for, so the same runs are not waited for twice.
    for (std::string& name : CLauncherWorker::WaitForEveryRun(CloseTimeLeftMs(), kCloseFunction, waited))
        outlived.push_back(std::move(name));
    if (!outlived.empty()) {
        std::string names;
        // Joined with ", ", so ["repair download", "news"] logs as "repair download, news".
        for (const std::string& name : outlived)
            names += (names.empty() ? "" : ", ") + name;
        LAUNCHER_LOG_A(kCloseFunction, "still running when the close's bound ran out: " + names);
        return false;
    }
    LAUNCHER_LOG_A(kCloseFunction, "every worker ended");
    return true;
}

bool CGameLauncherWnd::EndedCleanly() {
    return s_endedCleanly;
}

void CGameLauncherWnd::DrainOwnedTexts(HWND window) {
    // These messages carry heap objects in wParam that their handlers would free; once the window
    // is gone they are freed here. Each message's type must match what its sender allocated: a
    // std::string for the UTF-8 error text, a std::wstring for the other two.
    MSG msg = {};
    while (PeekMessageW(&msg, window, WM_LAUNCHER_ERROR_TEXT_UTF8, WM_LAUNCHER_ERROR_TEXT_UTF8, PM_REMOVE))
        delete reinterpret_cast<std::string*>(msg.wParam);
    while (PeekMessageW(&msg, window, WM_LAUNCHER_ERROR_TEXT, WM_LAUNCHER_ERROR_TEXT, PM_REMOVE))
        delete reinterpret_cast<std::wstring*>(msg.wParam);
    while (PeekMessageW(&msg, window, WM_LAUNCHER_REPAIR_SIZE_TEXT, WM_LAUNCHER_REPAIR_SIZE_TEXT, PM_REMOVE))
        delete reinterpret_cast<std::wstring*>(msg.wParam);
    for (UINT message :
         {kVersionCheckDoneMessage, kGameInfoReadyMessage, kFullPackageReadyMessage, kNewsReadyMessage,
          static_cast<UINT>(WM_LAUNCHER_FILE_MD5_DONE), static_cast<UINT>(WM_LAUNCHER_PACKAGE_MD5_DONE),
          static_cast<UINT>(WM_LAUNCHER_UNZIP_SUCCESS), static_cast<UINT>(WM_LAUNCHER_UNZIP_FAILED)}) {
        // Worker results are freed through CLauncherWorker::FreeResult, which matches how the
        // workers made them.
        while (PeekMessageW(&msg, window, message, message, PM_REMOVE))
            CLauncherWorker::FreeResult(msg.wParam);
    }
}

CControlUI* CGameLauncherWnd::CreateControl(const wchar_t* tag) {
    if (tag == nullptr)
        return nullptr;
    // Builds the sub-layout into the panel only once the window exists; otherwise the panel stays
    // empty.
    auto fill = [this](SkinUI::CContainerUI* panel, const wchar_t* layout) {
        if (window_ == nullptr)
            return;
        SkinUI::CLayoutBuilder builder;
        if (CControlUI* root = builder.Create(layout, nullptr, this, &manager_))
            panel->Add(root);
    };
    if (std::wcscmp(tag, L"AnnLayout") == 0) {
        m_pAnnWnd = new CAnnWnd(this);
        fill(m_pAnnWnd, L"XML_ANN");
        return m_pAnnWnd;
    }
    if (std::wcscmp(tag, L"ToolbarLayout") == 0) {
        m_pToolbarWnd = new CToolbarWnd(this);
        fill(m_pToolbarWnd, L"XML_TOOLBAR");
        return m_pToolbarWnd;
    }
    // Any other custom tag gets null.
    return nullptr;
}

void CGameLauncherWnd::Notify(tagTNotifyUI& msg) {
    // The panels see each notification before the base's handling.
    if (m_pAnnWnd != nullptr)
        m_pAnnWnd->Notify(msg);
    if (m_pToolbarWnd != nullptr)
        m_pToolbarWnd->Notify(msg);
    WindowImplBase::Notify(msg);
}

LRESULT CGameLauncherWnd::OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    if (m_pAnnWnd != nullptr)
        m_pAnnWnd->OnMouseMove(message, wParam, lParam, handled);
    if (m_pToolbarWnd != nullptr)
        m_pToolbarWnd->OnMouseMove(message, wParam, lParam, handled);
    return WindowImplBase::OnMouseMove(message, wParam, lParam, handled);
}

int CGameLauncherWnd::IsDownloadStopped() {
    // The downloader's cancelCallback, set in InitWindow, reads this flag.
    return static_cast<int>(m_bStopDownload);
}

void CGameLauncherWnd::OnDownloadProgress(int percent) {
    // No progress is posted once a stop was requested; the percent travels in wParam.
    if (m_bStopDownload == 0)
        ::PostMessageW(window_, WM_LAUNCHER_DOWNLOAD_PROGRESS, static_cast<WPARAM>(percent), 0);
}

bool CGameLauncherWnd::OnUncompressProgress(float percent, void* user) {
    const auto* context = static_cast<const CLauncherWorker::Context*>(user);
    // With no context there is nowhere to post, so it returns false.
    if (context == nullptr)
        return false;
    context->Post(WM_LAUNCHER_UNZIP_PROGRESS, static_cast<WPARAM>(static_cast<int>(percent)), 0);
    // Returns false once a stop has been requested.
    return !context->StopRequested();
}

bool CGameLauncherWnd::UncompressProgress::Report(float percent, void* user) {
    auto* progress = static_cast<UncompressProgress*>(user);
    const int whole = static_cast<int>(percent);
    // Posts only when the whole percent changes. 12.3 then 12.9 posts once, 13.0 posts again, and
    // each call still returns the stop state.
    if (whole == progress->lastPosted)
        return !progress->context->StopRequested();
    progress->lastPosted = whole;
    return OnUncompressProgress(percent, const_cast<CLauncherWorker::Context*>(progress->context));
}

int64_t CGameLauncherWnd::CostMs() const {
    // Milliseconds since m_llStartTime; reported as the show's cost.
    return LauncherNowMs() - m_llStartTime;
}

void CGameLauncherWnd::LookUpControls() {
    // A missing name yields null. InitWindow relies on webPayBtn, mobiletips, btn_cannotdown,
    // repair_detail and root being present.
    SkinUI::CPaintManagerUI& m = manager_;
    m_pBtnMin = Find<SkinUI::CButtonUI>(m, L"minbtn");
    m_pBtnClose = Find<SkinUI::CButtonUI>(m, L"closebtn");
    m_pBtnSetting = Find<SkinUI::CButtonUI>(m, L"setbtn");
    m_pPluginWnd = Find<CControlUI>(m, L"plugin_wnd");
    m_pLabStep = Find<SkinUI::CLabelUI>(m, L"lab_step");
    m_pLabelCompareMd5 = Find<SkinUI::CLabelUI>(m, L"label_compremd5");
    m_pLabelUncompress = Find<SkinUI::CLabelUI>(m, L"label_uncompress");
    m_pLabelRepairGame = Find<SkinUI::CLabelUI>(m, L"label_repair_game");
    m_pLabelRepairSize = Find<SkinUI::CLabelUI>(m, L"label_repair_size");
    m_pLabelRepairNum = Find<SkinUI::CLabelUI>(m, L"label_repair_num");
    m_pLabelSpeed = Find<SkinUI::CLabelUI>(m, L"label_speed");
    m_pLabelSpeedText = Find<SkinUI::CLabelUI>(m, L"label_speed_text");
    m_pLabelTime = Find<SkinUI::CLabelUI>(m, L"label_time");
    m_pLabelPercent = Find<SkinUI::CLabelUI>(m, L"label_perent");
    m_pLabelRemind = Find<SkinUI::CLabelUI>(m, L"label_remind");
    m_pTopBar = Find<CControlUI>(m, L"top_bar");
    if (m_pTopBar != nullptr)
        m_pLogo = m.FindSubControlByName(m_pTopBar, L"logo");
    m_pRoot = Find<CControlUI>(m, L"root");
    m_pBtnDownload = Find<SkinUI::CButtonUI>(m, L"btn_download");
    m_pBtnStopDownload = Find<SkinUI::CButtonUI>(m, L"btn_stopdownload");
    m_pBtnContinueDownload = Find<SkinUI::CButtonUI>(m, L"btn_continuedownload");
    m_pBtnUpdateGame = Find<SkinUI::CButtonUI>(m, L"btn_updategame");
    m_pBtnStopUpdate = Find<SkinUI::CButtonUI>(m, L"btn_stopupdate");
    m_pBtnStartGame = Find<SkinUI::CButtonUI>(m, L"btn_startgame");
    m_pBtnCannotDown = Find<SkinUI::CButtonUI>(m, L"btn_cannotdown");
    m_pDownProgress = Find<SkinUI::CProgressUI>(m, L"down_progress");
    m_pUncompressProgress = Find<SkinUI::CProgressUI>(m, L"uncompress_progress");
    m_pGamePathEdit = Find<SkinUI::CEditUI>(m, L"game_path_edit");
    m_pBtnChoosePath = Find<SkinUI::CButtonUI>(m, L"btn_choosePath");
    m_pChoosePathLayout = Find<CControlUI>(m, L"choosepathHL");
    m_pMobileTips = Find<SkinUI::CButtonUI>(m, L"mobiletips");
    m_pRepairDetail = Find<CControlUI>(m, L"repair_detail");
    m_pWebPayBtn = Find<SkinUI::CButtonUI>(m, L"webPayBtn");
}

void CGameLauncherWnd::ApplyConfiguredBackground() {
    std::wstring path = CGameCilentRuntime::GetInstance()->imagepath;
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    // The configured image is used only if it opens for reading; otherwise the skin's own
    // background stays.
    if (file) {
        m_pRoot->SetAttribute(L"bkimage", FormatWide(L"file='%s'", path.c_str()).c_str());
        LAUNCHER_LOG("CGameLauncherWnd::InitWindow", L"设置背景图: " + path);
    } else {
        LAUNCHER_LOG("CGameLauncherWnd::InitWindow", L"设置默认背景图");
    }
}

void CGameLauncherWnd::InitWindow() {
    const char* const kFunction = "CGameLauncherWnd::InitWindow";
    CCountData* reporter = CCountData::GetInstance();
    reporter->PostLogData(true, L"initwindows start", L"");
    LAUNCHER_LOG(kFunction, L"初始化主窗口");
    CGameCilentRuntime::GetInstance()->TakeOwnership();

    SetIcon(IDI_LAUNCHER);
    // The window is centred before the controls are looked up and before the banner timer starts.
    SetPropW(window_, kWindowProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1)));
    CenterWindow();

    LookUpControls();
    m_pWebPayBtn->SetVisible(false);
    m_pMobileTips->SetVisible(false);
    m_pBtnCannotDown->SetEnabled(false);
    m_pRepairDetail->SetVisible(false);

    ApplyConfiguredBackground();
    // The carousel's timer starts only when the news panel was built and has its banner strip.
    if (m_pAnnWnd != nullptr && m_pAnnWnd->HasBannerStrip())
        m_pAnnWnd->StartBannerTimer();

    UpdateWindow(window_);
    // Clearing WS_THICKFRAME takes away the sizing border.
    SetWindowLongW(window_, GWL_STYLE, GetWindowLongW(window_, GWL_STYLE) & ~WS_THICKFRAME);

    // Both callbacks capture this; the downloader is a member, and the destructor aborts it.
    m_downloader.cancelCallback = [this] { return IsDownloadStopped(); };
    m_downloader.percentCallback = [this](int percent) { OnDownloadProgress(percent); };

    if (Initialize()) {
        LAUNCHER_LOG(kFunction, L"7z初始化成功");
    } else {
        reporter->PostLogData(true, L"7z init failed", L"");
        LAUNCHER_LOG(kFunction, L"7z初始化失败");
    }

    GetDownloaderKey();
    InitGameConfig();

    m_trayIcon.CreateTrayIcon(window_, IDI_LAUNCHER, kGameTitle, WM_LAUNCHER_TRAY_NOTIFY);

    void* taskbar = nullptr;
    // The taskbar list is kept only when creation succeeds.
    if (SUCCEEDED(
            CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &taskbar)))
        m_pTaskbarList = static_cast<ITaskbarList3*>(taskbar);

    LAUNCHER_LOG(kFunction, L"主界面初始化完成，显示主窗口");
    reporter->PostLogData(true, L"initwindows end", L"");

    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
    if (runtime->start_after_game.empty())
        runtime->start_after_game = L"true";

    Json::Value extensions(Json::objectValue);
    extensions["launcher_version"] = kLauncherVersion;
    // The cost is the milliseconds from m_llStartTime to this point.
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    reporter->PostLogData_New(true, L"launcher_mainInterface.show_launcher.show", L"launcher_mainInterface",
                              WriteJsonCompact(extensions));

    // The fetch runs on the service's own thread, which it joins at exit.
    CCloudConfiguration::GetInstance()->GetVCCloudConf();
}
