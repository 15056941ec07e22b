// The repair: the repair list of the installed version is fetched, every
// listed file is hashed on a worker, and the files that differ or are
// missing are downloaded again through the multi-file downloader.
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
#include "PathUtils.h"
#include "ServerNames.h"
#include "TextUtils.h"
#include "UrlEncode.h"
#include "UrlRequestCURL.h"
#include "VersionUtils.h"

#include <json/value.h>

#include <algorithm>

namespace {

const char* const kScanFunction = "CGameLauncherWnd::DiffGameFilesThread";
const wchar_t kRepairTitle[] = L"资源修复";
const wchar_t kRepairFailedText[] = L"资源下载失败，请检查网络后重试修复功能";
// These two values are applied only when the multi-file downloader is first created, so changing
// them affects a downloader created later, not a reused one.
constexpr int kRepairWorkers = 4;
constexpr int kRepairAttempts = 4;

// Only 'a' to 'z' are shifted, regardless of locale; all other bytes pass unchanged.
std::string UpperAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

} // namespace

// Case-insensitive hex comparison; for example, "0a1f" equals "0A1F". Two empty strings are equal.
bool CGameLauncherWnd::SameMd5(const std::string& a, const std::string& b) {
    return UpperAscii(a) == UpperAscii(b);
}

DownloadItem CGameLauncherWnd::RepairItem(const VersionFileEntry& entry) {
    DownloadItem item;
    item.url = UrlEncodeUtf8(entry.url);
    // An entry without a backup keeps an empty backupUrl instead of an encoded empty string.
    item.backupUrl = entry.backupUrl.empty() ? std::string() : UrlEncodeUtf8(entry.backupUrl);
    // A wrong copy is refused before it replaces the file on disk.
    item.md5 = entry.md5;
    item.localPath = entry.localPath;
    item.size = entry.size;
    return item;
}

void CGameLauncherWnd::OnRepairGame() {
    const char* const kFunction = "CGameLauncherWnd::OnRepairGame";
    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
    if (runtime->gamesavepath.empty()) {
        LAUNCHER_LOG(kFunction, L"游戏保存路径为空，无法修复");
        return;
    }
    // Both this flag and the worker checks below are needed: the flag covers the whole run,
    // including the download phase after the scan worker has ended.
    if (m_bRepairRunning) {
        LAUNCHER_LOG(kFunction, L"修复正在进行，不再开启新的修复");
        return;
    }
    // The repair would write the files the install road is writing.
    if (m_downloadWorker.IsRunning() || m_packageMd5Worker.IsRunning() || m_uncompressWorker.IsRunning()) {
        LAUNCHER_LOG(kFunction, L"游戏正在下载、校验或解压，暂不修复");
        return;
    }
    // A paused package download stays paused; pause and continue now serve
    // the repair.
    m_bPackageDownloadActive = false;

    // Cleared while the repair runs; the path where nothing needs repair sets it back to 1.
    InterlockedExchange(&m_bIdle, 0);
    ShowActionButton(m_pBtnStartGame);
    m_pBtnStartGame->SetEnabled(false);
    m_pDownProgress->SetVisible(false);
    m_pDownProgress->SetValue(0);
    m_strLauncherVersion = GetFileVersionString(GetExePath());
    m_pLabelRemind->SetVisible(false);
    m_pLabelSpeedText->SetVisible(false);
    m_pLabelSpeed->SetText(L"");
    m_pLabelTime->SetText(L"");
    m_pLabelPercent->SetText(L"");
    m_strRepairStepText = LanguageText(L"CHECK_FILE_RESOURCES");
    m_pLabelRepairGame->SetText(FormatWide(L"%s..  ", m_strRepairStepText.c_str()).c_str());
    m_pLabelRepairGame->SetVisible(true);
    m_pUncompressProgress->SetValue(0);
    m_pUncompressProgress->SetVisible(true);

    // The job is copied into the task by value, so the worker never touches window members.
    RepairScanJob job;
    job.folder = runtime->gamesavepath;
    job.configUrl = m_packageInfo.config_url;
    job.configUrlBackup = m_packageInfo.config_url_backup;
    job.fileUrl = m_packageInfo.game_file_url;
    job.fileUrlBackup = m_packageInfo.game_file_url_backup;
    // Its own hash object: the window's close aborts it.
    auto md5 = std::make_shared<CMD5>();
    m_bRepairRunning = true;
    // Each repair gets a new run number. Every later message carries it, and EndRepairRun drops
    // messages from an older run.
    ++m_nRepairRun;
    if (!m_repairScanWorker.Start(
            window_,
            [job, md5](const CLauncherWorker::Context& context) { DiffGameFilesThread(job, *md5, context); },
            [md5] { md5->SetAbort(true); })) {
        LAUNCHER_LOG(kFunction, L"修复扫描线程启动失败");
        // The running flag is cleared before the failure UI, so a new repair can start afterwards.
        EndRepairRun(m_nRepairRun);
        OnRepairConfigFailed();
    }
}

