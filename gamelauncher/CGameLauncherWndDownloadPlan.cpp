// The download plan of the check cycle: the local copy of the planned
// package is hashed on a worker, then the UI thread decides what to
// download and extract, which single action button to show, and whether the
// launcher goes on by itself.
#include "CGameLauncherWnd.h"

#include "AdAttribution.h"
#include "CButtonUI.h"
#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "CLabelUI.h"
#include "CProgressUI.h"
#include "GameIdentity.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "LauncherResources.h"
#include "PackageRecordFile.h"
#include "PathUtils.h"
#include "ServerNames.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <algorithm>
#include <cctype>

namespace {

const char* const kPlanFunction = "CGameLauncherWnd::GetFilesMd52";

// Takes its argument by value and returns the uppercased copy; the cast to unsigned char keeps
// std::toupper defined for bytes above 127. The plan compares hex digests with it, so "ab12" and
// "AB12" count as equal.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The plan stops at a name from the server that would leave its folder:
// the cannot-download button and a box whose retry checks again.
void RefuseServerName(CGameLauncherWnd& wnd, const char* function, const std::string& what) {
    LAUNCHER_LOG(function, Utf8ToWide("服务器返回的名称不安全，已拒绝：" + what));
    ::KillTimer(wnd.GetHWND(), TIMER_VERIFY_DOTS);
    wnd.m_pLabelCompareMd5->SetVisible(false);
    wnd.ShowActionButton(wnd.m_pBtnCannotDown);
    wnd.ShowMessageBox(LanguageText(L"HINT"), L"游戏配置信息异常，请稍后重试", false, true, false);
}

// Adds a backslash only when the folder lacks one, so "D:\Game" and "D:\Game\" give the same file;
// an empty folder yields the bare file name.
std::wstring VersionFilePath(const std::wstring& folder) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path + kGameCode + L"_config.ini";
}

} // namespace

// Returns the first address that IsSafePackageAddress rejects, primary before backups, skipping
// empty backups; an empty return means every address was accepted, so callers test for emptiness
// rather than truth.
std::string RefusedPackageAddress(const std::string& url, const std::vector<std::string>& backups,
                                  const std::wstring& folder) {
    if (!IsSafePackageAddress(url, folder))
        return url;
    for (const std::string& backup : backups) {
        if (!backup.empty() && !IsSafePackageAddress(backup, folder))
            return backup;
    }
    return std::string();
}

// Returns true for every message it consumes, including dropped results, and false so that other
// handlers see timers and messages that are not its own.
bool CGameLauncherWnd::HandleDownloadPlanMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kGameInfoReadyMessage: {
        std::unique_ptr<GameInfoResult> result = m_gameInfoWorker.Accept<GameInfoResult>(wParam, lParam);
        // A null result or a closing window drops the answer, so nothing from a stale run reaches
        // m_gameInfo.
        if (!result || m_bClosing)
            return true;
        m_gameInfo = std::move(result->info);
        ::SetTimer(window_, TIMER_GAME_INFO_READY, 1, nullptr);
        return true;
    }
    case kFullPackageReadyMessage: {
        std::unique_ptr<GameInfoResult> result = m_gameInfoWorker.Accept<GameInfoResult>(wParam, lParam);
        if (!result || m_bClosing)
            return true;
        m_gameInfo = std::move(result->info);
        // The full-package answer from StartDownloadAgain completes the plan that GetFilesMd52
        // left open.
        ShowDownloadAgainOutcome();
        FinishPlan();
        return true;
    }
    case WM_TIMER:
        // Other timers fall through to the remaining handlers.
        if (wParam != TIMER_GAME_INFO_READY)
            return false;
        ::KillTimer(window_, TIMER_GAME_INFO_READY);
        ::KillTimer(window_, TIMER_STEP_DOTS);
        ::SetTimer(window_, TIMER_VERIFY_DOTS, 300, nullptr);
        // The step dots give way to the verify dots, which run at 300 ms until FinishPlan or
        // RefuseServerName kills them.
        m_strStepText = LanguageText(L"COMPARE_MD5");
        CompareGameVersion();
        return true;
    case WM_LAUNCHER_FILE_MD5_DONE: {
        // Only the hash of the running cycle leads to a plan.
        std::unique_ptr<PackageHashResult> result = m_fileMd5Worker.Accept<PackageHashResult>(wParam, lParam);
        if (!result)
            return true;
        // An empty localMd5 here means the file was missing or could not be opened, and
        // QueuePlannedPackage then queues a download.
        m_gameInfo.localPath = result->localPath;
        m_gameInfo.localMd5 = result->localMd5;
        GetFilesMd52();
        return true;
    }
    case WM_LAUNCHER_AUTO_EXECUTE:
        PressAutoExecuteBtn();
        return true;
    default:
        return false;
    }
}

