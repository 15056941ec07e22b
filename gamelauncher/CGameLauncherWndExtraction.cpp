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
#include "CResourceRegistry.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "PackageRecordFile.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <algorithm>

namespace {

std::wstring LanguageText(const wchar_t* id) {
    return SkinUI::CResourceRegistry::GetInstance().GetText(id).GetData();
}

// An extraction sees the stop at its next progress call.
constexpr DWORD kStopCeilingMs = 30000;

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
    if (!m_uncompressWorker.Start(window_,
                                  [path, folder, startTime](const CLauncherWorker::Context& context) {
                                      UncompressGameThread(path, folder, startTime, context);
                                  }))
        ::PostMessageW(window_, WM_LAUNCHER_UNZIP_FAILED, 0, 0);
}

void CGameLauncherWnd::UncompressGameThread(const std::wstring& path, const std::wstring& folder,
                                            int64_t startTime, const CLauncherWorker::Context& context) {
    const char* const kFunction = "CGameLauncherWnd::UncompressGameThread";
    int result = Uncompress(path.c_str(), folder.c_str(), &CGameLauncherWnd::OnUncompressProgress,
                            const_cast<CLauncherWorker::Context*>(&context));
    const bool stopped = context.StopRequested();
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
        context.PostResult(WM_LAUNCHER_UNZIP_SUCCESS, std::move(outcome));
        DeleteFileForce(path);
        reporter->PostLogData(true, L"compress file success: ", path);
    } else if (!stopped) {
        reporter->PostLogData(true, L"compress file failed: ",
                              FormatWide(L"%s,code=%d", path.c_str(), result));
        context.PostResult(WM_LAUNCHER_UNZIP_FAILED, std::move(outcome));
    }
}

void CGameLauncherWnd::UncompressSuccess() {
    const char* const kFunction = "CGameLauncherWnd::UncompressSuccess";
    LAUNCHER_LOG(kFunction, L"解压成功");
    auto done = std::find(m_vecUncompressFiles.begin(), m_vecUncompressFiles.end(), m_strCurUncompressFile);
    if (done != m_vecUncompressFiles.end())
        m_vecUncompressFiles.erase(done);

    LAUNCHER_LOG(kFunction, L"记录当前解压完成的文件和md5到对应版本的配置中");
    PackageRecord record;
    record.strurl = m_gameInfo.packageUrl;
    record.name = m_gameInfo.localPath;
    record.md5 = m_gameInfo.packageMd5;
    m_vecPackageRecords.push_back(record);
    SavePackageRecords(PackageRecordFilePath(m_packageInfo.game_version), m_vecPackageRecords);

    if (!m_vecUncompressFiles.empty()) {
        m_nUncompressedCount += 1;
        LAUNCHER_LOG(kFunction, L"继续解压下一个文件");
        UncompressGame();
        return;
    }

    LAUNCHER_LOG(kFunction, L"全部解压完成");
    CGameCilentRuntime* runtime = CGameCilentRuntime::GetInstance();
    runtime->gameversion = Utf8ToWide(m_packageInfo.game_version);
    runtime->SaveConfig();
    const std::wstring& installed = runtime->gameversion;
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

void CGameLauncherWnd::StopUncompressThread() {
    if (!m_uncompressWorker.IsRunning())
        return;
    InterlockedExchange(&m_bStopUncompress, 1);
    // It works from copies only: one that outlives the ceiling is let go.
    if (!m_uncompressWorker.Stop(kStopCeilingMs))
        m_uncompressWorker.Detach();
}
