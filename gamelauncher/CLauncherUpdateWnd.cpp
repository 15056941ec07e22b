/*
 * Runs the launcher's self-update window: the player confirms, or an automatic press is posted
 * when the launcher may start on its own. A worker thread then downloads the new launcher's
 * installer into the temporary folder, trying each announced address in turn, and checks its size
 * and MD5 against the version answer. On success the UI thread runs the installer with /S=update
 * and closes. The thread and the window share a DownloadState held by shared_ptr: the stop flag,
 * the downloader, the target path, the failure text and the held file. This lets the thread
 * outlive the window. The worker reports back only through posted progress, success and failure
 * messages.
 */
#include "CLauncherUpdateWnd.h"

#include "CButtonUI.h"
#include "CCountData.h"
#include "CGameLauncherWnd.h"
#include "CLabelUI.h"
#include "CMD5.h"
#include "CProgressUI.h"
#include "CTabLayoutUI.h"
#include "JsonText.h"
#include "LauncherClock.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "LauncherResources.h"
#include "PathUtils.h"
#include "ServerNames.h"
#include "TestControlQuery.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <json/value.h>

#include <shellapi.h>

#include <cctype>
#include <utility>

using SkinUI::CControlUI;
using SkinUI::tagTNotifyUI;

namespace {

const char* const kThreadFunction = "CLauncherUpdateWnd::DownloadGameClientThread";
const wchar_t kPageName[] = L"launcher_update";
// The downloader's code for a transfer ended by the stop query.
constexpr int kAbortedCode = 42;
// Each pass tries every address, with a pause between passes. For example, three addresses give at
// most six download attempts.
constexpr int kPasses = 2;
constexpr DWORD kPassPauseMs = 3000;
// This delay comes between the success display and the timer that runs the installer.
constexpr UINT kRunPackageDelayMs = 300;
constexpr UINT kCloseCode = 1;
// The three texts below are shown in the progress label when the update fails.
const wchar_t kNoChecksumText[] = L"启动器更新失败：服务器未提供安装包的大小和校验值";
const wchar_t kMismatchText[] = L"启动器更新失败：下载的安装包与服务器公布的不一致";
const wchar_t kRefusedAddressText[] = L"启动器更新失败：安装包的下载地址不安全";

const SkinUI::TNotifyMapEntry kEntries[] = {
    SkinUI::NotifyEntry(L"click", L"", &CLauncherUpdateWnd::OnClick),
    SkinUI::NotifyMapEnd(),
};

// Returns null when no control has that name; otherwise returns GetInterface's result for kind,
// cast to T.
template <typename T> T* FindAs(SkinUI::CPaintManagerUI& manager, const wchar_t* name, const wchar_t* kind) {
    CControlUI* control = manager.FindControl(name);
    return control != nullptr ? static_cast<T*>(control->GetInterface(kind)) : nullptr;
}

// Accepts exactly 32 hex digits, in either case.
bool IsMd5Text(const std::string& text) {
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Compares the two strings case-insensitively by lowercasing both copies.
bool SameHex(std::string a, std::string b) {
    ToLowerInPlace(a);
    ToLowerInPlace(b);
    return a == b;
}

// The pause after a pass; false when the download was stopped meanwhile.
bool PauseUnlessStopped(const std::atomic<LONG>& stop, const CLauncherWorker::Context& context) {
    // The stop is polled every 50 ms, so a stop ends the pause within about one slice. The final
    // check catches a stop that came during the last sleep.
    const DWORD slice = 50;
    for (DWORD waited = 0; waited < kPassPauseMs; waited += slice) {
        if (stop.load() != 0 || context.StopRequested())
            return false;
        Sleep(slice);
    }
    return stop.load() == 0 && !context.StopRequested();
}

// True only when the file exists and can be opened for reading with read sharing. The handle is
// closed again at once.
bool CanOpenForRead(const std::wstring& path) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

} // namespace

const SkinUI::TNotifyMap CLauncherUpdateWnd::kNotifyMap = {&SkinUI::WindowImplBase::kNotifyMap, kEntries};

CLauncherUpdateWnd::CLauncherUpdateWnd(std::wstring versionText, LauncherPackage package, int64_t startTime)
    : m_strVersionText(std::move(versionText)), m_pDownload(std::make_shared<DownloadState>()),
      m_llStartTime(startTime) {
    m_pDownload->package = std::move(package);
    DownloadState* state = m_pDownload.get();
    // Bound to the shared state, not to the window: a thread that outlives
    // the window's wait still has them.
    state->downloader.cancelCallback = [state] { return static_cast<int>(state->stop.load()); };
    // Progress is posted only while the stop flag is clear, so a stopped download sends no more
    // bar updates.
    state->downloader.percentCallback = [state](int percent) {
        if (state->stop.load() == 0)
            ::PostMessageW(state->window, WM_LAUNCHER_UPDATE_PROGRESS, static_cast<WPARAM>(percent), 0);
    };
}

CLauncherUpdateWnd::~CLauncherUpdateWnd() {
    // Waits for the worker with the tail ceiling before the taskbar object is released.
    StopDownload(CLauncherWorker::kTailCeilingMs);
    if (m_pTaskbarList != nullptr)
        m_pTaskbarList->Release();
}

// Returns whether the worker ended within ceilingMs. The flag and the stop request come before the
// join, so the worker's stop checks and any blocked transfer see them while the join waits.
bool CLauncherUpdateWnd::StopDownload(DWORD ceilingMs) {
    m_pDownload->stop = 1;
    // The request aborts a transfer blocked inside libcurl at once.
    m_downloadWorker.RequestStop();
    const bool ended = m_downloadWorker.JoinAll(ceilingMs);
    // The worker's own end must not wait on top of this wait.
    m_downloadWorker.LetGo();
    return ended;
}

const wchar_t* CLauncherUpdateWnd::GetWindowClassName() const {
    return L"CLauncherUpdateWnd";
}

const wchar_t* CLauncherUpdateWnd::GetSkinFile() {
    return L"XML_UPDATE_MSG_BOX";
}

const SkinUI::TNotifyMap* CLauncherUpdateWnd::GetMessageMap() const {
    return &kNotifyMap;
}

LRESULT CLauncherUpdateWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (AnswerControlQuery(manager_, message, wParam, lParam, result))
        return result;
    // A caption strip that must never maximise or restore the window.
    if (message == WM_NCLBUTTONDBLCLK)
        return 0;
    // However the window goes, a running download ends with it.
    if (message == WM_DESTROY) {
        // Only signals the stop; the wait for the worker is left to StopDownload and the
        // destructor.
        m_pDownload->stop = 1;
        m_downloadWorker.RequestStop();
    }
    return WindowImplBase::HandleMessage(message, wParam, lParam);
}