// Checks every server name first, then hashes the local copy on a worker whose result arrives as
// WM_LAUNCHER_FILE_MD5_DONE.
void CGameLauncherWnd::CompareGameVersion() {
    const char* const kFunction = "CGameLauncherWnd::CompareGameVersion";
    LAUNCHER_LOG(kFunction, L"开始对比本地游戏文件");
    std::wstring installed = CGameCilentRuntime::GetInstance()->gameversion;
    std::wstring line = FormatWide(LanguageText(L"LUANCHER_UPDATE_VERSION").c_str(),
                                   installed.empty() ? L"无" : installed.c_str(),
                                   Utf8ToWide(m_packageInfo.game_version).c_str());
    m_pLabStep->SetText(line.c_str());
    LAUNCHER_LOG(kFunction, line);

    // Names from the server become local paths: refused before any is used.
    std::string refused;
    // The addresses are only checked when a package is planned; an empty packageUrl leaves address
    // empty and so refuses nothing.
    std::string address = m_gameInfo.packageUrl.empty()
                              ? std::string()
                              : RefusedPackageAddress(m_gameInfo.packageUrl, m_gameInfo.backupUrls,
                                                      CGameCilentRuntime::GetInstance()->gamesavepath);
    // The version text is checked first, so when both names are bad only the version appears in
    // the log.
    if (!IsSafeVersionText(m_packageInfo.game_version))
        refused = "game_version: " + m_packageInfo.game_version;
    else if (!address.empty())
        refused = "package: " + address;
    if (!refused.empty()) {
        RefuseServerName(*this, kFunction, refused);
        return;
    }

    std::wstring path =
        CGameCilentRuntime::GetInstance()->gamesavepath + Utf8ToWide(PackageFileName(m_gameInfo.packageUrl));
    // Stored before the hash so the path is known even while the worker runs; the worker's result
    // writes it again.
    m_gameInfo.localPath = WideToUtf8(path);
    // The hasher is shared by the worker body and the abort callable, so a stop can set its abort
    // flag while the hash is in progress.
    auto md5 = std::make_shared<CMD5>();
    m_fileMd5Worker.Start(
        window_,
        [path, md5](const CLauncherWorker::Context& context) { GetFileMD5Thread(path, *md5, context); },
        [md5] { md5->SetAbort(true); });
}

// Runs on the worker and touches no window member; everything it learns travels in the posted
// result.
void CGameLauncherWnd::GetFileMD5Thread(const std::wstring& path, CMD5& md5,
                                        const CLauncherWorker::Context& context) {
    const char* const kFunction = "CGameLauncherWnd::GetFileMD5Thread";
    LAUNCHER_LOG(kFunction, L"开启比较本地版本信息线程");
    std::unique_ptr<PackageHashResult> result(new PackageHashResult());
    result->localPath = WideToUtf8(path);

    // A missing or unopenable file still posts a result, with an empty digest.
    if (FileExists(path)) {
        LAUNCHER_LOG(kFunction, L"本地存在文件：" + path);
        CHashInputFile file(path);
        if (!file.IsOpen()) {
            LAUNCHER_LOG(kFunction, L"本地文件打开失败：" + path);
        } else {
            md5.Reset();
            md5.UpdateFromStream(file.Stream());
            // An aborted or stopped hash returns without posting, so the UI thread never sees a
            // partial digest.
            if (md5.IsAborted() || context.StopRequested())
                return;
            result->localMd5 = md5.ToHexString();
            LAUNCHER_LOG(kFunction, L"本地文件：" + path + L"  本地文件md5: " + Utf8ToWide(result->localMd5));
        }
    } else {
        LAUNCHER_LOG(kFunction, L"本地不存在文件：" + path);
    }
    LAUNCHER_LOG(kFunction, L"本地文件MD5获取完成");
    context.PostResult(WM_LAUNCHER_FILE_MD5_DONE, std::move(result));
}