// Returns -1 after posting a config failure, and 0 on success or when stopped; a stopped scan
// posts nothing.
int CGameLauncherWnd::DiffGameFilesThread(const RepairScanJob& job, CMD5& md5,
                                          const CLauncherWorker::Context& context) {
    // Only addresses of the transfer kind are used; a base that is not one
    // leaves its files without that address.
    auto safe = [](const std::string& url) {
        if (url.empty() || IsSafeAddress(url))
            return url;
        LAUNCHER_LOG_A(kScanFunction, "refused repair address: " + url);
        return std::string();
    };
    std::string fileUrl = safe(job.fileUrl);
    std::string fileUrlBackup = safe(job.fileUrlBackup);
    // With the primary base refused or empty, the backup serves as both, so files still get an
    // address.
    if (fileUrl.empty())
        fileUrl = fileUrlBackup;

    // The folder is joined without a separator, so it must already end with one.
    std::wstring listPath = job.folder + L"version_files.json";
    // Deletes any earlier list so a stale file is never parsed after a failed download.
    DeleteFileForce(listPath);
    bool listed = false;
    // Tries the primary then the backup config address; a refused one is empty and only logged.
    for (const std::string& address : {safe(job.configUrl), safe(job.configUrlBackup)}) {
        if (context.StopRequested())
            return 0;
        UrlRequestCURL request;
        request.stopRequested = [&context] { return context.StopRequested(); };
        if (!address.empty() && request.DownloadToFile(address, listPath) == 0) {
            listed = true;
            break;
        }
        LAUNCHER_LOG(kScanFunction,
                     L"下载资源修复配置文件失败" + Utf8ToWide(address) + L" 下载路径" + listPath);
        // Removes a partial file before the next address, or before giving up.
        DeleteFileForce(listPath);
    }
    if (context.StopRequested())
        return 0;
    // Without a list, or without any base for the files, nothing can be repaired; lParam carries
    // the worker run for the UI check.
    if (!listed || fileUrl.empty()) {
        context.Post(WM_LAUNCHER_REPAIR_CONFIG_FAILED, 0, context.Run());
        return -1;
    }
    LAUNCHER_LOG(kScanFunction, L"下载资源修复配置文件成功， 下载路径" + listPath);

    // An operator of its own: the scan shares no paths with another thread.
    CGameVerOperator reader;
    reader.SetPaths(WideToUtf8(job.folder), fileUrl, fileUrlBackup);
    std::list<VersionFileEntry> entries;
    int64_t listedSize = 0;
    std::string gameVersion;
    if (!reader.ParseVersionFiles(listPath, entries, listedSize, gameVersion)) {
        context.Post(WM_LAUNCHER_REPAIR_CONFIG_FAILED, 0, context.Run());
        LAUNCHER_LOG(kScanFunction, L"下资源修复配置文件解析失败， 文件路径" + listPath);
        return -1;
    }
    // A refused or missing backup base makes every per-entry backup address useless, so each one
    // is cleared and RepairItem leaves it empty.
    if (fileUrlBackup.empty()) {
        for (VersionFileEntry& entry : entries)
            entry.backupUrl.clear();
    }

    // A null result means the scan was stopped, so no scan-done message is posted.
    std::unique_ptr<RepairScanResult> result = DiffGameFiles(entries, md5, context);
    if (result)
        context.PostResult(WM_LAUNCHER_REPAIR_SCAN_DONE, std::move(result));
    return 0;
}

std::unique_ptr<CGameLauncherWnd::RepairScanResult>
CGameLauncherWnd::DiffGameFiles(std::list<VersionFileEntry>& entries, CMD5& md5,
                                const CLauncherWorker::Context& context) {
    std::unique_ptr<RepairScanResult> result(new RepairScanResult());
    const int total = static_cast<int>(entries.size());
    // Posts 0 of total first so the UI can show the count before any hashing. Each file then posts
    // its count; for example, 3 of 10 after the third file.
    context.Post(WM_LAUNCHER_REPAIR_SCAN_PROGRESS, 0, total);
    int checked = 0;
    // One file object is reopened for each entry instead of constructing one per file.
    CHashInputFile file;
    for (VersionFileEntry& entry : entries) {
        bool damaged = true;
        // A file that cannot be opened, such as a missing one, stays marked as damaged.
        if (file.Open(Utf8ToWide(entry.localPath))) {
            md5.Reset();
            md5.UpdateFromStream(file.Stream());
            if (md5.IsAborted() || context.StopRequested())
                return nullptr;
            damaged = !SameMd5(md5.ToHexString(), entry.md5);
        }
        if (damaged) {
            result->totalSize += entry.size;
            // Damaged entries are moved out, so the caller's list keeps moved-from entries.
            result->files.push_back(std::move(entry));
        }
        context.Post(WM_LAUNCHER_REPAIR_SCAN_PROGRESS, ++checked, total);
    }
    return result;
}

