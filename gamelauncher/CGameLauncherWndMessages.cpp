// The main window's handlers of the messages and timers that worker threads,
// the tray icon and the tray menu send it.
#include "CGameLauncherWnd.h"

#include "CAnnWnd.h"
#include "CButtonUI.h"
#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "CLabelUI.h"
#include "CProgressUI.h"
#include "CToolbarWnd.h"
#include "HomePageNews.h"
#include "JsonText.h"
#include "LauncherLog.h"
#include "LauncherMessages.h"
#include "LauncherResources.h"
#include "PathUtils.h"
#include "TImageStyle.h"
#include "TextUtils.h"

#include <json/value.h>

#include <algorithm>
#include <memory>

namespace {

constexpr double kMegabyte = 1048576;
constexpr double kKilobyte = 1024;
// The install failure box when the free space of the disk cannot be read.
const wchar_t kFreeSpaceUnknownText[] =
    L"游戏文件安装失败，无法获取游戏目录所在磁盘的剩余空间，请检查磁盘后重新启动启动器";

} // namespace

// Picks the largest unit the speed strictly exceeds and prints two decimals. For example, 1572864
// bytes per second gives 1.50Mb/s, 2048 gives 2.00Kb/s and 500 gives 500.00b/s. Exactly 1048576
// stays at 1024.00Kb/s, because the test is a strict greater-than.
std::wstring FormatDownloadSpeed(double bytesPerSecond) {
    if (bytesPerSecond > kMegabyte)
        return FormatWide(L"%.2lfMb/s", bytesPerSecond / kMegabyte);
    if (bytesPerSecond > kKilobyte)
        return FormatWide(L"%.2lfKb/s", bytesPerSecond / kKilobyte);
    return FormatWide(L"%.2lfb/s", bytesPerSecond);
}

// Uses the same thresholds and arithmetic as FormatDownloadSpeed, with upper-case unit letters.
// The repair's speed label uses it, so the two rows differ only in those letters.
std::wstring FormatRepairSpeed(double bytesPerSecond) {
    if (bytesPerSecond > kMegabyte)
        return FormatWide(L"%.2lfMB/s", bytesPerSecond / kMegabyte);
    if (bytesPerSecond > kKilobyte)
        return FormatWide(L"%.2lfKB/s", bytesPerSecond / kKilobyte);
    return FormatWide(L"%.2lfB/s", bytesPerSecond);
}

// Splits whole seconds by integer division: 3725 gives 1, 2 and 5, printed as 01:02:05. Up to 24
// hours still print as a clock; 90000 seconds is 25 hours and takes the fixed more-than-a-day
// text.
std::wstring FormatRemainingTime(long long seconds) {
    long long hours = seconds / 3600;
    long long minutes = (seconds - 3600 * hours) / 60;
    long long rest = seconds - 3600 * hours - 60 * minutes;
    if (hours < 25)
        return FormatWide(L"%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                          static_cast<int>(rest));
    return L"1天以上";
}

// Runs the window's own handling first, then offers the same message to the announcement and
// toolbar panels. The tray notification and a repair speed with a negative time never reach the
// panels, because the own switch clears handled for them. Both panels share one flag, so a claim
// by either counts.
LRESULT CGameLauncherWnd::HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    LRESULT result = HandleOwnMessage(message, wParam, lParam, handled);
    if (message == WM_LAUNCHER_TRAY_NOTIFY ||
        (message == WM_LAUNCHER_REPAIR_SPEED && static_cast<LONG_PTR>(lParam) < 0))
        return result;
    bool panelHandled = false;
    if (m_pAnnWnd != nullptr)
        m_pAnnWnd->HandleCustomMessage(message, wParam, lParam, panelHandled);
    if (m_pToolbarWnd != nullptr)
        m_pToolbarWnd->HandleCustomMessage(message, wParam, lParam, panelHandled);
    // A wheel over the tab captions stops here; everything else still
    // reaches the paint manager.
    if (panelHandled && message == WM_MOUSEWHEEL) {
        handled = true;
        return 0;
    }
    return result;
}