// Counters and queues are reset before each plan so a repeated check does not add to the last one;
// a non-empty download queue wins over extraction, and only with both empty are the installed
// files checked.
void CGameLauncherWnd::GetFilesMd52() {
    LAUNCHER_LOG(kPlanFunction, L"开始计算本次需要下载哪些文件");
    m_vecDownloadUrls.clear();
    m_vecUncompressFiles.clear();
    m_dTotalDownloadSize = 0;
    m_nPackageCount = 0;
    m_nUncompressedCount = 0;
    LoadPlanRecords();
    QueuePlannedPackage();

    if (!m_vecDownloadUrls.empty()) {
        LAUNCHER_LOG(kPlanFunction, L"待下载队列不为空");
        SetDownloadJobFields();
        ShowDownloadOutcome();
        FinishPlan();
        return;
    }
    LAUNCHER_LOG(kPlanFunction, L"待下载队列为空");
    if (!m_vecUncompressFiles.empty()) {
        ShowExtractOutcome();
        FinishPlan();
        return;
    }

    LAUNCHER_LOG(kPlanFunction, L"待解压队列为空，判断游戏启动文件是否存在");
    std::wstring folder = CGameCilentRuntime::GetInstance()->gamesavepath;
    // game_exe becomes part of a local path only on this branch, so it is checked here rather than
    // in CompareGameVersion.
    if (!IsSafeRelativePath(m_packageInfo.game_exe, folder)) {
        RefuseServerName(*this, kPlanFunction, "game_exe: " + m_packageInfo.game_exe);
        return;
    }
    std::wstring versionFile = VersionFilePath(folder);
    std::wstring exe = folder + Utf8ToWide(m_packageInfo.game_exe);
    // Both the version file and the executable must exist; either one missing sends the launcher
    // to a full download.
    if (FileExists(versionFile) && FileExists(exe)) {
        ShowPlayOutcome(exe, versionFile);
        FinishPlan();
        return;
    }
    // The plan ends once the full package's size has come back.
    StartDownloadAgain(exe, versionFile);
}

// Records are kept per game version; when the file is absent, m_vecPackageRecords is left as it
// was, not cleared.
void CGameLauncherWnd::LoadPlanRecords() {
    std::wstring recordPath = PackageRecordFilePath(m_packageInfo.game_version);
    if (FileExists(recordPath)) {
        LAUNCHER_LOG(kPlanFunction, L"获取历史解压记录：" + recordPath);
        LoadPackageRecords(recordPath, m_vecPackageRecords);
    } else {
        LAUNCHER_LOG(kPlanFunction, L"没有历史解压记录");
    }
}

// Three cases: no local digest queues a download, an equal digest queues extraction, and an
// unequal one downloads the whole package again. For example, a local "ab" against a server "AB"
// matches after uppercasing and goes to extraction without adding to m_dTotalDownloadSize.
void CGameLauncherWnd::QueuePlannedPackage() {
    GameUpdateInfo& info = m_gameInfo;
    if (info.packageUrl.empty())
        return;
    // The uppercased digests are written back into m_gameInfo, so later readers see the uppercase
    // form.
    info.localMd5 = Upper(info.localMd5);
    info.packageMd5 = Upper(info.packageMd5);
    std::wstring address = Utf8ToWide(info.packageUrl);
    if (info.localMd5.empty()) {
        m_vecDownloadUrls.push_back(info.packageUrl);
        m_dTotalDownloadSize += info.packageSize;
    } else if (info.localMd5 == info.packageMd5) {
        QueuePackageForExtraction(Utf8ToWide(info.localPath), info.packageUrl, info.packageMd5);
        ++m_nPackageCount;
        LAUNCHER_LOG(kPlanFunction, L"此文件存在本地，md5相同，加入待解压队列：" + address);
    } else {
        LAUNCHER_LOG(kPlanFunction, L"此文件存在本地，md5不相同，加入待下载队列：" + address);
        m_dTotalDownloadSize += info.packageSize;
        m_vecDownloadUrls.push_back(info.packageUrl);
    }
}

// Progress starts at zero against the summed total, so this must follow every addition to
// m_dTotalDownloadSize.
void CGameLauncherWnd::SetDownloadJobFields() {
    m_dDownloadedSize = 0;
    m_downloader.batchDoneBefore = 0;
    m_downloader.batchMode = true;
    m_downloader.batchTotal = m_dTotalDownloadSize;
}

void CGameLauncherWnd::ShowExtractOutcome() {
    LAUNCHER_LOG(kPlanFunction, L"待解压队列不为空，开始解压");
    // The start button is shown but disabled while extraction runs.
    m_pBtnStartGame->SetEnabled(false);
    ShowActionButton(m_pBtnStartGame);
    m_pLabelUncompress->SetText(FormatWide(LanguageText(L"UNCOMPRESS_GAME").c_str(), L"0%").c_str());
    m_pLabelUncompress->SetVisible(true);
    m_pUncompressProgress->SetValue(0);
    m_pUncompressProgress->SetVisible(true);
    // UncompressGame picks the front of the queue filled by QueuePlannedPackage.
    UncompressGame();
    ReportStatus(2, "uncompress game package");
}