void CGameLauncherWnd::OnDownloadRepairFiles(std::unique_ptr<RepairScanResult> scan) {
    const char* const kFunction = "CGameLauncherWnd::OnDownloadRepairFiles";
    m_listRepairFiles = std::move(scan->files);
    m_llRepairTotalSize = scan->totalSize;
    // Nothing differs. The run is ended, then the view and click events are logged, with the
    // second cost measured after ShowMessageBox returns.
    if (m_listRepairFiles.empty()) {
        EndRepairRun(m_nRepairRun);
        CCountData* reporter = CCountData::GetInstance();
        Json::Value extensions(Json::objectValue);
        extensions["type"] = 0;
        extensions["cost"] = static_cast<Json::Int64>(CostMs());
        reporter->PostLogData_New(true, L"repaire_game_files.windows.view", L"repaire_game_files",
                                  WriteJsonCompact(extensions));
        ShowMessageBox(kRepairTitle, L"所有文件都正常，无需修复", false, false, false);
        extensions["cost"] = static_cast<Json::Int64>(CostMs());
        reporter->PostLogData_New(true, L"repaire_game_files.complete.click", L"repaire_game_files",
                                  WriteJsonCompact(extensions));
        m_pUncompressProgress->SetVisible(false);
        m_pDownProgress->SetVisible(false);
        m_pLabelUncompress->SetVisible(false);
        m_pLabelRepairGame->SetVisible(false);
        m_pBtnStartGame->SetEnabled(true);
        ShowActionButton(m_pBtnStartGame);
        m_pRepairDetail->SetVisible(false);
        // The launcher is marked idle again only here; the download path ends through the result
        // messages.
        InterlockedExchange(&m_bIdle, 1);
        FlashWindow(window_, TRUE);
        return;
    }

    m_nRepairDoneCount = 0;
    m_pLabelRepairNum->SetText(FormatWide(L"%d / %d", 0, static_cast<int>(m_listRepairFiles.size())).c_str());
    m_pLabelRepairGame->SetVisible(false);
    ShowProgressRow(true);
    m_pLabelSpeed->SetText(L"0Kb/s");
    m_pUncompressProgress->SetValue(0);
    m_pUncompressProgress->SetVisible(false);
    m_pBtnStopDownload->SetEnabled(true);
    ShowActionButton(m_pBtnStopDownload);
    m_pDownProgress->SetValue(0);
    m_pDownProgress->SetVisible(true);
    m_pRepairDetail->SetVisible(true);

    // The downloader is created once and reused by later repairs.
    if (!m_pMultiDownloader) {
        m_pMultiDownloader = std::make_shared<CMultiDownloader>();
        m_pMultiDownloader->workerCount = kRepairWorkers;
        m_pMultiDownloader->attemptCount = kRepairAttempts;
    }
    std::list<DownloadItem> items;
    for (const VersionFileEntry& entry : m_listRepairFiles) {
        items.push_back(RepairItem(entry));
        LAUNCHER_LOG(kFunction, L"需要下载的修复文件：" + Utf8ToWide(entry.localPath));
    }
    HWND window = window_;
    // The run number is captured by value, so callbacks from this start stay tied to this repair
    // even after a new one begins.
    uint32_t run = m_nRepairRun;
    m_pMultiDownloader->start(
        std::move(items), [window](int64_t done, int64_t total) { UpdateProgress(window, total, done); },
        [window](int64_t bytesPerSecond, int64_t secondsLeft) {
            UpdateSpeed(window, bytesPerSecond, secondsLeft);
        },
        [window, run](int code, const std::string& message) {
            DownloadGameResult(window, run, code, message);
        },
        [window, run](const DownloadItem& item, const tagDownloadItemResult& result) {
            UpdateDownloadItemResult(window, run, item, result);
        },
        0);
    m_pMultiDownloader->setSpeedLimit(SpeedLimitSetting(kFunction));
}

