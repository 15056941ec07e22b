// The package verification: the downloaded package is hashed on a worker
// and compared with the version answer's MD5 on the UI thread; a match
// starts the extraction, a mismatch deletes the file and offers the
// download again.
#include "CGameLauncherWnd.h"

#include "CButtonUI.h"
#include "CGameCilentRuntime.h"
#include "CLabelUI.h"
#include "CProgressUI.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "PathUtils.h"
#include "TextUtils.h"
#include "UniqueHandle.h"

#include <algorithm>

void CGameLauncherWnd::KeepOnlyVerifiedPackage(const std::wstring& verified) {
    // Only the planned package has a hash to check; whatever else reached
    // the queue is not extracted unverified.
    auto unverified = [&](const std::wstring& path) { return _wcsicmp(path.c_str(), verified.c_str()) != 0; };
    for (const std::wstring& path : m_vecUncompressFiles) {
        if (unverified(path))
            LAUNCHER_LOG("CGameLauncherWnd::CompareAllFileMd5", L"未校验的文件不解压：" + path);
    }
    m_vecUncompressFiles.erase(
        std::remove_if(m_vecUncompressFiles.begin(), m_vecUncompressFiles.end(), unverified),
        m_vecUncompressFiles.end());
    QueuePackageForExtraction(verified, m_gameInfo.packageUrl, m_gameInfo.packageMd5);
}

// Hashes the package on m_packageMd5Worker and leaves the comparison to the UI thread. If
// PackageLocalPath refuses the package address, the cleared path reaches the worker. The worker
// then skips the file entirely and posts an empty hash.
void CGameLauncherWnd::StartPackageVerification() {
    // A refused name leaves the path and the hash empty: a mismatch.
    std::wstring path;
    if (!PackageLocalPath(Utf8ToWide(m_gameInfo.packageUrl), path))
        path.clear();
    // Its own hash object: a re-check's stop of the plan's hash never ends
    // this one.
    auto md5 = std::make_shared<CMD5>();
    // The start time is copied into the task, so the worker never reads the member while the UI
    // thread may change it.
    int64_t startTime = m_llStartTime;
    m_packageMd5Worker.Start(
        window_,
        [path, startTime, md5](const CLauncherWorker::Context& context) {
            CompareALLFileMD5Thread(path, startTime, *md5, context);
        },
        [md5] { md5->SetAbort(true); });
}

void CGameLauncherWnd::CompareALLFileMD5Thread(const std::wstring& path, int64_t startTime, CMD5& md5,
                                               const CLauncherWorker::Context& context) {
    const char* const kFunction = "CGameLauncherWnd::CompareALLFileMD5Thread";
    LAUNCHER_LOG(kFunction, L"开始获取下载文件MD5");
    // localPath is always filled. localMd5 stays empty when the path is empty, the file is missing
    // or it cannot be opened, and CompareAllFileMd5 treats an empty hash as a mismatch.
    std::unique_ptr<PackageHashResult> result(new PackageHashResult());
    result->localPath = WideToUtf8(path);
    if (!path.empty() && FileExists(path)) {
        CHashInputFile file(path);
        if (file.IsOpen()) {
            md5.Reset();
            md5.UpdateFromStream(file.Stream());
            // A stopped or aborted run returns without posting, so the UI thread gets no DONE
            // message for it and the result is freed here.
            if (md5.IsAborted() || context.StopRequested())
                return;
            result->localMd5 = md5.ToHexString();
        }
    }

    LAUNCHER_LOG(kFunction, L"所有文件MD5获取完成，开始解压");
    // This is reported even when no hash was produced, because the comparison decides what happens
    // next.
    ReportStatusEvent(startTime, 10, "compare package finished");
    context.PostResult(WM_LAUNCHER_PACKAGE_MD5_DONE, std::move(result));
}

// Runs on the UI thread and reads localMd5 and localPath from m_gameInfo. It chooses between a
// fresh download and extraction, and resets the download bookkeeping first, since only the
// mismatch branch refills it.
void CGameLauncherWnd::CompareAllFileMd5() {
    const char* const kFunction = "CGameLauncherWnd::CompareAllFileMd5";
    GameUpdateInfo& info = m_gameInfo;
    LAUNCHER_LOG(kFunction, L"开始对比本地文件MD5和线上文件MD5");
    m_pLabelCompareMd5->SetVisible(false);
    ::KillTimer(window_, TIMER_VERIFY_DOTS);

    m_nPackageCount = 0;
    m_dTotalDownloadSize = 0;
    m_vecDownloadUrls.clear();

    // Both sides are upper-cased so hex case never causes a mismatch; for example, "ab12" and
    // "AB12" compare equal.
    ToUpperInPlace(info.localMd5);
    ToUpperInPlace(info.packageMd5);
    // An empty local hash is a mismatch even if packageMd5 is empty too.
    if (info.localMd5.empty() || info.localMd5 != info.packageMd5) {
        LAUNCHER_LOG(kFunction, Utf8ToWide("MD5不一致，需要重新下载,本地MD5:" + info.localMd5 +
                                           " 线上MD5:" + info.packageMd5));
        if (!info.localPath.empty())
            DeleteFileForce(Utf8ToWide(info.localPath));
        m_dTotalDownloadSize += info.packageSize;
        m_vecDownloadUrls.push_back(info.packageUrl);
    } else {
        ++m_nPackageCount;
        LAUNCHER_LOG(kFunction, L"MD5一致");
    }

    // With one package, the list holds at most its URL. A non-empty list means the only path
    // forward is the download button.
    if (!m_vecDownloadUrls.empty()) {
        LAUNCHER_LOG(kFunction, L"文件错误");
        ShowMessageBox(L"文件错误", L"检测到文件被损坏，需要重新下载", false, false, false);
        m_dDownloadedSize = 0;
        m_downloader.batchDoneBefore = 0;
        m_downloader.batchMode = true;
        m_downloader.batchTotal = m_dTotalDownloadSize;
        ShowActionButton(m_pBtnDownload);
        ReportStatus(4, "show download game btn");
        return;
    }

    LAUNCHER_LOG(kFunction, L"开始解压");
    // Drops every queued path except the checked one before extraction begins.
    KeepOnlyVerifiedPackage(Utf8ToWide(info.localPath));
    // The start button stays shown but disabled until extraction ends.
    m_pBtnStartGame->SetEnabled(false);
    ShowActionButton(m_pBtnStartGame);
    m_pDownProgress->SetVisible(false);
    m_pLabelUncompress->SetText(L"正在解压  0%");
    m_pLabelUncompress->SetVisible(true);
    ShowProgressRow(false);
    m_pUncompressProgress->SetValue(0);
    m_pUncompressProgress->SetVisible(true);
    m_nUncompressedCount = 0;
    ReportStatus(2, "uncompress game package");
    UncompressGame();
}