void CLauncherUpdateWnd::InitWindow() {
    const char* const kFunction = "CLauncherUpdateWnd::InitWindow";
    LAUNCHER_LOG(kFunction, L"初始化下载器更新界面");
    m_pBtnCancel = FindAs<SkinUI::CButtonUI>(manager_, L"btnCancel", L"Button");
    m_pBtnUpdate = FindAs<SkinUI::CButtonUI>(manager_, L"btnUpdate", L"Button");
    m_pLbUpdateVersion = FindAs<SkinUI::CLabelUI>(manager_, L"lbUpdateVersion", L"Label");
    m_pTabDlg = FindAs<SkinUI::CTabLayoutUI>(manager_, L"tabdlg", L"TabLayout");
    m_pProgress = FindAs<SkinUI::CProgressUI>(manager_, L"client_down_progress", L"Progress");
    m_pLbProgress = FindAs<SkinUI::CLabelUI>(manager_, L"ibprogress", L"Label");
    m_strProgressFormat = LanguageText(L"LAUNCHER_DOWNLOAD_PROGRESS");
    // The window is stored in the shared state so that percentCallback can post to it from the
    // worker.
    m_pDownload->window = window_;

    if (m_pTabDlg != nullptr)
        m_pTabDlg->SelectItem(0);
    if (m_pLbUpdateVersion != nullptr)
        m_pLbUpdateVersion->SetText(m_strVersionText.c_str());
    LAUNCHER_LOG(kFunction, m_strVersionText);
    CenterWindow();

    // The taskbar progress is optional: if creation fails, the pointer stays null and
    // SetTaskbarState does nothing.
    void* taskbar = nullptr;
    if (SUCCEEDED(
            CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &taskbar)))
        m_pTaskbarList = static_cast<ITaskbarList3*>(taskbar);

    if (CGameLauncherWnd::GetInstance()->CanAutoExecuteStart()) {
        // The flag is set before the post, so OnAutoSelfUpdate accepts this window's own message.
        m_bAutoUpdate = true;
        ::PostMessageW(window_, WM_LAUNCHER_AUTO_SELF_UPDATE, 0, 0);
    }
}

void CLauncherUpdateWnd::OnClick(tagTNotifyUI& msg) {
    if (msg.sender == nullptr)
        return;
    if (msg.sender == m_pBtnCancel)
        OnCancelClick();
    else if (msg.sender == m_pBtnUpdate)
        OnUpdateClick();
}

