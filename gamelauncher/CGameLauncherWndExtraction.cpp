// The extraction of the verified packages of the queue into the install
// folder, one package at a time on a worker thread, with the record of each
// extracted package and, after the last one, the installed version.
#include "CGameLauncherWnd.h"

#include "ArchiveApi.h"
#include "CButtonUI.h"
#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "CLabelUI.h"
#include "CProgressUI.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "LauncherResources.h"
#include "PackageRecordFile.h"
#include "PathUtils.h"
#include "ServiceHosts.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <algorithm>
#include <cwchar>

namespace {

// Test build: the window waits between a finished extraction and its record
// for as many milliseconds as the variable says, so that a test can end the
// launcher in that gap.
void HoldBeforeRecordForTest() {
    std::wstring hold = TestHookVariable(L"VELTHARION_TEST_HOLD_BEFORE_RECORD");
    if (hold.empty())
        return;
    LAUNCHER_LOG("CGameLauncherWnd::UncompressSuccess", L"测试：解压完成，记录之前等待 " + hold + L" 毫秒");
    Sleep(static_cast<DWORD>(std::wcstoul(hold.c_str(), nullptr, 10)));
}

} // namespace

bool CGameLauncherWnd::HandleExtractionMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LAUNCHER_UNZIP_SUCCESS:
        // An outcome of a stopped or superseded run changes nothing.
        if (m_uncompressWorker.Accept<ExtractionResult>(wParam, lParam))
            UncompressSuccess();
        return true;
    case WM_LAUNCHER_UNZIP_FAILED:
        // Without a result the failure is the window's own: no thread was made.
        if (wParam == 0 || m_uncompressWorker.Accept<ExtractionResult>(wParam, lParam))
            OnUnzipFailed();
        return true;
    default:
        return false;
    }
}

void CGameLauncherWnd::UncompressGame() {
    const char* const kFunction = "CGameLauncherWnd::UncompressGame";
    if (!m_vecUncompressFiles.empty())
        m_strCurUncompressFile = m_vecUncompressFiles.front();
    if (m_strCurUncompressFile.empty())
        return;
    // A closing window starts nothing it would have to wait for again, and
    // one extraction runs at a time.
    if (m_bStopUncompress != 0 || m_uncompressWorker.IsRunning()) {
        LAUNCHER_LOG(kFunction, L"解压未开始，窗口正在关闭或已有解压线程：" + m_strCurUncompressFile);
        return;
    }
    LAUNCHER_LOG(kFunction, L"开始解压:" + m_strCurUncompressFile);

    const std::wstring path = m_strCurUncompressFile;
    const std::wstring folder = CGameCilentRuntime::GetInstance()->gamesavepath;
    const int64_t startTime = m_llStartTime;
    // Each run has a flag of its own: a run let go earlier cannot raise this one's.
    std::shared_ptr<std::atomic<bool>> succeeded = std::make_shared<std::atomic<bool>>(false);
    m_pExtractionSucceeded = succeeded;
    if (!m_uncompressWorker.Start(
            window_, [path, folder, startTime, succeeded](const CLauncherWorker::Context& context) {
                UncompressGameThread(path, folder, startTime, *succeeded, context);
            }))
        ::PostMessageW(window_, WM_LAUNCHER_UNZIP_FAILED, 0, 0);
}

void CGameLauncherWnd::UncompressGameThread(const std::wstring& path, const std::wstring& folder,
                                            int64_t startTime, std::atomic<bool>& succeeded,
                                            const CLauncherWorker::Context& context) {
    const char* const kFunction = "CGameLauncherWnd::UncompressGameThread";
    UncompressProgress progress{&context};
    int result = Uncompress(path.c_str(), folder.c_str(), &UncompressProgress::Report, &progress);
    const bool stopped = context.StopRequested();
    // Raised before anything is posted: the success message and a close
    // that stops this run both take it, whichever comes first.
    if (result == ARCHIVE_UNCOMPRESS_OK)
        succeeded.store(true);
    if (result == ARCHIVE_UNCOMPRESS_OK) {
        ReportStatusEvent(startTime, 11, "uncompress package finished");
        LAUNCHER_LOG(kFunction, L"解压成功:" + path);
    } else {
        LAUNCHER_LOG(kFunction, L"解压失败:" + path + FormatWide(L" code:%d", result));
        if (stopped)
            LAUNCHER_LOG(kFunction, L"解压失败:用户手动触发");
        else
            ReportStatusEvent(startTime, 12, "uncompress package failed");
    }

    std::unique_ptr<ExtractionResult> outcome(new ExtractionResult());
    outcome->path = path;
    CCountData* reporter = CCountData::GetInstance();
    if (result == ARCHIVE_UNCOMPRESS_OK) {
        // The package is deleted once its record is written (UncompressSuccess).
        context.PostResult(WM_LAUNCHER_UNZIP_SUCCESS, std::move(outcome));
        reporter->PostLogData(true, L"compress file success: ", path);
    } else if (!stopped) {
        reporter->PostLogData(true, L"compress file failed: ",
                              FormatWide(L"%s,code=%d", path.c_str(), result));
        context.PostResult(WM_LAUNCHER_UNZIP_FAILED, std::move(outcome));
    }
}

void CGameLauncherWnd::UncompressSuccess() {
    const char* const kFunction = "CGameLauncherWnd::UncompressSuccess";
    // A close may have recorded this extraction already.
    if (!TakeExtractionSuccess())
        return;
    LAUNCHER_LOG(kFunction, L"解压成功");
    HoldBeforeRecordForTest();
    switch (RecordExtractedPackage()) {
    case ExtractionRecord::kNotSaved:
        // The package is still there and nothing says it was installed: the
        // next start extracts it again. The box closes the launcher.
        OnUnzipFailed();
        return;
    case ExtractionRecord::kMoreToExtract:
        m_nUncompressedCount += 1;
        LAUNCHER_LOG(kFunction, L"继续解压下一个文件");
        // The thread posts its success before its last report; the next
        // package starts only once it has ended.
        m_uncompressWorker.Join(CLauncherWorker::kTailCeilingMs);
        UncompressGame();
        return;
    case ExtractionRecord::kInstalled:
        ShowInstalled();
        return;
    }
}

