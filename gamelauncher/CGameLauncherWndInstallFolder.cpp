// The start of every check cycle and the install folder: the row that shows
// it, the folder dialog, and the confirmation that records it.
#include "CGameLauncherWnd.h"

#include "AdAttribution.h"
#include "CButtonUI.h"
#include "CCountData.h"
#include "CEditUI.h"
#include "CGameCilentRuntime.h"
#include "CLabelUI.h"
#include "CProgressUI.h"
#include "CRegistryHelper.h"
#include "GameIdentity.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "LauncherResources.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "VersionUtils.h"

#include <shlobj.h>

#include <cstdlib>

namespace {

// Bytes in one mebibyte, used for the free-space test and the "M" figure in its message.
constexpr double kBytesPerMegabyte = 1048576;
// A re-check waits this long for a stopped worker on the UI thread, then
// tries again after kRecheckRetryMs.
constexpr DWORD kRecheckJoinMs = 500;
constexpr UINT kRecheckRetryMs = 500;

// Fills the language format with the installed and latest versions, writing "无" for an empty one;
// the format must take two wide strings.
std::wstring VersionLine(const std::wstring& installed, const std::wstring& latest) {
    std::wstring format = LanguageText(L"LUANCHER_UPDATE_VERSION");
    return FormatWide(format.c_str(), installed.empty() ? L"无" : installed.c_str(),
                      latest.empty() ? L"无" : latest.c_str());
}

// When the dialog opens, it selects the path passed as lParam; TRUE means that the value is a path
// string, not an item list.
int CALLBACK BrowseFolderCallback(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED)
        ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

} // namespace

// Drops at most one trailing backslash, then adds "<kGameCode> Game\"; for example "D:\Games\" and
// "D:\Games" both give "D:\Games\<kGameCode> Game\", and a root "C:\" gives "C:\<kGameCode>
// Game\".
std::wstring InstallFolderForChoice(std::wstring chosen) {
    if (!chosen.empty() && chosen.back() == L'\\')
        chosen.pop_back();
    return FormatWide(L"%s\\%s Game\\", chosen.c_str(), kGameCode);
}

// Takes 1 to 19 ASCII digits only, so signs, spaces and empty text fail and the value always fits
// an unsigned 64-bit integer; the double is exact only up to 2^53.
bool ParseByteCount(const std::string& text, double& bytes) {
    if (text.empty() || text.size() > 19)
        return false;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
    }
    bytes = static_cast<double>(std::strtoull(text.c_str(), nullptr, 10));
    return true;
}

// Example: 1572864 free bytes give 1 whole MB, so a need of 1048576 fits but 1048577 does not.
bool FitsFreeSpace(double neededBytes, unsigned long long availableBytes) {
    // Whole free megabytes against the exact need: a need of a fraction
    // above the last whole free megabyte does not fit.
    double freeMegabytes = static_cast<double>(availableBytes / 1048576ULL);
    return neededBytes / kBytesPerMegabyte <= freeMegabytes;
}