void CGameLauncherWnd::ShowPlayOutcome(const std::wstring& exe, const std::wstring& versionFile) {
    m_pBtnStartGame->SetEnabled(true);
    ShowActionButton(m_pBtnStartGame);
    SetAutoExecuteBtn(m_pBtnStartGame);
    InterlockedExchange(&m_bIdle, 1);
    LAUNCHER_LOG(kPlanFunction,
                 L"启动文件存在" + exe + L" 配置文件存在：" + versionFile + L"  展示开始游戏按钮");
    ReportStatus(3, "show start game btn");
}

// Deletes the extraction record and version file and clears the installed version in memory, so
// the next plan treats the game as not installed.
void CGameLauncherWnd::StartDownloadAgain(const std::wstring& exe, const std::wstring& versionFile) {
    // The full package planned here was not looked at before: its name is
    // refused before anything is deleted or fetched.
    std::string refused =
        m_packageInfo.package_url.empty()
            ? std::string()
            : RefusedPackageAddress(m_packageInfo.package_url, {m_packageInfo.package_url_backup},
                                    CGameCilentRuntime::GetInstance()->gamesavepath);
    if (!refused.empty()) {
        RefuseServerName(*this, kPlanFunction, "package: " + refused);
        return;
    }
    std::wstring text =
        FormatWide(L"game exe miss: %s,or game version config miss: %s", exe.c_str(), versionFile.c_str());
    CCountData::GetInstance()->PostLogData(true, L"game file miss: ", text);
    LAUNCHER_LOG(kPlanFunction,
                 L"启动文件不存在" + exe + L" 或者配置文件不存在：" + versionFile + L"  重新下载");
    // The queues and total are emptied so that ShowDownloadAgainOutcome's total is this one
    // package's size.
    m_vecDownloadUrls.clear();
    m_vecUncompressFiles.clear();
    CGameCilentRuntime::GetInstance()->gameversion.clear();
    m_dTotalDownloadSize = 0;
    std::wstring recordPath = PackageRecordFilePath(m_packageInfo.game_version);
    LAUNCHER_LOG(kPlanFunction, L"删除解压成功记录文件" + recordPath);
    m_vecPackageRecords.clear();
    DeleteFileForce(recordPath);
    DeleteFileForce(versionFile);
    m_pLabStep->SetText(FormatWide(LanguageText(L"LUANCHER_UPDATE_VERSION").c_str(), L"无",
                                   Utf8ToWide(m_packageInfo.game_version).c_str())
                            .c_str());

    // The size queries may take their time-outs on a hanging content
    // network: they run on the game-information worker.
    GamePackageInfo answer = m_packageInfo;
    m_gameInfoWorker.Start(window_, [answer](const CLauncherWorker::Context& context) {
        std::unique_ptr<GameInfoResult> result(new GameInfoResult());
        PlanFullPackage(answer, result->info);
        // The worker's stop request is passed in, so a stopped run skips the remaining size
        // queries.
        QueryPackageSize(answer, result->info, [&context] { return context.StopRequested(); });
        context.PostResult(kFullPackageReadyMessage, std::move(result));
    });
}

void CGameLauncherWnd::ShowDownloadAgainOutcome() {
    // Adds to a total that StartDownloadAgain reset to zero, so the sum is just this package's
    // size.
    m_dTotalDownloadSize += m_gameInfo.packageSize;
    LAUNCHER_LOG(kPlanFunction, L"加入待下载队列：" + Utf8ToWide(m_gameInfo.packageUrl));
    m_vecDownloadUrls.push_back(m_gameInfo.packageUrl);
    // The speed, time and percent labels are shown empty until the download reports progress.
    for (SkinUI::CLabelUI* label : {m_pLabelSpeed, m_pLabelTime, m_pLabelPercent}) {
        label->SetText(L"");
        label->SetVisible(true);
    }
    SetDownloadJobFields();
    ShowActionButton(m_pBtnDownload);
    SetAutoExecuteBtn(m_pBtnDownload);
    InterlockedExchange(&m_bIdle, 1);
    LAUNCHER_LOG(kPlanFunction, L"展示下载按钮");
    ReportStatus(4, "show download game btn");
}