// Called from the downloader and only posts messages. For example, done 5242880 and total 10485760
// give "5.00/10.00Mb" and 50 percent.
void CGameLauncherWnd::UpdateProgress(HWND window, int64_t total, int64_t done) {
    LAUNCHER_LOG_A("CGameLauncherWnd::UpdateProgress",
                   "total:" + std::to_string(total) + "cur:" + std::to_string(done));
    // A negative done is ignored and posts nothing.
    if (done < 0)
        return;
    PostOwnedText(window, WM_LAUNCHER_REPAIR_SIZE_TEXT,
                  new std::wstring(FormatWide(L"%.2lf/%.2lfMb", done / 1048576.0, total / 1048576.0)));
    // A zero total counts as complete; the clamp keeps the percent within 0 to 100 even if done
    // exceeds total.
    int64_t percent = total > 0 ? done * 100 / total : 100;
    percent = std::min<int64_t>(std::max<int64_t>(percent, 0), 100);
    ::PostMessageW(window, WM_LAUNCHER_REPAIR_PROGRESS, static_cast<WPARAM>(percent), 0);
}

// bytesPerSecond is truncated to 32 bits and secondsLeft to a signed 32-bit value to fit the
// message parameters.
void CGameLauncherWnd::UpdateSpeed(HWND window, int64_t bytesPerSecond, int64_t secondsLeft) {
    LAUNCHER_LOG_A("CGameLauncherWnd::UpdateSpeed", "Speed:" + std::to_string(bytesPerSecond));
    ::PostMessageW(window, WM_LAUNCHER_REPAIR_SPEED,
                   static_cast<WPARAM>(static_cast<uint32_t>(bytesPerSecond)),
                   static_cast<LPARAM>(static_cast<int32_t>(secondsLeft)));
}

// Only the run and the code reach the window; the message text is logged here and not passed on.
void CGameLauncherWnd::DownloadGameResult(HWND window, uint32_t run, int code, const std::string& message) {
    LAUNCHER_LOG_A("CGameLauncherWnd::DownloadGameResult",
                   "Result:" + std::to_string(code) + "msg:" + message);
    ::PostMessageW(window, WM_LAUNCHER_REPAIR_RESULT, run, code);
}

void CGameLauncherWnd::UpdateDownloadItemResult(HWND window, uint32_t run, const DownloadItem& item,
                                                const tagDownloadItemResult& result) {
    if (result.code != 0) {
        LAUNCHER_LOG_A("CGameLauncherWnd::UpdateDownloadItemResult", "下载文件失败" + item.url);
        ::PostMessageW(window, WM_LAUNCHER_REPAIR_ITEM_FAILED, run, 0);
    } else {
        ::PostMessageW(window, WM_LAUNCHER_REPAIR_ITEM_DONE, run, 0);
    }
}

// Returns true once per run: the first message to end it clears the flag, so later messages for
// the same run show nothing. While closing it returns false and leaves the flag set.
bool CGameLauncherWnd::EndRepairRun(uint32_t run) {
    // A closing window shows no repair box.
    if (!m_bRepairRunning || run != m_nRepairRun || m_bClosing)
        return false;
    m_bRepairRunning = false;
    return true;
}

bool CGameLauncherWnd::HandleRepairMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LAUNCHER_REPAIR:
        OnRepairGame();
        return true;
    case WM_LAUNCHER_REPAIR_SCAN_DONE: {
        // Accept yields null for a message that does not belong to the worker's current run; a
        // scan arriving after the repair ended is dropped.
        std::unique_ptr<RepairScanResult> scan = m_repairScanWorker.Accept<RepairScanResult>(wParam, lParam);
        if (scan && m_bRepairRunning)
            OnDownloadRepairFiles(std::move(scan));
        return true;
    }
    case WM_LAUNCHER_REPAIR_CONFIG_FAILED:
        // The worker's run and the repair run are checked separately: the first discards stale
        // scans, the second shows the failure once.
        if (static_cast<uint32_t>(lParam) == m_repairScanWorker.CurrentRun() && EndRepairRun(m_nRepairRun))
            OnRepairConfigFailed();
        return true;
    case WM_LAUNCHER_REPAIR_ITEM_DONE:
        // Finished files are counted only for the current run and do not end it.
        if (m_bRepairRunning && static_cast<uint32_t>(wParam) == m_nRepairRun)
            CountRepairItemDone();
        return true;
    // The downloader stops the list at its first failed file and then
    // reports the list's failure: one box for both.
    case WM_LAUNCHER_REPAIR_ITEM_FAILED:
        // Whichever of the item failure or the list result arrives first ends the run; the other
        // then finds the run ended and shows nothing.
        if (EndRepairRun(static_cast<uint32_t>(wParam))) {
            ResetProgressUi();
            ShowMessageBox(kRepairTitle, kRepairFailedText, false, true, true);
        }
        return true;
    case WM_LAUNCHER_REPAIR_RESULT:
        if (EndRepairRun(static_cast<uint32_t>(wParam)))
            OnRepairResult(lParam);
        return true;
    default:
        return false;
    }
}