void CLauncherUpdateWnd::OnCancelClick() {
    LAUNCHER_LOG("CLauncherUpdateWnd::OnClick", L"点击取消更新下载按钮");
    m_pDownload->stop = 1;
    m_downloadWorker.RequestStop();
    // Cancelling asks for the launcher itself to close too, not only this window.
    m_bCloseLauncher = true;
    Close(kCloseCode);
}

void CLauncherUpdateWnd::OnUpdateClick() {
    LAUNCHER_LOG("CLauncherUpdateWnd::OnClick", L"点击更新下载按钮");
    m_llClickTime = LauncherNowMs();
    // auto_update is reported before it is cleared, so it is true only for the automatic press.
    ReportCost(L"launcher_update.update_confirm.click", m_llClickTime, &m_bAutoUpdate);
    m_bAutoUpdate = false;
    if (m_pTabDlg != nullptr)
        m_pTabDlg->SelectItem(1);
    if (m_pBtnUpdate != nullptr)
        m_pBtnUpdate->SetVisible(false);
    SetTaskbarState(TBPF_NORMAL);

    // Each lambda holds the shared state, which keeps it alive while the thread runs. The second
    // lambda is the stop action: it sets the flag and aborts the downloader's transfer.
    std::shared_ptr<DownloadState> state = m_pDownload;
    bool started = m_downloadWorker.Start(
        window_,
        [state](const CLauncherWorker::Context& context) { DownloadGameClientThread(*state, context); },
        [state] {
            state->stop = 1;
            state->downloader.Abort();
        },
        state);
    // If the thread could not be started, the generic download-error text is shown right away.
    if (!started) {
        state->failureText = FormatWide(LanguageText(L"CURL_DOWNLOAD_ERROR").c_str(), L"");
        OnDownloadFailed();
    }
}

LRESULT CLauncherUpdateWnd::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM, bool& handled) {
    switch (message) {
    case WM_LAUNCHER_AUTO_SELF_UPDATE:
        OnAutoSelfUpdate();
        break;
    case WM_TIMER:
        OnTimer(wParam, handled);
        break;
    case WM_LAUNCHER_UPDATE_PROGRESS:
        ShowProgress(static_cast<int>(wParam));
        break;
    case WM_LAUNCHER_UPDATE_SUCCESS:
        OnDownloadSucceeded();
        break;
    case WM_LAUNCHER_UPDATE_FAILED:
        OnDownloadFailed();
        break;
    default:
        break;
    }
    // Every message returns 0; only the timer case touches handled.
    return 0;
}

void CLauncherUpdateWnd::OnAutoSelfUpdate() {
    const char* const kFunction = "CLauncherUpdateWnd::HandleCustomMessage";
    // The number is also WM_ENDSESSION, which the system sends at logoff:
    // only the window's own post, made while the flag is set, presses.
    if (!m_bAutoUpdate || InSendMessage()) {
        LAUNCHER_LOG(kFunction, L"消息22不是本窗口的自动更新，忽略");
        return;
    }
    LAUNCHER_LOG(kFunction, L"网吧包启动器执行自动更新");
    if (m_pBtnUpdate != nullptr)
        m_pBtnUpdate->Activate();
}

void CLauncherUpdateWnd::ShowProgress(int percent) {
    if (m_pLbProgress != nullptr)
        m_pLbProgress->SetText(FormatWide(m_strProgressFormat.c_str(), percent).c_str());
    if (m_pProgress != nullptr)
        m_pProgress->SetValue(percent);
}

void CLauncherUpdateWnd::OnDownloadSucceeded() {
    m_llSuccessTime = LauncherNowMs();
    ReportCost(L"launcher_update.update_succeed.show", m_llSuccessTime);
    if (m_pProgress != nullptr)
        m_pProgress->SetValue(100);
    if (m_pLbProgress != nullptr)
        m_pLbProgress->SetText(LanguageText(L"LAUNCHER_INSTALLING").c_str());
    SetTaskbarState(TBPF_NOPROGRESS);
    // Cancel is hidden once the installer is about to run, and the timer then starts it.
    if (m_pBtnCancel != nullptr)
        m_pBtnCancel->SetVisible(false);
    ::SetTimer(window_, TIMER_RUN_PACKAGE, kRunPackageDelayMs, nullptr);
}

void CLauncherUpdateWnd::OnDownloadFailed() {
    if (m_pLbProgress != nullptr)
        m_pLbProgress->SetText(m_pDownload->failureText.c_str());
}

