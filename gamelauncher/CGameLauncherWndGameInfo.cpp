// The game-information step of the check cycle: which single package the
// cycle plans (full package or the patch for the installed version) and its
// size from the content network.
#include "CGameLauncherWnd.h"

#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "TextUtils.h"
#include "UrlRequestCURL.h"

#include <cerrno>
#include <cstdlib>

namespace {

const char* const kFunction = "CGameLauncherWnd::GetGameInfo";
// Well below the second the window may take to answer.
constexpr DWORD kHashStopCeilingMs = 300;

std::wstring SizeText(double size) {
    return FormatWide(L"%lld", static_cast<long long>(size));
}

} // namespace

// The answer is not trusted to be well formed: a size that is not a whole
// decimal number counts as unknown instead of ending the process.
double CGameLauncherWnd::ParseSizeText(const char* field, const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(begin, &end, 10);
    bool whole = !text.empty() && end == begin + text.size() && errno == 0 && value >= 0 &&
                 (text[0] >= '0' && text[0] <= '9');
    if (!whole) {
        LAUNCHER_LOG(kFunction, Utf8ToWide(std::string("大小不是整数，按未知处理：") + field + " = " + text));
        return 0;
    }
    return static_cast<double>(value);
}

void CGameLauncherWnd::StartGameInfoThread() {
    StopPlanThreads();
    GamePackageInfo answer = m_packageInfo;
    std::wstring installed = CGameCilentRuntime::GetInstance()->gameversion;
    std::wstring folder = CGameCilentRuntime::GetInstance()->gamesavepath;
    m_gameInfoWorker.Start(window_, [answer, installed, folder](const CLauncherWorker::Context& context) {
        GetUserGameDataThread(answer, installed, folder, context);
    });
}

void CGameLauncherWnd::StopPlanThreads() {
    // Neither holds anything of the window, and a run asked to stop hands
    // nothing over. A size query stalled on the content network is let go
    // at once; the hash stops within a block.
    m_gameInfoWorker.Detach();
    if (!m_fileMd5Worker.Stop(kHashStopCeilingMs))
        m_fileMd5Worker.Detach();
    if (window_ != nullptr)
        ::KillTimer(window_, TIMER_GAME_INFO_READY);
}

void CGameLauncherWnd::GetUserGameDataThread(const GamePackageInfo& answer, const std::wstring& installed,
                                             const std::wstring& folder,
                                             const CLauncherWorker::Context& context) {
    LAUNCHER_LOG("CGameLauncherWnd::GetUserGameDataThread", L"开启获取最新的游戏版本的线程");
    std::unique_ptr<GameInfoResult> result(new GameInfoResult());
    result->info = GetGameInfo(answer, installed, folder, [&context] { return context.StopRequested(); });
    // Timers belong to the window's own thread: the UI thread arms timer 23.
    context.PostResult(kGameInfoReadyMessage, std::move(result));
}

void CGameLauncherWnd::PlanFullPackage(const GamePackageInfo& answer, GameUpdateInfo& info) {
    info.packageUrl = answer.package_url;
    info.packageMd5 = answer.package_md5;
    info.backupUrls.assign(1, answer.package_url_backup);
    info.unpackedSize = ParseSizeText("package_uncompress_size", answer.package_uncompress_size);
}

GameUpdateInfo CGameLauncherWnd::GetGameInfo(const GamePackageInfo& answer, const std::wstring& installed,
                                             const std::wstring& folder,
                                             const std::function<bool()>& stopped) {
    LAUNCHER_LOG(kFunction, L"开始判断游戏是否需要更新");
    LAUNCHER_LOG(kFunction, L"游戏本地版本：" + installed);
    LAUNCHER_LOG(kFunction, L"游戏最新版本：" + Utf8ToWide(answer.game_version));

    GameUpdateInfo info;
    if (installed.empty()) {
        PlanFullPackage(answer, info);
        info.packageSize = ParseSizeText("package_size", answer.package_size);
        LAUNCHER_LOG(kFunction, L"从服务器获取文件大小：" + SizeText(info.packageSize));
        CCountData::GetInstance()->PostLogData(true, L"get game 7z size",
                                               FormatWide(L"url:%s size:%lld",
                                                          Utf8ToWide(info.packageUrl).c_str(),
                                                          static_cast<long long>(info.packageSize)));
    } else {
        const DiffPackageInfo* patch = nullptr;
        for (const DiffPackageInfo& each : answer.diff_packages) {
            if (Utf8ToWide(each.diff_version) == installed) {
                patch = &each;
                break;
            }
        }
        if (patch != nullptr) {
            LAUNCHER_LOG(kFunction, L"存在对应升级补丁：" + Utf8ToWide(patch->diff_version));
            info.packageUrl = patch->diff_package_url;
            info.packageMd5 = patch->diff_package_md5;
            info.backupUrls.assign(1, patch->diff_package_url_backup);
            info.unpackedSize =
                ParseSizeText("diff_package_uncompress_size", patch->diff_package_uncompress_size);
            info.isPatch = patch->diff_package_url.find("_sdk_diff") != std::string::npos;
        } else if (installed != Utf8ToWide(answer.game_version)) {
            PlanFullPackage(answer, info);
        }
    }

    // A package whose name or address the plan refuses is not asked for at all.
    if (!info.packageUrl.empty() && RefusedPackageAddress(info.packageUrl, info.backupUrls, folder).empty())
        QueryPackageSize(answer, info, stopped);
    return info;
}

void CGameLauncherWnd::QueryPackageSize(const GamePackageInfo& answer, GameUpdateInfo& info,
                                        const std::function<bool()>& stopped) {
    CCountData* reporter = CCountData::GetInstance();
    UrlRequestCURL request;
    request.stopRequested = stopped;
    // A success without a length (-1) is no answer: the next address is asked.
    auto ask = [&](const std::string& url) {
        double size = -1;
        if (request.GetRemoteFileSize(url, size) == 0 && size >= 0) {
            info.packageSize = size;
            LAUNCHER_LOG(kFunction, L"从cdn服务器获取文件大小成功：" + Utf8ToWide(url) + L" 文件大小：" +
                                        SizeText(size));
            return true;
        }
        if (stopped && stopped())
            return false;
        reporter->PostLogData(true, L"get game 7z size failed", Utf8ToWide(url));
        LAUNCHER_LOG(kFunction, L"从cdn服务器获取文件大小失败：" + Utf8ToWide(url));
        return false;
    };

    if (ask(info.packageUrl))
        return;
    info.packageSize = 0;
    for (const std::string& backup : info.backupUrls) {
        // A stopped plan's result is dropped: the backups are not asked.
        if ((stopped && stopped()) || ask(backup))
            return;
    }
    info.packageSize = ParseSizeText("package_size", answer.package_size);
}
