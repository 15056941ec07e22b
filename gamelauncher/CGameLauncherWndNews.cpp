// The home page's news: the news worker, its hand-over to the holders and
// the panels, and the clicks of the mobile-game guide and the pay button.
#include "CGameLauncherWnd.h"

#include "CAnnInfoMgr.h"
#include "CButtonUI.h"
#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "CToolbarMgr.h"
#include "GameIdentity.h"
#include "HomePageNews.h"
#include "JsonText.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "PathUtils.h"
#include "ServiceHosts.h"
#include "TextUtils.h"

#include <json/value.h>

namespace {

const char* const kNewsFunction = "CGameLauncherWnd::GetNewsConfig";

// Where the guide and the pay button lead when the answer names no page.
std::string GatewayPage() {
    return WideToUtf8(L"https://" + ApiHost() + L"/qmtr/gw/");
}

} // namespace

void CGameLauncherWnd::StartNewsThread() {
    LAUNCHER_LOG(kNewsFunction, L"查询Launcher首页综合讯息");
    // The news is fetched once per run of the launcher: a call after an accepted answer, or while
    // the worker still runs, returns at once. A failed request posts nothing, so m_bNewsLoaded
    // stays false and a later call can start again.
    if (m_bNewsLoaded || m_newsWorker.IsRunning()) {
        LAUNCHER_LOG(kNewsFunction, L"查询Launcher首页综合讯息退出：不是首次加载");
        return;
    }
    // Everything the worker needs is copied into the job on the UI thread; the lambda captures the
    // job by value and reads no window state.
    NewsJob job;
    job.downloaderKey = m_strDownloaderKey;
    job.apiHosts = m_vecApiHosts;
    job.imageRoot = GetExeDir();
    job.backgroundFolder = GetDocumentsSubDir(FormatWide(L"\\%s\\", kGameCode).c_str());
    job.backgroundPath = CGameCilentRuntime::GetInstance()->imagepath;
    bool started = m_newsWorker.Start(window_, [job](const CLauncherWorker::Context& context) {
        LAUNCHER_LOG("CGameLauncherWnd::GeNewsThread", L"开启请求咨询接口线程");
        // stopped lets the request and the image downloads end early once the worker is asked to
        // stop.
        auto stopped = [&context] { return context.StopRequested(); };
        std::unique_ptr<NewsAnswer> answer(new NewsAnswer());
        if (!RequestNewsAnswer(job, *answer, stopped))
            return;
        FetchNewsImages(job, *answer, stopped);
        // Ownership of the answer travels with the posted message, and the UI thread takes it back
        // through Accept.
        context.PostResult(kNewsReadyMessage, std::move(answer));
    });
    if (!started)
        LAUNCHER_LOG(kNewsFunction, L"开启请求咨询接口线程失败");
}

void CGameLauncherWnd::OnNewsAnswer(std::unique_ptr<NewsAnswer> answer) {
    if (!answer)
        return;
    // Marking the news loaded keeps StartNewsThread from fetching again.
    m_bNewsLoaded = true;
    m_strBgImageUrl = answer->backgroundUrl;
    // The background swaps on the TIMER_BG_IMAGE tick a millisecond later, which reads the path
    // stored in imagepath here.
    if (!answer->backgroundPath.empty()) {
        CGameCilentRuntime::GetInstance()->imagepath = answer->backgroundPath;
        ::SetTimer(window_, TIMER_BG_IMAGE, 1, nullptr);
    }

    CAnnInfoMgr* ann = CAnnInfoMgr::GetInstance();
    ann->SetStartTime(m_llStartTime);
    ann->SetBannerList(answer->banners);
    ann->SetNewsTypeList(answer->news);
    ann->SetMoreNews(answer->moreNews);
    m_downloadApp = answer->downloadApp;
    m_bShowDownloadApp = answer->downloadApp.enable;
    m_webPayInfo = answer->webPay;
    ::PostMessageW(window_, WM_LAUNCHER_ANN_INFO_READY, 0, 0);
    ::PostMessageW(window_, WM_LAUNCHER_MOBILE_GUIDE, 0, 0);

    LAUNCHER_LOG(kNewsFunction,
                 FormatWide(L"更新toolbar工具栏：%d", static_cast<int>(answer->toolbars.size())));
    CToolbarMgr* toolbar = CToolbarMgr::GetInstance();
    toolbar->SetToolbarList(answer->toolbars);
    toolbar->SetStartTime(m_llStartTime);
    ::PostMessageW(window_, WM_LAUNCHER_TOOLBAR_READY, 0, 0);
    // The pay button is touched only when the answer reports its image checked.
    if (answer->payImageChecked)
        ::PostMessageW(window_, WM_LAUNCHER_PAY_IMAGES, 0, 0);
}

void CGameLauncherWnd::OnMobileTipsBtnClick() {
    // An empty link falls back to the gateway page. The event reports the address OpenNewsLink
    // returns, not the one passed in.
    std::wstring url = OpenNewsLink(m_downloadApp.href.empty() ? GatewayPage() : m_downloadApp.href);
    Json::Value extensions(Json::objectValue);
    extensions["id"] = m_downloadApp.id;
    extensions["url"] = WideToUtf8(url);
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_resourceNew.mobileGame_downloadGuide.click",
                                               L"launcher_resourceNew", WriteJsonCompact(extensions));
}

void CGameLauncherWnd::OnWebPayBtnClick() {
    // Uses the same fallback and report as the guide button, with the image address added.
    std::wstring url = OpenNewsLink(m_webPayInfo.href.empty() ? GatewayPage() : m_webPayInfo.href);
    Json::Value extensions(Json::objectValue);
    extensions["id"] = m_webPayInfo.id;
    extensions["url"] = WideToUtf8(url);
    extensions["img_url"] = m_webPayInfo.imgUrl;
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_resourceNew.webpay.click",
                                               L"launcher_resourceNew", WriteJsonCompact(extensions));
}
