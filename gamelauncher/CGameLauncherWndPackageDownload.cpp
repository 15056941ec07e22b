// The package download: one package at a time on a worker thread through the
// resumable downloader, the package's backup addresses after a failure,
// pause and continue, and the hand-over to the verification once the last
// package is on disk.
#include "CGameLauncherWnd.h"

#include "CButtonUI.h"
#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "CLabelUI.h"
#include "CProgressUI.h"
#include "JsonText.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "LauncherResources.h"
#include "ServerNames.h"
#include "TextUtils.h"

#include <json/value.h>

#include <algorithm>
#include <climits>

namespace {

const char* const kThreadFunction = "CGameLauncherWnd::DownloadGameThread";
// libcurl's codes for a write that failed and for a full disk.
constexpr int kWriteErrorCode = 23;
constexpr int kFullDiskCode = 70;
// This is libcurl's code for a transfer aborted by its callback; the run treats it as a pause,
// never as a failure.
constexpr int kAbortedCode = 42;
// A queued address that is not the planned package is tried twice in all.
constexpr int kQueuedAddressAttempts = 2;
// This is the wait between two tries of a queued address, polled in 50 ms slices by
// WaitBeforeRetry.
constexpr DWORD kRetryDelayMs = 3000;
const wchar_t kThreadNotStartedText[] = L"下载失败，无法开启下载线程，请稍后点击继续下载";

// One run of the download thread for the package m_strCurDownloadUrl. It
// works on the window's own state, which the window keeps alive for it, and
// on a copy of the install folder: the store belongs to the UI thread.
class PackageDownloadRun {
public:
    // info_ and downloader_ bind to the window's own members, not copies. So info_.attempt written
    // here outlives the run and tells the next run which backup a paused transfer was on.
    PackageDownloadRun(CGameLauncherWnd& window, const std::wstring& folder,
                       const CLauncherWorker::Context& context)
        : w_(window), context_(context), info_(window.m_gameInfo), downloader_(window.m_downloader),
          folder_(folder) {}

