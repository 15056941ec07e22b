#pragma once

// libcurl's headers (through UrlDownloaderCURL.h) bring winsock2.h, which
// must come before windows.h.
#include <winsock2.h>

#include "CGameVerOperator.h"
#include "CMD5.h"
#include "CMultiDownloader.h"
#include "CTrayIconHelper.h"
#include "GameUpdateInfo.h"
#include "JsonMessages.h"
#include "LauncherWorker.h"
#include "UrlDownloaderCURL.h"
#include "WindowImplBase.h"

#include <windows.h>
#include <shobjidl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SkinUI {
class CButtonUI;
class CContainerUI;
class CControlUI;
class CEditUI;
class CHorizontalLayoutUI;
class CLabelUI;
class CProgressUI;
} // namespace SkinUI

class CAnnWnd;
class CToolbarWnd;
struct NewsAnswer;

// Texts of the news answer that nothing fills yet; the settings dialog shows
// the sixth and seventh as its two links.
struct LauncherExtraInfo {
    int32_t type = -1;
    std::array<std::string, 8> texts;
};

// The launcher's one main window and the owner of its state. UI-side methods
// run on the UI thread; its workers are CLauncherWorker runs that work from
// copies and hand results back only by posting the WM_LAUNCHER_* messages.
// The package download alone works on the object itself: the object is freed
// (on the UI thread, at its window's end) only once that has ended.
class CGameLauncherWnd : public SkinUI::WindowImplBase {
public:
    // The one window object, made on the first call (UI thread only). Once
    // its native window is destroyed the object deletes itself and the next
    // call makes a new one.
    static CGameLauncherWnd* GetInstance();

    // The ad-channel record and the launcher's "start" action report; touches
    // no window.
    static void ExecuteAdParam();

    // Posts a text that the receiving handler deletes. When the post fails
    // (the window is gone) the text is deleted here, so it is freed exactly
    // once either way.
    template <typename Text> static bool PostOwnedText(HWND window, UINT message, Text* text) {
        if (window != nullptr && ::IsWindow(window) &&
            ::PostMessageW(window, message, reinterpret_cast<WPARAM>(text), 0))
            return true;
        delete text;
        return false;
    }