// Tries the grouped handlers in a fixed order and stops at the first that claims the message. A
// claimed message skips the switch below but is still passed to the base window. The package
// download group also claims stale messages from a stopped run, so they die here.
LRESULT CGameLauncherWnd::HandleOwnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    // The shell restarted: the tray icon is added again.
    m_trayIcon.OnTaskbarCreated(message);
    if (HandleExtractionMessage(message, wParam, lParam))
        return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
    if (HandleDownloadPlanMessage(message, wParam, lParam))
        return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
    if (HandlePackageDownloadMessage(message, wParam, lParam))
        return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
    if (HandleGameMessage(message, wParam, lParam))
        return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
    if (HandleRepairMessage(message, wParam, lParam))
        return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);

    switch (message) {
    case WM_TIMER:
        OnTimer(message, wParam, lParam, handled);
        break;
    // Here handled stays false and the base window is not called.
    case WM_LAUNCHER_TRAY_NOTIFY:
        OnTrayNotify(lParam);
        handled = false;
        return 0;
    case WM_LAUNCHER_DOWNLOAD_PROGRESS:
        ShowDownloadProgress(static_cast<int>(wParam));
        break;
    case WM_LAUNCHER_UNZIP_PROGRESS:
        ShowUncompressProgress(static_cast<int>(wParam));
        break;
    case WM_LAUNCHER_ERROR_TEXT_UTF8: {
        // wParam carries a string the sender allocated with new; the unique_ptr takes ownership
        // and deletes it when the case ends. A null wParam shows an empty box. The UTF-8 text is
        // widened first.
        std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(wParam));
        ShowMessageBox(L"", text ? Utf8ToWide(*text) : std::wstring(), false, true, false);
        break;
    }
    case WM_LAUNCHER_ERROR_TEXT: {
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(wParam));
        ShowMessageBox(L"", text ? *text : std::wstring(), false, true, false);
        break;
    }
    case WM_LAUNCHER_TRAY_COMMAND:
        OnTrayCommand(wParam);
        break;
    case WM_LAUNCHER_REPAIR_SCAN_PROGRESS:
        ShowRepairScanProgress(static_cast<int>(wParam), static_cast<int>(lParam));
        break;
    case WM_LAUNCHER_REPAIR_SIZE_TEXT: {
        // The pointer is owned as above; a null one leaves the size label as it was.
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(wParam));
        if (text)
            m_pLabelRepairSize->SetText(text->c_str());
        break;
    }
    case WM_LAUNCHER_REPAIR_PROGRESS:
        ShowRepairProgress(static_cast<int>(wParam));
        break;
    case WM_LAUNCHER_REPAIR_SPEED:
        // A negative remaining time is not shown. handled goes back to false and the base window
        // is skipped, just as HandleCustomMessage keeps the panels out for the same case.
        if (!ShowRepairSpeed(static_cast<LONG_PTR>(wParam), static_cast<LONG_PTR>(lParam))) {
            handled = false;
            return 0;
        }
        break;
    case WM_LAUNCHER_MOBILE_GUIDE:
        OnMobileGuide();
        break;
    case WM_LAUNCHER_PAY_IMAGES:
        OnPayImages();
        break;
    case kNewsReadyMessage:
        // OnNewsAnswer ignores a null result from Accept.
        OnNewsAnswer(m_newsWorker.Accept<NewsAnswer>(wParam, lParam));
        break;
    case kDownloadDetailMessage:
        // A run stopped since it asked starts nothing.
        if (PackageDownloadReporting())
            ReportDownloadDetail();
        break;
    case kVersionCheckDoneMessage:
        // wParam is a heap result; ownership passes to OnVersionCheckDone through the unique_ptr.
        OnVersionCheckDone(
            std::unique_ptr<VersionCheckResult>(reinterpret_cast<VersionCheckResult*>(wParam)));
        break;
    case WM_LAUNCHER_SELF_UPDATE:
        ShowLauncherUpdateWnd();
        break;
    case WM_LAUNCHER_RECHECK:
    case WM_LAUNCHER_GAME_QUIT_RECHECK:
        InitGameConfig();
        break;
    default:
        break;
    }
    return WindowImplBase::HandleCustomMessage(message, wParam, lParam, handled);
}

// The percent comes in wParam, but speed and remaining seconds are read straight from the
// downloader's fields, so they show whatever the transfer last stored.
void CGameLauncherWnd::ShowDownloadProgress(int percent) {
    m_pLabelPercent->SetText(FormatWide(L"%d%%", percent).c_str());
    m_pDownProgress->SetValue(percent);
    SetTaskbarProgressValue(static_cast<ULONGLONG>(percent));
    m_pLabelSpeed->SetText(FormatDownloadSpeed(m_downloader.speed).c_str());
    // The downloader keeps the seconds; they read as the repair's time does.
    m_pLabelTime->SetText(FormatRemainingTime(static_cast<long long>(m_downloader.remainingSeconds)).c_str());
}

