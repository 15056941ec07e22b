// The version check: the signed version query to the launcher web API on a
// thread of its own, and its outcome taken over by the UI thread.
#include "CGameLauncherWnd.h"

#include "CButtonUI.h"
#include "CCountData.h"
#include "CLabelUI.h"
#include "CMD5.h"
#include "CRegistryHelper.h"
#include "DeviceId.h"
#include "GameIdentity.h"
#include "HttpPost.h"
#include "JsonText.h"
#include "LauncherClock.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "LauncherResources.h"
#include "ServerNames.h"
#include "TextUtils.h"
#include "UrlEncode.h"
#include "VersionUtils.h"

#include <json/value.h>

#include <ctime>
#include <exception>
#include <memory>

namespace {

const char* const kCheckFunction = "CGameLauncherWnd::GetNewPackageGameInfo";

// Every attempt outcome is logged under this one event id; only the extensions differ between
// them.
void ReportCheckEvent(const Json::Value& extensions) {
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_init.ver_check.api", L"launcher_init",
                                               WriteJsonCompact(extensions));
}

// Fields of the answer that later steps put into paths and file names.
bool AnswerNamesAreSafe(const GamePackageInfo& info) {
    // Stops at the first unusable field, logs it, and returns false.
    if (!IsSafeVersionText(info.game_version)) {
        LAUNCHER_LOG(kCheckFunction, L"版本信息中的游戏版本不可用：" + Utf8ToWide(info.game_version));
        return false;
    }
    // The install folder may not be chosen yet; the plan checks the path
    // against it again.
    if (!IsSafeRelativePath(info.game_exe, std::wstring())) {
        LAUNCHER_LOG(kCheckFunction, L"版本信息中的游戏程序路径不可用：" + Utf8ToWide(info.game_exe));
        return false;
    }
    return true;
}

} // namespace

// The key is cleared first, so a failed registry read leaves it empty. When the read succeeds, the
// key is the MD5 hex of the system UUID joined directly to the stored value.
void CGameLauncherWnd::GetDownloaderKey() {
    m_strDownloaderKey.clear();
    std::wstring value;
    DWORD type = 0;
    LONG code = CRegistryHelper(HKEY_CURRENT_USER)
                    .ReadString(FormatWide(L"SOFTWARE\\%s", kGameCode), L"downloader_key", value, type);
    if (code == ERROR_SUCCESS)
        m_strDownloaderKey = Utf8ToWide(Md5Hex(WideToUtf8(GetSystemUuid() + value)));
    LAUNCHER_LOG("CGameLauncherWnd::GetDownloaderKey", L"DownloaderKey:" + m_strDownloaderKey);
}

// Runs on the check's worker thread. It only logs and then delegates, passing the same stop query
// along.
void CGameLauncherWnd::InitGetHomePageThread(const VersionCheckJob& job,
                                             const std::function<bool()>& stopped) {
    LAUNCHER_LOG("CGameLauncherWnd::InitGetHomePageThread", L"开启获取下载器版本信息线程");
    GetNewPackageGameInfo(job, stopped);
}