// Opens each check cycle: it stops the install workers (or retries by timer), clears all package
// state, resets the progress row and the version line, chooses between the folder row and the
// version line, and starts the version check.
void CGameLauncherWnd::InitGameConfig() {
    const char* const kFunction = "CGameLauncherWnd::InitGameConfig";
    CCountData* reporter = CCountData::GetInstance();
    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();

    // The install road is never re-planned under a running worker: one that
    // does not end in time is waited for by trying again shortly.
    if (!StopInstallWorkers()) {
        LAUNCHER_LOG(kFunction, L"下载、校验或解压尚未结束，稍后重新检查");
        ::SetTimer(window_, TIMER_RECHECK_RETRY, kRecheckRetryMs, nullptr);
        return;
    }
    ::KillTimer(window_, TIMER_RECHECK_RETRY);
    RecordExtractionEndedAtStop();
    StopPlanThreads();
    m_strBgImageUrl.clear();
    m_packageInfo.Clear();
    m_gameInfo = GameUpdateInfo();
    m_vecDownloadUrls.clear();
    m_vecDownloadedFiles.clear();
    m_vecUncompressFiles.clear();
    m_vecPackageRecords.clear();
    m_bPackageDownloadActive = false;

    ShowActionButton(m_pBtnStartGame);
    m_pBtnStartGame->SetEnabled(false);
    m_pDownProgress->SetVisible(false);
    m_pDownProgress->SetValue(0);

    m_strLauncherVersion = GetFileVersionString(GetExePath());

    // The latest version is unknown until the check reports, so it shows as "无".
    std::wstring versionText = VersionLine(runtime->gameversion, L"");
    reporter->PostLogData(true, L"InitGameConfig", versionText);
    LAUNCHER_LOG(kFunction, versionText);
    m_pLabStep->SetText(versionText.c_str());

    m_pLabelRemind->SetVisible(false);
    m_pLabelSpeedText->SetVisible(false);
    m_pLabelSpeed->SetText(L"");
    m_pLabelTime->SetText(L"");
    m_pLabelPercent->SetText(L"");

    if (runtime->gamesavepath.empty()) {
        // A proposal beside the launcher's executable; it is stored only when the user confirms
        // it.
        std::wstring proposed = FormatWide(L"%s%s Game\\", GetExeDir().c_str(), kGameCode);
        m_pGamePathEdit->SetText(proposed.c_str());
        m_pLabStep->SetVisible(false);
        // The internet-cafe build installs by itself until the game first ran.
        m_pChoosePathLayout->SetVisible(!CanAutoExecuteStart());
        LAUNCHER_LOG(kFunction, L"游戏保存路径没确定，展示：" + proposed);
        reporter->PostLogData(true, L"auto game path", proposed);
    } else {
        m_pLabStep->SetVisible(true);
        m_pChoosePathLayout->SetVisible(false);
        LAUNCHER_LOG(kFunction, L"游戏保存路径已经确认：" + runtime->gamesavepath);
        reporter->PostLogData(true, L"user game path", runtime->gamesavepath);
    }

    StartVersionCheck();

    m_pLabelCompareMd5->SetVisible(true);
    // TIMER_STEP_DOTS restarts every 300 ms while the check runs.
    m_strStepText = LanguageText(L"LAUNCHER_CHECKING_POLICY");
    m_pLabelCompareMd5->SetText(FormatWide(L"%s..", m_strStepText.c_str()).c_str());
    ::SetTimer(window_, TIMER_STEP_DOTS, 300, nullptr);
}

// Each cycle gets a new number and a job copied by value, so the thread reads no members. If Start
// fails, this only logs, and the checking label stays up.
void CGameLauncherWnd::StartVersionCheck() {
    // A new cycle supersedes a running check: it works from its own copy,
    // is let go, and its result is dropped when it arrives.
    ++m_nCheckCycle;
    VersionCheckJob job;
    job.window = window_;
    job.cycle = m_nCheckCycle;
    job.downloaderKey = m_strDownloaderKey;
    job.launcherVersion = m_strLauncherVersion;
    job.installedVersion = CGameCilentRuntime::GetInstance()->gameversion;
    job.apiHosts = m_vecApiHosts;
    job.startTime = m_llStartTime;
    if (!m_versionCheckWorker.Start(window_, [job](const CLauncherWorker::Context& context) {
            // The stop test captures the context by reference and is valid only during this call.
            InitGetHomePageThread(job, [&context] { return context.StopRequested(); });
        }))
        LAUNCHER_LOG("CGameLauncherWnd::InitGameConfig", L"版本检查线程启动失败");
}

// Each running worker is asked to stop and given up to kRecheckJoinMs on the UI thread, so a call
// can block for about 1.5 s. The download is first flagged, aborted and its statistics stopped so
// that its join can end. Returns false if any worker is still running.
bool CGameLauncherWnd::StopInstallWorkers() {
    const char* const kFunction = "CGameLauncherWnd::InitGameConfig";
    struct Row {
        CLauncherWorker* worker;
        const wchar_t* what;
    } rows[] = {{&m_downloadWorker, L"下载"}, {&m_packageMd5Worker, L"校验"}, {&m_uncompressWorker, L"解压"}};
    bool ended = true;
    for (const Row& row : rows) {
        if (!row.worker->IsRunning())
            continue;
        LAUNCHER_LOG(kFunction, std::wstring(L"重新检查前停止正在进行的") + row.what);
        if (row.worker == &m_downloadWorker) {
            InterlockedExchange(&m_bStopDownload, 1);
            m_downloader.Abort();
            StopDownloadStatistics();
        }
        if (row.worker->Stop(kRecheckJoinMs))
            LAUNCHER_LOG(kFunction, std::wstring(L"已停止") + row.what);
        else
            ended = false;
    }
    return ended;
}