void CGameLauncherWnd::ShowUncompressProgress(int percent) {
    // The sender keeps the count at least 1; a count of 0 reads as 1.
    int count = std::max(m_nPackageCount, 1);
    // Each finished package counts as 100, the current one adds its own percent, and the sum is
    // averaged over all packages. With 3 packages, 1 done and the current at 50, this gives (50 +
    // 100) / 3 = 50. The min stops a count that runs ahead from passing 100.
    int overall = std::min((percent + m_nUncompressedCount * 100) / count, 100);
    m_pUncompressProgress->SetValue(overall);
    m_pLabelUncompress->SetText(FormatWide(L"正在解压  %d%%", overall).c_str());
}

void CGameLauncherWnd::ShowRepairScanProgress(int done, int total) {
    // An empty list is all checked.
    int percent = total > 0 ? std::min(done * 100 / total, 100) : 100;
    m_pUncompressProgress->SetValue(percent);
    m_pLabelRepairGame->SetText(FormatWide(L"%s %d / %d ", m_strRepairStepText.c_str(), done, total).c_str());
}

void CGameLauncherWnd::ShowRepairProgress(int percent) {
    m_pLabelPercent->SetText(FormatWide(L"%d%%", percent).c_str());
    m_pDownProgress->SetValue(percent);
    SetTaskbarProgressValue(static_cast<ULONGLONG>(percent));
}

// Returns false for a negative remaining time so the caller can mark the message unhandled; in
// that case neither label changes.
bool CGameLauncherWnd::ShowRepairSpeed(LONG_PTR bytesPerSecond, LONG_PTR secondsLeft) {
    if (secondsLeft < 0)
        return false;
    m_pLabelSpeed->SetText(FormatRepairSpeed(static_cast<double>(bytesPerSecond)).c_str());
    m_pLabelTime->SetText(FormatRemainingTime(secondsLeft).c_str());
    return true;
}

// Called once per finished repair item. The count is compared with the list's current size, and
// the bar and taskbar are set to 100 only on an exact match.
void CGameLauncherWnd::CountRepairItemDone() {
    ++m_nRepairDoneCount;
    int total = static_cast<int>(m_listRepairFiles.size());
    m_pLabelRepairNum->SetText(FormatWide(L"%d / %d ", m_nRepairDoneCount, total).c_str());
    if (m_nRepairDoneCount == total) {
        m_pDownProgress->SetValue(100);
        SetTaskbarProgressValue(100);
    }
}

void CGameLauncherWnd::OnUnzipFailed() {
    double freeMegabytes = 0;
    // A negative return means the free space could not be read; freeMegabytes is used only after a
    // non-negative return.
    if (GetDiskFreeSpaceGB(CGameCilentRuntime::GetInstance()->gamesavepath, &freeMegabytes) < 0) {
        // Unknown free space is not a full disk.
        LAUNCHER_LOG("CGameLauncherWnd::HandleCustomMessage",
                     FormatWide(L"获取磁盘剩余空间失败 error:%lu", GetLastError()));
        ShowMessageBox(LanguageText(L"HINT"), kFreeSpaceUnknownText, true, false, false);
        return;
    }
    // Divides the unpacked size by 1048576 to compare it with the free figure, so 2147483648 gives
    // 2048. Only when more is needed than is free does the box name that size; otherwise a general
    // install failure is shown.
    double neededMegabytes = m_gameInfo.unpackedSize / kMegabyte;
    if (neededMegabytes > freeMegabytes) {
        std::wstring format = LanguageText(L"GAME_INSTALL_FILE_FAILED_EXCEPTION");
        ShowMessageBox(LanguageText(L"HINT_INSTALL"), FormatWide(format.c_str(), neededMegabytes), true,
                       false, false);
    } else {
        ShowMessageBox(LanguageText(L"HINT"), LanguageText(L"GAME_INSTALL_FILE_EXCEPTION"), true, false,
                       false);
    }
}