void CGameLauncherWnd::GetNewPackageGameInfo(const VersionCheckJob& job,
                                             const std::function<bool()>& stopped) {
    // Cost is measured from the job's own start time, because this runs off the UI thread with a
    // copy of the job.
    auto cost = [&job] { return static_cast<Json::Int64>(LauncherNowMs() - job.startTime); };
    // The result is owned here until it is posted at the end. An early return on a stop frees it
    // through the unique_ptr.
    std::unique_ptr<VersionCheckResult> result(new VersionCheckResult());
    // The cycle travels with the result so that OnVersionCheckDone can drop an answer from an
    // older check.
    result->cycle = job.cycle;

    // The timestamp is in seconds and goes into both the signature and the body, so both carry the
    // same value.
    std::wstring timestamp = FormatWide(L"%lld", static_cast<long long>(std::time(nullptr)));
    LAUNCHER_LOG(kCheckFunction, L"当前游戏版本信息：" + job.installedVersion);

    std::wstring joined = FormatWide(L"%s%s%s%s", job.downloaderKey.c_str(), job.launcherVersion.c_str(),
                                     kGameId, timestamp.c_str());
    // The four values are joined with no separator and URL-encoded as one string. The salt is
    // appended after encoding, and the whole is hashed to MD5 hex.
    std::string signInput = CURLEncode().Encode(WideToUtf8(joined)) + kRequestSigningSalt;
    std::wstring sign = Utf8ToWide(Md5Hex(signInput));

    std::string body = WideToUtf8(FormatWide(
        L"downloader_key=%s&downloader_version=%s&game_id=%s&timestamp=%s&sign=%s", job.downloaderKey.c_str(),
        job.launcherVersion.c_str(), kGameId, timestamp.c_str(), sign.c_str()));

    bool answered = false;
    std::string answer;
    // Hosts are tried in order and the first HTTP 200 ends the loop. Each non-200 host is reported
    // on its own with its code and the cost so far.
    for (const std::wstring& host : job.apiHosts) {
        std::string url = WideToUtf8(FormatWide(L"https://%s/api/pcg/config/pkgVerCheck/v2", host.c_str()));
        HttpResponse response;
        try {
            response = HttpPost(url, "application/x-www-form-urlencoded", body,
                                BuildFormPostHeaders(static_cast<int>(body.size())), 5, stopped);
        } catch (const std::exception& error) {
            // No transfer could be made at all: counts as a failed attempt.
            response.code = -1;
            response.body = error.what();
        }
        // A stopped check (a newer cycle or the close) reports and hands
        // over nothing: its failure is not the server's.
        if (stopped && stopped())
            return;
        LAUNCHER_LOG(kCheckFunction,
                     L"host：" + host + FormatWide(L" GAMEINFO_WEBSITE httpcode:%d", response.code));
        // Only the last attempt's code is kept, so the no-connection text shows the last host's
        // code, or -1 when that attempt threw.
        result->httpCode = response.code;
        if (response.code == 200) {
            answered = true;
            answer = response.body;
            break;
        }
        Json::Value extensions(Json::objectValue);
        extensions["result"] = false;
        extensions["httpcode"] = response.code;
        extensions["cost"] = cost();
        ReportCheckEvent(extensions);
    }

    // An empty host list also ends up here, as no connection.
    if (!answered) {
        result->outcome = VersionCheckResult::kNoConnection;
    } else {
        result->body = answer;
        result->info.Clear();
        bool codePresent = false;
        std::string message;
        bool parsed = ParsePackageInfoResponse(answer, result->info, codePresent, message);
        if (!parsed) {
            // An answer without a code is reported as a failure here. One that has a code but
            // unusable data is not reported by this function.
            if (!codePresent) {
                Json::Value extensions(Json::objectValue);
                extensions["result"] = false;
                extensions["httpcode"] = 200;
                extensions["value"] = answer;
                extensions["cost"] = cost();
                ReportCheckEvent(extensions);
            }
            // Not JSON, no usable code, or no usable data: the check cannot go
            // on, and the player gets the box rather than an endless check.
            result->outcome = VersionCheckResult::kUnusable;
        } else {
            std::wstring latest = Utf8ToWide(result->info.launcher_version);
            LAUNCHER_LOG(kCheckFunction, L"数据分析成功, 最新版本：" + latest);
            // An empty installed version also forces the self-update. For example, installed
            // "1.2.0" against latest "1.3.0" is lower, so the outcome is kSelfUpdate. On this path
            // the answer's names are not checked.
            if (IsVersionLower(job.launcherVersion, latest) || job.launcherVersion.empty()) {
                result->outcome = VersionCheckResult::kSelfUpdate;
            } else {
                LAUNCHER_LOG(kCheckFunction, L"不需要更新下载器");
                result->outcome = AnswerNamesAreSafe(result->info) ? VersionCheckResult::kSuccess
                                                                   : VersionCheckResult::kUnusable;
            }
        }
    }
    // release() hands the result's ownership to the posted message, and the UI thread takes it
    // back as a unique_ptr.
    PostOwnedText(job.window, kVersionCheckDoneMessage, result.release());
}