LRESULT CLauncherUpdateWnd::OnTimer(WPARAM timerId, bool& handled) {
    handled = false;
    // Timers other than the run timer leave handled false.
    if (timerId != TIMER_RUN_PACKAGE)
        return 0;
    ::KillTimer(window_, TIMER_RUN_PACKAGE);
    m_llRunTime = LauncherNowMs();
    ReportCost(L"launcher_update.run_now.click", m_llRunTime);
    RunPackage();
    return 0;
}

void CLauncherUpdateWnd::RunPackage() {
    const char* const kFunction = "CLauncherUpdateWnd::OnTimer";
    const std::wstring& path = m_pDownload->targetPath;
    // A missing or unreadable package returns silently and leaves the window open.
    if (!CanOpenForRead(path))
        return;
    LAUNCHER_LOG(kFunction, L"启动下载器更新程序：" + path);
    HINSTANCE result = ShellExecuteW(nullptr, nullptr, path.c_str(), L"/S=update", nullptr, SW_SHOWNORMAL);
    INT_PTR code = reinterpret_cast<INT_PTR>(result);
    // Its process has been made from the checked file (or could not be):
    // nothing is left to guard.
    m_pDownload->heldPackage.reset();
    // ShellExecuteW returns a value above 32 on success. Only in that case does the window ask for
    // the launcher's close.
    if (code > 32) {
        m_bCloseLauncher = true;
        Close(kCloseCode);
        return;
    }
    // On failure, the code and path are shown in the label and the window stays open.
    std::wstring text = FormatWide(L"启动失败，错误码:%d, %s", static_cast<int>(code), path.c_str());
    if (m_pLbProgress != nullptr)
        m_pLbProgress->SetText(text.c_str());
    LAUNCHER_LOG(kFunction, text);
}

void CLauncherUpdateWnd::ReportCost(const wchar_t* eventId, int64_t at, const bool* autoUpdate) {
    Json::Value extensions(Json::objectValue);
    // Cost is counted from the start time given to the constructor. auto_update is added only when
    // a pointer is passed.
    extensions["cost"] = static_cast<Json::Int64>(at - m_llStartTime);
    if (autoUpdate != nullptr)
        extensions["auto_update"] = *autoUpdate;
    CCountData::GetInstance()->PostLogData_New(true, eventId, kPageName, WriteJsonCompact(extensions));
}

void CLauncherUpdateWnd::SetTaskbarState(TBPFLAG state) {
    if (m_pTaskbarList != nullptr)
        m_pTaskbarList->SetProgressState(window_, state);
}

void CLauncherUpdateWnd::OnDownloadProgress(int percent) {
    m_pDownload->downloader.percentCallback(percent);
}

int CLauncherUpdateWnd::IsDownloadStopped() {
    return static_cast<int>(m_pDownload->stop.load());
}

const std::wstring& CLauncherUpdateWnd::TempFolder() {
    // Determined once per process: the temporary path cut at its last
    // backslash, with one backslash appended; empty when there is none.
    static const std::wstring folder = [] {
        wchar_t buffer[MAX_PATH] = {};
        DWORD length = GetTempPathW(MAX_PATH, buffer);
        std::wstring path = length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
        // For example, "C:\Temp\" is cut at its last backslash and gives "C:\Temp\" again, while
        // "C:\Temp" gives "C:\".
        size_t slash = path.find_last_of(L'\\');
        return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash) + L"\\";
    }();
    return folder;
}

// Returns an empty string when any check fails; the caller treats empty as a refused address.
std::wstring CLauncherUpdateWnd::PackagePathFor(const std::string& url) {
    std::wstring name = PackageFileName(Utf8ToWide(url));
    if (TempFolder().empty() || !IsSafeAddress(url) || !IsPlainFileName(name) ||
        !FitsInFolder(TempFolder(), name)) {
        LAUNCHER_LOG(kThreadFunction, L"下载器更新地址不安全，已拒绝：" + Utf8ToWide(url));
        return std::wstring();
    }
    return TempFolder() + name;
}