void CGameLauncherWnd::OnRepairResult(LPARAM code) {
    // Any non-zero code means the repair failed: the progress UI is reset, the failure box is
    // shown, and the success steps below are skipped.
    if (code != 0) {
        ResetProgressUi();
        ShowMessageBox(L"资源修复", L"资源下载失败，请检查网络后重试修复功能", false, true, true);
        return;
    }
    CCountData* reporter = CCountData::GetInstance();
    Json::Value extensions(Json::objectValue);
    extensions["type"] = 1;
    // cost is read twice, before and after the completion box, so the view event and the
    // completion event each carry the time at which they were sent.
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    reporter->PostLogData_New(true, L"repaire_game_files.windows.view", L"repaire_game_files",
                              WriteJsonCompact(extensions));
    ShowMessageBox(L"资源修复", L"游戏资源修复已经完成！", false, false, false);
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    reporter->PostLogData_New(true, L"repaire_game_files.complete.click", L"repaire_game_files",
                              WriteJsonCompact(extensions));

    m_pLabelSpeedText->SetVisible(false);
    m_pLabelRemind->SetVisible(false);
    m_pLabelSpeed->SetText(L"");
    m_pLabelTime->SetText(L"");
    m_pLabelPercent->SetText(L"");
    m_pDownProgress->SetValue(0);
    m_pDownProgress->SetVisible(false);
    m_pUncompressProgress->SetVisible(false);
    m_pLabelUncompress->SetVisible(false);
    m_pLabelRepairGame->SetVisible(false);
    m_pRepairDetail->SetVisible(false);
    m_pBtnStartGame->SetEnabled(true);
    ShowActionButton(m_pBtnStartGame);
    // m_bIdle is written only through InterlockedExchange in these files; 1 is stored once the
    // repair has ended.
    InterlockedExchange(&m_bIdle, 1);
    // Flashes the taskbar button to draw attention to the finished repair, then clears the taskbar
    // progress.
    FlashWindow(window_, TRUE);
    SetTaskbarProgressState(TBPF_NOPROGRESS);
    LAUNCHER_LOG("CGameLauncherWnd::HandleCustomMessage", L"游戏资源修复完成");
}

void CGameLauncherWnd::OnRepairConfigFailed() {
    m_pLabelRepairGame->SetVisible(false);
    m_pUncompressProgress->SetValue(0);
    m_pUncompressProgress->SetVisible(false);
    InterlockedExchange(&m_bIdle, 1);
    ShowActionButton(m_pBtnStartGame);
    m_pBtnStartGame->SetEnabled(true);
    ShowMessageBox(L"资源修复", L"资源配置文件获取失败，请重试", false, true, true);
}

void CGameLauncherWnd::OnTrayNotify(LPARAM mouseMessage) {
    // A left click brings the window back from the tray: it is shown, restored if minimised, then
    // put in front. A right click opens the tray menu at the cursor, and other mouse messages do
    // nothing.
    if (mouseMessage == WM_LBUTTONUP) {
        ::ShowWindow(window_, SW_SHOW);
        if (IsIconic(window_))
            SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        SetForegroundWindow(window_);
    } else if (mouseMessage == WM_RBUTTONUP) {
        POINT cursor = {};
        GetCursorPos(&cursor);
        ShowTrayMenu(cursor.x, cursor.y);
    }
}

void CGameLauncherWnd::OnTrayCommand(WPARAM command) {
    const char* const kFunction = "CGameLauncherWnd::HandleCustomMessage";
    if (command == TRAY_COMMAND_EXIT) {
        LAUNCHER_LOG(kFunction, L"点击托盘退出按钮");
        Close(1);
    } else if (command == TRAY_COMMAND_SHOW) {
        LAUNCHER_LOG(kFunction, L"点击托盘显示主窗口按钮");
        ::ShowWindow(window_, SW_SHOW);
        // Unlike the left click on the icon, this brings the window to the front only when it had
        // to be restored from minimised.
        if (IsIconic(window_)) {
            SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
            SetForegroundWindow(window_);
        }
    }
}

void CGameLauncherWnd::OnMobileGuide() {
    // The guide button shows as the news answer asks; it stays visible then,
    // since its own click serves it.
    m_pMobileTips->SetVisible(m_bShowDownloadApp);
    if (!m_bShowDownloadApp)
        return;
    // The show event is sent only when the guide is made visible, and it carries the guide's id,
    // link and cost.
    Json::Value extensions(Json::objectValue);
    extensions["id"] = m_downloadApp.id;
    extensions["url"] = m_downloadApp.href;
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_resourceNew.mobileGame_downloadGuide.show",
                                               L"launcher_resourceNew", WriteJsonCompact(extensions));
}