void CGameLauncherWnd::OnChoosePathBtnClick() {
    std::wstring current = m_pGamePathEdit->GetText().GetData();
    BROWSEINFOW info = {};
    info.hwndOwner = window_;
    info.lpszTitle = L"选择游戏包存储路径";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseFolderCallback;
    // The edit's text stays alive until the modal dialog returns, and the callback selects it.
    info.lParam = reinterpret_cast<LPARAM>(current.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen == nullptr)
        return;
    wchar_t path[MAX_PATH + 1] = {};
    BOOL havePath = SHGetPathFromIDListW(chosen, path);
    CoTaskMemFree(chosen);
    // Paths that are not file-system folders give no path and leave the edit unchanged.
    if (!havePath)
        return;
    std::wstring folder = InstallFolderForChoice(path);
    m_pGamePathEdit->SetText(folder.c_str());
    LAUNCHER_LOG("CGameLauncherWnd::OnChoosePathBtnClick", L"选择游戏安装路径：" + folder);
}

// Tests the free space first and then stores the folder: it creates it, writes the install and
// executable paths to the registry, reloads the installed version from the folder's config file
// and saves. It then picks download, start or update.
void CGameLauncherWnd::OnChoosePathOKBtnClick() {
    const char* const kFunction = "CGameLauncherWnd::OnChoosePathOKBtnClick";
    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
    std::wstring folder = m_pGamePathEdit->GetText().GetData();

    LAUNCHER_LOG(kFunction, L"安装所需空间：" + Utf8ToWide(m_packageInfo.package_uncompress_size));
    double neededBytes = 0;
    // No size from the server: the disk test is skipped.
    if (m_packageInfo.package_uncompress_size.empty()) {
        // Nothing to compare with.
    } else if (!ParseByteCount(m_packageInfo.package_uncompress_size, neededBytes)) {
        LAUNCHER_LOG(kFunction, L"安装所需空间不是数字，跳过磁盘空间检查");
    } else {
        ULARGE_INTEGER available = {};
        // The first two characters, e.g. "D:" from "D:\Games\"; when the call fails on other text,
        // the test is skipped.
        std::wstring drive = folder.substr(0, 2);
        if (!GetDiskFreeSpaceExW(drive.c_str(), &available, nullptr, nullptr)) {
            LAUNCHER_LOG(kFunction,
                         FormatWide(L"获取磁盘剩余空间失败(%lu)，跳过磁盘空间检查", GetLastError()));
        } else {
            if (!FitsFreeSpace(neededBytes, available.QuadPart)) {
                std::wstring text =
                    FormatWide(L"磁盘空间不足，请预留足够的磁盘空间后再试。需要大小：%0.1lf M。",
                               neededBytes / kBytesPerMegabyte);
                ShowMessageBox(L"安装失败", text, false, false, false);
                LAUNCHER_LOG(kFunction, text);
                return;
            }
        }
    }

    CreateDirectoryTree(folder);
    runtime->gamesavepath = folder;
    CRegistryHelper registry(HKEY_CURRENT_USER);
    std::wstring key = FormatWide(L"SOFTWARE\\%s", kGameCode);
    registry.WriteString(key, L"GameInstallPath", folder);
    // GameQuitCheckUpdate reads this value to look for running game processes.
    registry.WriteString(key, L"GameEXEPath", folder + Utf8ToWide(m_packageInfo.game_exe));
    // Example: "D:\G" becomes "D:\G\<kGameCode>_config.ini", and "D:\G\" gets no second backslash.
    std::wstring separator = !folder.empty() && folder.back() == L'\\' ? L"" : L"\\";
    runtime->LoadVersionInfo(FormatWide(L"%s%s%s_config.ini", folder.c_str(), separator.c_str(), kGameCode),
                             runtime->gameversion);
    runtime->SaveConfig();

    std::wstring latest = Utf8ToWide(m_packageInfo.game_version);
    m_pLabStep->SetText(VersionLine(runtime->gameversion, latest).c_str());
    m_pLabStep->SetVisible(true);
    m_pChoosePathLayout->SetVisible(false);

    // Three cases: no installed version means a full download, a match with the latest enables
    // start, and any other version shows the update button.
    if (runtime->gameversion.empty()) {
        LAUNCHER_LOG(kFunction, L"安装目录中没有游戏，需要下载完整游戏包");
        // StartDownload comes back here while no folder is stored.
        if (!runtime->gamesavepath.empty())
            StartDownload(false);
    } else if (runtime->gameversion == latest) {
        m_pBtnStartGame->SetEnabled(true);
        ShowActionButton(m_pBtnStartGame);
    } else {
        ShowActionButton(m_pBtnUpdateGame);
    }
}