void CGameLauncherWnd::ShowInstalled() {
    const char* const kFunction = "CGameLauncherWnd::UncompressSuccess";
    const std::wstring& installed = CGameCilentRuntime::GetInstance()->gameversion;
    std::wstring text = FormatWide(LanguageText(L"LUANCHER_UPDATE_VERSION").c_str(),
                                   installed.empty() ? L"无" : installed.c_str(),
                                   Utf8ToWide(m_packageInfo.game_version).c_str());
    m_pLabStep->SetText(text.c_str());
    LAUNCHER_LOG(kFunction, text);
    m_pUncompressProgress->SetVisible(false);
    m_pDownProgress->SetVisible(false);
    m_pLabelUncompress->SetVisible(false);
    m_pBtnStartGame->SetEnabled(true);
    ShowActionButton(m_pBtnStartGame);
    SetAutoExecuteBtn(m_pBtnStartGame);
    InterlockedExchange(&m_bIdle, 1);
    FlashWindow(window_, TRUE);
    LAUNCHER_LOG(kFunction, L"显示开始游戏按钮");
    ReportStatus(3, "show start game btn");
    ::PostMessageW(window_, WM_LAUNCHER_AUTO_EXECUTE, 0, 0);
}

void CGameLauncherWnd::QueuePackageForExtraction(const std::wstring& path, const std::string& url,
                                                 const std::string& md5) {
    auto queued =
        std::find_if(m_vecUncompressFiles.begin(), m_vecUncompressFiles.end(),
                     [&](const std::wstring& each) { return _wcsicmp(each.c_str(), path.c_str()) == 0; });
    if (queued == m_vecUncompressFiles.end()) {
        m_vecUncompressFiles.push_back(path);
        queued = m_vecUncompressFiles.end() - 1;
    }
    PackageRecord& record = m_mapExtractionRecords[*queued];
    record.strurl = url;
    record.name = WideToUtf8(*queued);
    record.md5 = md5;
    ToUpperInPlace(record.md5);
}

PackageRecord CGameLauncherWnd::ExtractionRecordFor(const std::wstring& path) const {
    auto known = m_mapExtractionRecords.find(path);
    if (known != m_mapExtractionRecords.end())
        return known->second;
    // Queued without its details: only the planned package's are known.
    PackageRecord record;
    record.name = WideToUtf8(path);
    if (_wcsicmp(Utf8ToWide(m_gameInfo.localPath).c_str(), path.c_str()) == 0) {
        record.strurl = m_gameInfo.packageUrl;
        record.md5 = m_gameInfo.packageMd5;
        ToUpperInPlace(record.md5);
    }
    return record;
}

CGameLauncherWnd::ExtractionRecord CGameLauncherWnd::RecordExtractedPackage() {
    const char* const kFunction = "CGameLauncherWnd::UncompressSuccess";
    const std::wstring path = m_strCurUncompressFile;
    LAUNCHER_LOG(kFunction, L"记录当前解压完成的文件和md5到对应版本的配置中");
    m_vecPackageRecords.push_back(ExtractionRecordFor(path));
    if (!SavePackageRecords(PackageRecordFilePath(m_packageInfo.game_version), m_vecPackageRecords)) {
        m_vecPackageRecords.pop_back();
        LAUNCHER_LOG(kFunction, L"解压记录未能保存，保留安装包，下次启动重新解压：" + path);
        return ExtractionRecord::kNotSaved;
    }
    // Taken off the queue only once everything is written.
    auto done = std::find(m_vecUncompressFiles.begin(), m_vecUncompressFiles.end(), path);
    const bool queued = done != m_vecUncompressFiles.end();
    const bool last = m_vecUncompressFiles.size() == (queued ? 1u : 0u);
    if (last) {
        LAUNCHER_LOG(kFunction, L"全部解压完成");
        // Not saved: the store leaves the version as it was, in memory and
        // on disk, so the kept package is extracted again at the next start.
        if (!CGameCilentRuntime::GetInstance()->SaveInstalledVersion(
                Utf8ToWide(m_packageInfo.game_version))) {
            LAUNCHER_LOG(kFunction, L"安装版本未能保存，保留安装包，下次启动重新解压：" + path);
            return ExtractionRecord::kNotSaved;
        }
    }
    if (queued)
        m_vecUncompressFiles.erase(done);
    m_mapExtractionRecords.erase(path);
    // Only now that the record (and for the last package the version) is
    // on disk may the package go: a kill before this line leaves it to be
    // extracted again, never downloaded again.
    if (!DeleteFileForce(path))
        LAUNCHER_LOG(kFunction, FormatWide(L"删除已解压的文件失败 error:%lu", GetLastError()) + L" " + path);
    return last ? ExtractionRecord::kInstalled : ExtractionRecord::kMoreToExtract;
}

bool CGameLauncherWnd::TakeExtractionSuccess() {
    return m_pExtractionSucceeded && m_pExtractionSucceeded->exchange(false);
}

void CGameLauncherWnd::RecordExtractionEndedAtStop() {
    if (!TakeExtractionSuccess())
        return;
    LAUNCHER_LOG("CGameLauncherWnd::RecordExtractionEndedAtStop",
                 L"停止解压时解压已成功，记录该文件：" + m_strCurUncompressFile);
    RecordExtractedPackage();
}