// Runs on the UI thread and takes over a finished check's result.
void CGameLauncherWnd::OnVersionCheckDone(std::unique_ptr<VersionCheckResult> result) {
    const char* const kFunction = kCheckFunction;
    if (!result)
        return;
    // A stale cycle is dropped before m_packageInfo is touched, so an old answer never overwrites
    // a newer one.
    if (result->cycle != m_nCheckCycle) {
        LAUNCHER_LOG(kFunction, L"丢弃上一轮检查的版本信息");
        return;
    }
    // For the current cycle, the package info is replaced whatever the outcome, failures included.
    m_packageInfo = std::move(result->info);
    CCountData* reporter = CCountData::GetInstance();

    switch (result->outcome) {
    case VersionCheckResult::kSelfUpdate: {
        std::wstring latest = Utf8ToWide(m_packageInfo.launcher_version);
        ::PostMessageW(window_, WM_LAUNCHER_SELF_UPDATE, 0, 0);
        LAUNCHER_LOG(kFunction, L"更新下载器:" + latest);
        ReportStatus(1, "update launcher");
        reporter->PostLogData(true, L"update launcher", latest);
        break;
    }
    case VersionCheckResult::kNoConnection: {
        std::wstring text = FormatWide(L"无法连接服务器，请检查网络情况后重试（%d）", result->httpCode);
        LAUNCHER_LOG(kFunction, L"请求PKGVERCHECK_WEBSITE失败：" + text);
        reporter->PostLogData(true, L"get home page failed", text);
        StopCheckingWithError(text);
        break;
    }
    case VersionCheckResult::kUnusable: {
        std::wstring body = Utf8ToWide(result->body);
        reporter->PostLogData(true, L"get home page failed", body);
        LAUNCHER_LOG(kFunction, L"获取PKGVERCHECK_WEBSITE失败" + body);
        StopCheckingWithError(L"未获取到有效的下载器配置信息");
        break;
    }
    case VersionCheckResult::kSuccess: {
        // On success, the start button is shown but kept disabled, and the step label gets a dot
        // animation on a 300 ms timer. The game-info and news threads are then started, and the
        // success event is sent last.
        ShowActionButton(m_pBtnStartGame);
        m_pBtnStartGame->SetEnabled(false);
        m_strStepText = LanguageText(L"GAME_CHECKING_POLICY");
        m_pLabelCompareMd5->SetVisible(true);
        m_pLabelCompareMd5->SetText(m_strStepText.c_str());
        ::SetTimer(window_, TIMER_STEP_DOTS, 300, nullptr);
        StartGameInfoThread();
        StartNewsThread();
        Json::Value extensions(Json::objectValue);
        extensions["result"] = true;
        extensions["httpcode"] = 200;
        extensions["cost"] = static_cast<Json::Int64>(CostMs());
        ReportCheckEvent(extensions);
        break;
    }
    }
}

// Ends the checking display: the dot timer and the label stop, and the button for "cannot
// download" takes their place. The box text is posted on the heap, and the message's handler takes
// ownership of it.
void CGameLauncherWnd::StopCheckingWithError(const std::wstring& boxText) {
    ::KillTimer(window_, TIMER_STEP_DOTS);
    m_pLabelCompareMd5->SetVisible(false);
    ShowActionButton(m_pBtnCannotDown);
    PostOwnedText(window_, WM_LAUNCHER_ERROR_TEXT, new std::wstring(boxText));
}