void CGameLauncherWnd::ShowDownloadOutcome() {
    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
    const GameUpdateInfo& info = m_gameInfo;
    // An empty installed version decides between a first download and an update.
    bool installed = !runtime->gameversion.empty();
    // Nothing installed and no local file: the plain download button, which may be pressed
    // automatically.
    if (!installed && info.localMd5.empty()) {
        LAUNCHER_LOG(kPlanFunction, L"本地不存在下载文件，展示开始下载按钮");
        ShowActionButton(m_pBtnDownload);
        ReportStatus(4, "show download game btn");
        InterlockedExchange(&m_bIdle, 1);
        SetAutoExecuteBtn(m_pBtnDownload);
    } else if (!installed) {
        LAUNCHER_LOG(kPlanFunction, L"本地存在下载文件，展示继续下载按钮");
        m_strCurDownloadUrl = Utf8ToWide(info.packageUrl);
        ShowActionButton(m_pBtnContinueDownload);
        ReportStatus(5, "show continue download game btn");
        InterlockedExchange(&m_bIdle, 1);
    } else {
        // An update drops the recorded package digest and path before the update button appears.
        runtime->gamepackagemd5.clear();
        runtime->gamepackagepath.clear();
        m_bUpdateMode = 1;
        ShowActionButton(m_pBtnUpdateGame);
        ReportStatus(6, "show update download game btn");
        InterlockedExchange(&m_bIdle, 1);
        LAUNCHER_LOG(kPlanFunction, L"本地版本号不一致，显示更新按钮");
        // A patch posts the automatic update message; any other update posts the update popup and
        // is pressed automatically only when no local file exists.
        if (info.isPatch) {
            ::PostMessageW(window_, WM_LAUNCHER_AUTO_GAME_UPDATE, 0, 0);
        } else {
            PostGameUpdatePop();
            if (info.localMd5.empty())
                SetAutoExecuteBtn(m_pBtnUpdateGame);
        }
    }
}

void CGameLauncherWnd::FinishPlan() {
    ::PostMessageW(window_, WM_LAUNCHER_AUTO_EXECUTE, 0, 0);
    m_pLabelCompareMd5->SetVisible(false);
    ::KillTimer(window_, TIMER_VERIFY_DOTS);
    LAUNCHER_LOG(kPlanFunction, L"本次下载文件计算完成");
}

void CGameLauncherWnd::PressAutoExecuteBtn() {
    // Exchanging with null lets a set button fire at most once, even when the checks below refuse
    // the press.
    SkinUI::CControlUI* button = m_pAutoExecuteBtn.exchange(nullptr);
    // A button hidden since it was set is not pressed.
    if (button == nullptr || !CanAutoExecuteStart() || !button->IsVisible())
        return;
    LAUNCHER_LOG("CGameLauncherWnd::HandleCustomMessage",
                 std::wstring(L"即将自动触发按钮，按钮：") + button->GetName().GetData());
    // The click runs at once and reports itself as automatic; a button whose
    // click does not look at the flag leaves it set, so it is lowered here.
    m_bAutoExecuting = true;
    button->Activate();
    m_bAutoExecuting = false;
}

void CGameLauncherWnd::PostGameUpdatePop() {
    // The pending flag is cleared after posting, so the popup is posted once per pending update.
    if (!m_bGameUpdatePending)
        return;
    ::PostMessageW(window_, WM_LAUNCHER_GAME_UPDATE_POP, 0, 0);
    m_bGameUpdatePending = false;
}

bool CGameLauncherWnd::CanAutoExecuteStart() {
    bool internetCafe = IsPcInternetChannel();
    bool started = m_bGameStarted.load();
    LAUNCHER_LOG("CGameLauncherWnd::CanAutoExecuteStart",
                 std::wstring(L"主界面获取是否能自动启动 是否网吧包:") + (internetCafe ? L"true" : L"false") +
                     L" 是否启动过了游戏:" + (started ? L"true" : L"false"));
    // Automatic pressing happens only on the internet-cafe channel and only before the game has
    // been started.
    return internetCafe && !started;
}

void CGameLauncherWnd::SetAutoExecuteBtn(SkinUI::CControlUI* button) {
    // The first button set is kept until PressAutoExecuteBtn takes it; later calls leave it
    // unchanged.
    if (m_pAutoExecuteBtn.load() != nullptr || button == nullptr || !CanAutoExecuteStart())
        return;
    LAUNCHER_LOG("CGameLauncherWnd::SetAutoExecuteBtn",
                 std::wstring(L"设置自动执行按钮为：") + button->GetName().GetData());
    m_pAutoExecuteBtn.store(button);
}