    const wchar_t* GetWindowClassName() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND window) override;
    void InitWindow() override;
    void OnClick(SkinUI::tagTNotifyUI& msg) override;
    const wchar_t* GetSkinFile() override;
    LRESULT OnDefaultKey(WPARAM key) override;
    LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    const SkinUI::TNotifyMap* GetMessageMap() const override;
    void Notify(SkinUI::tagTNotifyUI& msg) override;
    SkinUI::CControlUI* CreateControl(const wchar_t* tag) override;

    LRESULT OnTimer(UINT message, WPARAM timerId, LPARAM lParam, bool& handled);
    // The window's own handling of a message, before the panels see it.
    LRESULT HandleOwnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

    // The package downloader's stop query and percent callback.
    int IsDownloadStopped();
    void OnDownloadProgress(int percent);
    // The archive library's progress callback; user is the extraction
    // worker's CLauncherWorker::Context. False asks the library to stop.
    static bool OnUncompressProgress(float percent, void* user);
    // The user value an extraction gives the archive library: the engine
    // reports about ten times per MiB while the window shows whole percents,
    // so a report is posted (through OnUncompressProgress) only when its
    // whole percent differs from the last one posted, at most 101 per
    // package; every report answers the stop.
    struct UncompressProgress {
        const CLauncherWorker::Context* context;
        int lastPosted = -1;
        static bool Report(float percent, void* user);
    };

    // Hides the seven action buttons, then shows button; null leaves all
    // seven hidden.
    void ShowActionButton(SkinUI::CControlUI* button);
    void ShowMessageBox(std::wstring title, std::wstring message, bool closeMainWindow, bool offerRetry,
                        bool retryRepairs);
    void ShowTrayMenu(int x, int y);
    // The modal self-update window; closes the launcher when the new one
    // was started or the player cancelled.
    void ShowLauncherUpdateWnd();
    // The modal settings dialog; afterwards the saved settings are applied
    // and a version check or repair it asked for is posted.
    void OnSettingBtn();
    // Applies the saved speed limit to the running downloads and the
    // autostart setting to the registry.
    void HandleSettingConfig();
    void ResetProgressUi();
    void SetTaskbarProgressState(TBPFLAG state);
    void SetTaskbarProgressValue(ULONGLONG value);

    // The install flow's status event; callable from any thread.
    void ReportStatus(int status, std::string statusText);
    // The same event for a worker, which has a copy of the launcher's start.
    static void ReportStatusEvent(int64_t startTime, int status, const std::string& statusText);
    // Called when a package download starts: timer 25, and one statistics
    // event at once when the download is already moving.
    void ReportDownloadDetail();

    // Install folder and game configuration.
    // Opens a check cycle: resets the previous one's state, shows the install
    // folder row and starts the version check.
    void InitGameConfig();
    void OnChoosePathBtnClick();
    // Confirms the folder shown in the row: free space, folder, registry and
    // store, then the installed version decides the action button.
    void OnChoosePathOKBtnClick();

    // Version check.
    // What one check cycle's version-check thread works from, copied on the
    // UI thread so that the thread never reads the window object.
    struct VersionCheckJob {
        HWND window = nullptr;
        uint32_t cycle = 0;
        std::wstring downloaderKey;
        std::wstring launcherVersion;
        std::wstring installedVersion;
        std::vector<std::wstring> apiHosts;
        int64_t startTime = 0;
    };
    // The thread's outcome, posted to the UI thread with
    // kVersionCheckDoneMessage (wParam owns it).
    struct VersionCheckResult : CLauncherWorker::Result {
        enum Outcome { kSelfUpdate, kNoConnection, kUnusable, kSuccess };
        uint32_t cycle = 0;
        Outcome outcome = kUnusable;
        int httpCode = 0;
        std::string body;
        GamePackageInfo info;
    };
    void GetDownloaderKey();
    static void InitGetHomePageThread(const VersionCheckJob& job, const std::function<bool()>& stopped = {});
    // The whole check on the calling thread; posts its result to job.window,
    // unless stopped says so (then it ends within moments, posting nothing).
    static void GetNewPackageGameInfo(const VersionCheckJob& job, const std::function<bool()>& stopped = {});
    static constexpr UINT kVersionCheckDoneMessage = WM_APP + 2;
    // The cycle whose version-check result is taken; older results are dropped.
    uint32_t m_nCheckCycle = 0;
    CLauncherWorker m_versionCheckWorker{"version check"};

    static const SkinUI::TNotifyMap kNotifyMap;
    // The window's own hand-over of ReportDownloadDetail from a download
    // thread to the UI thread.
    static constexpr UINT kDownloadDetailMessage = WM_APP + 1;

    // Controls found by name in InitWindow; owned by the paint manager.
    SkinUI::CControlUI* m_pRoot = nullptr;
    SkinUI::CButtonUI* m_pBtnMin = nullptr;
    SkinUI::CButtonUI* m_pBtnClose = nullptr;
    SkinUI::CButtonUI* m_pBtnSetting = nullptr;
    SkinUI::CButtonUI* m_pBtnDownload = nullptr;
    SkinUI::CButtonUI* m_pBtnStopDownload = nullptr;
    SkinUI::CButtonUI* m_pBtnContinueDownload = nullptr;
    SkinUI::CButtonUI* m_pBtnUpdateGame = nullptr;
    SkinUI::CButtonUI* m_pBtnStopUpdate = nullptr;
    SkinUI::CButtonUI* m_pBtnStartGame = nullptr;
    SkinUI::CButtonUI* m_pBtnCannotDown = nullptr;
    SkinUI::CLabelUI* m_pLabStep = nullptr;
    SkinUI::CLabelUI* m_pLabelCompareMd5 = nullptr;
    SkinUI::CLabelUI* m_pLabelUncompress = nullptr;
    SkinUI::CLabelUI* m_pLabelRepairGame = nullptr;
    SkinUI::CLabelUI* m_pLabelRepairSize = nullptr;
    SkinUI::CLabelUI* m_pLabelRepairNum = nullptr;
    SkinUI::CControlUI* m_pRepairDetail = nullptr;
    SkinUI::CProgressUI* m_pDownProgress = nullptr;
    SkinUI::CProgressUI* m_pUncompressProgress = nullptr;
    SkinUI::CLabelUI* m_pLabelRemind = nullptr;
    SkinUI::CLabelUI* m_pLabelSpeed = nullptr;
    SkinUI::CLabelUI* m_pLabelTime = nullptr;
    SkinUI::CLabelUI* m_pLabelSpeedText = nullptr;
    SkinUI::CLabelUI* m_pLabelPercent = nullptr;
    SkinUI::CControlUI* m_pChoosePathLayout = nullptr;
    SkinUI::CEditUI* m_pGamePathEdit = nullptr;
    SkinUI::CButtonUI* m_pBtnChoosePath = nullptr;
    SkinUI::CButtonUI* m_pMobileTips = nullptr;
    SkinUI::CButtonUI* m_pWebPayBtn = nullptr;
    SkinUI::CControlUI* m_pPluginWnd = nullptr;
    SkinUI::CControlUI* m_pTopBar = nullptr;
    SkinUI::CControlUI* m_pLogo = nullptr;

    // Panels made by CreateControl; owned by the control tree.
    CAnnWnd* m_pAnnWnd = nullptr;
    CToolbarWnd* m_pToolbarWnd = nullptr;

    // Native handles of the modal pop-ups while one is shown.
    HWND m_hSettingWnd = nullptr;
    HWND m_hUpdateWnd = nullptr;
    HWND m_hMsgBoxWnd = nullptr;
    HWND m_hVCRedistWnd = nullptr;
    bool m_bClosing = false;
    bool m_bCanClose = true;

    SkinUI::CTrayIconHelper m_trayIcon;
    // Made by InitWindow; null when the taskbar object is not available.
    ITaskbarList3* m_pTaskbarList = nullptr;

    // Web API state.
    std::wstring m_strDownloaderKey;
    std::wstring m_strLauncherVersion;
    std::vector<std::wstring> m_vecApiHosts;
    GamePackageInfo m_packageInfo;
    std::string m_strBgImageUrl;
    bool m_bNewsLoaded = false;
    DownloadAppInfo m_downloadApp;
    bool m_bShowDownloadApp = false;
    WebPayInfo m_webPayInfo;
    LauncherExtraInfo m_extraInfo;

    // Local game state.
    GameUpdateInfo m_gameInfo;

    // Package download.
    UrlDownloaderCURL m_downloader;
    volatile LONG m_bStopDownload = 0;
    std::vector<std::string> m_vecDownloadUrls;
    std::vector<std::string> m_vecDownloadedFiles;
    std::wstring m_strCurDownloadUrl;
    std::wstring m_strDownloadError;
    double m_dTotalDownloadSize = 0;
    double m_dDownloadedSize = 0;
    int32_t m_bUpdateMode = 0;

    // Extraction.
    std::vector<std::wstring> m_vecUncompressFiles;
    std::wstring m_strCurUncompressFile;
    volatile LONG m_bStopUncompress = 0;
    int32_t m_nPackageCount = 0;
    int32_t m_nUncompressedCount = 0;
    std::vector<PackageRecord> m_vecPackageRecords;
    // The records the queued packages get, by their path in the queue.
    std::map<std::wstring, PackageRecord> m_mapExtractionRecords;
    // Raised by the current extraction run on success.
    std::shared_ptr<std::atomic<bool>> m_pExtractionSucceeded;

    // Repair.
    std::shared_ptr<CMultiDownloader> m_pMultiDownloader;
    std::list<VersionFileEntry> m_listRepairFiles;
    int64_t m_llRepairTotalSize = 0;
    int32_t m_nRepairDoneCount = 0;
    std::wstring m_strRepairStepText;
    // What the scan works from, copied on the UI thread.
    struct RepairScanJob {
        std::wstring folder;
        std::string configUrl;
        std::string configUrlBackup;
        std::string fileUrl;
        std::string fileUrlBackup;
    };
    // The files the scan found differing or missing, with their total size.
    struct RepairScanResult : CLauncherWorker::Result {
        std::list<VersionFileEntry> files;
        int64_t totalSize = 0;
    };
    // The handler of WM_LAUNCHER_REPAIR: starts the scan unless a repair or
    // the install road (download, verification, extraction) is running.
    void OnRepairGame();
    // The scan's body: the list, then every listed file hashed; hands the
    // differing ones over with WM_LAUNCHER_REPAIR_SCAN_DONE. 0 after a
    // completed or stopped scan, -1 when the list was not obtained.
    static int DiffGameFilesThread(const RepairScanJob& job, CMD5& md5,
                                   const CLauncherWorker::Context& context);
    // Hashes every listed file and keeps those that differ or are missing,
    // posting the scan progress; null when stopped.
    static std::unique_ptr<RepairScanResult> DiffGameFiles(std::list<VersionFileEntry>& entries, CMD5& md5,
                                                           const CLauncherWorker::Context& context);
    // The handler of WM_LAUNCHER_REPAIR_SCAN_DONE.
    void OnDownloadRepairFiles(std::unique_ptr<RepairScanResult> scan);
    // The multi-file downloader's callbacks: they run on its threads, touch
    // no window object and only post to window, tagged with the repair run.
    static void UpdateProgress(HWND window, int64_t total, int64_t done);
    static void UpdateSpeed(HWND window, int64_t bytesPerSecond, int64_t secondsLeft);
    static void DownloadGameResult(HWND window, uint32_t run, int code, const std::string& message);
    static void UpdateDownloadItemResult(HWND window, uint32_t run, const DownloadItem& item,
                                         const tagDownloadItemResult& result);
    // Handles the scan's hand-overs and the end messages of a repair; false
    // for any other message.
    bool HandleRepairMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // True once for the running repair's end (run 0: the scan's); a message
    // of an earlier run or a second end of the same run is false.
    bool EndRepairRun(uint32_t run);
    // The list entry as the downloader's item: the entry's MD5 is checked on
    // the new copy before it replaces the file.
    static DownloadItem RepairItem(const VersionFileEntry& entry);
    // A listed file's hash against the list's, in either letter case.
    static bool SameMd5(const std::string& a, const std::string& b);
    CLauncherWorker m_repairScanWorker{"repair scan"};
    // The repair that runs (scan or download); its download's messages carry
    // m_nRepairRun.
    bool m_bRepairRunning = false;
    uint32_t m_nRepairRun = 0;

    // Game start.
    // The start button's click: VC-runtime check, then the game executable
    // of the install folder, watched on a worker until it ends.
    void OnStartGameBtnClick(std::wstring exeName);
    // The watch's body: owns the game's process handle; hands the start
    // button's re-enabling and the game's end to the UI thread. It reads
    // nothing of the store: the installed version it reports (UTF-8) is the
    // one of the start, copied on the UI thread, which may install another
    // while the game runs.
    static void CheckGameProcessThread(HANDLE process, HANDLE stopEvent, const std::string& clickId,
                                       int64_t clickTime, const std::string& gameVersion,
                                       const CLauncherWorker::Context& context);
    // After the game's end: a new check unless another game process runs.
    void GameQuitCheckUpdate();
    // The VC++ runtime of the system folder against the configured version.
    bool IsVCRedistNeedUpdate();
    // The VC-runtime prompt and, when ignored, the confirm window; the modal
    // result, -1 when the main window is closing.
    int ShowVCRedistUpdateWnd();
    // The handler of WM_LAUNCHER_GAME_UPDATE_POP.
    void ShowGameUpdatePop();
    // Handles the watch's messages and the game-update prompt's; false for
    // any other.
    bool HandleGameMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The watch's hand-over (wParam one of GameWatchEvent).
    static constexpr UINT kGameWatchMessage = WM_APP + 0x71;
    enum GameWatchEvent : WPARAM { kGameStartEnable = 1, kGameEnded = 2 };
    // The process handle belongs to its watch; this one is only the last
    // started game's, for reading.
    HANDLE m_hGameProcess = nullptr;
    int64_t m_llGameStartTime = 0;
    std::string m_strGameClickId;
    std::atomic<bool> m_bGameStarted{false};
    bool m_bGameUpdatePending = false;
    int32_t m_nVCRedistScene = 1;
    // One watch per started game: a second start while the first game runs
    // watches its own process.
    std::list<CLauncherWorker> m_gameWatchWorkers;
    // The game-update prompt while it is shown; the close waits for it.
    HWND m_hGameUpdatePopWnd = nullptr;

    // Flow and telemetry.
    volatile LONG m_bIdle = 0;
    std::wstring m_strStepText;
    std::atomic<SkinUI::CControlUI*> m_pAutoExecuteBtn{nullptr};
    bool m_bAutoExecuting = false;
    // The launcher's start, milliseconds since 1970; set by the program entry
    // before the window exists.
    int64_t m_llStartTime = 0;

    // Game information.
    // The package a game-information run planned, handed to the UI thread.
    struct GameInfoResult : CLauncherWorker::Result {
        GameUpdateInfo info;
    };
    // Starts the game-information worker of a new check cycle after the
    // version check; the previous cycle's plan workers are let go first, and
    // what they still hand over is dropped.
    void StartGameInfoThread();
    // The worker's body: plans from its copy of the answer and posts the
    // result with kGameInfoReadyMessage.
    static void GetUserGameDataThread(const GamePackageInfo& answer, const std::wstring& installed,
                                      const std::wstring& folder, const CLauncherWorker::Context& context);
    // The package this cycle plans for the installed version, with its size
    // from the content network (any thread; touches no window). The folder
    // is the install folder the package's name must fit; a true stopped()
    // ends the size queries early.
    static GameUpdateInfo GetGameInfo(const GamePackageInfo& answer, const std::wstring& installed,
                                      const std::wstring& folder = std::wstring(),
                                      const std::function<bool()>& stopped = {});
    // The full package of the answer, as a fresh installation plans it.
    static void PlanFullPackage(const GamePackageInfo& answer, GameUpdateInfo& info);
    // The planned package's size from the content network (its address, then
    // the backups), else the answer's full-package size.
    static void QueryPackageSize(const GamePackageInfo& answer, GameUpdateInfo& info,
                                 const std::function<bool()>& stopped = {});
    // A size text of the answer as a whole decimal integer; anything else is
    // unknown (0) and logged.
    static double ParseSizeText(const char* field, const std::string& text);
    // Stops the plan's workers (game information, local-package hash)
    // without waiting: they hold nothing of the window.
    void StopPlanThreads();
    // The game-information worker's hand-over (wParam a GameInfoResult).
    static constexpr UINT kGameInfoReadyMessage = WM_APP + 0x23;
    // The full package planned for the "download again" outcome.
    static constexpr UINT kFullPackageReadyMessage = WM_APP + 0x24;
    CLauncherWorker m_gameInfoWorker{"game information"};

    // Local packages and the download plan.
    // A local package's hash, handed over by the local-package and the
    // verification workers.
    struct PackageHashResult : CLauncherWorker::Result {
        std::string localPath;
        std::string localMd5;
    };
    void CompareGameVersion();
    // The local-package worker's body: hashes path with its own hash object
    // (md5, aborted by the worker's stop) and posts WM_LAUNCHER_FILE_MD5_DONE.
    static void GetFileMD5Thread(const std::wstring& path, CMD5& md5,
                                 const CLauncherWorker::Context& context);
    void GetFilesMd52();
    // The plan's steps, in the order GetFilesMd52 takes them.
    void LoadPlanRecords();
    void QueuePlannedPackage();
    // Sets the downloader's whole-job progress fields for the queue.
    void SetDownloadJobFields();
    // The outcomes: a package to download (get game, continue, update,
    // automatic update), one to extract, the game to play, or the damaged
    // installation downloaded again.
    void ShowDownloadOutcome();
    void ShowExtractOutcome();
    void ShowPlayOutcome(const std::wstring& exe, const std::wstring& versionFile);
    // Discards the installation and plans the full package on the
    // game-information worker; the outcome follows its hand-over.
    void StartDownloadAgain(const std::wstring& exe, const std::wstring& versionFile);
    void ShowDownloadAgainOutcome();
    // What every outcome ends with.
    void FinishPlan();
    void PostGameUpdatePop();
    bool CanAutoExecuteStart();
    void SetAutoExecuteBtn(SkinUI::CControlUI* button);
    // The automatic press of WM_LAUNCHER_AUTO_EXECUTE.
    void PressAutoExecuteBtn();
    // Handles timer 23 and the plan's messages; false for any other.
    bool HandleDownloadPlanMessage(UINT message, WPARAM wParam, LPARAM lParam);
    CLauncherWorker m_fileMd5Worker{"local package hash"};

    // Package download.
    void StartDownload(bool updateMode);
    void StartUpdateDownload();
    static void DownloadGameThread(CGameLauncherWnd& window, const std::wstring& folder,
                                   const CLauncherWorker::Context& context);
    void DownloadSuccess();
    void OnCancleDownloadBtnClick();
    void OnContinueDownloadBtnClick();
    // The click rows of the five download buttons; false for another sender.
    bool OnPackageDownloadClick(SkinUI::CControlUI* sender);
    // Handles the package download's messages; false for any other.
    bool HandlePackageDownloadMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Starts DownloadGameThread for m_strCurDownloadUrl once the previous
    // one has ended; false (logged) when it could not start.
    bool StartDownloadThread();
    // The download failed: paused with the continue button, then the box.
    void ShowDownloadFailure();
    // A download thread that could not be started shows the failure box.
    void DownloadThreadNotStarted();
    // The five labels of the progress row.
    void ShowProgressRow(bool visible);
    // The install folder followed by the address's last path segment; false
    // (with a log line) when that segment is not a plain file name.
    // Without a folder, the store's: UI thread only.
    static bool PackageLocalPath(const std::wstring& url, std::wstring& path);
    static bool PackageLocalPath(const std::wstring& folder, const std::wstring& url, std::wstring& path);
    // The speed_limit setting in KB/s: its leading integer, 0 when empty or
    // not a number.
    static int64_t SpeedLimitKB(const std::wstring& text);
    // The speed_limit setting in bytes per second (0 = none), clamped as the
    // settings dialog clamps it, logged.
    static int64_t SpeedLimitSetting(const char* function);
    // The stored speed_limit as the downloads take it (UI thread): 0 for no
    // limit, else clamped to what the settings dialog accepts.
    static int64_t SettingSpeedLimitKB();
    // The package download's limit in KB/s: set on the UI thread when a
    // download starts and when the settings are saved, read by each attempt.
    std::atomic<int64_t> m_llSpeedLimitKB{0};
    // The failure box's text for the downloader's last error: the full-disk
    // text for libcurl's write and disk-full codes, else the network text.
    static std::wstring DownloadErrorText(int code, const std::wstring& text);
    // The download thread's hand-over to the UI thread (wParam one of
    // DownloadThreadEvent).
    static constexpr UINT kDownloadThreadMessage = WM_APP + 0x61;
    enum DownloadThreadEvent : WPARAM { kDownloadStarted = 1, kDownloadPaused = 2 };
    CLauncherWorker m_downloadWorker{"package download"};
    // Set from the start of a package download until all its packages are
    // on disk; pause and continue then act on it, not on the repair.
    bool m_bPackageDownloadActive = false;

    // Package verification.
    // Starts the verification worker for the planned package.
    void StartPackageVerification();
    // The verification worker's body: hashes path with its own hash object
    // and posts WM_LAUNCHER_PACKAGE_MD5_DONE.
    static void CompareALLFileMD5Thread(const std::wstring& path, int64_t startTime, CMD5& md5,
                                        const CLauncherWorker::Context& context);
    void CompareAllFileMd5();
    // Leaves only the verified package in the extraction queue.
    void KeepOnlyVerifiedPackage(const std::wstring& verified);
    CLauncherWorker m_packageMd5Worker{"package verification"};

    // Extraction.
    // The extraction worker's outcome for its package.
    struct ExtractionResult : CLauncherWorker::Result {
        std::wstring path;
    };
    // Starts the extraction of the queue's first package on a worker thread.
    void UncompressGame();
    static void UncompressGameThread(const std::wstring& path, const std::wstring& folder, int64_t startTime,
                                     std::atomic<bool>& succeeded, const CLauncherWorker::Context& context);
    // One package extracted: recorded, then the next one or the end state.
    void UncompressSuccess();
    // Handles the extraction's outcome messages; false for any other.
    bool HandleExtractionMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Queues a package for extraction (once) with the record it gets when
    // it has been extracted.
    void QueuePackageForExtraction(const std::wstring& path, const std::string& url, const std::string& md5);
    // The record of a queued package: its own address, path and MD5.
    PackageRecord ExtractionRecordFor(const std::wstring& path) const;
    // What recording an extracted package came to.
    enum class ExtractionRecord { kMoreToExtract, kInstalled, kNotSaved };
    // The current package extracted: recorded, removed from the queue, the
    // installed version stored when it was the last, then deleted. When the
    // record or the version cannot be written the package stays on disk
    // and in the queue, and nothing in memory says it was installed.
    ExtractionRecord RecordExtractedPackage();
    // The end state of a whole extraction job: the start-game button.
    void ShowInstalled();
    // The success of the current extraction run, taken once: by its message
    // or by the close.
    bool TakeExtractionSuccess();
    // An extraction that succeeded while it was being stopped (the window's
    // close, a re-check) is recorded too: its message is dropped.
    void RecordExtractionEndedAtStop();
    CLauncherWorker m_uncompressWorker{"extraction"};

    // A re-check never runs over the install road: the download, the
    // verification and the extraction are stopped and joined first; false
    // when one of them did not end within its bound.
    bool StopInstallWorkers();
    // The close. One bound, begun at the first WM_CLOSE (or at the window's
    // end when it came without one), holds every wait from there to the
    // window's end; each worker waited for is named in the log. A worker
    // that outlives the bound is let go; the window object stays when that
    // is the package download (it works on the object), and the program
    // then ends the process without its global teardown (EndedCleanly).
    static DWORD CloseCeilingMs();
    void BeginCloseBound();
    // What is left of the close's bound; the whole ceiling before it began.
    DWORD CloseTimeLeftMs() const;
    std::vector<CLauncherWorker*> Workers();
    // Asks every worker, the game watches and the repair download to stop,
    // waiting for none.
    void RequestEveryStop();
    // Waits within the close's bound for the worker's runs.
    bool WaitInClose(CLauncherWorker& worker);
    // Stops the repair download's queue within the close's bound; false
    // when one of its workers outlived it (the queue is then kept for a
    // later look).
    bool StopRepairDownloadInClose();
    // Every stop asked, then every run of the process and the repair
    // download waited for within the close's bound (the window's end); false
    // when one outlived it.
    bool StopAllWorkers();
    // Whether the last main window's end saw every worker end within the
    // close's bound (true before any window ended). Otherwise a worker may
    // still be inside libcurl or hold the window object, and the program
    // must end the process without its global teardown.
    static bool EndedCleanly();
    bool m_bCloseBegun = false;
    DWORD m_dwCloseDeadline = 0;
    std::shared_ptr<TaskQueue> m_pOutlivingRepairQueue;
    static bool s_endedCleanly;

    // Home-page news.
    // Starts the news worker once per run (after a successful version
    // check); a later check finds it loaded or running and asks nothing.
    void StartNewsThread();
    // The worker's answer: the holders, the guide, the pay record and the
    // background, then the panels' messages.
    void OnNewsAnswer(std::unique_ptr<NewsAnswer> answer);
    void OnMobileTipsBtnClick();
    void OnWebPayBtnClick();
    // The news worker's hand-over (wParam a NewsAnswer).
    static constexpr UINT kNewsReadyMessage = WM_APP + 0x81;
    CLauncherWorker m_newsWorker{"news"};