    void Run() {
        LAUNCHER_LOG(kThreadFunction, L"开启下载游戏线程");
        w_.ReportDownloadDetail();
        // A transfer that cannot begin fails at once, before any address is chosen.
        if (!downloader_.BeginTransfer()) {
            FinalFailure();
            return;
        }
        primary_ = w_.m_strCurDownloadUrl;
        std::wstring address = primary_;
        LAUNCHER_LOG(kThreadFunction, L"下载文件：" + address);
        // planned marks the plan's own package, which alone has backups; any other queued address
        // is retried in place instead.
        bool planned = WideToUtf8(primary_) == info_.packageUrl;
        // attempt is -1 unless a paused run left the index of the backup it was using, and the run
        // then resumes on that backup: attempt 1 with backups A and B picks B. An index outside
        // the list falls back to -1 and the primary address is used.
        if (planned && info_.attempt != -1) {
            if (info_.attempt >= 0 && static_cast<size_t>(info_.attempt) < info_.backupUrls.size()) {
                address = Utf8ToWide(info_.backupUrls[static_cast<size_t>(info_.attempt)]);
                LAUNCHER_LOG(kThreadFunction, L"切线下载文件：" + address);
            } else {
                info_.attempt = -1;
            }
        }
        // The local file name comes from the address actually used, so a resumed backup writes to
        // its own file. The check uses the folder copy, not the store.
        if (!CGameLauncherWnd::PackageLocalPath(folder_, address, path_)) {
            w_.m_strDownloadError = L"下载地址的文件名不安全：" + address;
            Post(WM_LAUNCHER_DOWNLOAD_FAILED, 0);
            return;
        }
        Post(CGameLauncherWnd::kDownloadThreadMessage, CGameLauncherWnd::kDownloadStarted);
        LAUNCHER_LOG(kThreadFunction, L"保存到本地：" + path_);

        // The planned package gets one try here, then moves on to its backups. Another address
        // gets kQueuedAddressAttempts tries with a wait after each failure: fail, wait, retries 1,
        // fail, wait, retries 2, then final failure.
        for (int retries = 0;;) {
            if (Attempt(address)) {
                Succeeded(address);
                return;
            }
            // A pause is recognised by the abort code, so a stop ends the loop before any failure
            // is reported.
            if (downloader_.errorCode == kAbortedCode) {
                Paused(address);
                return;
            }
            AttemptFailed(address);
            if (planned)
                break;
            // A stop during the wait ends the run as a pause, not as a failure.
            if (!WaitBeforeRetry()) {
                Paused(address);
                return;
            }
            LAUNCHER_LOG(kThreadFunction, L"下载重试");
            if (++retries >= kQueuedAddressAttempts) {
                FinalFailure();
                return;
            }
        }
        TryBackups();
    }

private:
    // Each backup address once; the one a paused download was using gives
    // its place to the primary address, which it replaced then.
    void TryBackups() {
        // The loop iterates a copy, so its bounds stay fixed while the run writes attempt on the
        // shared info. The slot equal to attempt tries the primary instead: with backups A, B and
        // C and attempt 1, the order is A, primary, C.
        const std::vector<std::string> backups = info_.backupUrls;
        for (size_t i = 0; i < backups.size(); ++i) {
            std::wstring address =
                static_cast<int32_t>(i) == info_.attempt ? primary_ : Utf8ToWide(backups[i]);
            LAUNCHER_LOG(kThreadFunction, L"开始切线：" + address);
            // A transfer that cannot begin skips only this address.
            if (!downloader_.BeginTransfer())
                continue;
            if (Attempt(address)) {
                KeyEvent(L"spare download file success: ", address);
                LAUNCHER_LOG(kThreadFunction, L"切线下载成功：" + address);
                info_.attempt = -1;
                Post(WM_LAUNCHER_DOWNLOAD_SUCCESS, 0);
                w_.ReportStatus(7, "download package completed");
                return;
            }
            if (downloader_.errorCode == kAbortedCode) {
                LAUNCHER_LOG(kThreadFunction, L"下载暂停 启用继续下载：" + address);
                // The index is kept so the next continue resumes on this backup at the start of
                // Run.
                info_.attempt = static_cast<int32_t>(i);
                w_.m_strDownloadError = downloader_.errorText;
                Post(CGameLauncherWnd::kDownloadThreadMessage, CGameLauncherWnd::kDownloadPaused);
                return;
            }
            w_.ReportStatus(8, "download package failed");
            KeyEvent(L"spare download file failed: ", address);
            LAUNCHER_LOG(kThreadFunction, L"切线下载失败：" + address);
        }
        // Reached when every backup failed or could not begin.
        FinalFailure();
    }

    // The store belongs to the UI thread; the limit comes from the window,
    // which the settings may change between two attempts.
    bool Attempt(const std::wstring& address) {
        return downloader_.DownloadFileResumable(address, path_, w_.m_llSpeedLimitKB);
    }

    void Succeeded(const std::wstring& address) {
        KeyEvent(L"download file success: ", address);
        LAUNCHER_LOG(kThreadFunction, L"下载成功：" + path_);
        // attempt goes back to -1 so the next package starts on its own primary address.
        info_.attempt = -1;
        Post(WM_LAUNCHER_DOWNLOAD_SUCCESS, 0);
        w_.ReportStatus(7, "download package completed");
    }

    void AttemptFailed(const std::wstring& address) {
        w_.ReportStatus(8, "download package failed");
        LAUNCHER_LOG(kThreadFunction, L"下载失败" + path_);
        KeyEvent(L"download file failed: ", address);
    }

    void Paused(const std::wstring& address) {
        LAUNCHER_LOG(kThreadFunction, L"下载暂停 启用继续下载：" + address);
        Post(CGameLauncherWnd::kDownloadThreadMessage, CGameLauncherWnd::kDownloadPaused);
    }