void CGameLauncherWnd::OnPayImages() {
    std::wstring path = Utf8ToWide(m_webPayInfo.local_path);
    // Without the downloaded image on disk, the button is left as it was and no show event is
    // sent.
    if (!FileExists(path))
        return;
    // One file serves the normal, hot and pushed states, so the button keeps its look on hover and
    // press.
    std::wstring image = FormatWide(L"file='%s'", path.c_str());
    m_pWebPayBtn->SetAttribute(L"normalimage", image.c_str());
    m_pWebPayBtn->SetAttribute(L"hotimage", image.c_str());
    m_pWebPayBtn->SetAttribute(L"pushedimage", image.c_str());
    m_pWebPayBtn->SetVisible(true);
    Json::Value extensions(Json::objectValue);
    extensions["id"] = m_webPayInfo.id;
    extensions["url"] = m_webPayInfo.href;
    extensions["img_url"] = m_webPayInfo.imgUrl;
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_resourceNew.webpay.show",
                                               L"launcher_resourceNew", WriteJsonCompact(extensions));
}

// Every timer returns with handled false, so the base window also sees WM_TIMER.
LRESULT CGameLauncherWnd::OnTimer(UINT, WPARAM timerId, LPARAM, bool& handled) {
    switch (timerId) {
    case TIMER_STEP_DOTS:
        AnimateStepDots(m_nStepDotsCount);
        break;
    case TIMER_RECHECK_RETRY:
        ::KillTimer(window_, TIMER_RECHECK_RETRY);
        InitGameConfig();
        break;
    case TIMER_VERIFY_DOTS:
        AnimateStepDots(m_nVerifyDotsCount);
        break;
    case TIMER_BG_IMAGE: {
        ::KillTimer(window_, TIMER_BG_IMAGE);
        SkinUI::TImageStyle replaced;
        replaced.Parse(m_pRoot->GetBkImage().GetData(), nullptr, nullptr);
        m_pRoot->SetAttribute(
            L"bkimage",
            FormatWide(L"file='%s'", CGameCilentRuntime::GetInstance()->imagepath.c_str()).c_str());
        // The replaced background is not drawn again: its decoded copies, a
        // window's size each, go. A new file under the old name is read anew.
        manager_.RemoveImage(replaced.imageName.GetData());
        m_pRoot->Invalidate();
        UpdateWindow(window_);
        LAUNCHER_LOG("CGameLauncherWnd::OnTimer", L"设置背景图");
        break;
    }
    case TIMER_BANNER_CAROUSEL:
        // Hidden in the tray during a game or minimised, no banner is seen:
        // turning would only wake the process for the slide's frames and
        // report banners as shown that nobody saw.
        if (m_pAnnWnd != nullptr && ::IsWindowVisible(window_) && !::IsIconic(window_))
            m_pAnnWnd->ShowNextBanner();
        break;
    case TIMER_DOWNLOAD_STATS:
        // The timer kills itself once no run is reporting. A speed between -0.0000001 and 0.000001
        // sends nothing, so a stalled transfer produces no report while the timer keeps ticking.
        if (!PackageDownloadReporting()) {
            StopDownloadStatistics();
            break;
        }
        if (m_downloader.speed > -0.0000001 && m_downloader.speed < 0.000001)
            break;
        SendDownloadStatistics();
        break;
    default:
        break;
    }
    handled = false;
    return 0;
}

// Picks the pattern by counter % 3 and then advances, so each tick cycles three, one, then two
// dots; a counter of 4 picks the single dot. Both timers write the same label, but each passes its
// own counter.
void CGameLauncherWnd::AnimateStepDots(int& counter) {
    static const wchar_t* const kFormats[] = {L"%s...", L"%s.", L"%s.."};
    m_pLabelCompareMd5->SetText(FormatWide(kFormats[counter % 3], m_strStepText.c_str()).c_str());
    ++counter;
}

void CGameLauncherWnd::SendDownloadStatistics() {
    Json::Value extensions(Json::objectValue);
    extensions["game_version"] = WideToUtf8(CGameCilentRuntime::GetInstance()->gameversion);
    // install_speed is always in kilobytes with two decimals, unlike the label's switching units.
    // install_rate copies the percent label's text, so it reports the last shown value, and
    // time_remain rounds the seconds to a whole number.
    extensions["install_speed"] = WideToUtf8(FormatWide(L"%.2lfKb/s", m_downloader.speed / kKilobyte));
    extensions["install_rate"] = WideToUtf8(m_pLabelPercent->GetText().GetData());
    extensions["time_remain"] = WideToUtf8(FormatWide(L"%.0lf", m_downloader.remainingSeconds));
    extensions["cost"] = static_cast<Json::Int64>(CostMs());
    CCountData::GetInstance()->PostLogData_New(true, L"launcher_mainInterface.gameDownload_detail.api",
                                               L"launcher_mainInterface", WriteJsonCompact(extensions));
}