protected:
    CGameLauncherWnd();
    ~CGameLauncherWnd() override;

private:
    // Install folder and game configuration.
    void StartVersionCheck();

    // Version check.
    void OnVersionCheckDone(std::unique_ptr<VersionCheckResult> result);
    void StopCheckingWithError(const std::wstring& boxText);

    void LookUpControls();
    void ApplyConfiguredBackground();
    void ShowDownloadProgress(int percent);
    void ShowUncompressProgress(int percent);
    void ShowRepairScanProgress(int done, int total);
    void ShowRepairProgress(int percent);
    bool ShowRepairSpeed(LONG_PTR bytesPerSecond, LONG_PTR secondsLeft);
    void CountRepairItemDone();
    void OnUnzipFailed();
    void OnRepairResult(LPARAM code);
    void OnRepairConfigFailed();
    void OnTrayNotify(LPARAM mouseMessage);
    void OnTrayCommand(WPARAM command);
    void OnMobileGuide();
    void OnPayImages();
    void AnimateStepDots(int& counter);
    void SendDownloadStatistics();
    // Timer 25 runs only while a package download thread runs: a run
    // stopped by the window posts no outcome that would stop it.
    bool PackageDownloadReporting() const;
    void StopDownloadStatistics();
    // Frees the texts of messages still queued for the window.
    void DrainOwnedTexts(HWND window);
    int64_t CostMs() const;

    int m_nStepDotsCount = 0;
    int m_nVerifyDotsCount = 0;

    static CGameLauncherWnd* s_instance;
};

// The speed and time texts of the progress row.
std::wstring FormatDownloadSpeed(double bytesPerSecond);
std::wstring FormatRepairSpeed(double bytesPerSecond);
std::wstring FormatRemainingTime(long long seconds);

// The install folder for a folder chosen in the folder dialog: a drive
// root's backslash is dropped before the game's own sub-folder is added.
std::wstring InstallFolderForChoice(std::wstring chosen);
// A decimal byte count as the answer carries it; false for anything else.
bool ParseByteCount(const std::string& text, double& bytes);
// The install's free-space check: the need in megabytes against the whole
// megabytes available; an equal need fits.
bool FitsFreeSpace(double neededBytes, unsigned long long availableBytes);
// The first of a package's addresses (its own, then its backups) that the
// launcher must not fetch into the install folder; empty when none. An empty
// backup stands for none.
std::string RefusedPackageAddress(const std::string& url, const std::vector<std::string>& backups,
                                  const std::wstring& folder);