    void FinalFailure() {
        LAUNCHER_LOG(kThreadFunction, L"下载失败：" + downloader_.errorText);
        // Write and full-disk codes show the full-disk text; any other code puts the downloader's
        // own error text into the language's template.
        w_.m_strDownloadError =
            CGameLauncherWnd::DownloadErrorText(downloader_.errorCode, downloader_.errorText);
        KeyEvent(L"download file failed: ", w_.m_strDownloadError);
        Post(WM_LAUNCHER_DOWNLOAD_FAILED, 0);
    }

    // The retry delay, cut short by a pause or the window's close; false then.
    bool WaitBeforeRetry() {
        const DWORD slice = 50;
        // 60 polls of 50 ms make up the 3000 ms; the final check catches a stop during the last
        // sleep.
        for (DWORD waited = 0; waited < kRetryDelayMs; waited += slice) {
            if (w_.IsDownloadStopped() != 0)
                return false;
            Sleep(slice);
        }
        return w_.IsDownloadStopped() == 0;
    }

    void KeyEvent(const wchar_t* key, const std::wstring& value) {
        CCountData::GetInstance()->PostLogData(true, key, value);
    }

    // lParam names the run: the outcome of a run that was stopped meanwhile
    // (a re-check, the close) changes nothing.
    void Post(UINT message, WPARAM wParam) {
        context_.Post(message, wParam, static_cast<LPARAM>(context_.Run()));
    }

    CGameLauncherWnd& w_;
    const CLauncherWorker::Context& context_;
    GameUpdateInfo& info_;
    UrlDownloaderCURL& downloader_;
    const std::wstring folder_;
    std::wstring primary_;
    std::wstring path_;
};

} // namespace

// This is the UI-thread form: it checks the store's owner thread, then reads the save folder from
// the store. The worker calls the overload that takes the folder, with its own copy.
bool CGameLauncherWnd::PackageLocalPath(const std::wstring& url, std::wstring& path) {
    CGameCilentRuntime* store = CGameCilentRuntime::GetInstance();
    store->CheckOwnerThread("PackageLocalPath");
    return PackageLocalPath(store->gamesavepath, url, path);
}

bool CGameLauncherWnd::PackageLocalPath(const std::wstring& folder, const std::wstring& url,
                                        std::wstring& path) {
    // An unsafe address leaves path untouched and returns false. Otherwise the file name is
    // appended straight to folder, so folder must end with its own separator.
    if (!IsSafePackageAddress(WideToUtf8(url), folder)) {
        LAUNCHER_LOG("CGameLauncherWnd::PackageLocalPath", L"下载地址的文件名不安全，已拒绝：" + url);
        return false;
    }
    path = folder + PackageFileName(url);
    return true;
}

std::wstring CGameLauncherWnd::DownloadErrorText(int code, const std::wstring& text) {
    if (code == kWriteErrorCode || code == kFullDiskCode)
        return LanguageText(L"CURL_DOWNLOAD_ERROR_FULL_DISK");
    return FormatWide(LanguageText(L"CURL_DOWNLOAD_ERROR").c_str(), text.c_str());
}