std::wstring CLauncherUpdateWnd::CheckAndHoldPackage(const std::wstring& path, const LauncherPackage& package,
                                                     const std::atomic<LONG>& stop, UniqueFile& held) {
    // Returns empty on success, with held owning the open handle. Any other text names the
    // mismatch, and held stays empty.
    held.reset();
    // Opened before anything is read and kept open until the package ran:
    // a writer that had the file open already makes this open fail.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return FormatWide(L"无法打开下载的安装包 error:%lu", GetLastError());
    double announced = 0;
    // The result is not checked here; the download thread has already parsed the same text before
    // starting.
    ParseByteCount(package.size, announced);
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size))
        return FormatWide(L"无法获取下载的安装包大小 error:%lu", GetLastError());
    // Size is compared before any reading. For example, an announced 1048576 against an actual
    // 1048575 fails without hashing.
    if (static_cast<double>(size.QuadPart) != announced)
        return FormatWide(L"大小不一致 公布：%.0f 实际：%.0f", announced, static_cast<double>(size.QuadPart));

    CMD5 md5;
    std::unique_ptr<char[]> buffer(new char[CHashInputFile::kBufferSize]);
    for (;;) {
        // The stop is checked before each block, so a stop interrupts a long hash between reads.
        if (stop.load() != 0)
            return L"已停止";
        DWORD read = 0;
        if (!::ReadFile(file.get(), buffer.get(), static_cast<DWORD>(CHashInputFile::kBufferSize), &read,
                        nullptr))
            return FormatWide(L"读取下载的安装包失败 error:%lu", GetLastError());
        if (read == 0)
            break;
        md5.Update(buffer.get(), read);
    }
    std::string actual = md5.ToHexString();
    if (!SameHex(actual, package.md5))
        return L"MD5不一致 公布：" + Utf8ToWide(package.md5) + L" 实际：" + Utf8ToWide(actual);
    held = std::move(file);
    return std::wstring();
}

void CLauncherUpdateWnd::DownloadGameClientThread(DownloadState& state,
                                                  const CLauncherWorker::Context& context) {
    LAUNCHER_LOG(kThreadFunction, L"开启下载器下载线程");
    auto stopped = [&] { return state.stop.load() != 0 || context.StopRequested(); };
    double announcedSize = 0;
    // Nothing is started that cannot be checked against the announcement.
    if (!IsMd5Text(state.package.md5) || !ParseByteCount(state.package.size, announcedSize) ||
        announcedSize <= 0) {
        LAUNCHER_LOG(kThreadFunction, L"版本信息缺少启动器安装包的大小或MD5，拒绝更新 launcher_md5:" +
                                          Utf8ToWide(state.package.md5) + L" launcher_size:" +
                                          Utf8ToWide(state.package.size));
        state.failureText = kNoChecksumText;
        context.Post(WM_LAUNCHER_UPDATE_FAILED);
        return;
    }
    UrlDownloaderCURL& downloader = state.downloader;
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const std::string& url : state.package.urls) {
            if (stopped())
                return;
            if (url.empty())
                continue;
            // A refused address records its failure text and the loop moves on to the next
            // address.
            std::wstring path = PackagePathFor(url);
            if (path.empty()) {
                state.failureText = kRefusedAddressText;
                continue;
            }
            // An address whose transfer cannot begin is skipped without changing the failure text.
            if (!downloader.BeginTransfer())
                continue;
            std::wstring address = Utf8ToWide(url);
            state.targetPath = path;
            // An earlier file at this path is removed first, so the new download does not build on
            // it.
            if (CanOpenForRead(path))
                DeleteFileForce(path);
            LAUNCHER_LOG(kThreadFunction, L"下载器更新：" + address);
            if (downloader.DownloadFileResumable(address, path, 0)) {
                downloader.CloseTransfer();
                UniqueFile held;
                // The check keeps the file open. A stop that came during the check returns without
                // posting anything.
                std::wstring mismatch = CheckAndHoldPackage(path, state.package, state.stop, held);
                if (stopped())
                    return;
                if (mismatch.empty()) {
                    LAUNCHER_LOG(kThreadFunction, L"下载器更新下载成功：" + address);
                    state.heldPackage = std::move(held);
                    context.Post(WM_LAUNCHER_UPDATE_SUCCESS);
                    return;
                }
                // A package that fails the check is deleted, and the next address is tried.
                DeleteFileForce(path);
                LAUNCHER_LOG(kThreadFunction,
                             L"下载器更新安装包校验失败，已删除：" + address + L" " + mismatch);
                state.failureText = kMismatchText;
                continue;
            }
            LAUNCHER_LOG(kThreadFunction,
                         L"下载器更新下载失败，开始重试：" + address + L" 错误原因：" + downloader.errorText);
            if (stopped())
                return;
            // A transfer aborted by the stop query moves on without overwriting the last failure
            // text.
            if (downloader.errorCode == kAbortedCode)
                continue;
            LAUNCHER_LOG(kThreadFunction, L"下载器更新下载失败：" + downloader.errorText);
            state.failureText =
                CGameLauncherWnd::DownloadErrorText(downloader.errorCode, downloader.errorText);
        }
        if (!PauseUnlessStopped(state.stop, context))
            return;
    }
    // Reached after every pass has failed; the label shows whichever failure text was set last.
    context.Post(WM_LAUNCHER_UPDATE_FAILED);
}