// Reads leading decimal digits only and stops at the first other character: 512KB gives 512, and
// an empty or non-numeric text gives 0. Once the value passes INT_MAX it returns INT_MAX, so a
// long digit string cannot overflow.
int64_t CGameLauncherWnd::SpeedLimitKB(const std::wstring& text) {
    int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            break;
        value = value * 10 + (c - L'0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return value;
}

int64_t CGameLauncherWnd::SpeedLimitSetting(const char* function) {
    std::wstring text = CGameCilentRuntime::GetInstance()->speed_limit;
    // An empty setting means no limit, and 0 is returned without logging.
    if (text.empty())
        return 0;
    LAUNCHER_LOG(function, L"处理设置限速：" + text);
    // Shifting by 10 multiplies by 1024, turning kilobytes into bytes, so 512 becomes 524288.
    return SettingSpeedLimitKB() << 10;
}

void CGameLauncherWnd::DownloadGameThread(CGameLauncherWnd& window, const std::wstring& folder,
                                          const CLauncherWorker::Context& context) {
    PackageDownloadRun(window, folder, context).Run();
}

bool CGameLauncherWnd::StartDownloadThread() {
    // The previous package's thread posted its outcome and is ending; two
    // runs never share the downloader.
    if (!m_downloadWorker.Join(CLauncherWorker::kTailCeilingMs)) {
        LAUNCHER_LOG(kThreadFunction, L"上一个下载线程没有结束，不再开启新的下载线程");
        return false;
    }
    // This is set before the worker starts, because the pause and continue buttons use it to tell
    // a package download from a repair.
    m_bPackageDownloadActive = true;
    const std::wstring& limitText = CGameCilentRuntime::GetInstance()->speed_limit;
    if (!limitText.empty())
        LAUNCHER_LOG(kThreadFunction, L"处理设置限速：" + limitText);
    // The limit is refreshed on each start, so a changed setting applies from the next package or
    // continue.
    m_llSpeedLimitKB = SettingSpeedLimitKB();
    // Saved here rather than on the worker: the store's fields are the UI
    // thread's, and the run gets its own copy of the folder.
    CGameCilentRuntime* store = CGameCilentRuntime::GetInstance();
    store->SaveConfig();
    const std::wstring folder = store->gamesavepath;
    // The run reads and writes this object: it holds the object alive.
    if (!m_downloadWorker.Start(
            window_,
            [this, folder](const CLauncherWorker::Context& context) {
                DownloadGameThread(*this, folder, context);
            },
            [this] { m_downloader.Abort(); })) {
        LAUNCHER_LOG(kThreadFunction, L"下载线程启动失败");
        return false;
    }
    return true;
}

bool CGameLauncherWnd::PackageDownloadReporting() const {
    // True only while a run has a non-zero id and its thread still runs. The statistics timer and
    // the detail report both check it.
    return m_downloadWorker.CurrentRun() != 0 && m_downloadWorker.IsRunning();
}

void CGameLauncherWnd::StopDownloadStatistics() {
    ::KillTimer(window_, TIMER_DOWNLOAD_STATS);
}

void CGameLauncherWnd::ShowDownloadFailure() {
    // Reuses the pause path to hide the row and show the continue button, then enables that
    // button, which the pause path may have left disabled.
    OnCancleDownloadBtnClick();
    m_pBtnContinueDownload->SetEnabled(true);
    InterlockedExchange(&m_bIdle, 1);
    ShowMessageBox(L"下载失败 已经启用继续下载", FormatWide(L"%s", m_strDownloadError.c_str()), false, false,
                   false);
    SetTaskbarProgressState(TBPF_ERROR);
}

void CGameLauncherWnd::DownloadThreadNotStarted() {
    // Nothing runs: the pause button would pause nothing.
    m_strDownloadError = kThreadNotStartedText;
    ShowDownloadFailure();
}

void CGameLauncherWnd::ShowProgressRow(bool visible) {
    for (SkinUI::CLabelUI* label :
         {m_pLabelRemind, m_pLabelSpeedText, m_pLabelSpeed, m_pLabelTime, m_pLabelPercent})
        label->SetVisible(visible);
}

void CGameLauncherWnd::StartDownload(bool updateMode) {
    const char* const kFunction = "CGameLauncherWnd::StartDownload";
    // A repair writes the install folder; a re-check's update waits for it.
    if (m_bRepairRunning) {
        LAUNCHER_LOG(kFunction, L"修复正在进行，暂不下载游戏");
        return;
    }
    // Without an install folder the download does not start, and the path chooser runs instead.
    if (CGameCilentRuntime::GetInstance()->gamesavepath.empty()) {
        OnChoosePathOKBtnClick();
        return;
    }
    // The queue's front wins. With an empty queue, the address left from an earlier start is used,
    // and only when both are empty is the failure box shown.
    if (!m_vecDownloadUrls.empty())
        m_strCurDownloadUrl = Utf8ToWide(m_vecDownloadUrls.front());
    if (m_strCurDownloadUrl.empty()) {
        LAUNCHER_LOG(kFunction, L"当前下载队列中无内容");
        ShowMessageBox(L"下载失败", L"当前下载队列中无内容，请检查数据是否完整,重启客户端", true, false,
                       false);
        return;
    }
    ShowProgressRow(true);
    m_pLabelSpeed->SetText(L"0Kb/s");
    // Pause and continue show the buttons of the download that runs.
    m_bUpdateMode = updateMode ? 1 : 0;
    ShowActionButton(updateMode ? m_pBtnStopUpdate : m_pBtnStopDownload);
    // The stop flag is cleared before the thread starts, so the new run does not see the previous
    // pause.
    InterlockedExchange(&m_bStopDownload, 0);
    m_pDownProgress->SetVisible(true);
    if (!StartDownloadThread())
        DownloadThreadNotStarted();
}

void CGameLauncherWnd::StartUpdateDownload() {
    StartDownload(true);
}

void CGameLauncherWnd::DownloadSuccess() {
    const char* const kFunction = "CGameLauncherWnd::DownloadSuccess";
    std::string address = WideToUtf8(m_strCurDownloadUrl);
    m_vecDownloadedFiles.push_back(address);
    LAUNCHER_LOG(kFunction, L"下载成功：" + m_strCurDownloadUrl);

    std::wstring local;
    // Only the planned package's hash is known; another queued address is
    // recorded without one.
    if (PackageLocalPath(m_strCurDownloadUrl, local))
        QueuePackageForExtraction(local, address,
                                  address == m_gameInfo.packageUrl ? m_gameInfo.packageMd5 : "");
    // Each finished package raises the count that ShowUncompressProgress divides by.
    ++m_nPackageCount;

    // Only the planned package adds its known size to the running total handed to the downloader.
    if (address == m_gameInfo.packageUrl)
        m_dDownloadedSize += m_gameInfo.packageSize;
    m_downloader.batchDoneBefore = m_dDownloadedSize;

    // The finished address leaves the queue (its first match only), and the next front becomes
    // current.
    auto queued = std::find(m_vecDownloadUrls.begin(), m_vecDownloadUrls.end(), address);
    if (queued != m_vecDownloadUrls.end())
        m_vecDownloadUrls.erase(queued);
    m_strCurDownloadUrl.clear();
    if (!m_vecDownloadUrls.empty())
        m_strCurDownloadUrl = Utf8ToWide(m_vecDownloadUrls.front());

    if (!m_strCurDownloadUrl.empty()) {
        // The next package starts from the UI thread while the previous thread is still ending;
        // StartDownloadThread joins that thread first.
        InterlockedExchange(&m_bStopDownload, 0);
        LAUNCHER_LOG(kFunction, L"继续下载：" + m_strCurDownloadUrl);
        if (!StartDownloadThread())
            DownloadThreadNotStarted();
        return;
    }

    // After the last package, the start button is shown but disabled, the row is cleared, and the
    // verify dots tick every 300 ms while the package hashes are compared.
    m_bPackageDownloadActive = false;
    SetTaskbarProgressState(TBPF_NOPROGRESS);
    m_pBtnStartGame->SetEnabled(false);
    ShowActionButton(m_pBtnStartGame);
    m_pLabelRemind->SetVisible(false);
    m_pLabelSpeedText->SetVisible(false);
    m_pLabelCompareMd5->SetVisible(true);
    m_pDownProgress->SetValue(0);
    m_pDownProgress->SetVisible(false);
    m_pLabelSpeed->SetText(L"");
    m_pLabelTime->SetText(L"");
    m_pLabelPercent->SetText(L"");
    ::SetTimer(window_, TIMER_VERIFY_DOTS, 300, nullptr);
    ReportStatus(9, "compare package md5");
    StartPackageVerification();
    LAUNCHER_LOG(kFunction, L"所有文件下载完毕，开始比较文件MD5");
}

void CGameLauncherWnd::OnCancleDownloadBtnClick() {
    const char* const kFunction = "CGameLauncherWnd::OnCancleDownloadBtnClick";
    ShowProgressRow(false);
    bool enableContinue = false;
    // With no package download active and a multi-downloader present, the pause belongs to a
    // repair. It takes effect at once, so continue is enabled right away.
    if (!m_bPackageDownloadActive && m_pMultiDownloader) {
        m_pMultiDownloader->pause();
        LAUNCHER_LOG(kFunction, L"下载暂停 不禁用继续下载");
        enableContinue = true;
    } else {
        // The download thread enables it once the transfer has really ended.
        LAUNCHER_LOG(kFunction, L"下载暂停 先禁用继续下载");
    }
    m_pBtnContinueDownload->SetEnabled(enableContinue);
    ShowActionButton(m_pBtnContinueDownload);
    // The flag is set after the buttons change; the package run sees it, for instance during its
    // retry wait, and ends as a pause.
    InterlockedExchange(&m_bStopDownload, 1);
}

void CGameLauncherWnd::OnContinueDownloadBtnClick() {
    const char* const kFunction = "CGameLauncherWnd::OnContinueDownloadBtnClick";
    ShowProgressRow(true);
    m_pLabelSpeed->SetText(L"0Kb/s");
    m_pLabelTime->SetText(L"--:--:--");
    // Only a paused repair resumes the repair; a package download that was
    // paused after a repair continues itself.
    if (!m_bPackageDownloadActive && m_pMultiDownloader && m_pMultiDownloader->isPaused()) {
        // The repair resumes with the current speed limit setting in bytes.
        m_pMultiDownloader->setSpeedLimit(SpeedLimitSetting(kFunction));
        m_pMultiDownloader->resume();
        ShowActionButton(m_pBtnStopDownload);
        return;
    }
    // The stop button matches the mode the download was started in; with no current address, only
    // the buttons change and nothing restarts.
    ShowActionButton(m_bUpdateMode == 1 ? m_pBtnStopUpdate : m_pBtnStopDownload);
    if (m_strCurDownloadUrl.empty())
        return;
    InterlockedExchange(&m_bStopDownload, 0);
    m_pDownProgress->SetVisible(true);
    if (!StartDownloadThread())
        DownloadThreadNotStarted();
}

// Returns false for any other sender so the caller can try its other handlers. Each click sends
// its event before acting, and rate is the bar's value at the moment of the click.
bool CGameLauncherWnd::OnPackageDownloadClick(SkinUI::CControlUI* sender) {
    const char* const kFunction = "CGameLauncherWnd::OnClick";
    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
    std::string installed = WideToUtf8(runtime->gameversion);
    std::string latest = m_packageInfo.game_version;
    Json::Value extensions(Json::objectValue);
    auto send = [&](const wchar_t* eventId) {
        CCountData::GetInstance()->PostLogData_New(true, eventId, L"launcher_mainInterface",
                                                   WriteJsonCompact(extensions));
    };
    Json::Int64 rate = m_pDownProgress->GetValue();

    if (sender == m_pBtnUpdateGame) {
        LAUNCHER_LOG(kFunction, L"点击开始更新按钮");
        extensions["game_version"] = installed;
        extensions["game_updateVersion"] = latest;
        extensions["cost"] = static_cast<Json::Int64>(CostMs());
        // The event records whether this click came from the automatic trigger; the flag is then
        // cleared, so later clicks report false.
        extensions["auto_update"] = m_bAutoExecuting;
        send(L"launcher_mainInterface.game_update.click");
        m_bAutoExecuting = false;
        InterlockedExchange(&m_bIdle, 0);
        StartDownload(true);
    } else if (sender == m_pBtnStopUpdate) {
        LAUNCHER_LOG(kFunction, L"点击停止更新按钮");
        extensions["game_version"] = installed;
        extensions["game_updateVersion"] = latest;
        extensions["update_rate"] = rate;
        extensions["cost"] = static_cast<Json::Int64>(CostMs());
        send(L"launcher_mainInterface.update_suspend.click");
        OnCancleDownloadBtnClick();
    } else if (sender == m_pBtnDownload) {
        LAUNCHER_LOG(kFunction, L"点击开始下载按钮");
        extensions["game_version"] = latest;
        extensions["auto_download"] = m_bAutoExecuting;
        send(L"launcher_mainInterface.game_install.click");
        m_bAutoExecuting = false;
        InterlockedExchange(&m_bIdle, 0);
        StartDownload(false);
    } else if (sender == m_pBtnStopDownload) {
        LAUNCHER_LOG(kFunction, L"点击停止下载按钮");
        extensions["game_version"] = installed;
        extensions["install_rate"] = rate;
        extensions["cost"] = static_cast<Json::Int64>(CostMs());
        send(L"launcher_mainInterface.install_suspend.click");
        OnCancleDownloadBtnClick();
    } else if (sender == m_pBtnContinueDownload) {
        LAUNCHER_LOG(kFunction, L"点击继续下载按钮");
        extensions["game_version"] = installed;
        extensions["install_rate"] = rate;
        extensions["cost"] = static_cast<Json::Int64>(CostMs());
        send(L"launcher_mainInterface.install_continue.click");
        InterlockedExchange(&m_bIdle, 0);
        OnContinueDownloadBtnClick();
    } else {
        return false;
    }
    return true;
}

bool CGameLauncherWnd::HandlePackageDownloadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    bool fromDownload = message == kDownloadThreadMessage || message == WM_LAUNCHER_DOWNLOAD_SUCCESS ||
                        message == WM_LAUNCHER_DOWNLOAD_FAILED;
    // Messages of the download thread carry their run id in lParam. One from a run that is no
    // longer current is claimed and dropped, so it never reaches the cases below or the main
    // switch.
    if (fromDownload && static_cast<uint32_t>(lParam) != m_downloadWorker.CurrentRun()) {
        LAUNCHER_LOG(kThreadFunction, L"丢弃已停止的下载线程的消息");
        return true;
    }
    switch (message) {
    case kDownloadThreadMessage:
        if (wParam == kDownloadStarted) {
            SetTaskbarProgressState(TBPF_NORMAL);
        } else if (wParam == kDownloadPaused) {
            // Continue is enabled here, once the thread has really stopped, which matches the
            // disabled button left by the pause click.
            m_pBtnContinueDownload->SetEnabled(true);
            InterlockedExchange(&m_bIdle, 1);
            SetTaskbarProgressState(TBPF_PAUSED);
            StopDownloadStatistics();
        }
        return true;
    case WM_LAUNCHER_DOWNLOAD_SUCCESS:
        StopDownloadStatistics();
        DownloadSuccess();
        return true;
    case WM_LAUNCHER_DOWNLOAD_FAILED:
        StopDownloadStatistics();
        ShowDownloadFailure();
        return true;
    case WM_LAUNCHER_PACKAGE_MD5_DONE: {
        std::unique_ptr<PackageHashResult> result =
            m_packageMd5Worker.Accept<PackageHashResult>(wParam, lParam);
        // A null result from Accept is ignored.
        if (!result)
            return true;
        m_gameInfo.localPath = result->localPath;
        m_gameInfo.localMd5 = result->localMd5;
        CompareAllFileMd5();
        return true;
    }
    // The automatic trigger reports its own click event with type auto and starts the update
    // directly, without going through the click handler or touching m_bAutoExecuting.
    case WM_LAUNCHER_AUTO_GAME_UPDATE: {
        LAUNCHER_LOG("CGameLauncherWnd::HandleCustomMessage", L"触发自动点击开始更新按钮");
        Json::Value extensions(Json::objectValue);
        extensions["game_version"] = WideToUtf8(CGameCilentRuntime::GetInstance()->gameversion);
        extensions["game_updateVersion"] = m_packageInfo.game_version;
        extensions["cost"] = static_cast<Json::Int64>(CostMs());
        extensions["type"] = "auto";
        CCountData::GetInstance()->PostLogData_New(true, L"launcher_mainInterface.game_update.click",
                                                   L"launcher_mainInterface", WriteJsonCompact(extensions));
        InterlockedExchange(&m_bIdle, 0);
        StartUpdateDownload();
        return true;
    }
    default:
        return false;
    }
}
